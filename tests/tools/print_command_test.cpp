// The two programs as a user and CUPS run them: inkband print and the
// rastertoinkband filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "inkprint/input/image_load.h"
#include "support/picture_files.h"
#include "support/run_program.h"
#include "support/stream_compare.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

const std::string kInkband = INKBAND_TOOL_PATH;
const std::string kFilter = RASTERTOINKBAND_PATH;

bool Contains(const std::string &text, const std::string &part) {
    // Returns whether part occurs anywhere in text.
    return text.find(part) != std::string::npos;
}

uint32_t PngWidth(const std::vector<uint8_t> &png) {
    // The width sits big-endian at bytes 16 to 19, inside the IHDR chunk that follows the 8-byte
    // PNG signature. A file shorter than 24 bytes gives 0, and every such check then fails.
    return png.size() < 24 ? 0 : uint32_t(png[16]) << 24 | png[17] << 16 | png[18] << 8 | png[19];
}

uint32_t PngHeight(const std::vector<uint8_t> &png) {
    // The height is the next four big-endian bytes, 20 to 23, with the same 0 for a short file.
    return png.size() < 24 ? 0 : uint32_t(png[20]) << 24 | png[21] << 16 | png[22] << 8 | png[23];
}

TEST(PrintCommand, PrintsTheTestPageWithAPreview) {
    TempDir dir;
    const std::string out = dir.File("out.prn"), png = dir.File("out.png");
    const ProgramResult r = RunProgram(
        {kInkband, "print", "-o", out, "--preview", png, "--dpi", "60", "--page", "a5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "printed 1 page: ")) << r.err;
    // The summary line ends its compression figure with ":1), ", which shows the ratio was
    // written.
    EXPECT_TRUE(Contains(r.err, ":1), ")) << r.err;  // the compression ratio

    const auto report = ReadBack(ReadFileBytes(out));
    ASSERT_EQ(report.pages.size(), 1u);
    const std::vector<uint8_t> picture = ReadFileBytes(png);
    ASSERT_GE(picture.size(), 8u);
    // Bytes 1 to 3 of a PNG signature spell "PNG".
    EXPECT_EQ(std::string(picture.begin() + 1, picture.begin() + 4), "PNG");
    // The stream's page: A5's printable area (3 mm less at every edge) at 60
    // dpi; the test page on it is A5 less its 5 mm margins, 326 x 472.
    EXPECT_EQ(PngWidth(picture), 335u);
    EXPECT_EQ(PngHeight(picture), 482u);
    auto files = dir.List();
    std::sort(files.begin(), files.end());
    // Only the two named files may remain: one page gives an unnumbered preview, and no temporary
    // file is left.
    EXPECT_EQ(files, (std::vector<std::string>{"out.png", "out.prn"}));
}

TEST(PrintCommand, PrintsColoursAsTheyAreAndDecodeShowsThemPrinted) {
    // A flat skin tone and a flat mid blue, printed at 600 dpi and drawn back
    // through the reference printer: the colours come back, not the ink.
    TempDir dir;
    const std::string picture = dir.File("flat.png");
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) {
            // The left 64 columns are skin tone and the right 64 are blue, so each half is 64 x 64
            // printed pixels at 600 dpi.
            const std::vector<uint8_t> c = x < 64 ? std::vector<uint8_t>{224, 172, 150}
                                                  : std::vector<uint8_t>{60, 110, 200};
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    }
    WritePng(picture, 128, 64, rgb);
    const std::string out = dir.File("flat.prn"), looks = dir.File("looks.png");
    ASSERT_EQ(RunProgram({kInkband, "print", picture, "--width", "128px", "--page", "a5", "--dpi",
                          "600", "-q", "-o", out})
                  .status,
              0);
    const ProgramResult drawn = RunProgram(
        {kInkband, "decode", out, "--png", looks, "--simulate", "--scale", "16"});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_TRUE(Contains(drawn.err, "what the reference printer prints")) << drawn.err;
    // The page is A5's printable area with the picture in its middle: find
    // the picture's two halves by their colour.
    const inkprint::RgbImage image = inkprint::LoadImage(looks);
    const auto near = [](const uint8_t *p, std::vector<uint8_t> c) {
        // A pixel matches when each channel is within 3 of the wanted colour. The uint8_t values
        // are promoted to int, so the differences can be negative.
        return std::abs(p[0] - c[0]) <= 3 && std::abs(p[1] - c[1]) <= 3 && std::abs(p[2] - c[2]) <= 3;
    };
    int skin = 0, blue = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The decoded image is row-major RGB, three bytes per pixel.
            const uint8_t *p = image.pixels.data() + (std::size_t(y) * image.width + x) * 3;
            skin += near(p, {224, 172, 150});
            blue += near(p, {60, 110, 200});
        }
    }
    EXPECT_GE(skin, 4);  // 64 x 64 printed pixels: 4 x 4 drawn, less edges
    EXPECT_GE(blue, 4);
}

