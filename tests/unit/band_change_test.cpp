// Raster lines through OutputProduceTwo as the band change sees them: the
// page header of a page's first call, the action each line takes, the open
// band handed out when a line opens a later band, skip commands for the
// bands no line reached, and rows the module refuses.
#include <gtest/gtest.h>

#include <climits>

#include "support/bytes.h"
#include "unit_job.h"
#include "inkstream/stream_reader.h"

namespace inkband::testing {
namespace {

// Selection commands expected before band blocks. The first carries one payload byte and precedes
// a block of plane 3 alone; the second carries six and precedes blocks of all six planes.
constexpr const char *kSelectKey = "1B 28 4C 01 00 4B";
constexpr const char *kSelectSix = "1B 28 4C 06 00 43 4D 59 4B 63 6D";

// A block of a band whose row 0 holds the byte FF (00 FF 80) and whose other
// rows are blank.
std::vector<uint8_t> RowZeroBlock(int bandHeight) {
    // A command is three bytes, a two-byte little-endian length, then the payload. A blank row is
    // 80 and an inked row 00 FF 80, so bands of 8 give length 0A and ten payload bytes.
    std::vector<uint8_t> block = Bytes("1B 28 46");
    block.push_back(static_cast<uint8_t>(bandHeight + 2));
    block.push_back(0);
    for (uint8_t byte : Bytes("00 FF 80")) block.push_back(byte);
    block.insert(block.end(), static_cast<std::size_t>(bandHeight - 1), 0x80);
    return block;
}

// Two commands with a one-byte payload each; the second carries the band height, for example 1B 28
// 4A 01 00 10 for bands of 16.
std::vector<uint8_t> PageHeader(int bandHeight) {
    std::vector<uint8_t> header = Bytes("1B 28 49 01 00 01 1B 28 4A 01 00");
    header.push_back(static_cast<uint8_t>(bandHeight));
    return header;
}

void Append(std::vector<uint8_t> &to, const std::vector<uint8_t> &bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Every segment of the last list is whole commands, and one that is not a
// band block is exactly what one chunk of the command chain holds.
void ExpectSegmentsInChunks(UnitJob &job) {
    const SegmentList &list = job.list();
    ASSERT_LE(list.count, kMaxSegments);
    const auto chunks = CommandChunks(job.ctx());
    for (int k = 0; k < list.count; ++k) {
        const Segment &segment = list.segments[k];
        const inkstream::StreamReport report =
            inkstream::ReadStream(std::span<const uint8_t>(segment.data, segment.length));
        // Segments holding a band block are only checked for whole commands; the chunk rule below
        // applies to all other segments.
        bool blocks = false;
        for (const inkstream::CommandRecord &record : report.commands) {
            EXPECT_TRUE(record.kind != inkstream::CommandKind::Truncated &&
                        record.kind != inkstream::CommandKind::Stray &&
                        record.kind != inkstream::CommandKind::Unknown)
                << "segment " << k << ": " << inkstream::CommandKindName(record.kind);
            blocks = blocks || record.kind == inkstream::CommandKind::BandBlock;
        }
        if (blocks) continue;
        EXPECT_LE(segment.length, kCommandChunkSize) << "segment " << k;
        bool inChunk = false;
        // A segment passes when its data is the start of a chunk's locked data and its length
        // equals that chunk's used bytes, so a segment never spans or splits chunks.
        for (const BufferChunk *chunk : chunks) {
            if (MemLock(chunk->dataHandle) == segment.data) inChunk = chunk->used == segment.length;
        }
        EXPECT_TRUE(inChunk) << "segment " << k << " is not one command chunk";
    }
}

// Bands a stream accounts for on its last page: skip counts plus bands sent.
int64_t BandsAccounted(const std::vector<uint8_t> &stream) {
    // Each skip adds the bands it passes over, and each block the reader found adds one. A skip of
    // 5, a skip of 1 and one block account for 7 bands.
    const inkstream::StreamReport report = inkstream::ReadStream(stream);
    int64_t bands = 0;
    for (const inkstream::CommandRecord &record : report.commands) {
        if (record.kind == inkstream::CommandKind::Skip) bands += record.value;
    }
    return bands + static_cast<int64_t>(report.bands.size());
}

// ------------------------------------------------------------ first lines

struct FirstLineCase {
    int16_t bandSelect;
    int bandHeight;
    int32_t row;
    // action and pendingSkip are what the context must hold right after the page's first line.
    int32_t action;
    int32_t pendingSkip;
};

void PrintTo(const FirstLineCase &c, std::ostream *os) {
    *os << "row " << c.row << ", bands of " << c.bandHeight;
}

class FirstLine : public ::testing::TestWithParam<FirstLineCase> {};

// The first call of a page hands out only the page header. Bands above the line are counted in
// pendingSkip, not sent, and the line's band and row are recorded only after Complete.
TEST_P(FirstLine, SendsThePageHeaderAndCountsTheBandsAbove) {
    const FirstLineCase &c = GetParam();
    UnitJob job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, c.bandSelect), ResultOk);
    ASSERT_EQ(job.Produce(c.row, InkIn({3})), ResultOk);
    ASSERT_EQ(job.segments().size(), 1u);
    EXPECT_EQ(Hex(job.segments()[0]), Hex(PageHeader(c.bandHeight)));
    EXPECT_EQ(job.ctx().lastAction, c.action);
    EXPECT_EQ(job.ctx().pendingSkip, c.pendingSkip);
    EXPECT_EQ(job.ctx().headerSent, 2);
    ASSERT_EQ(job.Complete(), ResultOk);
    EXPECT_EQ(job.ctx().planes[3].previous.bandIndex, c.row / c.bandHeight);
    EXPECT_EQ(job.ctx().planes[3].previous.rowInBand, c.row % c.bandHeight);
}

// Row 19 is in band 2 of 8-line bands (two bands owed, action 1) but in band 1 of 16-line bands.
// Rows 0, 2 and 15 stay in band 0 with action 0, and INT32_MAX owes INT32_MAX / 8 = 268435455
// bands.
INSTANTIATE_TEST_SUITE_P(Rows, FirstLine,
                         ::testing::Values(FirstLineCase{kEightLineBands, 8, 2, 0, 0},
                                           FirstLineCase{kEightLineBands, 8, 0, 0, 0},
                                           FirstLineCase{kEightLineBands, 8, 19, 1, 2},
                                           FirstLineCase{kSixteenLineBands, 16, 19, 1, 1},
                                           FirstLineCase{kSixteenLineBands, 16, 15, 0, 0},
                                           FirstLineCase{kEightLineBands, 8, INT32_MAX, 1, INT32_MAX / 8}));

TEST(LineActions, SameBandThenNextBand) {
    UnitJob job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit), ResultOk);
    job.Line(2, InkIn({3}));
    // Row 5 shares band 0 with row 2, so the call hands out nothing.
    ASSERT_EQ(job.Produce(5, InkIn({3})), ResultOk);
    EXPECT_EQ(job.ctx().lastAction, 0);
    EXPECT_EQ(job.list().count, 0);
    ASSERT_EQ(job.Complete(), ResultOk);
    // Row 9 is row 1 of band 1. Band 0 goes out with inked rows 2 and 5, and previous stays at
    // band 0 until Complete.
    ASSERT_EQ(job.Produce(9, InkIn({3})), ResultOk);
    EXPECT_EQ(job.ctx().lastAction, 2);
    ASSERT_EQ(job.segments().size(), 2u);
    EXPECT_EQ(Hex(job.segments()[0]), kSelectKey);
    EXPECT_EQ(Hex(job.segments()[1]), "1B 28 46 0C 00 80 80 00 FF 80 80 80 00 FF 80 80 80");
    // The new line waits in the carry buffer behind a blank row 0.
    EXPECT_EQ(Hex(CarryContent(job.ctx().carry[3])), "1B 28 46 04 00 80 00 FF 80");
    // A plane without ink carries two blank rows, rows 0 and 1.
    EXPECT_EQ(Hex(CarryContent(job.ctx().carry[0])), "1B 28 46 02 00 80 80");
    EXPECT_EQ(job.ctx().planes[3].previous.bandIndex, 0);
}

