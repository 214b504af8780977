// The two calls that end a page: OutputFlush (normal jobs) and OutputFormFeed
// (rotate-mode jobs).
#include <cstdint>
#include <limits>

#include "band/command_writer.h"
#include "band/emit.h"
#include "encode/band_line.h"
#include "inkband/output.h"
#include "output/call_state.h"
#include "output/chain.h"
#include "output/context.h"

using namespace inkband;

namespace {

// The work of a page end, on a counting or a writing writer: the page header
// first when `header`, then the band in progress completed with blank lines
// and emitted with the bands after it, up to band `limit`.
void EndPage(OutputContext &ctx, CommandWriter &out, bool header, int64_t limit) {
    if (header) PutPageHeader(ctx, out);
    if (out.Writing()) {
        for (int i = 0; i < ctx.planeCount; ++i) FillBandInProgress(ctx, i);
    }
    EmitBands(ctx, out, limit);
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

    const uint16_t result = PlanAndWrite(*ctx, [ctx](CommandWriter &out) {
        EndPage(*ctx, out, false, std::numeric_limits<int64_t>::max());
    });
    if (result != ResultOk) return result;
    ctx->lastAction = kActionFlush;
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

    // Every form starts with the page header.
    const int64_t formBands = int64_t{formLength} / ctx->bandHeight;
    const uint16_t result = PlanAndWrite(*ctx, [ctx, formBands](CommandWriter &out) {
        EndPage(*ctx, out, true, formBands);
    });
    if (result != ResultOk) return result;
    ctx->segmentList->segments = ctx->segmentList->items;
    ctx->lastAction = kActionFormFeed;
    ctx->formLength = formLength;
    *outSlot = reinterpret_cast<uint64_t>(ctx->segmentListHandle);
    if (ApplyCall(&ctx->callStateHandle, kOpFormFeed) < 0) return ResultRefused;
    ctx->completionDue = true;
    return ResultOk;
}
