// Line analysis and the band line writer: a raster line becomes one line in
// each plane's band block.
#pragma once

#include <cstdint>

#include "output/context.h"

namespace inkband {

// Fills states[i] for every plane from the line: the byte extent to encode,
// whether the line is blank, its row in its band and its band. Answers 0, or
// ResultInvalid when a plane's line is rejected (later planes untouched, the
// rejected plane's blank set to -1).
uint16_t AnalyseLine(const OutputContext &ctx, const RasterLine &line, LineState *states);

// Appends the line to every plane's band block, with a blank line for every
// row of the band that no line reached. `placement` is kActionSameBand,
// kActionFirstLine or kActionBandChange; on a band change the band in
// progress is completed first and the line goes to the carry buffer. Uses
// every plane's current state; the room must have been checked with LineFits.
void WriteBandLine(OutputContext &ctx, const RasterLine &line, Action placement);

// Whether the line, analysed into `states`, fits every plane's block together
// with the blank lines still needed to complete its band.
bool LineFits(OutputContext &ctx, const RasterLine &line, const LineState *states, Action placement);

// Appends `count` blank lines (0x80 each) to a block and raises its length.
void AppendBlankLines(BufferChunk &block, int32_t count);

// Completes a plane's band in progress with blank lines up to its last row,
// and records that row as written. Nothing for a plane without buffers.
void FillBandInProgress(OutputContext &ctx, int plane);

}  // namespace inkband
