// OutputProduceTwo through the library: what each call hands out, and lines
// the library refuses without changing anything.
#include <gtest/gtest.h>

#include <functional>

#include "job_driver.h"
#include "support/bytes.h"

namespace inkband::testing {
namespace {

// Four 1-bit planes, ink in the key plane only.
std::vector<PlaneRow> KeyInk(std::vector<uint8_t> bytes = {0xFF}) {
    return {PlaneRow{}, PlaneRow{}, PlaneRow{}, Ink(std::move(bytes))};
}

struct HeaderCase {
    int16_t bandSelect;
    const char *header;
};

void PrintTo(const HeaderCase &c, std::ostream *os) { *os << "bandSelect " << c.bandSelect; }

class PageHeader : public ::testing::TestWithParam<HeaderCase> {};

// The page header is the only segment of a page's first call; a line in the
// same band afterwards hands out an empty list.
TEST_P(PageHeader, GoesOutWithThePagesFirstLineOnly) {
    Job job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, GetParam().bandSelect), ResultOk);
    ASSERT_EQ(job.Produce(2, KeyInk()), ResultOk);
    ASSERT_EQ(job.lastSegments().size(), 1u);
    EXPECT_EQ(Hex(job.lastSegments()[0]), GetParam().header);
    ASSERT_EQ(job.Complete(), ResultOk);
    ASSERT_EQ(job.Produce(5, KeyInk()), ResultOk);
    EXPECT_EQ(job.lastList()->count, 0);
    ASSERT_EQ(job.Complete(), ResultOk);
    job.EndPage();
    // The next page sends its own.
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, GetParam().bandSelect), ResultOk);
    job.Line(40, KeyInk());
    ASSERT_EQ(job.lastSegments().size(), 1u);
    EXPECT_EQ(Hex(job.lastSegments()[0]), GetParam().header);
}

INSTANTIATE_TEST_SUITE_P(BandHeights, PageHeader,
                         ::testing::Values(HeaderCase{300, "1B 28 49 01 00 01 1B 28 4A 01 00 08"},
                                           HeaderCase{0, "1B 28 49 01 00 01 1B 28 4A 01 00 10"}));

TEST(Produce, SecondCallBeforeCompletionIsRefusedAndTheFirstListStays) {
    Job job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 300), ResultOk);
    job.Line(2, KeyInk());
    ASSERT_EQ(job.Produce(20, KeyInk()), ResultOk);
    const SegmentList *list = job.lastList();
    const auto first = job.lastSegments();
    ASSERT_EQ(first.size(), 3u);  // "K", the block of band 0, a skip of 1

    uint64_t out = 0x5EED;
    const std::vector<PlaneRow> key = KeyInk();
    RasterLine line = MakeLine(21, key);
    EXPECT_EQ(OutputProduceTwo(job.slot(), &line, &out), ResultRefused);
    EXPECT_EQ(out, 0x5EEDu);
    ASSERT_EQ(list->count, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Hex(std::vector<uint8_t>(list->segments[k].data, list->segments[k].data + list->segments[k].length)),
                  Hex(first[static_cast<std::size_t>(k)]));
    }
    EXPECT_EQ(job.Complete(), ResultOk);
}

