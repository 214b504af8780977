// Whole jobs through the ten exports: the stream, read back, holds exactly
// the rows delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <span>

#include "inkstream/stream_reader.h"
#include "job_driver.h"
#include "support/bytes.h"

namespace inkband::testing {
namespace {

// One delivered row: its row number and one PlaneRow for each plane of the layout, in plane order,
// as handed to Job::Line.
struct DeliveredLine {
    int32_t row;
    std::vector<PlaneRow> planes;
};

struct PageScript {
    std::vector<DeliveredLine> lines;
};

// Rows of a page: random ink, some rows blank in every plane, some planes
// null, margins on some rows, and gaps of whole bands.
PageScript MakePage(uint32_t seed, const Layout &layout, int pixels, int bandHeight, int rows) {
    PageScript page;
    std::mt19937 random(seed);
    // The first row is 0 to 4, so a page may begin with undelivered rows that must still read back
    // blank.
    int32_t row = static_cast<int32_t>(random() % 5);
    while (row < rows) {
        DeliveredLine line{row, {}};
        // kind 0 (one in ten) leaves every plane null; kind 1 gives every plane but plane 3 a row
        // of zero bytes.
        const uint32_t kind = random() % 10;
        for (int i = 0; i < layout.planes; ++i) {
            PlaneRow plane;
            plane.pixelCount = static_cast<int16_t>(pixels);
            const uint32_t planeKind = random() % 8;
            // planeKind 0 (one in eight) nulls this plane alone, whatever the row's kind.
            if (kind == 0 || planeKind == 0) {
                // null plane
            } else if (kind == 1 && i != 3) {
                // Whole bytes for the row, rounded up: 333 pixels at 2 bits need (666 + 7) / 8 =
                // 84 bytes.
                plane.data.assign(static_cast<std::size_t>((pixels * layout.depths[i] + 7) / 8), 0);
            } else {
                // planeKind 1 is dense ink, 2 almost none, anything else light; planeKind 3 also
                // sets margins below.
                const double coverage = planeKind == 1 ? 0.9 : planeKind == 2 ? 0.002 : 0.05;
                plane.data = RandomRow(random(), pixels, layout.depths[i], coverage);
                if (planeKind == 3) {
                    // Each margin is below half the width, so the two together stay narrower than
                    // the row.
                    plane.leftMargin = static_cast<int16_t>(random() % (pixels / 2));
                    plane.rightMargin = static_cast<int16_t>(random() % (pixels / 2));
                }
            }
            line.planes.push_back(std::move(plane));
        }
        page.lines.push_back(std::move(line));
        // In twenty draws, fourteen step to the next row, four skip up to a band, and two skip up
        // to six bands, so whole bands go undelivered. With bands of 8 the last kind steps 1 to 48
        // rows.
        const uint32_t step = random() % 20;
        row += step < 14 ? 1 : step < 18 ? 1 + static_cast<int32_t>(random() % bandHeight)
                                         : 1 + static_cast<int32_t>(random() % (bandHeight * 6));
    }
    return page;
}

// Every delivered row of every plane decodes to what the row carried, and
// every row that was not delivered is blank.
void ExpectPageMatches(const inkstream::Page &decoded, const PageScript &page, const Layout &layout,
                       int bandHeight) {
    ASSERT_EQ(decoded.bandHeight, bandHeight);
    // Rows only ever increase, since every step is at least one, so each row maps to a single
    // delivery.
    std::map<int32_t, const DeliveredLine *> byRow;
    int32_t lastRow = -1;
    for (const DeliveredLine &line : page.lines) {
        byRow[line.row] = &line;
        lastRow = line.row;
    }
    // Checks up to the larger of the decoded height and the last delivered row, so delivered rows
    // past the stream's height are still compared.
    const auto rows = static_cast<uint32_t>(std::max<int64_t>(decoded.Height(), lastRow + 1));
    for (uint32_t row = 0; row < rows; ++row) {
        auto found = byRow.find(static_cast<int32_t>(row));
        for (int i = 0; i < layout.planes; ++i) {
            std::vector<uint8_t> expected;
            // For an undelivered row expected stays empty, so the decoded line must be empty too.
            if (found != byRow.end()) expected = ExpectedLine(found->second->planes[i], layout.depths[i]);
            std::span<const uint8_t> got = decoded.Line(i, row);
            // Comparing hex strings makes a failure print the bytes that differ.
            ASSERT_EQ(Hex(std::vector<uint8_t>(got.begin(), got.end())), Hex(expected))
                << "row " << row << " plane " << i;
        }
    }
}

struct JobCase {
    const Layout *layout;
    int16_t bandSelect;  // 300: bands of 8 lines
    int bandHeight;
    int pixels;
};

// gtest uses this to name each parameter set in test output.
void PrintTo(const JobCase &c, std::ostream *os) {
    *os << c.layout->name << ", bands of " << c.bandHeight << ", " << c.pixels << " pixels";
}

class WholeJob : public ::testing::TestWithParam<JobCase> {};

// Three pages go through one Job, each set up afresh, and the stream is read back only once at the
// end.
TEST_P(WholeJob, ThreePagesReadBackAsDelivered) {
    const JobCase &c = GetParam();
    Job job;
    std::vector<PageScript> pages;
    for (uint32_t p = 0; p < 3; ++p) {
        // The seed differs per page and per width but is fixed, so a failure repeats: page 2 of
        // the 600-pixel case uses 1000 + 154 + 600 = 1754.
        pages.push_back(MakePage(1000 + p * 77 + static_cast<uint32_t>(c.pixels), *c.layout, c.pixels,
                                 c.bandHeight, 200));
        ASSERT_EQ(job.SetUp(*c.layout, c.bandSelect), ResultOk);
        for (const DeliveredLine &line : pages.back().lines) job.Line(line.row, line.planes);
        job.EndPage();
    }
    // Each problem the reader finds fails the test but does not stop it, so the row comparison
    // still runs.
    const inkstream::StreamReport report = inkstream::ReadStream(job.stream());
    for (const inkstream::Problem &problem : report.problems) {
        ADD_FAILURE() << "offset " << problem.offset << ": " << problem.message;
    }
    ASSERT_EQ(report.pages.size(), pages.size());
    // Over three pages of 200 rows, more than ten bands shows that pages were really split into
    // bands.
    ASSERT_GT(report.bands.size(), 10u);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        ExpectPageMatches(report.pages[p], pages[p], *c.layout, c.bandHeight);
    }
}

// Widths such as 333, 517 and 301 leave a partly filled last byte at 1 and 2 bits, and both band
// selections are crossed with every layout.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WholeJob,
    ::testing::Values(JobCase{&kFourPlanes1Bit, 0, 16, 600}, JobCase{&kFourPlanes1Bit, 300, 8, 333},
                      JobCase{&kFourPlanes2Bit, 0, 16, 517}, JobCase{&kSixPlanes2Bit, 300, 8, 400},
                      JobCase{&kSixPlanes2Bit, 0, 16, 1200}, JobCase{&kSixPlanesMixed, 0, 16, 301},
                      JobCase{&kSixPlanesMixed, 300, 8, 2000}));

}  // namespace
}  // namespace inkband::testing
