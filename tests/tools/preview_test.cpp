// inkband print --preview draws its pictures while the job prints, from the
// rows the library takes: each must be, byte for byte, the picture drawn from
// the job's stream afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "inkprint/job/print_job.h"
#include "inkprint/job/setup_choice.h"
#include "inkstream/render.h"
#include "preview/job_preview.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

using inkband::tool::JobPreview;

struct Drawn {
    std::vector<std::vector<uint8_t>> pictures;  // the PNG files, in page order
    std::vector<std::string> leftOut;
};

std::vector<std::vector<uint8_t>> ReadAll(const std::vector<std::string> &paths) {
    std::vector<std::vector<uint8_t>> files;
    for (const std::string &path : paths) files.push_back(ReadFileBytes(path));
    return files;
}

// Prints the request with a preview drawn during the job, and draws the
// stream afterwards as inkband print did before: both sets of pictures.
std::pair<Drawn, Drawn> PreviewBothWays(const inkprint::PrintRequest &request, int scale,
                                        TempDir &dir) {
    std::vector<uint8_t> stream;
    JobPreview preview(scale, [&](std::size_t page) {
        return dir.File("during-" + std::to_string(page) + ".png");
    });
    const inkprint::PrintResult printed = inkprint::RunPrintJob(
        request, [&](const uint8_t *data, std::size_t length) {
            stream.insert(stream.end(), data, data + length);
        },
        {}, &preview);
    const inkstream::PreviewResult during = preview.Finish();
    EXPECT_EQ(during.error, "");

    const inkstream::PreviewResult after = inkstream::WritePreviewPngs(
        stream,
        [&](std::size_t page, std::size_t) {
            return dir.File("after-" + std::to_string(page) + ".png");
        },
        inkband::tool::StreamPreviewOptions(printed, scale));
    EXPECT_EQ(after.error, "");
    return {{ReadAll(during.written), during.leftOut}, {ReadAll(after.written), after.leftOut}};
}

TEST(JobPreview, DrawsWhatTheStreamHolds) {
    TempDir dir;
    const std::string picture = dir.File("picture.png");
    WritePng(picture, 150, 110, GradientPixels(150, 110));
    // A raster job: halftoned pages of two layouts and a continuous-tone one.
    const std::string raster = dir.File("job.ras");
    WriteRaster(raster, {PatternPage(CUPS_CSPACE_CMYK, 1, CUPS_ORDER_CHUNKED, 301, 70),
                         PatternPage(CUPS_CSPACE_KCMYcm, 4, CUPS_ORDER_BANDED, 133, 41)});
    struct Case {
        const char *name;
        std::vector<std::string> inputs;
        inkprint::SetupRequest setup;
        int dpi, scale;
    };
    const auto setup = [](const char *inks, int depth) {
        inkprint::SetupRequest s;
        s.inks = inks;
        s.depth = depth;
        return s;
    };
    const Case cases[] = {
        {"test page, six inks of 2 bits", {}, {}, 100, 4},
        {"test page, four inks of 1 bit, every dot", {}, setup("cmyk", 1), 60, 1},
        {"test page, six inks of 4,4,2,2,4,4, reduced by 3", {}, setup("cmykcm", 4), 90, 3},
        {"two pictures", {picture, picture}, {}, 200, 4},
        {"halftoned raster", {raster}, {}, 150, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        inkprint::PrintRequest request;
        request.inputs = c.inputs;
        request.dpi = c.dpi;
        request.paper = *inkprint::FindPaper("a5");
        request.setup = inkprint::ChooseSetup(c.setup);
        request.threads = 3;
        const auto [during, after] = PreviewBothWays(request, c.scale, dir);
        ASSERT_EQ(during.pictures.size(), after.pictures.size());
        EXPECT_GE(during.pictures.size(), 1u);
        for (std::size_t i = 0; i < during.pictures.size(); ++i) {
            EXPECT_FALSE(during.pictures[i].empty());
            EXPECT_TRUE(during.pictures[i] == after.pictures[i]) << "page " << i + 1;
        }
        EXPECT_EQ(during.leftOut, after.leftOut);
    }
}

// A picture file that fails part way (a full disk) ends the preview with an
// error naming it, and the job goes on to its end: neither waits on the
// other for rows that will never be written.
TEST(JobPreview, AFileThatFillsUpIsAnError) {
    if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    // Halftoned shades, every dot drawn: rows that compress too poorly for
    // the file to fail only at its end.
    const std::string picture = dir.File("picture.png");
    WritePng(picture, 150, 110, GradientPixels(150, 110));
    inkprint::PrintRequest request;
    request.inputs = {picture};
    request.dpi = 300;
    request.paper = *inkprint::FindPaper("a5");
    request.setup = inkprint::ChooseSetup({});
    request.threads = 3;
    JobPreview preview(1, [](std::size_t) { return std::string("/dev/full"); });
    std::size_t bytes = 0;
    const inkprint::PrintResult printed = inkprint::RunPrintJob(
        request, [&](const uint8_t *, std::size_t length) { bytes += length; }, {}, &preview);
    const inkstream::PreviewResult result = preview.Finish();
    EXPECT_EQ(printed.pages, 1);
    EXPECT_GT(bytes, 0u);
    EXPECT_NE(result.error.find("/dev/full: "), std::string::npos) << result.error;
    EXPECT_TRUE(result.written.empty());
}

}  // namespace
