// The job driver end to end: pages printed through libinkband, read back with
// the inspector library and compared row by row with the planes the tool made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inkprint/core/errors.h"
#include "inkprint/input/image_load.h"
#include "inkprint/input/raster_format.h"
#include "inkprint/job/print_job.h"
#include "inkprint/job/setup_choice.h"
#include "inkprint/page/test_page.h"
#include "support/stream_compare.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace inkprint {
namespace {

// Copies each plane of the raster into a list of rows, one per raster row, each row exactly stride
// bytes long. The result has the shape ExpectPageHolds compares a read-back page against. Plane
// order follows raster.planes.
PlaneRows RowsOf(const PlaneRaster &raster) {
    PlaneRows rows(raster.planes.size());
    for (std::size_t p = 0; p < raster.planes.size(); ++p) {
        for (int y = 0; y < raster.height; ++y) {
            const uint8_t *row = raster.planes[p].Row(y);
            rows[p].emplace_back(row, row + raster.planes[p].stride);
        }
    }
    return rows;
}

// A small request: A5 at 60 dpi (326 x 472 pixels).
PrintRequest SmallRequest(const SetupRequest &setup) {
    // Only dpi, paper and set-up are filled in; every other field keeps its PrintRequest default
    // until a test edits it (inputs, width, threads and so on).
    PrintRequest request;
    request.dpi = 60;
    // The FindPaper result is dereferenced without a check, so this relies on "a5" being a known
    // paper name.
    request.paper = *FindPaper("a5");
    request.setup = ChooseSetup(setup);
    return request;
}

// Gathers every chunk the job hands to the sink into one vector, in the order the chunks arrive.
// The PrintResult is copied out only when the caller passes somewhere to put it.
std::vector<uint8_t> Print(const PrintRequest &request, PrintResult *result = nullptr) {
    std::vector<uint8_t> stream;
    // The sink lambda captures the stream by reference, so it is valid only while RunPrintJob runs
    // inside this call.
    const PrintResult r = RunPrintJob(request, [&](const uint8_t *data, std::size_t length) {
        stream.insert(stream.end(), data, data + length);
    });
    if (result) *result = r;
    return stream;
}

// With no inputs the job prints the test page. Each set-up case prints one test page, reads the
// stream back, and compares every row of every plane with the planes PrepareTestPage builds from
// the same request.
TEST(PrintJob, TestPageReadsBackRowForRowInEverySetup) {
    struct Case {
        const char *name;
        SetupRequest setup;
    };
    // Applies an edit to a default SetupRequest, so each case lists only the fields it changes.
    const auto make = [](auto edit) {
        SetupRequest r;
        edit(r);
        return r;
    };
    const Case cases[] = {
        {"cmyk 1 bit, 16 lines", make([](SetupRequest &r) { r.inks = "cmyk"; r.depth = 1; })},
        {"cmyk 2 bits, 8 lines",
         make([](SetupRequest &r) { r.inks = "cmyk"; r.depth = 2; r.band = 8; })},
        {"cmykcm 2 bits, 16 lines", make([](SetupRequest &r) { r.inks = "cmykcm"; })},
        {"cmykcm 4,4,2,2,4,4, 8 lines",
         make([](SetupRequest &r) { r.inks = "cmykcm"; r.depth = 4; r.band = 8; })},
        {"raw codes 0/27, band-select 300",
         make([](SetupRequest &r) { r.inkRow = 0; r.inkColumn = 27; r.bandSelect = 300; })},
        {"raw codes 5/0 with four inks",
         make([](SetupRequest &r) { r.inkRow = 5; r.fourInk = 1; })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PrintRequest request = SmallRequest(c.setup);
        PrintResult result;
        const std::vector<uint8_t> stream = Print(request, &result);
        // This is the reference. It is built from the very request that was printed, so paper, dpi
        // and layout match the stream's page.
        const PlaneRaster planes = PrepareTestPage(request);

        EXPECT_EQ(result.pages, 1);
        // The byte count the job reports must equal what actually reached the sink.
        EXPECT_EQ(result.bytesOut, stream.size());
        const auto report = ReadBack(stream);
        ASSERT_EQ(report.pages.size(), 1u);
        const inkstream::Page &page = report.pages[0];
        // Band height and plane count read back from the stream must be the ones the chosen set-up
        // promised.
        EXPECT_EQ(page.bandHeight, request.setup.bandHeight());
        EXPECT_EQ(page.planeCount, request.setup.layout.planeCount);
        EXPECT_TRUE(HasSkip(report)) << "the blank gap should be skipped";
        ExpectPageHolds(page, RowsOf(planes));
    }
}

// Any 63 consecutive rows contain three whole 16-row bands however they are aligned: at worst 15
// rows before the first boundary, then 3 x 16 = 48 rows. Every byte of every plane in the gap must
// be zero.
TEST(PrintJob, TestPageHasItsBlankGap) {
    const PrintRequest request = SmallRequest({});
    const PlaneRaster planes = PrepareTestPage(request);
    // The test page lies on the stream's page where PlacePicture puts it.
    const PixelSize size = TestPageSize(request);
    // Gap rows are counted from the top of the picture, so they are offset by the stream row where
    // PlacePicture puts the picture.
    const int top = PlacePicture(size, request).streamRow;
    const RowSpan gap = TestPageBlankGap(size, request.dpi);
    EXPECT_GE(gap.count, 3 * 16 + 15);
    for (const Plane &plane : planes.planes) {
        for (int y = top + gap.first; y < top + gap.first + gap.count; ++y) {
            for (int i = 0; i < plane.stride; ++i) ASSERT_EQ(plane.Row(y)[i], 0) << "row " << y;
        }
    }
}

// The inputs are two pictures with a two-page raster between them. The pages come out in input
// order: a, raster page 1, raster page 2, b, giving four in all.
TEST(PrintJob, PicturesAndRastersMakeOnePageEach) {
    TempDir dir;
    const std::string a = dir.File("a.png"), b = dir.File("b.png"), r = dir.File("two.ras");
    WritePng(a, 90, 40, GradientPixels(90, 40));
    WritePng(b, 30, 70, GradientPixels(30, 70));
    const RasterPage kcmycm =
        PatternPage(CUPS_CSPACE_KCMYcm, 2, CUPS_ORDER_BANDED, 203, 37);
    const RasterPage cmyk = PatternPage(CUPS_CSPACE_CMYK, 1, CUPS_ORDER_CHUNKED, 150, 50);
    WriteRaster(r, {kcmycm, cmyk});

    PrintRequest request = SmallRequest({});
    request.inputs = {a, r, b};
    PrintResult result;
    const auto report = ReadBack(Print(request, &result));
    EXPECT_EQ(result.pages, 4);
    ASSERT_EQ(report.pages.size(), 4u);

    SCOPED_TRACE("page 1");
    ExpectPageHolds(report.pages[0], RowsOf(PreparePicture(a, request)));
    SCOPED_TRACE("page 2");
    // Six planes of 2 bits straight from the raster's K C M Y c m bands.
    ExpectPageHolds(report.pages[1], RasterPlanes(kcmycm, {1, 2, 3, 0, 4, 5}, {2, 2, 2, 2, 2, 2}));
    SCOPED_TRACE("page 3");
    // The CMYK raster's bands map straight onto four 1-bit planes.
    ExpectPageHolds(report.pages[2], RasterPlanes(cmyk, {0, 1, 2, 3}, {1, 1, 1, 1}));
    SCOPED_TRACE("page 4");
    ExpectPageHolds(report.pages[3], RowsOf(PreparePicture(b, request)));
    ASSERT_EQ(result.layouts.size(), 4u);
    // One layout is reported per page. The third page, the 1-bit CMYK raster, has 1 bit in its
    // first plane rather than the request's default depth.
    EXPECT_EQ(result.layouts[2].bits[0], 1);
}

// The whole byte stream from 1 thread is the reference. The 2- and 8-thread runs must match it
// byte for byte, so any difference in how lines are split or ordered across workers fails.
TEST(PrintJob, RasterPagesGiveTheSameStreamAtAnyNumberOfThreads) {
    TempDir dir;
    const std::string r = dir.File("job.ras");
    // Pages of several batches of lines, split on the workers (planar ones
    // held colour by colour).
    WriteRaster(r, {PatternPage(CUPS_CSPACE_KCMYcm, 1, CUPS_ORDER_CHUNKED, 301, 150),
                    PatternPage(CUPS_CSPACE_CMYK, 4, CUPS_ORDER_BANDED, 157, 111),
                    PatternPage(CUPS_CSPACE_KCMYcm, 2, CUPS_ORDER_PLANAR, 99, 130)});
    PrintRequest request = SmallRequest({});
    request.inputs = {r};
    request.threads = 1;
    const std::vector<uint8_t> one = Print(request);
    EXPECT_EQ(ReadBack(one).pages.size(), 3u);
    for (int threads : {2, 8}) {
        request.threads = threads;
        EXPECT_EQ(Print(request), one) << threads << " threads";
    }
}

// Rotate mode with the same 64 x 64 picture twice, scaled to 100 pixels wide, must give two pages.
TEST(PrintJob, RotateModeEndsPagesWithFormFeeds) {
    TempDir dir;
    const std::string a = dir.File("a.png");
    WritePng(a, 64, 64, GradientPixels(64, 64));
    SetupRequest setup;
    setup.rotate = true;
    PrintRequest request = SmallRequest(setup);
    request.inputs = {a, a};
    request.width = ParseLength("100px");
    PrintResult result;
    const std::vector<uint8_t> stream = Print(request, &result);
    EXPECT_EQ(result.pages, 2);
    const auto report = ReadBack(stream, true);
    int headers = 0;
    // Counts the PageHeader commands that ReadBack(stream, true) lists. The expected 3 is
    // explained just below.
    for (const auto &c : report.commands) headers += c.kind == inkstream::CommandKind::PageHeader;
    // The job's first line and each of the two form feeds send a page header.
    EXPECT_EQ(headers, 3);
    // Pages reported with a band height of 0 are skipped. Every other page must use 8-line bands.
    for (const auto &page : report.pages) {
        if (page.bandHeight) {
            EXPECT_EQ(page.bandHeight, 8);
        }
    }
}

// Every case must be refused with an InputError whose message contains each listed fragment.
TEST(PrintJob, RefusalsNameTheProblem) {
    TempDir dir;
    const std::string picture = dir.File("p.png");
    WritePng(picture, 10, 10, GradientPixels(10, 10));
    const std::string strip = dir.File("strip.png");
    WritePng(strip, 100, 1, GradientPixels(100, 1));
    const std::string post = dir.File("post.png");
    WritePng(post, 1, 100, GradientPixels(1, 100));
    const std::string raster = dir.File("k.ras");
    WriteRaster(raster, {PatternPage(CUPS_CSPACE_CMYK, 1, CUPS_ORDER_BANDED, 16, 16)});
    const std::string rgb = dir.File("rgb.ras");
    {
        RasterPage page = PatternPage(CUPS_CSPACE_CMYK, 2, CUPS_ORDER_CHUNKED, 16, 4);
        // The page is made as CMYK and then relabelled RGB, with its lines replaced by 4 zero
        // lines of 16 bytes, so only the colour space is wrong.
        page.colourSpace = CUPS_CSPACE_RGB;  // 3 colours of 2 bits would not fit 8 bits
        page.lines.assign(4, std::vector<uint8_t>(16, 0));
        WriteRaster(rgb, {page});
    }
    const std::string wide = dir.File("wide.ras");
    WriteRaster(wide, {PatternPage(CUPS_CSPACE_CMYK, 2, CUPS_ORDER_BANDED, 30000, 2)});
    const std::string truncated = dir.File("cut.ras");
    {
        WriteRaster(truncated, {PatternPage(CUPS_CSPACE_CMYK, 2, CUPS_ORDER_BANDED, 64, 40)});
        std::vector<uint8_t> bytes = ReadFileBytes(truncated);
        // Dropping the last 60 bytes cuts the end off the 40-line page, so the reader runs out of
        // data before the last line. The expected message names "of 40 lines".
        bytes.resize(bytes.size() - 60);
        dir.Write("cut.ras", bytes);
    }

    struct Case {
        const char *name;
        PrintRequest request;
        std::vector<std::string> mentions;
    };
    // Starts each case from SmallRequest({}) and applies the case's edit. It captures by reference
    // to reach dir and the file names above.
    const auto make = [&](auto edit) {
        PrintRequest r = SmallRequest({});
        edit(r);
        return r;
    };
    SetupRequest rotate;
    rotate.rotate = true;
    const Case cases[] = {
        {"too wide for 16-line bands",
         make([&](PrintRequest &r) {
             SetupRequest deep;
             deep.inks = "cmykcm";
             deep.depth = 4;
             r.setup = ChooseSetup(deep);
             r.inputs = {picture};
             // 5600 pixels with the 4-bit six-ink set-up is over the 5580 the message names for
             // 16-line bands. The message is expected to suggest --band 8.
             r.width = ParseLength("5600px");
             r.allowOversize = true;
         }),
         {picture, "5600 pixels wide", "at most 5580", "--band 8"}},
        {"too wide for any band",
         make([&](PrintRequest &r) {
             r.inputs = {strip};
             r.width = ParseLength("30000px");
             r.allowOversize = true;
         }),
         {"narrower"}},
        {"wider than the paper",
         make([&](PrintRequest &r) {
             r.inputs = {picture};
             // The 10 x 10 picture at 20 cm wide is 200 x 200 mm. That is wider than A5's 138 mm
             // printable width, and oversize is not allowed here.
             r.width = ParseLength("20cm");
         }),
         {picture, "200 x 200 mm", "printable area of a5 (138 x 200 mm", "--allow-oversize"}},
        {"test page wider than the paper",
         make([&](PrintRequest &r) { r.width = ParseLength("7in"); }),
         {"test page", "printable area of a5"}},
        {"taller than any page, even when oversize is allowed",
         make([&](PrintRequest &r) {
             r.inputs = {post};
             // The 1 x 100 picture scaled to 200000 pixels wide becomes 200000 x 20000000. Its
             // height is over 16777216 pixels a side, so it is refused even with oversize allowed.
             r.width = ParseLength("200000px");
             r.allowOversize = true;
         }),
         {post, "200000 x 20000000 pixels", "limit of 16777216 pixels a side"}},
        {"dpi", make([&](PrintRequest &r) { r.dpi = 5; }), {"--dpi 5"}},
        {"missing input", make([&](PrintRequest &r) { r.inputs = {picture, dir.File("x.png")}; }),
         {dir.File("x.png"), "No such file"}},
        {"banded raster too wide",
         make([&](PrintRequest &r) { r.inputs = {wide}; }),
         {wide + ": page 1", "30000 pixels wide"}},
        {"rgb raster", make([&](PrintRequest &r) { r.inputs = {rgb}; }),
         {rgb + ": page 1", "RGB (1) is not supported"}},
        {"truncated raster", make([&](PrintRequest &r) { r.inputs = {truncated}; }),
         {truncated + ": page 1", "of 40 lines"}},
        {"rotate with two set-ups",
         make([&](PrintRequest &r) {
             r.setup = ChooseSetup(rotate);
             r.inputs = {picture, raster};
         }),
         {raster, "rotate-mode", "first page"}},
        {"form too short",
         make([&](PrintRequest &r) {
             r.setup = ChooseSetup(rotate);
             r.inputs = {raster};
             // A form length of 15 is one short of the 16 lines the message asks for.
             r.formLength = 15;
         }),
         {"--form-length 15", "at least 16 lines"}},
    };
    // Only InputError is caught. Any other exception leaves the loop and fails the test through
    // gtest.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Print(c.request);
            // This line is reached only if Print returned normally, which means the request was
            // accepted.
            ADD_FAILURE() << "accepted";
        } catch (const InputError &e) {
            for (const std::string &m : c.mentions) {
                EXPECT_NE(std::string(e.what()).find(m), std::string::npos)
                    << "missing '" << m << "' in: " << e.what();
            }
        }
    }
}

// OutputJob errors must carry the call that failed, its result code in hex, and the code's name.
TEST(OutputJob, FailuresNameTheCallAndTheCode) {
    const ByteSink ignore = [](const uint8_t *, std::size_t) {};
    {
        OutputJob job(ignore, false);
        PageSetup refused;
        // The codes come with an explicit layout, so BeginPage must reject them at the
        // OutputInitPart call rather than earlier.
        refused.codes = {10, 27, 0};  // the tables have no layout here
        refused.layout = {4, {2, 2, 2, 2, 0, 0}};
        try {
            job.BeginPage(refused);
            ADD_FAILURE() << "accepted";
        } catch (const OutputError &e) {
            EXPECT_STREQ(e.what(),
                         "OutputInitPart failed with result 0xFF6C (ResultInvalid: set-up or "
                         "raster line rejected)");
        }
    }
    {
        OutputJob job(ignore, false);
        try {
            // EndPage without a BeginPage must fail in OutputFlush.
            job.EndPage(0);  // no page is open
            ADD_FAILURE() << "accepted";
        } catch (const OutputError &e) {
            EXPECT_NE(std::string(e.what()).find("OutputFlush failed with result 0xFF00"),
                      std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace inkprint
