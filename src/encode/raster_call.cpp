// OutputProduceTwo: one raster line of a page, every plane at once.
#include <algorithm>

#include "band/change.h"
#include "band/command_writer.h"
#include "band/emit.h"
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

Action ChoosePlacement(const LineState &previous, const LineState &current) {
    if (previous.bandIndex == current.bandIndex) return kActionSameBand;
    if (previous.rowInBand == -1) return kActionFirstLine;
    return kActionBandChange;
}

// The work of an accepted line, analysed into `states`, on a counting or a
// writing writer: the page header before the page's first accepted line,
// then the line placed.
inline void PlaceLine(OutputContext &ctx, const RasterLine &line, const LineState *states, Action placement,
                       CommandWriter &out) {
    const bool writing = out.Writing();
    if (ctx.headerSent != 2) {
        PutPageHeader(ctx, out);
        if (writing) ctx.headerSent = 2;
    }
    if (writing) {
        for (int i = 0; i < ctx.planeCount; ++i) ctx.planes[i].current = states[i];
        ctx.lastAction = placement;
    }
    if (placement == kActionBandChange) {
        ChangeBand(ctx, line, states[ctx.keyPlane].bandIndex, out);
        return;
    }
    if (!writing) return;
    if (placement == kActionFirstLine) {
        // The bands above the first line are owed as skips.
        ctx.pendingSkip = ctx.planes[ctx.keyPlane].current.bandIndex;
        for (int i = 0; i < ctx.planeCount; ++i) {
            ctx.planes[i].previous = ctx.planes[i].current;
            ctx.planes[i].previous.rowInBand = -1;
        }
    }
    WriteBandLine(ctx, line, placement);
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
    const Action placement = ChoosePlacement(ctx->planes[ctx->keyPlane].previous, states[ctx->keyPlane]);
    if (!LineFits(*ctx, *line, states, placement)) return ResultInvalid;

    const uint16_t result = PlanAndWrite(*ctx, [ctx, line, &states, placement](CommandWriter &out) {
        PlaceLine(*ctx, *line, states, placement, out);
    });
    if (result != ResultOk) return result;
    ctx->segmentList->segments = ctx->segmentList->items;
    *outSlot = reinterpret_cast<uint64_t>(ctx->segmentListHandle);
    if (ApplyCall(&ctx->callStateHandle, kOpProduce) < 0) return ResultRefused;
    ctx->completionDue = true;
    return ResultOk;
}
