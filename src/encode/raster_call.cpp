// OutputProduceTwo: one raster line of a page, every plane at once.
#include <algorithm>

#include "band/change.h"
#include "band/command_writer.h"
#include "band/commands.h"
#include "encode/band_line.h"
#include "inkband/output.h"
#include "output/call_state.h"
#include "output/chain.h"
#include "output/context.h"

using namespace inkband;

namespace {

// Rows the module can place: a row of zero or more, with
// sane counts and margins, below the last line written on the page. The same
// row twice, or a row above the last one, would corrupt the band blocks.
bool RowIsPlaceable(const OutputContext &ctx, const RasterLine &line) {
    if (line.row < 0) return false;
    for (int i = 0; i < ctx.planeCount; ++i) {
        const PlaneLine &plane = line.planeLines[i];
        if (plane.pixelCount < 0 || plane.rightMargin < 0) return false;
    }
    const LineState &last = ctx.planes[ctx.keyPlane].previous;
    if (last.rowInBand < 0) return true;  // no line on this page yet
    const int64_t lastRow = int64_t{last.bandIndex} * ctx.bandHeight + last.rowInBand;
    return line.row > lastRow;
}

Action ChooseAction(const LineState &previous, const LineState &current) {
    if (previous.bandIndex == current.bandIndex) return kActionSameBand;
    if (previous.rowInBand == -1) return kActionFirstLine;
    return kActionBandChange;
}

}  // namespace

extern "C" INKBAND_API uint16_t OutputProduceTwo(uint64_t *jobSlot, const RasterLine *line,
                                                 uint64_t *outSlot) {
    OutputContext *ctx = ContextFromSlot(jobSlot);
    if (ctx == nullptr) return ResultNoMemory;
    if (CheckCall(&ctx->callStateHandle, kOpProduce) < 0) return ResultRefused;
    if (line == nullptr || outSlot == nullptr) return ResultInvalid;
    ChainBracket chains(*ctx);

    // Everything is checked and reserved before anything changes: a refused
    // line leaves the job exactly as it was.
    if (!RowIsPlaceable(*ctx, *line)) return ResultInvalid;
    LineState states[kMaxPlanes];
    for (int i = 0; i < kMaxPlanes; ++i) states[i] = ctx->planes[i].current;
    if (AnalyseLine(*ctx, *line, states) != ResultOk) return ResultInvalid;
    const Action action = ChooseAction(ctx->planes[ctx->keyPlane].previous, states[ctx->keyPlane]);
    if (!LineFits(*ctx, *line, states, action)) return ResultInvalid;

    const bool sendHeader = ctx->headerSent != 2;
    CommandWriter plan = CommandWriter::Counter();
    if (sendHeader) {
        plan.Put(PageHeader(ctx->bandHeight));
        plan.EndPiece();
    }
    if (action == kActionBandChange) PlanChangeBand(*ctx, states[ctx->keyPlane].bandIndex, plan);
    if (!ReserveCommandChunks(*ctx, plan.ChunksUsed())) return ResultNoMemory;

    OpenSegmentList(*ctx);
    CommandWriter out(*ctx);
    if (sendHeader) {
        out.Put(PageHeader(ctx->bandHeight));
        out.EndPiece();
        ctx->headerSent = 2;
    }
    for (int i = 0; i < ctx->planeCount; ++i) ctx->planes[i].current = states[i];
    ctx->lastAction = action;
    switch (action) {
        case kActionSameBand:
            WriteBandLine(*ctx, *line, kActionSameBand);
            break;
        case kActionFirstLine:
            ctx->pendingSkip = ctx->planes[ctx->keyPlane].current.bandIndex;
            for (int i = 0; i < ctx->planeCount; ++i) {
                ctx->planes[i].previous = ctx->planes[i].current;
                ctx->planes[i].previous.rowInBand = -1;
            }
            WriteBandLine(*ctx, *line, kActionFirstLine);
            break;
        case kActionBandChange:
            ChangeBand(*ctx, *line, out);
            break;
        case kActionFlush:
        case kActionFormFeed:
            break;  // page ends, never chosen for a line
    }
    ctx->segmentList->segments = ctx->segmentList->items;
    *outSlot = reinterpret_cast<uint64_t>(ctx->segmentListHandle);
    if (ApplyCall(&ctx->callStateHandle, kOpProduce) < 0) return ResultRefused;
    ctx->completionDue = true;
    return ResultOk;
}
