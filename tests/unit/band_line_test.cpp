// Line analysis and the band line writer on a page of four 1-bit planes with
// bands of 8 lines, set up through the exports. The tests call AnalyseLine
// and WriteBandLine themselves, doing between lines what the completion does
// (previous takes current), and look at each plane's band block.
#include "encode/band_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "output/band_block.h"
#include "output/chain.h"
#include "support/bytes.h"
#include "unit_job.h"

namespace inkband::testing {
namespace {

constexpr const char *kEmptyBlock = "1B 28 46 00 00";

class BandLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(job_.SetUp(kFourPlanes1Bit, kEightLineBands), ResultOk);
        ctx_ = &job_.ctx();
        ASSERT_EQ(ctx_->bandHeight, 8);
        ASSERT_EQ(ctx_->planeCount, 4);
    }

    // A line of 32 pixels with `bytes` in plane 0; the other planes null.
    RasterLine Line(int32_t row, const char *bytes) {
        rows_.push_back(Bytes(bytes));
        RasterLine line{};
        line.row = row;
        line.planeLines[0].data = rows_.back().data();
        line.planeLines[0].pixelCount = 32;
        for (int i = 1; i < 4; ++i) line.planeLines[i].pixelCount = 32;
        return line;
    }

    // Analyses the line into every plane's current state.
    void Analyse(const RasterLine &line) {
        LineState states[kMaxPlanes];
        ASSERT_EQ(AnalyseLine(*ctx_, line, states), ResultOk);
        for (int i = 0; i < ctx_->planeCount; ++i) ctx_->planes[i].current = states[i];
    }

    void Write(const RasterLine &line, Action placement) {
        ChainBracket chains(*ctx_);
        WriteBandLine(*ctx_, line, placement);
    }

    // What OutputComplete does after a line of the same band.
    void Complete() {
        for (int i = 0; i < ctx_->planeCount; ++i) ctx_->planes[i].previous = ctx_->planes[i].current;
    }

    // What OutputProduceTwo does before the first line of a page.
    void StartPage() {
        for (int i = 0; i < ctx_->planeCount; ++i) {
            ctx_->planes[i].previous = ctx_->planes[i].current;
            ctx_->planes[i].previous.rowInBand = -1;
        }
    }

    std::string Block(int plane) {
        ChainBracket chains(*ctx_);
        const BufferChunk &chunk = ctx_->planes[plane].band;
        EXPECT_EQ(BlockLength(chunk), ChunkBytes(chunk) - 5) << "plane " << plane;
        return Hex(std::vector<uint8_t>(chunk.base, chunk.cursor));
    }
    std::string Carry(int plane) {
        const BufferChunk &chunk = ctx_->carry[plane];
        EXPECT_EQ(BlockLength(chunk), ChunkBytes(chunk) - 5) << "plane " << plane;
        return Hex(std::vector<uint8_t>(chunk.base, chunk.cursor));
    }

    UnitJob job_;
    OutputContext *ctx_ = nullptr;
    std::vector<std::vector<uint8_t>> rows_;
};

void ExpectState(const LineState &s, int32_t left, int32_t right, int16_t rowInBand, int32_t bandIndex,
                 int16_t blank) {
    EXPECT_EQ(s.left, left);
    EXPECT_EQ(s.right, right);
    EXPECT_EQ(s.rowInBand, rowInBand);
    EXPECT_EQ(s.bandIndex, bandIndex);
    EXPECT_EQ(s.blank, blank);
}

TEST_F(BandLine, LinesOfOneBandThenBandChange) {
    // Row 2: two blank lines, one zero byte as 00 00, the pair FF 05, the end.
    const RasterLine row2 = Line(2, "00 05 05 00");
    Analyse(row2);
    ExpectState(ctx_->planes[0].current, 1, 2, 2, 0, 0);
    ExpectState(ctx_->planes[1].current, 0, 0, 2, 0, 1);
    Write(row2, kActionSameBand);
    EXPECT_EQ(Block(0), "1B 28 46 07 00 80 80 00 00 FF 05 80");
    for (int i = 1; i < 4; ++i) EXPECT_EQ(Block(i), "1B 28 46 03 00 80 80 80") << "plane " << i;
    Complete();

    // Row 5 without ink: blank lines for rows 3 and 4, then its own.
    const RasterLine row5 = Line(5, "00 00 00 00");
    Analyse(row5);
    ExpectState(ctx_->planes[0].current, 0, 0, 5, 0, 1);
    Write(row5, kActionSameBand);
    EXPECT_EQ(Block(0), "1B 28 46 0A 00 80 80 00 00 FF 05 80 80 80 80");
    for (int i = 1; i < 4; ++i) EXPECT_EQ(Block(i), "1B 28 46 06 00 80 80 80 80 80 80") << "plane " << i;
    Complete();

    // Row 9 opens band 1: band 0 is completed, the line goes to the carry buffer.
    const RasterLine row9 = Line(9, "AA 00 00 00");
    Analyse(row9);
    ExpectState(ctx_->planes[0].current, 0, 0, 1, 1, 0);
    Write(row9, kActionBandChange);
    EXPECT_EQ(Block(0), "1B 28 46 0C 00 80 80 00 00 FF 05 80 80 80 80 80 80");
    EXPECT_EQ(Carry(0), "1B 28 46 04 00 80 00 AA 80");
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(Block(i), "1B 28 46 08 00 80 80 80 80 80 80 80 80") << "plane " << i;
        EXPECT_EQ(Carry(i), "1B 28 46 02 00 80 80") << "plane " << i;
    }
}

