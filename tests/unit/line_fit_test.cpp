// A band's lines share one 45,056-byte chunk per plane. A line is taken when
// its actual encoded bytes fit together with the blank lines still needed to
// complete its band, and refused (ResultInvalid, nothing changed) when they
// do not: here on a page of four 2-bit planes with bands of 16 lines, rows of
// 32767 pixels (8192 bytes), ink in plane 0 only.
#include <gtest/gtest.h>

#include <vector>

#include "inkstream/stream_reader.h"
#include "support/bytes.h"
#include "unit_job.h"

namespace inkband::testing {
namespace {

constexpr int kPixels = 32767;
constexpr int kRowBytes = 8192;
constexpr int kLineRoom = 0xB000 - 5;  // a band's lines, per plane

// A row whose first `literal` bytes alternate 11 22 and whose other bytes
// are zero: one literal group per 128 bytes, then the line end.
std::vector<uint8_t> LiteralRow(int literal) {
    std::vector<uint8_t> row(kRowBytes, 0);
    for (int i = 0; i < literal; ++i) row[static_cast<std::size_t>(i)] = i % 2 == 0 ? 0x11 : 0x22;
    return row;
}
int LiteralLineSize(int literal) { return literal + (literal + 127) / 128 + 1; }

// A literal row whose line takes exactly `size` bytes.
std::vector<uint8_t> RowOfLineSize(int size) {
    for (int literal = 1; literal <= kRowBytes; ++literal) {
        if (LiteralLineSize(literal) == size) return LiteralRow(literal);
    }
    ADD_FAILURE() << "no literal row gives a line of " << size << " bytes";
    return {};
}

// The full width with ink in its first and last byte only: a 133-byte line,
// although a line of 8192 bytes may in the worst case take 8259.
std::vector<uint8_t> SparseWideRow() {
    std::vector<uint8_t> row(kRowBytes, 0);
    row.front() = 0x11;
    row.back() = 0x22;
    return row;
}
constexpr int kSparseLineSize = 2 + 64 * 2 + 2 + 1;

// What a refused line must leave as it was.
struct BandRoomSnapshot {
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::vector<uint8_t>> carries;
    std::vector<LineState> states;
    int32_t lastAction;
    int16_t headerSent;
    int32_t pendingSkip;
    bool completionDue;

    explicit BandRoomSnapshot(const OutputContext &ctx)
        : lastAction(ctx.lastAction),
          headerSent(ctx.headerSent),
          pendingSkip(ctx.pendingSkip),
          completionDue(ctx.completionDue) {
        for (int i = 0; i < ctx.planeCount; ++i) {
            const BufferChunk &band = ctx.planes[i].band;
            const BufferChunk &carry = ctx.carry[i];
            blocks.emplace_back(band.base, band.base + band.used);
            carries.emplace_back(carry.base, carry.cursor);
            states.push_back(ctx.planes[i].previous);
            states.push_back(ctx.planes[i].current);
        }
    }
};

void ExpectSame(const BandRoomSnapshot &before, const BandRoomSnapshot &after) {
    EXPECT_TRUE(before.blocks == after.blocks);
    EXPECT_TRUE(before.carries == after.carries);
    ASSERT_EQ(before.states.size(), after.states.size());
    for (std::size_t i = 0; i < before.states.size(); ++i) {
        const LineState &a = before.states[i];
        const LineState &b = after.states[i];
        EXPECT_TRUE(a.left == b.left && a.right == b.right && a.rowInBand == b.rowInBand &&
                    a.bandIndex == b.bandIndex && a.blank == b.blank)
            << "plane " << i / 2 << (i % 2 == 0 ? " previous" : " current");
    }
    EXPECT_EQ(before.lastAction, after.lastAction);
    EXPECT_EQ(before.headerSent, after.headerSent);
    EXPECT_EQ(before.pendingSkip, after.pendingSkip);
    EXPECT_EQ(before.completionDue, after.completionDue);
}

class BandRoom : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(job_.SetUp(kFourPlanes2Bit, 0), ResultOk); }

    // Plane 0 carries `row`; the other planes are null.
    RasterLine Line(int32_t row, const std::vector<uint8_t> &bytes) {
        RasterLine line{};
        line.row = row;
        line.planeLines[0].data = bytes.empty() ? nullptr : bytes.data();
        for (int i = 0; i < 4; ++i) line.planeLines[i].pixelCount = kPixels;
        return line;
    }

