/*
 * Emits finished bands. BandsToEmit bounds how many go out from the key plane's band in progress,
 * and JudgeBand picks each band's selection from its block lengths. EmitBands then sends the owed
 * skips and any changed colour selection before handing out the blocks in place. The same routine
 * runs on a counting writer and then on a writing one, so each change to the context is guarded by
 * Writing(). For the same offset, a non-key plane's block is read one ring position after the key
 * plane's.
 */
#include "band/emit.h"

#include <algorithm>

#include "output/band_block.h"
#include "output/chain.h"

namespace inkband {
namespace {

// A block of bandHeight blank lines (one byte each), or of no line, has no ink:
// a line with ink takes at least three bytes.
bool BlockHasInk(int32_t length, int16_t bandHeight) { return length != bandHeight && length != 0; }

// Ink in any non-key plane forces all planes, and key-plane ink never lowers an all-planes
// selection back to key-only.
int16_t RaiseSelection(int16_t selection, int plane, int keyPlane) {
    if (plane != keyPlane) return kSelectAllPlanes;
    return std::max<int16_t>(selection, kSelectKeyOnly);
}

// Blank blocks become the empty block, whatever the selection.
void ClearBlankBlocks(OutputContext &ctx, int64_t offset) {
    for (int i = 0; i < ctx.planeCount; ++i) {
        BufferChunk &chunk = EmittedChunk(ctx, i, offset);
        if (chunk.base != nullptr && !BlockHasInk(BlockLength(chunk), ctx.bandHeight)) {
            ClearToEmptyBlock(chunk);
        }
    }
}

// The key plane's block alone for a key-only band, else every plane's block.
void HandOutBlocks(CommandWriter &out, OutputContext &ctx, int16_t selection, int64_t offset) {
    if (selection == kSelectKeyOnly) {
        // A key-only band adds a single segment; any other band adds one per plane, including
        // planes whose blocks were cleared to empty.
        out.AddBlock(EmittedChunk(ctx, ctx.keyPlane, offset));
        return;
    }
    for (int i = 0; i < ctx.planeCount; ++i) out.AddBlock(EmittedChunk(ctx, i, offset));
}

}  // namespace

int64_t BandsToEmit(const OutputContext &ctx, int64_t limit) {
    if (ctx.planeCount == 0) return 0;
    const int64_t p = ctx.planes[ctx.keyPlane].previous.bandIndex;
    // With band in progress 10, ringDepth 4 and limit 12, min(14, 12) - 10 gives 2 bands; a limit
    // of 10 or less gives 0.
    return std::max<int64_t>(0, std::min<int64_t>(p + ctx.ringDepth, limit) - p);
}

BufferChunk &EmittedChunk(OutputContext &ctx, int plane, int64_t offset) {
    PlaneBand &band = ctx.planes[plane];
    const int64_t position = int64_t{band.previous.bandIndex} + offset + (plane != ctx.keyPlane ? 1 : 0);
    return ChunkAt(band.band, position, ctx.ringDepth);
}

int16_t JudgeBand(OutputContext &ctx, int64_t offset, bool countFill) {
    int16_t selection = kSelectNone;
    for (int i = 0; i < ctx.planeCount; ++i) {
        BufferChunk &chunk = EmittedChunk(ctx, i, offset);
        if (chunk.base == nullptr) continue;
        int32_t length = BlockLength(chunk);
        // With band height 8 and row 5 last written, 2 is added: the blank lines the completion
        // will append. This lets a counting run judge the band as the writing run will find it.
        if (countFill) length += std::max(0, ctx.bandHeight - 1 - ctx.planes[i].previous.rowInBand);
        if (BlockHasInk(length, ctx.bandHeight)) selection = RaiseSelection(selection, i, ctx.keyPlane);
    }
    return selection;
}

void EmitBands(OutputContext &ctx, CommandWriter &out, int64_t limit) {
    const int64_t bands = BandsToEmit(ctx, limit);
    int32_t pendingSkip = ctx.pendingSkip;
    int16_t colourSet = ctx.colourSet;
    for (int64_t k = 0; k < bands; ++k) {
        const int16_t selection = JudgeBand(ctx, k, k == 0);
        if (out.Writing()) ClearBlankBlocks(ctx, k);
        if (selection == kSelectNone) {
            ++pendingSkip;
            continue;
        }
        // The owed skips and the selection change end up in one piece, so they form one segment
        // ahead of the band's block segments.
        WriteSkips(out, pendingSkip, false);
        // Compared with the last selection sent, so consecutive bands of the same selection send
        // it only once.
        if (selection != colourSet) out.Put(ColourSelection(selection, ctx.inkLayout));
        out.EndPiece();
        if (pendingSkip > 0) pendingSkip = 0;
        colourSet = selection;
        HandOutBlocks(out, ctx, selection, k);
    }
    if (out.Writing()) {
        ctx.pendingSkip = pendingSkip;
        ctx.colourSet = colourSet;
    }
}

void PutPageHeader(const OutputContext &ctx, CommandWriter &out) {
    out.Put(PageHeader(ctx.bandHeight));
    out.EndPiece();
}

void WriteSkips(CommandWriter &out, int64_t bands, bool piecePerCommand) {
    while (bands > 0) {
        // For 70000 bands this sends 32767, 32767 and then 4466.
        const auto count = static_cast<int32_t>(std::min<int64_t>(bands, kMaxSkipCount));
        out.Put(SkipCommand(count));
        if (piecePerCommand) out.EndPiece();
        bands -= count;
    }
}

}  // namespace inkband