TEST(PrintCommand, APrinterProfileThatCannotBeUsedIsRefused) {
    TempDir dir;
    const std::string picture = dir.File("g.png");
    WritePng(picture, 8, 8, GradientPixels(8, 8));
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    // 300 bytes of 'x' form a file that opens but holds no profile.
    const std::string notAProfile = dir.Write("not.icc", std::string(300, 'x'));
    const Case cases[] = {
        {{"--profile", dir.File("absent.icc")}, "--profile: " + dir.File("absent.icc") + ": cannot open"},
        {{"--profile", notAProfile}, "is not an ICC profile that can be read"},
        {{"--media", "cardboard"}, "--media"},
        {{"--intent", "saturation"}, "--intent"},
    };
    for (const Case &c : cases) {
        // Every case writes to the same o.prn, so a stream left by any earlier case would also
        // fail the check below.
        std::vector<std::string> argv = {kInkband, "print", picture, "-o", dir.File("o.prn")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult r = RunProgram(argv);
        EXPECT_NE(r.status, 0) << c.said;
        EXPECT_TRUE(Contains(r.err, c.said)) << r.err;
        // A refused option must stop the run before any output file is created.
        EXPECT_FALSE(std::filesystem::exists(dir.File("o.prn")));
    }
}

TEST(PrintCommand, SeveralPagesGiveNumberedPreviews) {
    TempDir dir;
    const std::string a = dir.File("a.png");
    WritePng(a, 40, 30, GradientPixels(40, 30));
    // Two inputs give two pages, so the preview name two.png becomes two-1.png and two-2.png.
    const ProgramResult r = RunProgram({kInkband, "print", a, a, "--width", "50px", "-o",
                                        dir.File("two.prn"), "--preview", dir.File("two.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "printed 2 pages")) << r.err;
    // The page: A4's printable area, 2409 pixels wide at 300 dpi, drawn at
    // about 150: each preview pixel two printed pixels wide.
    EXPECT_EQ(PngWidth(ReadFileBytes(dir.File("two-1.png"))), 1205u);
    EXPECT_EQ(PngWidth(ReadFileBytes(dir.File("two-2.png"))), 1205u);
    EXPECT_EQ(ReadBack(ReadFileBytes(dir.File("two.prn"))).pages.size(), 2u);

    const ProgramResult full =
        RunProgram({kInkband, "print", a, "--width", "50px", "-o", dir.File("one.prn"),
                    "--preview", dir.File("one.png"), "--full-resolution"});
    ASSERT_EQ(full.status, 0) << full.err;
    // --full-resolution draws one preview pixel per printed pixel. One page keeps the name
    // unnumbered.
    EXPECT_EQ(PngWidth(ReadFileBytes(dir.File("one.png"))), 2409u);
}

TEST(PrintCommand, BadInputsFailCleanlyAndLeaveNothingBehind) {
    TempDir dir;
    const std::string good = dir.File("good.png");
    WritePng(good, 8, 8, GradientPixels(8, 8));
    std::vector<uint8_t> cut = ReadFileBytes(good);
    // Keeping the first half of a valid PNG leaves a file whose header reads but whose data is cut
    // short.
    cut.resize(cut.size() / 2);
    const std::string truncatedPng = dir.Write("cut.png", cut);
    const std::string empty = dir.Write("empty.png", std::string());
    // A PPM header alone that claims 40000 x 40000 is refused for its sides, before any pixel data
    // would be read.
    const std::string huge = dir.Write("huge.ppm", std::string("P6\n40000 40000\n255\n"));
    const std::string square =
        dir.Write("square.png", EncodePng({.width = 20000, .height = 20000, .headerOnly = true}));
    const std::string text = dir.Write("text.jpg", std::string("just some words\n"));
    const std::string rgb = dir.File("rgb.ras");
    {
        RasterPage page = PatternPage(CUPS_CSPACE_CMYK, 2, CUPS_ORDER_CHUNKED, 16, 4);
        // A CMYK pattern page relabelled as RGB gives a raster whose header names a colour space
        // print refuses.
        page.colourSpace = CUPS_CSPACE_RGB;
        WriteRaster(rgb, {page});
    }
    const std::string cutRaster = dir.File("cut.ras");
    {
        WriteRaster(cutRaster, {PatternPage(CUPS_CSPACE_CMYK, 1, CUPS_ORDER_CHUNKED, 64, 64)});
        std::vector<uint8_t> bytes = ReadFileBytes(cutRaster);
        // Dropping the last 100 bytes leaves the page short of the lines its header promises.
        // dir.Write puts the cut bytes back under the same name.
        bytes.resize(bytes.size() - 100);
        dir.Write("cut.ras", bytes);
    }
    const std::string out = dir.File("out.prn");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> mentions;
    };
    const Case cases[] = {
        {"missing", {dir.File("none.png")}, {dir.File("none.png"), "No such file"}},
        {"directory", {dir.path().string()}, {"is a directory"}},
        {"empty", {empty}, {empty, "empty"}},
        {"truncated picture", {good, truncatedPng}, {truncatedPng, "corrupt"}},
        {"not a picture", {text}, {text, "not a readable"}},
        {"absurd size", {huge}, {huge, "too large", "30000 pixels a side"}},
        {"absurd area", {square}, {square, "20000 x 20000 pixels, too large", "100 megapixels"}},
        {"unsupported raster", {rgb}, {rgb, "RGB (1) is not supported"}},
        {"truncated raster", {cutRaster}, {cutRaster, "lines"}},
        {"no such set-up", {"--inks", "cmyk", "--depth", "4"},
         {"no ink set-up gives --inks cmyk --depth 4", "--inks cmykcm --depth 4"}},
        {"refused raw codes", {"--ink-row", "5", "--ink-column", "18"},
         {"ink-row 5, ink-column 18", "Valid codes"}},
        {"form length without rotate", {"--form-length", "100"}, {"--rotate"}},
        {"unknown paper", {"--page", "b52"}, {"--page b52", "a4|"}},
        {"bad width", {good, "--width", "wide"}, {"width 'wide'"}},
        {"width without a unit", {good, "--width", "2000"},
         {"width '2000' has no unit", "mm, cm, in or px"}},
        {"wider than the paper", {good, "--width", "30in"},
         {good, "762 x 762 mm", "printable area of a4 (200 x 287 mm", "--allow-oversize"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // out.prn is reset before every case, so a run that fails must leave this earlier content
        // untouched.
        dir.Write("out.prn", std::string("old stream"));
        // --preview is passed in every case, so a failing run must not leave a preview behind
        // either.
        std::vector<std::string> argv = {kInkband, "print", "-o", out, "--preview",
                                         dir.File("out.png"), "--dpi", "60"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult r = RunProgram(argv);
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(Contains(r.err, "inkband print: ")) << r.err;
        for (const std::string &m : c.mentions) EXPECT_TRUE(Contains(r.err, m)) << r.err;
        const std::vector<uint8_t> kept = ReadFileBytes(out);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "old stream");
        for (const std::string &name : dir.List()) {
            // A name containing ".part" would be a temporary output that was not removed.
            EXPECT_FALSE(Contains(name, ".part")) << name;
            EXPECT_NE(name, "out.png");
        }
    }
}

TEST(PrintCommand, ThreadsLeaveTheStreamAsItIsAndOversizeIsAllowedOnRequest) {
    TempDir dir;
    const std::string a = dir.File("a.png");
    WritePng(a, 90, 70, GradientPixels(90, 70));
    std::vector<std::vector<uint8_t>> streams;
    // The same job run with 1, 3 and 0 threads must give identical bytes.
    for (const char *threads : {"1", "3", "0"}) {
        const std::string out = dir.File(std::string("t") + threads + ".prn");
        const ProgramResult r =
            RunProgram({kInkband, "print", a, "--dpi", "150", "--threads", threads, "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        streams.push_back(ReadFileBytes(out));
    }
    EXPECT_EQ(streams[0], streams[1]);
    EXPECT_EQ(streams[0], streams[2]);

    const ProgramResult wide =
        RunProgram({kInkband, "print", a, "--dpi", "60", "--width", "30in", "--allow-oversize",
                    "-o", dir.File("wide.prn"), "--preview", dir.File("wide.png")});
    ASSERT_EQ(wide.status, 0) << wide.err;
    // 30 in at 60 dpi is 1800 pixels, beyond A4's printable width. With --allow-oversize the page
    // widens to the picture, and at 60 dpi the preview is full size.
    EXPECT_EQ(PngWidth(ReadFileBytes(dir.File("wide.png"))), 1800u);
}

TEST(PrintCommand, ReadsAPictureOrARasterFromStandardInput) {
    TempDir dir;
    const std::string png = dir.File("a.png"), raster = dir.File("a.ras");
    WritePng(png, 40, 30, GradientPixels(40, 30));
    WriteRaster(raster, {PatternPage(CUPS_CSPACE_CMYK, 2, CUPS_ORDER_CHUNKED, 64, 20)});
    for (const std::string &input : {png, raster}) {
        SCOPED_TRACE(input);
        const std::string file = dir.File("file.prn");
        const ProgramResult fromFile = RunProgram({kInkband, "print", input, "-o", file, "--dpi", "60"});
        ASSERT_EQ(fromFile.status, 0) << fromFile.err;
        const std::vector<uint8_t> want = ReadFileBytes(file);
        // "-" reads the input from standard input and writes the stream to standard output. -q
        // keeps the summary out of the output, so it can match the file byte for byte.
        const std::vector<std::string> argv = {kInkband, "print", "-", "-o", "-", "--dpi", "60", "-q"};
        // Standard input that can seek (a file) ...
        const ProgramResult redirected = RunProgram(argv, input);
        ASSERT_EQ(redirected.status, 0) << redirected.err;
        EXPECT_EQ(redirected.out, want);
        // ... and one that cannot (a pipe).
        const PipedProgram piped = StartPiped(argv, dir.File("out"), dir.File("err"));
        const std::vector<uint8_t> bytes = ReadFileBytes(input);
        ASSERT_EQ(write(piped.input, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        // Closing the write end gives the program end of input; without it the program would wait
        // for more.
        close(piped.input);
        const std::vector<uint8_t> err = ReadFileBytes(dir.File("err"));
        ASSERT_EQ(WaitStatus(piped.pid), 0) << std::string(err.begin(), err.end());
        EXPECT_EQ(ReadFileBytes(dir.File("out")), want);
    }
}

TEST(PrintCommand, HelpListsTheInkSetups) {
    const ProgramResult r = RunProgram({kInkband, "print", "--help"});
    EXPECT_EQ(r.status, 0);
    const std::string help(r.out.begin(), r.out.end());
    // Each ink set-up line shows the bits per plane. The help must also name the options and
    // limits the print errors refer to.
    for (const char *line :
         {"--inks cmyk --depth 1  ->  C:1 M:1 Y:1 K:1 bits  (ink-row 15, ink-column 0, four-ink 0)",
          "--inks cmyk --depth 2  ->  C:2 M:2 Y:2 K:2 bits",
          "--inks cmykcm --depth 2  ->  C:2 M:2 Y:2 K:2 c:2 m:2 bits",
          "--inks cmykcm --depth 4  ->  C:4 M:4 Y:2 K:2 c:4 m:4 bits",
          "no layout has 1-bit planes with six inks", "--threads", "--allow-oversize",
          "with its unit: 180mm, 18cm, 7in or 2000px", "16777216 pixels a side"}) {
        EXPECT_TRUE(Contains(help, line)) << line << "\n" << help;
    }
}

// After the program name, CUPS passes a filter the job id, user, title, copies and options, then
// an optional file name.
const std::vector<std::string> kFilterArgs = {"7", "user", "title", "1", ""};

std::vector<std::string> FilterArgv(const std::string &file = "") {
    std::vector<std::string> argv = {kFilter};
    argv.insert(argv.end(), kFilterArgs.begin(), kFilterArgs.end());
    // With no file name the filter reads the raster from standard input.
    if (!file.empty()) argv.push_back(file);
    return argv;
}

TEST(RasterFilter, PrintsEveryPageFromAFileOrStandardInput) {
    TempDir dir;
    const RasterPage one = PatternPage(CUPS_CSPACE_CMYK, 2, CUPS_ORDER_CHUNKED, 120, 45);
    const RasterPage two = PatternPage(CUPS_CSPACE_KCMYcm, 1, CUPS_ORDER_CHUNKED, 77, 20);
    const RasterPage three = PatternPage(CUPS_CSPACE_KCMYcm, 2, CUPS_ORDER_PLANAR, 53, 30);
    const std::string raster = dir.File("job.ras");
    WriteRaster(raster, {one, two, three});

    const ProgramResult fromFile = RunProgram(FilterArgv(raster));
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    // "PAGE: n 1" is the CUPS page-accounting line on standard error: page n, one copy.
    EXPECT_TRUE(Contains(fromFile.err, "PAGE: 1 1\n")) << fromFile.err;
    EXPECT_TRUE(Contains(fromFile.err, "PAGE: 2 1\n")) << fromFile.err;
    EXPECT_TRUE(Contains(fromFile.err, "PAGE: 3 1\n")) << fromFile.err;
    const ProgramResult fromStdin = RunProgram(FilterArgv(), raster);
    ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
    // A file and standard input must give the same stream.
    EXPECT_EQ(fromStdin.out, fromFile.out);

    const auto report = ReadBack(fromFile.out);
    ASSERT_EQ(report.pages.size(), 3u);
    // Each page is checked against its raster lines, reordered and set at the depths given.
    // Chunked page two and planar page three are checked the same way.
    ExpectPageHolds(report.pages[0], RasterPlanes(one, {0, 1, 2, 3}, {2, 2, 2, 2}));
    // 1-bit KCMYcm goes onto six planes of 2 bits.
    ExpectPageHolds(report.pages[1], RasterPlanes(two, {1, 2, 3, 0, 4, 5}, {2, 2, 2, 2, 2, 2}));
    ExpectPageHolds(report.pages[2], RasterPlanes(three, {1, 2, 3, 0, 4, 5}, {2, 2, 2, 2, 2, 2}));
}

TEST(RasterFilter, RefusesWhatItCannotPrint) {
    TempDir dir;
    const auto rasterOf = [&](const char *name, RasterPage page) {
        const std::string path = dir.File(name);
        WriteRaster(path, {page});
        return path;
    };
    RasterPage rgb = PatternPage(CUPS_CSPACE_CMYK, 2, CUPS_ORDER_CHUNKED, 16, 4);
    rgb.colourSpace = CUPS_CSPACE_RGB;
    // A planar page whose header gives CMYK 5 colours.
    RasterPage planar = PatternPage(CUPS_CSPACE_CMYK, 1, CUPS_ORDER_PLANAR, 16, 4);
    // Five colours from a CMYK page are one more than CMYK holds, which the filter refuses and
    // names by the header field.
    planar.numColours = 5;
    planar.lines.resize(20, planar.lines[0]);
    struct Case {
        const char *name;
        std::vector<std::string> argv;
        std::string input;
        const char *message;
    };
    const Case cases[] = {
        {"too few arguments", {kFilter, "1", "u"}, "/dev/null", "Usage: rastertoinkband"},
        {"missing file", FilterArgv(dir.File("none.ras")), "/dev/null", "No such file"},
        {"empty input", FilterArgv(), "/dev/null", "ERROR: standard input: not a CUPS raster"},
        {"not a raster", FilterArgv(dir.Write("x.ras", std::string("%!PS\n"))), "/dev/null",
         "not a CUPS raster"},
        {"rgb", FilterArgv(rasterOf("rgb.ras", rgb)), "/dev/null",
         "ERROR: Page 1: colour space RGB (1) is not supported"},
        {"planar", FilterArgv(rasterOf("planar.ras", planar)), "/dev/null", "(cupsNumColors)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult r = RunProgram(c.argv, c.input);
        // Every refusal must exit with status 1.
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
}

TEST(RasterFilter, FinishesThePageOnSigterm) {
    TempDir dir;
    // A page large enough that its stream cannot sit in a pipe all at once.
    const RasterPage page = PatternPage(CUPS_CSPACE_CMYK, 2, CUPS_ORDER_CHUNKED, 2000, 600);
    const std::string raster = dir.File("big.ras");
    WriteRaster(raster, {page});
    const std::vector<uint8_t> bytes = ReadFileBytes(raster);
    // The raster must be well over 4 x 65536 bytes, so that writing half of it cannot fit in the
    // pipe unread.
    ASSERT_GT(bytes.size(), 4u * 65536);

    const std::string out = dir.File("out"), err = dir.File("err");
    const PipedProgram filter = StartPiped(FilterArgv(), out, err);
    ASSERT_GT(filter.pid, 0);
    // Once more than a pipe's worth has gone in, the filter is reading.
    const std::size_t half = bytes.size() / 2;
    // write may take part of the buffer, so the loop goes on from where it stopped until half has
    // gone in.
    for (std::size_t done = 0; done < half;) {
        const ssize_t n = write(filter.input, bytes.data() + done, half - done);
        ASSERT_GT(n, 0);
        done += std::size_t(n);
    }
    // The signal comes mid-page. The input is closed only after the wait, so the filter ends on
    // the signal and not on end of input.
    kill(filter.pid, SIGTERM);
    const int status = WaitStatus(filter.pid);
    close(filter.input);

    const std::vector<uint8_t> errBytes = ReadFileBytes(err);
    const std::string log(errBytes.begin(), errBytes.end());
    // A cancelled job still exits 0 and logs the cancel.
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(Contains(log, "INFO: Job cancelled")) << log;
    const auto report = ReadBack(ReadFileBytes(out));
    ASSERT_EQ(report.pages.size(), 1u);
    // The lines that came in before the signal are all there.
    const std::size_t at = log.find("ended after ");
    ASSERT_NE(at, std::string::npos) << log;
    // 12 is the length of "ended after "; stoi reads the row count that follows it.
    const int rows = std::stoi(log.substr(at + 12));
    EXPECT_GT(rows, 0);
    // A count strictly between 0 and the page height shows the page was cut short, not finished or
    // empty.
    EXPECT_LT(rows, page.height);
    RasterPage delivered = page;
    // The expected page keeps only the rows the filter reports, and the stream must hold exactly
    // those.
    delivered.lines.resize(std::size_t(rows));
    ExpectPageHolds(report.pages[0], RasterPlanes(delivered, {0, 1, 2, 3}, {2, 2, 2, 2}));
}

}  // namespace
