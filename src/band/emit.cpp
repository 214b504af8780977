#include "band/emit.h"

#include <algorithm>

#include "output/band_block.h"
#include "output/chain.h"

namespace inkband {
namespace {

// A block of bandHeight blank lines (one byte each), or of no line, has no ink:
// a line with ink takes at least three bytes.
bool BlockHasInk(int32_t length, int16_t bandHeight) { return length != bandHeight && length != 0; }

int16_t RaiseSelection(int16_t selection, int plane, int keyPlane) {
    if (plane != keyPlane) return kSelectAllPlanes;
    return std::max<int16_t>(selection, kSelectKeyOnly);
}

void WriteBandCommands(CommandWriter &out, const OutputContext &ctx, int16_t selection) {
    WriteSkips(out, ctx.pendingSkip, false);
    if (selection != ctx.colourSet) out.Put(ColourSelection(selection, ctx.inkLayout));
    out.EndPiece();
}

// The key plane's block alone for a key-only band, else every plane's block.
void HandOutBlocks(CommandWriter &out, OutputContext &ctx, int16_t selection) {
    if (selection == kSelectKeyOnly) {
        out.AddBlock(EmittedChunk(ctx, ctx.keyPlane));
        return;
    }
    for (int i = 0; i < ctx.planeCount; ++i) out.AddBlock(EmittedChunk(ctx, i));
}

}  // namespace

BufferChunk &EmittedChunk(OutputContext &ctx, int plane) {
    PlaneBand &band = ctx.planes[plane];
    const int64_t position = int64_t{band.previous.bandIndex} + (plane != ctx.keyPlane ? 1 : 0);
    return ChunkAt(band.band, position, ctx.ringDepth);
}

int16_t JudgeBand(OutputContext &ctx, bool beforeFill) {
    int16_t selection = kSelectNone;
    for (int i = 0; i < ctx.planeCount; ++i) {
        BufferChunk &chunk = EmittedChunk(ctx, i);
        if (chunk.base == nullptr) continue;
        int32_t length = BlockLength(chunk);
        if (beforeFill) length += std::max(0, ctx.bandHeight - 1 - ctx.planes[i].previous.rowInBand);
        if (BlockHasInk(length, ctx.bandHeight)) selection = RaiseSelection(selection, i, ctx.keyPlane);
    }
    return selection;
}

void EmitBand(OutputContext &ctx, CommandWriter &out) {
    const int16_t selection = JudgeBand(ctx, false);
    // Blank blocks become the empty block, whatever the selection.
    for (int i = 0; i < ctx.planeCount; ++i) {
        BufferChunk &chunk = EmittedChunk(ctx, i);
        if (chunk.base != nullptr && !BlockHasInk(BlockLength(chunk), ctx.bandHeight)) {
            ClearToEmptyBlock(chunk);
        }
    }
    if (selection == kSelectNone) {
        ++ctx.pendingSkip;
        return;
    }
    WriteBandCommands(out, ctx, selection);
    if (ctx.pendingSkip > 0) ctx.pendingSkip = 0;
    ctx.colourSet = selection;
    HandOutBlocks(out, ctx, selection);
}

void PlanEmitBand(OutputContext &ctx, bool beforeFill, CommandWriter &counter) {
    const int16_t selection = JudgeBand(ctx, beforeFill);
    if (selection == kSelectNone) return;
    WriteBandCommands(counter, ctx, selection);
    HandOutBlocks(counter, ctx, selection);
}

void WriteSkips(CommandWriter &out, int64_t bands, bool piecePerCommand) {
    while (bands > 0) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(bands, kMaxSkipCount));
        out.Put(SkipCommand(count));
        if (piecePerCommand) out.EndPiece();
        bands -= count;
    }
}

}  // namespace inkband