TEST_F(BandLine, FirstLineOfPageInALaterBand) {
    const RasterLine line = Line(19, "00 05 05 00");
    Analyse(line);
    ExpectState(ctx_->planes[0].current, 1, 2, 3, 2, 0);
    StartPage();
    Write(line, kActionFirstLine);
    EXPECT_EQ(Block(0), "1B 28 46 08 00 80 80 80 00 00 FF 05 80");
    EXPECT_EQ(Block(3), "1B 28 46 04 00 80 80 80 80");
}

struct SingleLineCase {
    const char *name;
    int32_t row;
    const char *bytes;
    int16_t leftMargin, rightMargin;
    const char *block;
};

// Failures name the case, not its bytes.
void PrintTo(const SingleLineCase &c, std::ostream *os) { *os << c.name; }

class BandLineSingle : public BandLine, public ::testing::WithParamInterface<SingleLineCase> {};

TEST_P(BandLineSingle, FirstLineOfPage) {
    const SingleLineCase &c = GetParam();
    RasterLine line = Line(c.row, c.bytes);
    line.planeLines[0].leftMargin = c.leftMargin;
    line.planeLines[0].rightMargin = c.rightMargin;
    Analyse(line);
    Write(line, kActionSameBand);
    EXPECT_EQ(Block(0), c.block);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BandLineSingle,
    ::testing::Values(
        SingleLineCase{"RowZeroNoBlankBefore", 0, "00 05 05 00", 0, 0, "1B 28 46 05 00 00 00 FF 05 80"},
        SingleLineCase{"OnlyPixelZero", 0, "80 00 00 00", 0, 0, "1B 28 46 03 00 00 80 80"},
        SingleLineCase{"LastByteOnly", 1, "00 00 00 01", 0, 0, "1B 28 46 06 00 80 FE 00 00 01 80"},
        SingleLineCase{"InkOnlyInMargins", 0, "80 00 00 01", 1, 1, "1B 28 46 01 00 80"},
        SingleLineCase{"MarginPixelsInsideOuterBytesKept", 0, "C0 00 00 03", 1, 1,
                       "1B 28 46 06 00 03 C0 00 00 03 80"},
        SingleLineCase{"LeftMarginIsPixelCount", 0, "FF FF FF FF", 32, 0, "1B 28 46 01 00 80"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BandLine, NullPlaneAndLeftMarginAtPixelCountAreBlankWithoutScan) {
    // Plane 1 claims 32767 pixels over a single byte; a scan would run past
    // it. Plane 2 is null with the same count.
    RasterLine line = Line(0, "00 00 00 00");
    const std::vector<uint8_t> one = Bytes("FF");
    line.planeLines[1].data = one.data();
    line.planeLines[1].pixelCount = 32767;
    line.planeLines[1].leftMargin = 32767;
    line.planeLines[2].pixelCount = 32767;
    Analyse(line);
    ExpectState(ctx_->planes[1].current, 0, 0, 0, 0, 1);
    ExpectState(ctx_->planes[2].current, 0, 0, 0, 0, 1);
    Write(line, kActionSameBand);
    EXPECT_EQ(Block(1), "1B 28 46 01 00 80");
    EXPECT_EQ(Block(2), "1B 28 46 01 00 80");
}

TEST_F(BandLine, RejectedPlaneStopsAnalysisAndChangesNoBlock) {
    // Plane 2's margins overlap on its non-zero byte 1.
    const std::vector<uint8_t> ink = Bytes("00 05 05 00");
    const std::vector<uint8_t> bad = Bytes("00 FF");
    RasterLine line{};
    line.row = 12;
    for (int i = 0; i < 4; ++i) {
        line.planeLines[i].data = ink.data();
        line.planeLines[i].pixelCount = 32;
    }
    line.planeLines[2].data = bad.data();
    line.planeLines[2].pixelCount = 16;
    line.planeLines[2].leftMargin = 11;
    line.planeLines[2].rightMargin = 6;

    const LineState untouched{91, 92, 93, 94, 95};
    LineState states[kMaxPlanes] = {untouched, untouched, untouched, untouched, untouched, untouched};
    EXPECT_EQ(AnalyseLine(*ctx_, line, states), ResultInvalid);
    ExpectState(states[0], 1, 2, 4, 1, 0);
    ExpectState(states[1], 1, 2, 4, 1, 0);
    ExpectState(states[2], 1, 1, 93, 94, -1);
    ExpectState(states[3], 91, 92, 93, 94, 95);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Block(i), kEmptyBlock) << "plane " << i;
        EXPECT_EQ(Carry(i), kEmptyBlock) << "plane " << i;
        ExpectState(ctx_->planes[i].current, 0, 0, -1, 0, 1);
    }
}

}  // namespace
}  // namespace inkband::testing
