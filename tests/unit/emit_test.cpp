// The band emitter: a finished band of every plane becomes the owed skip
// commands, a colour selection when the set of inked planes changes, and the
// blocks, handed out in place; blank blocks are cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <set>

#include "band/command_writer.h"
#include "band/emit.h"
#include "output/band_block.h"
#include "support/bytes.h"
#include "unit_job.h"
#include "inkstream/stream_reader.h"

namespace inkband::testing {
namespace {

// A band of 8 lines with ink in row 0 (the byte FF, encoded 00 FF 80).
const std::vector<uint8_t> kInkedLines = Bytes("00 FF 80 80 80 80 80 80 80 80");
const std::vector<uint8_t> kBlankLines = Bytes("80 80 80 80 80 80 80 80");
const std::vector<uint8_t> kEmptyBlock = Bytes("1B 28 46 00 00");

void WriteBlock(BufferChunk &chunk, const std::vector<uint8_t> &lines) {
    ClearToEmptyBlock(chunk);
    chunk.cursor = std::copy(lines.begin(), lines.end(), chunk.cursor);
    AddToBlockLength(chunk, static_cast<int32_t>(lines.size()));
}

std::vector<uint8_t> Written(const BufferChunk &chunk) { return {chunk.base, chunk.cursor}; }

// A page of 8-line bands at band 0 whose rows have all been written, its
// chains open as in a producing call.
class EmitBandTest : public ::testing::Test {
protected:
    void Open(const Layout &layout) {
        ASSERT_EQ(job.SetUp(layout, kEightLineBands), ResultOk);
        ctx = &job.ctx();
        for (int i = 0; i < ctx->planeCount; ++i) ctx->planes[i].previous.rowInBand = 7;
        chains.emplace(*ctx);
        OpenSegmentList(*ctx);
    }

    // Emits band 0 as a producing call does: counted, reserved, written.
    void EmitBandZero() {
        EXPECT_EQ(PlanAndWrite(*ctx, [this](CommandWriter &out) { EmitBands(*ctx, out, 1); }), ResultOk);
    }

    std::vector<std::vector<uint8_t>> Segments() const {
        std::vector<std::vector<uint8_t>> all;
        const SegmentList &list = *ctx->segmentList;
        for (int i = 0; i < list.count; ++i) {
            all.emplace_back(list.items[i].data, list.items[i].data + list.items[i].length);
        }
        return all;
    }

    // Whether a segment starts a chunk of the command chain and stays inside
    // what was written there.
    bool InCommandChunk(const Segment &segment) const {
        for (const BufferChunk *chunk = &ctx->commandChain; chunk != nullptr;
             chunk = chunk->nextHandle == nullptr ? nullptr : chunk->next) {
            if (segment.data == chunk->base) return segment.length == ChunkBytes(*chunk);
        }
        return false;
    }

