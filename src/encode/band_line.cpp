#include "encode/band_line.h"

#include <algorithm>
#include <cstring>

#include "encode/extent.h"
#include "encode/runs.h"
#include "output/band_block.h"
#include "output/chain.h"

namespace inkband {
namespace {

// The encoded size of a plane's line with ink: zero groups for the bytes
// before `left`, the runs of left .. right, the end byte. With `exact` false,
// a bound that needs no look at the bytes.
int32_t InkedLineSize(const uint8_t *row, const LineState &state, bool exact) {
    const int32_t n = state.right - state.left + 1;
    const int32_t runs = exact ? EncodedRunsSize(row + state.left, static_cast<uint16_t>(n))
                               : RunsSizeBound(n);
    return ZeroRunSize(state.left) + runs + 1;
}

// The chunk of a plane's band chain that holds its band in progress.
BufferChunk &OpenBandChunk(OutputContext &ctx, int plane) {
    PlaneBand &band = ctx.planes[plane];
    return ChunkAt(band.band, band.previous.bandIndex, ctx.ringDepth);
}

// The rest of the block's chunk is room the encoder may use.
void WriteInkedLine(BufferChunk &block, const uint8_t *row, const LineState &state) {
    uint8_t *at = block.cursor;
    if (state.left != 0) at += EncodeZeroRun(at, static_cast<int16_t>(state.left));
    const auto n = static_cast<uint16_t>(state.right - state.left + 1);
    const auto room = static_cast<std::size_t>(block.base + block.capacity - at);
    at += EncodeRuns(at, room, row + state.left, n);
    *at++ = kLineEnd;
    const auto written = static_cast<int32_t>(at - block.cursor);
    block.cursor = at;
    AddToBlockLength(block, written);
}

}  // namespace

uint16_t AnalyseLine(const OutputContext &ctx, const RasterLine &line, LineState *states) {
    const auto rowInBand = static_cast<int16_t>(line.row % ctx.bandHeight);
    const int32_t bandIndex = line.row / ctx.bandHeight;
    for (int i = 0; i < ctx.planeCount; ++i) {
        const PlaneLine &plane = line.planeLines[i];
        LineState &c = states[i];
        if (plane.data == nullptr || plane.leftMargin == plane.pixelCount) {
            c.blank = 1;
            c.left = c.right = 0;
        } else {
            c.blank = ScanLineExtent(plane, ctx.planes[i].pixelShift, &c.left, &c.right);
            if (c.blank == -1) return ResultInvalid;
        }
        c.rowInBand = rowInBand;
        c.bandIndex = bandIndex;
    }
    return ResultOk;
}

void AppendBlankLines(BufferChunk &block, int32_t count) {
    if (count <= 0) return;
    if (count == 1) {
        *block.cursor = kLineEnd;
    } else {
        std::memset(block.cursor, kLineEnd, static_cast<std::size_t>(count));
    }
    block.cursor += count;
    AddToBlockLength(block, count);
}

void FillBandInProgress(OutputContext &ctx, int plane) {
    LineState &previous = ctx.planes[plane].previous;
    BufferChunk &block = OpenBandChunk(ctx, plane);
    if (block.base == nullptr) return;
    AppendBlankLines(block, ctx.bandHeight - 1 - previous.rowInBand);
    previous.rowInBand = static_cast<int16_t>(ctx.bandHeight - 1);
}

void WriteBandLine(OutputContext &ctx, const RasterLine &line, Action placement) {
    for (int i = 0; i < ctx.planeCount; ++i) {
        const LineState &c = ctx.planes[i].current;
        BufferChunk *target = &ctx.carry[i];
        int32_t r = -1;  // the row last written in the target block
        if (placement == kActionBandChange) {
            FillBandInProgress(ctx, i);
        } else {
            target = &OpenBandChunk(ctx, i);
            r = ctx.planes[i].previous.rowInBand;
        }
        AppendBlankLines(*target, c.rowInBand - r - 1);
        if (c.blank == 1) {
            AppendBlankLines(*target, 1);
        } else {
            WriteInkedLine(*target, line.planeLines[i].data, c);
        }
    }
}

bool LineFits(OutputContext &ctx, const RasterLine &line, const LineState *states, Action placement) {
    for (int i = 0; i < ctx.planeCount; ++i) {
        const LineState &c = states[i];
        const BufferChunk &block = placement == kActionBandChange ? ctx.carry[i] : OpenBandChunk(ctx, i);
        const int32_t r = placement == kActionSameBand ? ctx.planes[i].previous.rowInBand : -1;
        // Blank lines before the line, and after it up to the end of its band.
        const int32_t blanks = std::max(0, c.rowInBand - r - 1) + (ctx.bandHeight - 1 - c.rowInBand);
        const int32_t room = block.capacity - ChunkBytes(block) - blanks;
        if (c.blank == 1) {
            if (room < 1) return false;
            continue;
        }
        const uint8_t *row = line.planeLines[i].data;
        if (InkedLineSize(row, c, false) <= room) continue;
        if (InkedLineSize(row, c, true) > room) return false;
    }
    return true;
}

}  // namespace inkband
