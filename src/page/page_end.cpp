// The two calls that end a page: OutputFlush (normal jobs) and OutputFormFeed
// (rotate-mode jobs).
#include <algorithm>
#include <limits>

#include "band/command_writer.h"
#include "band/commands.h"
#include "band/emit.h"
#include "encode/band_line.h"
#include "inkband/output.h"
#include "output/call_state.h"
#include "output/chain.h"
#include "output/context.h"

using namespace inkband;

namespace {

// Completes every plane's band in progress with blank lines.
void FillBandInProgress(OutputContext &ctx) {
    for (int i = 0; i < ctx.planeCount; ++i) {
        PlaneBand &plane = ctx.planes[i];
        BufferChunk &block = ChunkAt(plane.band, plane.previous.bandIndex, ctx.ringDepth);
        if (block.base == nullptr) continue;
        AppendBlankLines(block, ctx.bandHeight - 1 - plane.previous.rowInBand);
        plane.previous.rowInBand = static_cast<int16_t>(ctx.bandHeight - 1);
    }
}

// Bands the page end emits from the band in progress: up to `limit`, at most ringDepth.
int64_t BandsToEmit(const OutputContext &ctx, int64_t limit) {
    if (ctx.planeCount == 0) return 0;
    const int64_t p = ctx.planes[ctx.keyPlane].previous.bandIndex;
    return std::max<int64_t>(0, std::min<int64_t>(p + ctx.ringDepth, limit) - p);
}

void EmitBands(OutputContext &ctx, CommandWriter &out, int64_t bands) {
    for (int64_t k = 0; k < bands; ++k) {
        EmitBand(ctx, out);
        for (int i = 0; i < ctx.planeCount; ++i) ++ctx.planes[i].previous.bandIndex;
    }
}

}  // namespace

extern "C" INKBAND_API uint16_t OutputFlush(uint64_t *jobSlot, uint64_t *outSlot) {
    OutputContext *ctx = ContextFromSlot(jobSlot);
    if (ctx == nullptr) return ResultNoMemory;
    if (CheckCall(&ctx->callStateHandle, kOpFlush) < 0) return ResultRefused;
    if (outSlot == nullptr) return ResultInvalid;
    ChainBracket chains(*ctx);

    if (ctx->ringDepth == 1 && ctx->rotateMode == 1) {
        // A rotate-mode job's flush hands out an empty list and leaves the
        // call state where it is.
        OpenSegmentList(*ctx);
        ctx->lastAction = kActionFlush;
        *outSlot = reinterpret_cast<uint64_t>(ctx->segmentListHandle);
        return ResultOk;
    }

    const int64_t bands = BandsToEmit(*ctx, std::numeric_limits<int64_t>::max());
    CommandWriter plan = CommandWriter::Counter();
    if (bands > 0) PlanEmitBand(*ctx, true, plan);
    if (!ReserveCommandChunks(*ctx, plan.ChunksUsed())) return ResultNoMemory;

    OpenSegmentList(*ctx);
    CommandWriter out(*ctx);
    ctx->lastAction = kActionFlush;
    FillBandInProgress(*ctx);
    EmitBands(*ctx, out, bands);
    *outSlot = reinterpret_cast<uint64_t>(ctx->segmentListHandle);
    if (ApplyCall(&ctx->callStateHandle, kOpFlush) < 0) return ResultRefused;
    ctx->completionDue = true;
    return ResultOk;
}

extern "C" INKBAND_API uint16_t OutputFormFeed(uint64_t *jobSlot, uint64_t *outSlot, int32_t formLength) {
    OutputContext *ctx = ContextFromSlot(jobSlot);
    if (ctx == nullptr) return ResultNoMemory;
    if (CheckCall(&ctx->callStateHandle, kOpFormFeed) < 0) return ResultRefused;
    if (outSlot == nullptr || ctx->rotateMode != 1) return ResultInvalid;
    ChainBracket chains(*ctx);

    const int64_t bands = BandsToEmit(*ctx, int64_t{formLength} / ctx->bandHeight);
    CommandWriter plan = CommandWriter::Counter();
    plan.Put(PageHeader(ctx->bandHeight));
    plan.EndPiece();
    if (bands > 0) PlanEmitBand(*ctx, true, plan);
    if (!ReserveCommandChunks(*ctx, plan.ChunksUsed())) return ResultNoMemory;

    OpenSegmentList(*ctx);
    CommandWriter out(*ctx);
    out.Put(PageHeader(ctx->bandHeight));
    out.EndPiece();
    ctx->segmentList->segments = ctx->segmentList->items;
    ctx->lastAction = kActionFormFeed;
    ctx->formLength = formLength;
    FillBandInProgress(*ctx);
    const int32_t p = ctx->planes[ctx->keyPlane].previous.bandIndex;
    EmitBands(*ctx, out, bands);
    for (int i = 0; i < ctx->planeCount; ++i) ctx->planes[i].previous.bandIndex = p;
    *outSlot = reinterpret_cast<uint64_t>(ctx->segmentListHandle);
    if (ApplyCall(&ctx->callStateHandle, kOpFormFeed) < 0) return ResultRefused;
    ctx->completionDue = true;
    return ResultOk;
}
