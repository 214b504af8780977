// The inkband program on small stream files: exit codes, what it prints and
// the files it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/stream_builder.h"

namespace inkstream {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::StreamBuilder;

// What one run of the inkband program left: its exit code and everything it printed.
struct ToolRun {
    int exitCode;
    std::string out;  // stdout and stderr together
};

// Each test gets a fresh directory holding the sample streams that SetUp writes, and TearDown
// removes it again, so tests never see one another's output files.
class InkbandTool : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep concurrent tests and processes apart; remove_all
        // first clears anything a run with the same pid left behind.
        dir_ = fs::temp_directory_path() /
               (std::string("inkband-tool-") + info->name() + "-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);

        StreamBuilder one;
        // one.prn: one CMYK page of 8-line bands whose blocks follow the selection's order: C row
        // 0 gets two bytes, M and Y are empty, and K row 7 gets one byte, which is why check
        // reports "C 2 M 0 Y 0 K 1".
        one.PageHeader(8).Select("CMYK");
        one.BlockRows(8, {{0, {0xFF, 0xC0}}}).EmptyBlock().EmptyBlock().BlockRows(8, {{7, {0x0F}}});
        Write("one.prn", one.bytes());

        StreamBuilder two;
        // two.prn: page 1 skips band 0 and inks K in band 1 (rows 16-31, as dump reports); page 2
        // selects six planes and puts one byte in a different row of each.
        two.PageHeader(16).Skip(1).Select("K").BlockRows(16, {{3, {0x30}}});
        two.PageHeader(16).Select("CMYKcm");
        for (int i = 0; i < 6; ++i) two.BlockRows(16, {{i, {0x11}}});
        Write("two.prn", two.bytes());

        StreamBuilder bad;
        // bad.prn holds two problems: a 15-line block on a 16-line page (offset 18) and a skip
        // count with its top bit set (offset 38); CheckExitCodes expects both.
        bad.PageHeader(16).Select("K").BlankBlock(15).Skip(0x8000);
        Write("bad.prn", bad.bytes());

        // Bytes that begin no stream at all, so check fails at offset 0 and decode finds no page
        // header.
        Write("garbage.prn", {'%', '!', 'P', 'S', 0x00, 0x1B, 0x28});

        // Ink in band 0, 40 skips of 32767 bands of 16 lines (about 21
        // million rows), ink in the band after them: a sound stream.
        StreamBuilder tall;
        tall.PageHeader(16).Select("K").BlockRows(16, {{0, {0xC0}}});
        // 40 x 32767 = 1310680 skipped bands; with band 0 and the last band that is 1310682 bands,
        // or 20970912 rows at 16 lines a band.
        for (int i = 0; i < 40; ++i) tall.Skip(0x7FFF);
        // The selection is sent again after the skips.
        tall.Select("K").BlockRows(16, {{0, {0xC0}}});
        Write("tall.prn", tall.bytes());

        // Two forms of a rotate-mode job: each form feed's output starts with
        // the page header and carries the form's last band, under the
        // selection sent before the header.
        StreamBuilder rotated;
        // Only this first page carries a selection; the later headers are followed by blocks
        // without one, which a plain check reports and check --rotate accepts, giving 3 pages and
        // 4 bands.
        rotated.PageHeader(8).Select("K").BlockRows(8, {{0, {0x80}}});
        rotated.PageHeader(8).BlockRows(8, {{1, {0x80}}}).BlockRows(8, {{2, {0x80}}});
        rotated.PageHeader(8).BlockRows(8, {{3, {0x80}}});
        Write("rotated.prn", rotated.bytes());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Only builds a path inside the test's directory; it does not create the file.
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    void Write(const std::string &name, const Bytes &bytes) const {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    ToolRun Inkband(const std::string &args) const {
        const std::string log = Path("log.txt");
        const std::string command =
            std::string(INKBAND_TOOL_PATH) + " " + args + " >" + log + " 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }

    // A PNG file's width and height from its header; 0 x 0 when it is none.
    static std::pair<int, int> PngSize(const std::string &path) {
        // A missing or short file leaves the stream failed, so the check below returns 0 x 0
        // instead of reading the zeroed header.
        std::ifstream in(path, std::ios::binary);
        unsigned char header[24] = {};
        in.read(reinterpret_cast<char *>(header), sizeof header);
        // Bytes 1-3 of a PNG signature spell "PNG"; byte 0 is not checked.
        if (!in || header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return {0, 0};
        // Reads a big-endian 32-bit number; IHDR puts the width at byte 16 and the height at byte
        // 20.
        auto big = [&](int at) {
            return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) |
                   header[at + 3];
        };
        return {big(16), big(20)};
    }

    // True when the file's bytes 1-3 are "PNG", with no look at its size or the rest of the file.
    static bool IsPng(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        char signature[4] = {};
        in.read(signature, 4);
        return in && std::string(signature + 1, 3) == "PNG";
    }

    // Set in SetUp from the test's name and the pid; TearDown removes it with everything in it.
    fs::path dir_;
};

// Exit codes as the cases show them: 0 for a sound stream, 1 for problems in the stream, 2 for a
// file that cannot be read, 106 for a command line the tool refuses.
TEST_F(InkbandTool, CheckExitCodes) {
    struct Case {
        std::string args;
        int exitCode;
        std::string words;
    };
    const std::vector<Case> cases = {
        {"check " + Path("one.prn"), 0, "well formed"},
        {"check " + Path("two.prn"), 0, "2 pages"},
        {"check " + Path("bad.prn"), 1, "offset 38 (0x26): skip count 0x8000 has its top bit set"},
        {"check " + Path("garbage.prn"), 1, "garbage.prn: offset 0"},
        {"check " + Path("missing.prn"), 2, "missing.prn: No such file"},
        {"check " + dir_.string(), 2, "is a directory"},
        {"check", 106, "file is required"},
        {"", 106, "subcommand"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = Inkband(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        EXPECT_NE(run.out.find(c.words), std::string::npos) << run.out;
    }
    // Every problem, each on its line.
    const ToolRun bad = Inkband("check " + Path("bad.prn"));
    // The case list found the problem at offset 38; this finds the earlier one at offset 18 in the
    // same run's output.
    EXPECT_NE(bad.out.find("offset 18 (0x12): band block holds 15 lines"), std::string::npos)
        << bad.out;
}

// A page may skip any number of bands: checking and listing keep no rows;
// decode draws what fits its limits, says what it left out, and is content.
TEST_F(InkbandTool, PagesOfAnyHeightAreSound) {
    // tall.prn from SetUp: 20970912 rows, far more than decode will draw.
    const std::string tall = Path("tall.prn");
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"check " + tall, "page 1: 20970912 rows (1310682 bands of 16 lines)"},
        {"dump " + tall, "band 1310681 of page 1 (rows 20970896-20970911)"},
        {"dump --json " + tall, "\"rows\": 20970912"},
        {"decode " + tall + " --png " + Path("tall.png"), "the rest is left out"},
        {"decode " + tall + " --raw " + Path("raw"), "the rest is left out"},
    };
    // Each run, decode included, must exit 0: leaving rows out is reported, not an error.
    for (const auto &[args, words] : runs) {
        SCOPED_TRACE(args);
        const ToolRun run = Inkband(args);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find(words), std::string::npos) << run.out;
    }
    // One pixel wide (a byte of 2-bit pixels at 4 x 4), as tall as the limit.
    EXPECT_EQ(PngSize(Path("tall.png")), std::make_pair(1, 1 << 20));
    // One byte a row at full resolution, so the raw K plane also stops at 2^20 rows.
    EXPECT_EQ(fs::file_size(Path("raw/page1-K.raw")), 1u << 20);

    // The most bands the library skips on a page: 2^31 - 1.
    StreamBuilder most;
    most.PageHeader(8).Select("K").BlockRows(8, {{0, {0x01}}});
    // 2^31 - 1 bands split into skips of at most 0x7FFF, since a count with its top bit set is a
    // problem (bad.prn): 65538 skips of 32767 make 2147483646, and a last skip of 1 completes it.
    for (std::uint64_t left = (std::uint64_t{1} << 31) - 1; left > 0;) {
        const auto n = static_cast<std::uint16_t>(std::min<std::uint64_t>(left, 0x7FFF));
        most.Skip(n);
        left -= n;
    }
    Write("most.prn", most.bytes());
    const ToolRun run = Inkband("check " + Path("most.prn"));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // Band 0 plus 2^31 - 1 skipped bands gives 2^31 bands.
    EXPECT_NE(run.out.find("(2147483648 bands of 8 lines)"), std::string::npos) << run.out;
}

// "-" is standard input; pipes and FIFOs are read to their end.
TEST_F(InkbandTool, ReadsStandardInputAndPipes) {
    const std::string two = Path("two.prn");
    // Decoding two pages from standard input still names the pictures after the --png name:
    // in-1.png and in-2.png.
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"check - <" + two, "standard input: well formed"},
        {"check /dev/stdin <" + two, "/dev/stdin: well formed"},
        {"dump - <" + two, "standard input: "},
        {"decode - --png " + Path("in.png") + " <" + two, "wrote " + Path("in-2.png")},
    };
    for (const auto &[args, words] : runs) {
        SCOPED_TRACE(args);
        const ToolRun run = Inkband(args);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find(words), std::string::npos) << run.out;
    }
    // A pipe cannot be seeked, so this checks that /dev/stdin is read through to its end.
    const std::string piped = "cat " + two + " | " + INKBAND_TOOL_PATH + " check /dev/stdin";
    EXPECT_EQ(std::system((piped + " >/dev/null").c_str()), 0);
    const std::string fifo = Path("fifo");
    // Opening the FIFO for reading waits until the backgrounded cat opens it for writing, so the
    // two commands can start in either order.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string fed = "cat " + Path("bad.prn") + " >" + fifo + " & " + INKBAND_TOOL_PATH +
                            " check " + fifo + " >/dev/null";
    const int status = std::system(fed.c_str());
    // bad.prn's problem at offset 38 lies near its end, so exit code 1 shows the whole stream
    // arrived through the FIFO.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);  // bad.prn's problems, read whole
}