// A refused line changes nothing: the out slot keeps its value, the call
// state does not move (a completion is refused), the page goes on, and the
// stream is the one the page gives without that line.
struct RefusedCase {
    const char *name;
    std::function<RasterLine()> line;  // offered after lines at rows 3 and 10
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

// Own the bytes the raster lines below point into.
const std::vector<uint8_t> kByte{0xFF};
const std::vector<PlaneRow> kKeyInk = KeyInk();

RasterLine WithPlane(int32_t row, int plane, int16_t pixelCount, int16_t leftMargin, int16_t rightMargin) {
    RasterLine line{};
    line.row = row;
    for (int i = 0; i < 4; ++i) {
        line.planeLines[i].data = kByte.data();
        line.planeLines[i].pixelCount = 8;
    }
    line.planeLines[plane].pixelCount = pixelCount;
    line.planeLines[plane].leftMargin = leftMargin;
    line.planeLines[plane].rightMargin = rightMargin;
    return line;
}

const std::vector<RefusedCase> kRefused = {
    {"SameRowTwice", [] { return MakeLine(10, kKeyInk); }},
    {"RowAboveInTheSameBand", [] { return MakeLine(9, kKeyInk); }},
    {"RowInAnEarlierBand", [] { return MakeLine(3, kKeyInk); }},
    {"NegativeRow", [] { return MakeLine(-8, kKeyInk); }},
    {"NegativeRightMarginInPlaneOne", [] { return WithPlane(12, 1, 8, 0, -1); }},
    {"NegativeLeftMarginInPlaneTwo", [] { return WithPlane(12, 2, 8, -1, 0); }},
    {"NegativePixelCountInTheKeyPlane", [] { return WithPlane(12, 3, -8, 0, 0); }},
};

class RefusedLine : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedLine, ChangesNothing) {
    auto page = [](Job &job, const RasterLine *refused) {
        ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 300), ResultOk);
        job.Line(3, KeyInk());
        job.Line(10, KeyInk({0x3C}));
        if (refused != nullptr) {
            uint64_t out = 0x5EED;
            EXPECT_EQ(OutputProduceTwo(job.slot(), refused, &out), ResultInvalid);
            EXPECT_EQ(out, 0x5EEDu);
            EXPECT_EQ(job.Complete(), ResultRefused);
        }
        job.Line(12, KeyInk({0x81}));
        job.Line(30, KeyInk());
        job.EndPage();
    };
    const RasterLine refused = GetParam().line();
    Job with, without;
    page(with, &refused);
    page(without, nullptr);
    EXPECT_EQ(Hex(with.stream()), Hex(without.stream()));
}

INSTANTIATE_TEST_SUITE_P(Lines, RefusedLine, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase> &info) {
                             return std::string(info.param.name);
                         });

// Only the planes of the page are read: a four-plane page ignores what
// planes 4 and 5 of the record hold.
TEST(Produce, PlanesBeyondThePageAreNotRead) {
    Job job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 300), ResultOk);
    const std::vector<PlaneRow> key = KeyInk();
    RasterLine line = MakeLine(3, key);
    line.planeLines[4].pixelCount = -5;
    line.planeLines[5].rightMargin = -1;
    uint64_t out = 0;
    EXPECT_EQ(OutputProduceTwo(job.slot(), &line, &out), ResultOk);
    EXPECT_EQ(job.Complete(), ResultOk);
}

// A refused first line leaves no page header behind: the header goes out
// once, as the first segment of the first accepted call.
TEST(Produce, RefusedFirstLineSendsNoPageHeader) {
    for (const RefusedCase &c : {kRefused[3], kRefused[5], kRefused[6]}) {
        SCOPED_TRACE(c.name);
        Job job;
        ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 300), ResultOk);
        const RasterLine refused = c.line();
        uint64_t out = 0x5EED;
        ASSERT_EQ(OutputProduceTwo(job.slot(), &refused, &out), ResultInvalid);
        EXPECT_EQ(out, 0x5EEDu);
        ASSERT_EQ(job.Produce(12, KeyInk()), ResultOk);
        ASSERT_EQ(job.lastSegments().size(), 1u);
        EXPECT_EQ(Hex(job.lastSegments()[0]), "1B 28 49 01 00 01 1B 28 4A 01 00 08");
        ASSERT_EQ(job.Complete(), ResultOk);
        job.Line(20, KeyInk());
        job.EndPage();
        EXPECT_EQ(Hex(job.stream()),
                  "1B 28 49 01 00 01 1B 28 4A 01 00 08 "
                  "1B 28 65 02 00 00 01 1B 28 4C 01 00 4B "
                  "1B 28 46 0A 00 80 80 80 80 00 FF 80 80 80 80 "
                  "1B 28 46 0A 00 80 80 80 80 00 FF 80 80 80 80");
    }
}

}  // namespace
}  // namespace inkband::testing