    UnitJob job;
    OutputContext *ctx = nullptr;
    std::optional<ChainBracket> chains;  // closed before the job
};

struct EmitCase {
    const char *name;
    Layout layout;
    std::set<int> inked;       // planes with ink in the band
    bool blankHoldsNoLine;     // blank blocks of length 0 instead of 8 blank lines
    int32_t pendingSkip;
    int16_t colourSet;
    const char *command;       // the command segment, "" for none
    std::vector<int> blocks;   // planes whose blocks are handed out, in order
    int32_t pendingAfter;
    int16_t colourAfter;
};

void PrintTo(const EmitCase &c, std::ostream *os) { *os << c.name; }

class EmitBandCases : public EmitBandTest, public ::testing::WithParamInterface<EmitCase> {};

TEST_P(EmitBandCases, HandsOutWhatTheBandNeeds) {
    const EmitCase &c = GetParam();
    Open(c.layout);
    for (int i = 0; i < c.layout.planes; ++i) {
        WriteBlock(ctx->planes[i].band,
                   c.inked.count(i) ? kInkedLines : c.blankHoldsNoLine ? std::vector<uint8_t>{} : kBlankLines);
    }
    std::vector<std::vector<uint8_t>> before;
    for (int i = 0; i < c.layout.planes; ++i) before.push_back(Written(ctx->planes[i].band));
    ctx->pendingSkip = c.pendingSkip;
    ctx->colourSet = c.colourSet;
    const int32_t lastAction = ctx->lastAction;
    const int16_t headerSent = ctx->headerSent;

    EmitBandZero();

    std::vector<std::vector<uint8_t>> expected;
    if (*c.command != '\0') expected.push_back(Bytes(c.command));
    for (int plane : c.blocks) expected.push_back(c.inked.count(plane) ? before[plane] : kEmptyBlock);
    const auto got = Segments();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(Hex(got[k]), Hex(expected[k])) << "segment " << k;

    // Block segments point into the band chunks; blank blocks are cleared,
    // inked ones keep their lines.
    const std::size_t first = *c.command != '\0' ? 1 : 0;
    for (std::size_t k = 0; k < c.blocks.size(); ++k) {
        EXPECT_EQ(ctx->segmentList->items[first + k].data, ctx->planes[c.blocks[k]].band.base);
    }
    for (int i = 0; i < c.layout.planes; ++i) {
        const std::vector<uint8_t> block = Written(ctx->planes[i].band);
        EXPECT_EQ(Hex(block), Hex(c.inked.count(i) ? before[i] : kEmptyBlock)) << "plane " << i;
    }
    if (*c.command == '\0') {
        EXPECT_EQ(ctx->commandChain.cursor, ctx->commandChain.base);
    }
    EXPECT_EQ(ctx->pendingSkip, c.pendingAfter);
    EXPECT_EQ(ctx->colourSet, c.colourAfter);
    EXPECT_EQ(ctx->lastAction, lastAction);
    EXPECT_EQ(ctx->headerSent, headerSent);
    for (int i = 0; i < c.layout.planes; ++i) EXPECT_EQ(ctx->planes[i].previous.bandIndex, 0);
}

const char *const kSelectKey = "1B 28 4C 01 00 4B";
const char *const kSelectFour = "1B 28 4C 04 00 43 4D 59 4B";
const char *const kSelectSix = "1B 28 4C 06 00 43 4D 59 4B 63 6D";

INSTANTIATE_TEST_SUITE_P(
    Bands, EmitBandCases,
    ::testing::Values(
        EmitCase{"AllBlankSixPlanes", kSixPlanes2Bit, {}, false, 4, 2, "", {}, 5, 2},
        EmitCase{"AllBlocksWithoutLines", kSixPlanes2Bit, {}, true, 0, 1, "", {}, 1, 1},
        EmitCase{"KeyOnlyOwingTwoSkips", kSixPlanes2Bit, {3}, false, 2, 0,
                 "1B 28 65 02 00 00 02 1B 28 4C 01 00 4B", {3}, 0, 1},
        EmitCase{"PlaneFourOnlySameSelection", kSixPlanes2Bit, {4}, false, 0, 2, "", {0, 1, 2, 3, 4, 5}, 0, 2},
        EmitCase{"FourPlanesCyanAndKeyAfterKeyOnly", kFourPlanes1Bit, {0, 3}, false, 0, 1, kSelectFour,
                 {0, 1, 2, 3}, 0, 2},
        EmitCase{"KeyOnlyAfterAllPlanes", kFourPlanes1Bit, {3}, false, 0, 2, kSelectKey, {3}, 0, 1},
        EmitCase{"SixPlanesFirstBand", kSixPlanes2Bit, {0, 1, 2, 3, 4, 5}, false, 0, 0, kSelectSix,
                 {0, 1, 2, 3, 4, 5}, 0, 2},
        EmitCase{"SeventyThousandOwed", kSixPlanes2Bit, {1}, false, 70000, 0,
                 "1B 28 65 02 00 7F FF 1B 28 65 02 00 7F FF 1B 28 65 02 00 11 72 "
                 "1B 28 4C 06 00 43 4D 59 4B 63 6D",
                 {0, 1, 2, 3, 4, 5}, 0, 2},
        EmitCase{"NegativeOwedIsKept", kFourPlanes1Bit, {3}, false, -3, 1, "", {3}, -3, 1},
        EmitCase{"NegativeOwedWithNewSelection", kFourPlanes1Bit, {3}, false, -3, 2, kSelectKey, {3}, -3, 1},
        EmitCase{"BlocksWithoutLinesAreBlank", kFourPlanes1Bit, {0}, true, 1, 2, "1B 28 65 02 00 00 01",
                 {0, 1, 2, 3}, 0, 2}),
    [](const ::testing::TestParamInfo<EmitCase> &info) { return std::string(info.param.name); });

// The most bands a page can owe: the skip commands continue over as many
// command chunks as they need, each its own segment, every command whole,
// and the blocks follow.
TEST_F(EmitBandTest, LargestOwedCountSpansChunks) {
    Open(kSixPlanes2Bit);
    for (int i = 0; i < 6; ++i) WriteBlock(ctx->planes[i].band, kInkedLines);
    ctx->pendingSkip = INT32_MAX;
    ctx->colourSet = 0;
    EmitBandZero();

    const SegmentList &list = *ctx->segmentList;
    ASSERT_LE(list.count, kMaxSegments);
    ASSERT_GT(list.count, 6);
    const int commandSegments = list.count - 6;
    std::vector<uint8_t> commands;
    int64_t skipped = 0;
    for (int k = 0; k < commandSegments; ++k) {
        const Segment &segment = list.items[k];
        EXPECT_LE(segment.length, kCommandChunkSize);
        EXPECT_TRUE(InCommandChunk(segment)) << "segment " << k;
        const inkstream::StreamReport report =
            inkstream::ReadStream(std::span<const uint8_t>(segment.data, segment.length));
        for (const inkstream::CommandRecord &record : report.commands) {
            EXPECT_TRUE(record.kind == inkstream::CommandKind::Skip ||
                        record.kind == inkstream::CommandKind::ColourSelection)
                << "segment " << k << " holds a " << inkstream::CommandKindName(record.kind);
            if (record.kind == inkstream::CommandKind::Skip) skipped += record.value;
        }
        commands.insert(commands.end(), segment.data, segment.data + segment.length);
    }
    std::vector<uint8_t> expected = Skips(INT32_MAX);
    const auto select = Bytes(kSelectSix);
    expected.insert(expected.end(), select.begin(), select.end());
    EXPECT_TRUE(commands == expected);
    EXPECT_EQ(skipped, INT32_MAX);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list.items[commandSegments + i].data, ctx->planes[i].band.base);
    EXPECT_EQ(ctx->pendingSkip, 0);
    EXPECT_EQ(ctx->colourSet, 2);
}

// What the emitter hands out is what its counting run counted: the producing
// calls reserve their command chunks from this count.
TEST_F(EmitBandTest, PlanCountsTheChunksAndSegmentsUsed) {
    Open(kSixPlanes2Bit);
    for (int32_t owed : {0, 1, 585 * 32767, 585 * 32767 + 1, 2000000000}) {
        SCOPED_TRACE(owed);
        for (int i = 0; i < 6; ++i) WriteBlock(ctx->planes[i].band, kInkedLines);
        ctx->pendingSkip = owed;
        ctx->colourSet = 0;
        CommandWriter plan = CommandWriter::Counter();
        EmitBands(*ctx, plan, 1);
        TrimCommandChain(*ctx);
        ASSERT_TRUE(ReserveCommandChunks(*ctx, plan.ChunksUsed()));
        OpenSegmentList(*ctx);
        CommandWriter out(*ctx, plan);
        EmitBands(*ctx, out, 1);
        EXPECT_EQ(out.Result(), ResultOk);
        EXPECT_EQ(out.ChunksUsed(), plan.ChunksUsed());
        EXPECT_EQ(ctx->segmentList->count, kMaxSegments - plan.SegmentsLeft());
    }
}

}  // namespace
}  // namespace inkband::testing
