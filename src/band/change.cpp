#include "band/change.h"

#include "band/emit.h"
#include "encode/band_line.h"

namespace inkband {
namespace {

void WriteGap(CommandWriter &out, int64_t gap) {
    if (gap <= 0) return;
    // Each skip command goes out as a segment of its own while the list has
    // room for all of them; a longer gap fills whole chunks instead.
    const bool piecePerCommand = SkipCommandCount(gap) <= out.SegmentsLeft();
    WriteSkips(out, gap, piecePerCommand);
    out.EndPiece();
}

}  // namespace

void ChangeBand(OutputContext &ctx, const RasterLine &line, int32_t newBand, CommandWriter &out) {
    // The bands from the band in progress that go out, and after them the
    // bands of the gap that no line reached.
    const int64_t first = ctx.planes[ctx.keyPlane].previous.bandIndex;
    const int64_t emitted = BandsToEmit(ctx, newBand);
    if (out.Writing()) WriteBandLine(ctx, line, kActionBandChange);
    EmitBands(ctx, out, newBand);
    WriteGap(out, newBand - (first + emitted));
}

}  // namespace inkband