// The band is decided by the row, not by ink.
TEST(LineActions, LineWithoutInkInANewBandChangesBand) {
    UnitJob job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit), ResultOk);
    job.Line(0, InkIn({3}));
    ASSERT_EQ(job.Produce(8, NoInk()), ResultOk);
    EXPECT_EQ(job.ctx().lastAction, 2);
    ASSERT_EQ(job.segments().size(), 2u);
    EXPECT_EQ(Hex(job.segments()[1]), Hex(RowZeroBlock(8)));
    // Every plane's carry holds only the blank row 0 of band 1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Hex(CarryContent(job.ctx().carry[i])), "1B 28 46 01 00 80");
}

// ------------------------------------------------------------ gaps

struct GapCase {
    const char *name;
    int32_t bandsBetween;  // bands no line reached
    // Skip commands expected after the block: seven bytes each, holding a big-endian band count of
    // at most 7F FF.
    std::vector<const char *> skips;
};

void PrintTo(const GapCase &c, std::ostream *os) { *os << c.name; }

class Gap : public ::testing::TestWithParam<GapCase> {};

// Starts in band 0, then jumps over bandsBetween bands to row 3 of the new band. The selection,
// the band-0 block and each skip arrive as separate segments, and the new band waits in the carry
// until the page ends.
TEST_P(Gap, SendsEachSkipCommandInItsOwnChunk) {
    const GapCase &c = GetParam();
    UnitJob job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit), ResultOk);
    job.Line(0, InkIn({3}));
    const int32_t newBand = 1 + c.bandsBetween;
    ASSERT_EQ(job.Produce(newBand * 8 + 3, InkIn({3})), ResultOk);
    ASSERT_EQ(job.segments().size(), 2 + c.skips.size());
    EXPECT_EQ(Hex(job.segments()[0]), kSelectKey);
    EXPECT_EQ(Hex(job.segments()[1]), Hex(RowZeroBlock(8)));
    for (std::size_t k = 0; k < c.skips.size(); ++k) {
        EXPECT_EQ(Hex(job.segments()[2 + k]), c.skips[k]) << "skip " << k;
    }
    ExpectSegmentsInChunks(job);
    EXPECT_EQ(job.ctx().planes[3].previous.bandIndex, 0);
    EXPECT_EQ(Hex(CarryContent(job.ctx().carry[3])), "1B 28 46 06 00 80 80 80 00 FF 80");

    // The new band comes out at the page end, right where the skips put it.
    ASSERT_EQ(job.Complete(), ResultOk);
    EXPECT_EQ(job.ctx().planes[3].previous.bandIndex, newBand);
    job.EndPage();
    ASSERT_EQ(job.segments().size(), 1u);
    EXPECT_EQ(Hex(job.segments()[0]), "1B 28 46 0A 00 80 80 80 00 FF 80 80 80 80 80");
    // Band 0, the skipped bands and the new band; for ThreeBandsOn that is 1 + 2 + 1 = 4.
    EXPECT_EQ(BandsAccounted(job.stream()), newBand + 1);
}

