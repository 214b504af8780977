// inkband_quality as its users run it: the quick report end to end, the
// pictures it writes, and clear refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/picture_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Turns the captured output bytes into a string so that the report can be searched.
std::string Text(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(QualityReport, QuickReportOfEveryChartAndAPicture) {
    TempDir dir;
    PngPicture png{48, 40};
    // The values i × 7 wrap modulo 256 when cast, which gives a varied picture without needing an
    // image file.
    for (int i = 0; i < 48 * 40 * 3; ++i) png.rows.push_back(uint8_t(i * 7));
    const std::string picture = dir.Write("picture.png", EncodePng(png));
    // Draft and Best: one and four bits, four inks and six (the others take
    // the same paths; the sanitizer builds run this too).
    const ProgramResult r = RunProgram({INKBAND_QUALITY_PATH, "--quick", "--qualities", "draft,best",
                                        "--picture", picture, "--png", dir.File("png"), "--png-reduce", "4"});
    // The run must succeed; if it fails, its standard error is printed with the failure.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = Text(r.out);
    for (const char *section : {"## Headline figures", "## Colour against the input", "## Grey ramp",
                                "## Total ink", "## Flat patches: anisotropy", "## Areas below white paper",
                                "## Light-ink hand-over", "## The dots' own colour error"}) {
        EXPECT_NE(report.find(section), std::string::npos) << section;
    }
    // The picture's file name must appear as a row of a report table, which shows the picture was
    // measured.
    EXPECT_NE(report.find("| picture.png |"), std::string::npos) << "the picture is not measured";
    // Output names join the chart, the quality and, for some, a further label; the picture's own
    // output takes its file name with the quality appended.
    for (const char *png : {"photo-input.png", "photo-draft.png", "photo-best-contone.png",
                            "flat-grey-draft-fs.png", "flat-grey-best-bluenoise.png", "picture.png-best.png"}) {
        EXPECT_TRUE(std::filesystem::exists(dir.File("png") + "/" + png)) << png;
    }
}

TEST(QualityReport, RefusesWhatItCannotMeasure) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    // Each refusal has its own exit status: 2 for an unknown chart or quality name, 1 for a
    // picture that cannot be read, and 105 for a bad --png-reduce value. Each message must name
    // the item at fault.
    const Case cases[] = {
        {{"--charts", "photo,nonsense"}, 2, "no chart named 'nonsense'"},
        {{"--qualities", "draft,superb"}, 2, "no quality named 'superb'"},
        {{"--charts", "pale", "--picture", "/nonexistent/picture.png"}, 1, "/nonexistent/picture.png"},
        {{"--png-reduce", "0"}, 105, "--png-reduce"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{INKBAND_QUALITY_PATH, "--quick"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The trace shows the first and last argument of each case, enough to tell the cases
        // apart.
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const ProgramResult r = RunProgram(argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A refusal must write nothing to standard output, so no partial report ever appears.
        EXPECT_TRUE(r.out.empty());
    }
}

}  // namespace