// Check and dump give each plane's longest row in bytes, so that a user can
// tell the depths the stream does not carry.
TEST_F(InkbandTool, CheckAndDumpGiveEachPlanesRowBytes) {
    // Byte counts come straight from the blocks written in SetUp: one.prn's C row 0 has two bytes
    // and its K row 7 one.
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"check " + Path("one.prn"),
         "page 1: 8 rows (1 band of 8 lines), 4 planes, longest row in bytes: C 2 M 0 Y 0 K 1"},
        {"check " + Path("two.prn"),
         "page 2: 16 rows (1 band of 16 lines), 6 planes, longest row in bytes: C 1 M 1 Y 1 K 1 c "
         "1 m 1"},
        {"dump " + Path("one.prn"), "longest row in bytes: C 2 M 0 Y 0 K 1"},
        {"dump --json " + Path("one.prn"), "\"rowBytes\": {\n        \"C\": 2,"},
    };
    for (const auto &[args, words] : runs) {
        SCOPED_TRACE(args);
        const ToolRun run = Inkband(args);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find(words), std::string::npos) << run.out;
    }
}

// Check and decode work out what the stream allows: depths from the planes'
// row lengths, the resolution from the page's size against the largest
// paper; else inkband print's defaults (2 bits, 300 dpi), saying which.
TEST_F(InkbandTool, CheckAndDecodeWorkOutDepthsAndResolution) {
    // A six-plane page whose C, M, c, m and Y rows are `wide` and `narrow`
    // bytes long, after `skip` bands of 16 lines.
    const auto six = [](std::size_t wide, std::size_t narrow, std::uint16_t skip = 0) {
        StreamBuilder s;
        s.PageHeader(16);
        if (skip) s.Skip(skip);
        s.Select("CMYKcm");
        for (int p = 0; p < 6; ++p) {
            s.BlockRows(16, {{0, Bytes(p == 2 ? narrow : p == 3 ? 1 : wide, 0x55)}});
        }
        return s.bytes();
    };
    StreamBuilder wideK;
    // 700 bytes is 5600 pixels at 1 bit, too wide for any paper at 300 dpi, so 2 bits is taken and
    // the page is 2800 pixels wide.
    wideK.PageHeader(16).Select("K").BlockRows(16, {{0, Bytes(700, 0x55)}});
    struct Case {
        std::string name;
        Bytes stream;
        std::string depths, resolution;
        int width;  // of the page drawn at full resolution
    };
    // Widths follow from C's 40-byte rows: 80 pixels at 4 bits, 160 at 2 bits; one.prn's 2-byte C
    // rows at 2 bits give 8.
    const std::vector<Case> cases = {
        {"six4", six(40, 20), "page 1: depths 4,4,2,2,4,4: C, M, c and m rows reach 40 bytes, Y "
                              "rows 20 bytes: twice as long",
         "resolution: 300 dpi", 80},
        {"six2", six(40, 40), "page 1: depths 2,2,2,2,2,2: C, M, c and m rows reach 40 bytes, Y "
                              "rows 40 bytes: as long",
         "resolution: 300 dpi", 160},
        {"unclear", six(40, 30), "page 1: depths 2,2,2,2,2,2: 2 bits, inkband print's default: "
                                 "C, M, c and m rows of 40 bytes and Y rows of 30 bytes tell "
                                 "neither",
         "resolution: 300 dpi", 160},
        {"no yellow", six(40, 0), "Y carries no ink", "resolution: 300 dpi", 160},
        {"wide black", wideK.bytes(),
         "page 1: depths 2,2,2,2: a 700 bytes row would be 5600 pixels at 1 bit, wider than any "
         "paper at 300 dpi",
         "resolution: 300 dpi", 2800},
        {"four inks", Bytes(), "page 1: depths 2,2,2,2: four inks of 2 bits, inkband print's default",
         "resolution: 300 dpi", 8},
        // 400 bands of 16 lines skipped: 6400 rows, longer than A3 at 300 dpi.
        {"long page", six(40, 40, 400), "depths 2,2,2,2,2,2",
         "resolution: 600 dpi: a page of 6416 rows is larger than any paper at 300 dpi", 160},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A case with no stream of its own uses one.prn from SetUp.
        const std::string file = c.stream.empty() ? Path("one.prn") : Path("s.prn");
        if (!c.stream.empty()) Write("s.prn", c.stream);
        const ToolRun check = Inkband("check " + file);
        EXPECT_EQ(check.exitCode, 0) << check.out;
        EXPECT_NE(check.out.find(c.depths), std::string::npos) << check.out;
        EXPECT_NE(check.out.find(c.resolution), std::string::npos) << check.out;
        const ToolRun decode =
            Inkband("decode " + file + " --full-resolution --png " + Path("d.png"));
        EXPECT_EQ(decode.exitCode, 0) << decode.out;
        EXPECT_EQ(PngSize(Path("d.png")).first, c.width);
    }
}