// 40000 bands split into 7F FF and 1C 41 (32767 + 7233). 32768 needs a second command of 1, and
// 65534 fills two commands exactly.
INSTANTIATE_TEST_SUITE_P(
    Bands, Gap,
    ::testing::Values(GapCase{"NextBand", 0, {}},
                      GapCase{"ThreeBandsOn", 2, {"1B 28 65 02 00 00 02"}},
                      GapCase{"FortyThousand", 40000, {"1B 28 65 02 00 7F FF", "1B 28 65 02 00 1C 41"}},
                      GapCase{"OneMoreThanACommandHolds", 32768,
                              {"1B 28 65 02 00 7F FF", "1B 28 65 02 00 00 01"}},
                      GapCase{"TwoFullCommands", 65534, {"1B 28 65 02 00 7F FF", "1B 28 65 02 00 7F FF"}}),
    [](const ::testing::TestParamInfo<GapCase> &info) { return std::string(info.param.name); });

// A blank open band sends nothing now and is owed; the gap goes out at once;
// the owed band goes out before the next band with ink.
TEST(GapAfterBlankBand, OwedBandGoesOutWithTheNextInkedBand) {
    UnitJob job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit), ResultOk);
    job.Line(0, NoInk());
    // Band 0 is blank, so the jump to band 6 hands out only the skip of bands 1 to 5. Band 0 is
    // held as one owed band in pendingSkip, and every plane's band buffer is left as an empty
    // block header.
    ASSERT_EQ(job.Produce(6 * 8, InkIn({3})), ResultOk);
    ASSERT_EQ(job.segments().size(), 1u);
    EXPECT_EQ(Hex(job.segments()[0]), "1B 28 65 02 00 00 05");
    EXPECT_EQ(job.ctx().pendingSkip, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Hex(ChunkContent(job.ctx().planes[i].band)), "1B 28 46 00 00");
    ASSERT_EQ(job.Complete(), ResultOk);
    // Band 7 makes the owed skip of 1 and the selection go out together in one segment, then band
    // 6's block.
    ASSERT_EQ(job.Produce(7 * 8, InkIn({3})), ResultOk);
    ASSERT_EQ(job.segments().size(), 2u);
    EXPECT_EQ(Hex(job.segments()[0]), "1B 28 65 02 00 00 01 1B 28 4C 01 00 4B");
    EXPECT_EQ(Hex(job.segments()[1]), Hex(RowZeroBlock(8)));
    EXPECT_EQ(job.ctx().pendingSkip, 0);
    EXPECT_EQ(BandsAccounted(job.stream()), 7);
}

// ------------------------------------------------------------ rows near 2^31 - 1

struct FarRowCase {
    const char *name;
    const Layout *layout;
    int16_t bandSelect;
    int bandHeight;
    int32_t firstRow;   // row 0 of its band, ink in `planes`
    int32_t secondRow;
    bool keyOnly;
    bool skipPerSegment;  // the gap's commands each in a segment of their own
};