    // Rows 0 to 4 full-width literal lines, row 5 a line of `fill` bytes.
    void FillBand(int fill) {
        filler_ = LiteralRow(kRowBytes);
        for (int32_t row = 0; row < 5; ++row) job_.Line(Line(row, filler_));
        fill_ = RowOfLineSize(fill);
        job_.Line(Line(5, fill_));
    }

    uint16_t ProduceWithSentinel(const RasterLine &line) {
        out_ = 0x5EED;
        return OutputProduceTwo(job_.slot(), &line, &out_);
    }

    UnitJob job_;
    std::vector<uint8_t> filler_;
    std::vector<uint8_t> fill_;
    uint64_t out_ = 0;
};

// The sizes: five literal lines, the fill line, the sparse line at row 6 and
// nine blank lines for rows 7 to 15 take the band's room exactly.
constexpr int kExactFill = kLineRoom - 5 * (kRowBytes + 64 + 1) - kSparseLineSize - 9;
static_assert(kExactFill == 3624);

TEST_F(BandRoom, LineThatExactlyFillsTheChunkIsTaken) {
    ASSERT_EQ(LiteralLineSize(kRowBytes), kRowBytes + 64 + 1);
    FillBand(kExactFill);
    const std::vector<uint8_t> sparse = SparseWideRow();
    job_.Line(Line(6, sparse));
    {
        const BufferChunk &block = job_.ctx().planes[0].band;
        EXPECT_EQ(block.used, 0xB000 - 9);
    }

    // Only the blank lines reserved for rows 7 to 15 still fit: a line with
    // ink (3 bytes at least) at row 7 does not.
    const std::vector<uint8_t> dot = LiteralRow(1);
    const BandRoomSnapshot before(job_.ctx());
    EXPECT_EQ(ProduceWithSentinel(Line(7, dot)), ResultInvalid);
    EXPECT_EQ(out_, 0x5EEDu);
    ExpectSame(before, BandRoomSnapshot(job_.ctx()));
    for (int32_t row = 7; row < 16; ++row) job_.Line(Line(row, {}));
    job_.EndPage();

    const inkstream::StreamReport report = inkstream::ReadStream(job_.stream());
    ASSERT_TRUE(report.Ok()) << report.problems.front().message;
    ASSERT_EQ(report.pages.size(), 1u);
    const inkstream::Page &page = report.pages[0];
    ASSERT_EQ(page.bandHeight, 16);
    const auto line = [&](uint32_t row) {
        const auto got = page.Line(0, row);
        return std::vector<uint8_t>(got.begin(), got.end());
    };
    for (uint32_t row = 0; row < 5; ++row) EXPECT_TRUE(line(row) == filler_) << "row " << row;
    std::vector<uint8_t> fillLine = fill_;
    while (!fillLine.empty() && fillLine.back() == 0) fillLine.pop_back();
    EXPECT_TRUE(line(5) == fillLine);
    EXPECT_TRUE(line(6) == sparse);
    for (uint32_t row = 7; row < 16; ++row) EXPECT_TRUE(line(row).empty()) << "row " << row;
}

TEST_F(BandRoom, LineOneByteOverIsRefusedAndChangesNothing) {
    FillBand(kExactFill + 1);
    const std::vector<uint8_t> sparse = SparseWideRow();
    const BandRoomSnapshot before(job_.ctx());
    EXPECT_EQ(ProduceWithSentinel(Line(6, sparse)), ResultInvalid);
    EXPECT_EQ(out_, 0x5EEDu);
    ExpectSame(before, BandRoomSnapshot(job_.ctx()));

    // The call state did not move: the next line is taken, in place of the
    // refused one.
    const std::vector<uint8_t> dot = LiteralRow(1);
    job_.Line(Line(6, dot));
    job_.EndPage();
    const inkstream::StreamReport report = inkstream::ReadStream(job_.stream());
    ASSERT_TRUE(report.Ok()) << report.problems.front().message;
    ASSERT_EQ(report.pages.size(), 1u);
    const auto got = report.pages[0].Line(0, 6);
    EXPECT_EQ(Hex(got), "11");
}

}  // namespace
}  // namespace inkband::testing