// Decode says the depths and the resolution it took, and draws at about
// 150 dpi unless told otherwise. one.prn: 2 bytes of C (8 pixels at 2 bits,
// 16 at 1 bit), 8 rows: taken as 2 bits and 300 dpi, inkband print's defaults.
TEST_F(InkbandTool, DecodeSaysWhatItAssumed) {
    struct Case {
        std::string options;
        int width, height;
        std::string words;
    };
    // one.prn's 2-byte C rows at 2 bits are 8 pixels and it has 8 rows: at 150 of 300 dpi, 2 x 2
    // printed pixels make one picture pixel, giving 4 x 4; at 1 bit the rows are 16 pixels, and
    // --scale 2 gives 8 x 4.
    const std::vector<Case> cases = {
        {"", 4, 4,
         "planes drawn as C M Y K at 2,2,2,2 bits (four inks of 2 bits, inkband print's default "
         "(1 bit gives rows of the same lengths: --depths 1,1,1,1 for a draft stream); --depths "
         "to change); drawn at 150 dpi, 2 x 2 printed pixels to a picture pixel, taking the "
         "stream as 300 dpi"},
        {"--full-resolution", 8, 8, "drawn at full resolution"},
        {"--scale 3", 3, 3, "3 x 3 printed pixels to a picture pixel (--scale)"},
        {"--dpi 600", 2, 2, "drawn at 150 dpi, 4 x 4 printed pixels to a picture pixel, taking "
                            "the stream as 600 dpi (from --dpi"},
        {"--dpi 1200 --preview-dpi 100", 1, 1, "drawn at 100 dpi, 12 x 12"},
        {"--depths 1,1,1,1 --scale 2", 8, 4, "C M Y K at 1,1,1,1 bits (from --depths)"},
        {"--planes --scale 2", 4, 4, "C M Y K at 2,2,2,2 bits"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        const std::string png = Path("d.png");
        const ToolRun run =
            Inkband("decode " + Path("one.prn") + " " + c.options + " --png " + png);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find(c.words), std::string::npos) << run.out;
        // With --planes each plane goes to its own file, named by adding the plane's letter to the
        // --png name.
        const std::string drawn =
            c.options.find("--planes") != std::string::npos ? Path("d-C.png") : png;
        EXPECT_EQ(PngSize(drawn), std::make_pair(c.width, c.height));
    }
    const ToolRun six = Inkband("decode " + Path("two.prn") + " --png " + Path("t.png"));
    EXPECT_NE(six.out.find("planes drawn as C M Y K c m at 2,2,2,2,2,2 bits"), std::string::npos)
        << six.out;
    // --scale cannot be given with --full-resolution or --dpi, and 0, 65 and a dpi of 0 are out of
    // range.
    for (const char *clash : {"--scale 2 --full-resolution", "--scale 2 --dpi 300", "--scale 0",
                              "--scale 65", "--dpi 0"}) {
        SCOPED_TRACE(clash);
        const ToolRun run =
            Inkband("decode " + Path("one.prn") + " " + clash + " --png " + Path("x.png"));
        EXPECT_GE(run.exitCode, 100) << run.out;  // CLI11's codes for a command line it refuses
    }
}