void PrintTo(const FarRowCase &c, std::ostream *os) { *os << c.name; }

class FarRows : public ::testing::TestWithParam<FarRowCase> {};

TEST_P(FarRows, SkipCommandsAreExactAndFitTheList) {
    const FarRowCase &c = GetParam();
    UnitJob job;
    ASSERT_EQ(job.SetUp(*c.layout, c.bandSelect), ResultOk);
    const LinePlanes ink = c.keyOnly ? InkIn({3}) : InkIn({0, 1, 2, 3, 4, 5});
    job.Line(c.firstRow, ink);
    const std::size_t before = job.stream().size();
    ASSERT_EQ(job.Produce(c.secondRow, ink), ResultOk);

    // Band numbers are kept in 64 bits. For the last row with 8-line bands newBand is 268435455,
    // and from row 0 the gap is 268435454 bands.
    const int64_t firstBand = c.firstRow / c.bandHeight;
    const int64_t newBand = c.secondRow / c.bandHeight;
    const int64_t gap = newBand - firstBand - 1;
    // The call must hand out, in this order: the bands owed above the first line, the selection,
    // one row-0 block per inked plane, then the gap.
    std::vector<uint8_t> expected = Skips(firstBand);
    Append(expected, Bytes(c.keyOnly ? kSelectKey : kSelectSix));
    const int blocks = c.keyOnly ? 1 : c.layout->planes;
    for (int i = 0; i < blocks; ++i) Append(expected, RowZeroBlock(c.bandHeight));
    Append(expected, Skips(gap));
    const std::vector<uint8_t> call(job.stream().begin() + static_cast<std::ptrdiff_t>(before),
                                    job.stream().end());
    EXPECT_TRUE(call == expected) << "call of " << call.size() << " bytes, expected " << expected.size();
    ExpectSegmentsInChunks(job);
    // Rounds up to whole commands of 32767 bands; a gap of 268435454 needs 8193.
    const int gapCommands = static_cast<int>((gap + 32766) / 32767);
    // Only where the gap needs few commands is each one checked as its own 7-byte segment at the
    // end of the list.
    if (c.skipPerSegment) {
        ASSERT_GE(job.list().count, gapCommands);
        for (int k = job.list().count - gapCommands; k < job.list().count; ++k) {
            EXPECT_EQ(job.list().segments[k].length, 7);
        }
    }
    // Before the page ends the stream accounts for bands 0 to newBand - 1; EndPage adds the new
    // band.
    EXPECT_EQ(BandsAccounted(job.stream()), newBand);

    ASSERT_EQ(job.Complete(), ResultOk);
    job.EndPage();
    EXPECT_EQ(BandsAccounted(job.stream()), newBand + 1);
}

// 130 full skip commands. The four-plane cases use 130 and the six-plane cases 125, and each
// OneCommandLonger row moves one band further, so its gap needs one more command.
constexpr int32_t k130Commands = 130 * 32767;

// INT32_MAX - 15 is row 0 of band 268435454, the band just before the last row's band. Its gap is
// therefore empty and all its skips are owed.
INSTANTIATE_TEST_SUITE_P(
    Rows, FarRows,
    ::testing::Values(
        FarRowCase{"FromTheTopToTheLastRow", &kFourPlanes1Bit, kEightLineBands, 8, 0, INT32_MAX, true, false},
        FarRowCase{"SixteenLineBands", &kFourPlanes1Bit, kSixteenLineBands, 16, 0, INT32_MAX, true, false},
        FarRowCase{"FirstLineInTheLastButOneBand", &kFourPlanes1Bit, kEightLineBands, 8, INT32_MAX - 15,
                   INT32_MAX, true, false},
        FarRowCase{"OwedAndGapBothLarge", &kSixPlanes2Bit, kEightLineBands, 8, 1 << 30, INT32_MAX, false, false},
        FarRowCase{"GapFillsTheListExactly", &kFourPlanes1Bit, kEightLineBands, 8, 0, 8 * (1 + k130Commands),
                   true, true},
        FarRowCase{"GapOneCommandLonger", &kFourPlanes1Bit, kEightLineBands, 8, 0, 8 * (2 + k130Commands), true,
                   false},
        FarRowCase{"SixPlanesGapFillsTheList", &kSixPlanes2Bit, kEightLineBands, 8, 0,
                   8 * (1 + 125 * 32767), false, true},
        FarRowCase{"SixPlanesGapOneCommandLonger", &kSixPlanes2Bit, kEightLineBands, 8, 0,
                   8 * (1 + 126 * 32767), false, false}),
    [](const ::testing::TestParamInfo<FarRowCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inkband::testing
