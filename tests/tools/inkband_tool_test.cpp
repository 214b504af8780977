// The inkband program on small stream files: exit codes, what it prints and
// the files it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "stream_builder.h"

namespace inkstream {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::StreamBuilder;

struct ToolRun {
    int exitCode;
    std::string out;  // stdout and stderr together
};

class InkbandTool : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               (std::string("inkband-tool-") + info->name() + "-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);

        StreamBuilder one;
        one.PageHeader(8).Select("CMYK");
        one.BlockRows(8, {{0, {0xFF, 0xC0}}}).EmptyBlock().EmptyBlock().BlockRows(8, {{7, {0x0F}}});
        Write("one.prn", one.bytes());

        StreamBuilder two;
        two.PageHeader(16).Skip(1).Select("K").BlockRows(16, {{3, {0x30}}});
        two.PageHeader(16).Select("CMYKcm");
        for (int i = 0; i < 6; ++i) two.BlockRows(16, {{i, {0x11}}});
        Write("two.prn", two.bytes());

        StreamBuilder bad;
        bad.PageHeader(16).Select("K").BlankBlock(15).Skip(0x8000);
        Write("bad.prn", bad.bytes());

        Write("garbage.prn", {'%', '!', 'P', 'S', 0x00, 0x1B, 0x28});
    }
    void TearDown() override { fs::remove_all(dir_); }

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

    static bool IsPng(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        char signature[4] = {};
        in.read(signature, 4);
        return in && std::string(signature + 1, 3) == "PNG";
    }

    fs::path dir_;
};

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
    EXPECT_NE(bad.out.find("offset 18 (0x12): band block holds 15 lines"), std::string::npos)
        << bad.out;
}

TEST_F(InkbandTool, DumpListsCommandsAndBands) {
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

    const ToolRun bad = Inkband("dump --json " + Path("bad.prn"));
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.out.find("\"offset\": 38"), std::string::npos) << bad.out;
}

TEST_F(InkbandTool, DecodeWritesOnePicturePerPage) {
    ToolRun run = Inkband("decode " + Path("one.prn") + " --png " + Path("one.png"));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(IsPng(Path("one.png")));

    run = Inkband("decode " + Path("two.prn") + " --png " + Path("two.png"));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(IsPng(Path("two-1.png")));
    EXPECT_TRUE(IsPng(Path("two-2.png")));
    EXPECT_FALSE(fs::exists(Path("two.png")));

    run = Inkband("decode " + Path("two.prn") + " --planes --depths 2,2,2,2,4,4 --png " +
                  Path("p.png"));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    for (const char *name : {"p-1-C.png", "p-1-K.png", "p-2-lc.png", "p-2-lm.png"}) {
        EXPECT_TRUE(IsPng(Path(name))) << name;
    }
    EXPECT_FALSE(fs::exists(Path("p-1-lc.png")));  // page 1 has four planes
}

TEST_F(InkbandTool, DecodeRawWritesEachPlanesRows) {
    const ToolRun run = Inkband("decode " + Path("one.prn") + " --raw " + Path("raw"));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // Plane C: 8 rows of 2 bytes, row 0 as delivered.
    std::ifstream in(Path("raw/page1-C.raw"), std::ios::binary);
    const Bytes c((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

TEST_F(InkbandTool, HelpListsEachSubcommandOnOneLine) {
    const ToolRun run = Inkband("--help");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const std::string heading = "Subcommands:\n";
    const std::size_t list = run.out.find(heading);
    ASSERT_NE(list, std::string::npos) << run.out;

    // Up to the blank line after the list: "  NAME   SUMMARY", each on one line.
    std::istringstream lines(run.out.substr(list + heading.size()));
    std::vector<std::string> names;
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