// A rotate-mode stream is sound only with --rotate, and check says so.
TEST_F(InkbandTool, RotateModeStreamsNeedRotate) {
    // rotated.prn from SetUp; check reports it both as unsound and as sound when read with
    // --rotate.
    const std::string rotated = Path("rotated.prn");
    struct Case {
        std::string args;
        int exitCode;
        std::string words;
    };
    const std::vector<Case> cases = {
        {"check " + rotated, 1, "band block without a colour selection on this page"},
        {"check " + rotated, 1,
         "read as a rotate-mode stream, whose colour selection carries across page headers, it is "
         "well formed: check it with --rotate"},
        {"check --rotate " + rotated, 0, "well formed: 102 bytes, 3 pages, 4 bands"},
        {"dump --rotate " + rotated, 0, "band 1 of page 2 (rows 8-15), \"K\": ink in K"},
        {"decode --rotate " + rotated + " --full-resolution --png " + Path("r.png"), 0,
         "wrote " + Path("r-3.png")},
        {"check " + Path("bad.prn"), 1, "top bit set"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = Inkband(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        EXPECT_NE(run.out.find(c.words), std::string::npos) << run.out;
    }
    // bad.prn's problems remain under rotate mode too, so check does not suggest --rotate for it.
    EXPECT_EQ(Inkband("check " + Path("bad.prn")).out.find("--rotate"), std::string::npos);
}

TEST_F(InkbandTool, DumpListsCommandsAndBands) {
    // two.prn: page 1's band 0 is skipped, so its first band with ink covers rows 16-31.
    const ToolRun text = Inkband("dump " + Path("two.prn"));
    EXPECT_EQ(text.exitCode, 0) << text.out;
    EXPECT_NE(text.out.find("skip 1 band"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("band 1 of page 1 (rows 16-31), \"K\": ink in K"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("block m: 16 lines"), std::string::npos) << text.out;

    const ToolRun json = Inkband("dump --json " + Path("two.prn"));
    EXPECT_EQ(json.exitCode, 0) << json.out;
    EXPECT_NE(json.out.find("\"selection\": \"CMYKcm\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"problems\": []"), std::string::npos) << json.out;

    // JSON output gives a problem's offset as a number and still exits 1.
    const ToolRun bad = Inkband("dump --json " + Path("bad.prn"));
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.out.find("\"offset\": 38"), std::string::npos) << bad.out;
}

TEST_F(InkbandTool, DecodeWritesOnePicturePerPage) {
    // A single page is written under exactly the --png name.
    ToolRun run =
        Inkband("decode " + Path("one.prn") + " --full-resolution --png " + Path("one.png"));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(IsPng(Path("one.png")));

    // With two pages each picture gets a -1, -2 suffix and the plain name is not written.
    run = Inkband("decode " + Path("two.prn") + " --png " + Path("two.png"));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(IsPng(Path("two-1.png")));
    EXPECT_TRUE(IsPng(Path("two-2.png")));
    EXPECT_FALSE(fs::exists(Path("two.png")));

    // Per-plane files add the page, then the plane's name; the two extra planes of page 2 are
    // named lc and lm.
    run = Inkband("decode " + Path("two.prn") + " --planes --depths 2,2,2,2,4,4 --png " +
                  Path("p.png"));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    for (const char *name : {"p-1-C.png", "p-1-K.png", "p-2-lc.png", "p-2-lm.png"}) {
        EXPECT_TRUE(IsPng(Path(name))) << name;
    }
    EXPECT_FALSE(fs::exists(Path("p-1-lc.png")));  // page 1 has four planes
}

TEST_F(InkbandTool, DecodeRawWritesEachPlanesRows) {
    // --raw writes one file per plane of each page and an index.txt into the directory.
    const ToolRun run = Inkband("decode " + Path("one.prn") + " --raw " + Path("raw"));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // Plane C: 8 rows of 2 bytes, row 0 as delivered.
    std::ifstream in(Path("raw/page1-C.raw"), std::ios::binary);
    const Bytes c((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 8 rows of 2 bytes, all zero but the two bytes SetUp put in row 0.
    Bytes expected(16, 0);
    expected[0] = 0xFF;
    expected[1] = 0xC0;
    EXPECT_EQ(c, expected);
    std::ifstream index(Path("raw/index.txt"));
    std::stringstream text;
    text << index.rdbuf();
    EXPECT_NE(text.str().find("page1-K.raw 1 K 1 8 8"), std::string::npos) << text.str();
}

TEST_F(InkbandTool, DecodeRefusesWhatItCannotDo) {
    struct Case {
        std::string args;
        int exitCode;
        std::string words;
    };
    // Exit code 2 covers depths the tool refuses, depths that do not match a page's planes,
    // unreadable input and unwritable output; 106 is a command line without an output.
    const std::vector<Case> cases = {
        {"decode " + Path("one.prn"), 106, "--png OUT.png or --raw DIR"},
        {"decode " + Path("one.prn") + " --depths 3,2,2,2 --png " + Path("x.png"), 2,
         "not 1, 2 or 4"},
        {"decode " + Path("two.prn") + " --depths 2,2,2,2 --png " + Path("x.png"), 2,
         "page 2 has 6 planes; --depths gives 4"},
        {"decode " + Path("garbage.prn") + " --png " + Path("x.png"), 1, "no page header"},
        {"decode " + Path("missing.prn") + " --png " + Path("x.png"), 2, "missing.prn"},
        {"decode " + Path("one.prn") + " --png " + Path("no/such/dir/x.png"), 2, "cannot write"},
        {"decode " + Path("bad.prn") + " --png " + Path("bad.png"), 1, "top bit set"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = Inkband(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        EXPECT_NE(run.out.find(c.words), std::string::npos) << run.out;
    }
}

// The help's subcommand list must fit one line of at most 80 characters for each subcommand, in
// the order check, dump, decode, print.
TEST_F(InkbandTool, HelpListsEachSubcommandOnOneLine) {
    const ToolRun run = Inkband("--help");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const std::string heading = "Subcommands:\n";
    const std::size_t list = run.out.find(heading);
    ASSERT_NE(list, std::string::npos) << run.out;

    // Up to the blank line after the list: "  NAME   SUMMARY", each on one line.
    std::istringstream lines(run.out.substr(list + heading.size()));
    std::vector<std::string> names;
    // The list ends at the first blank line; each line's first word is the name and the second
    // must exist as the summary's start.
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        std::istringstream words(line);
        std::string name, summary;
        words >> name >> summary;
        EXPECT_FALSE(summary.empty()) << "no summary: " << line;
        EXPECT_LE(line.size(), 80u) << line;
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"check", "dump", "decode", "print"}));
}

}  // namespace
}  // namespace inkstream
