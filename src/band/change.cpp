#include "band/change.h"

#include <algorithm>

#include "band/emit.h"
#include "encode/band_line.h"

namespace inkband {
namespace {

// Bands from the open band b0 that the change emits (b0 up to the emission
// target), and the bands of the gap after them that no line reached.
struct BandSpan {
    int64_t emitted;
    int64_t gap;
};

BandSpan SpanOf(const OutputContext &ctx, int32_t newBand) {
    const int64_t b0 = ctx.planes[ctx.keyPlane].previous.bandIndex;
    const int64_t target = std::min<int64_t>(b0 + ctx.ringDepth, newBand);
    return {std::max<int64_t>(0, target - b0), newBand - target};
}

void WriteGap(CommandWriter &out, int64_t gap) {
    if (gap <= 0) return;
    // Each skip command goes out as a segment of its own while the list has
    // room for all of them; a longer gap fills whole chunks instead.
    const bool piecePerCommand = SkipCommandCount(gap) <= out.SegmentsLeft();
    WriteSkips(out, gap, piecePerCommand);
    out.EndPiece();
}

}  // namespace

uint16_t ChangeBand(OutputContext &ctx, const RasterLine &line, CommandWriter &out) {
    WriteBandLine(ctx, line, kActionBandChange);
    const int32_t b0 = ctx.planes[ctx.keyPlane].previous.bandIndex;
    const BandSpan span = SpanOf(ctx, ctx.planes[ctx.keyPlane].current.bandIndex);
    for (int64_t k = 0; k < span.emitted; ++k) {
        EmitBand(ctx, out);
        for (int i = 0; i < ctx.planeCount; ++i) ++ctx.planes[i].previous.bandIndex;
    }
    for (int i = 0; i < ctx.planeCount; ++i) ctx.planes[i].previous.bandIndex = b0;
    WriteGap(out, span.gap);
    return ResultOk;
}

void PlanChangeBand(OutputContext &ctx, int32_t newBand, CommandWriter &counter) {
    const BandSpan span = SpanOf(ctx, newBand);
    if (span.emitted > 0) PlanEmitBand(ctx, true, counter);
    WriteGap(counter, span.gap);
}

}  // namespace inkband
