// Line analysis and the band line writer: a raster line becomes one line in
// each plane's band block.
#pragma once

#include <cstdint>

#include "output/context.h"

namespace inkband {

// How WriteBandLine places the line.
enum WriteMode : int16_t {
    kWriteSameBand = 0,
    kWriteFirstLine = 1,
    kWriteBandChange = 2,  // complete the open band, put the line in the carry buffer
};

// Fills states[i] for every plane from the line: the byte extent to encode,
// whether the line is blank, its row in its band and its band. Answers 0, or
// ResultInvalid when a plane's line is rejected (later planes untouched, the
// rejected plane's blank set to -1).
uint16_t AnalyseLine(const OutputContext &ctx, const RasterLine &line, LineState *states);

// Appends the line to every plane's band block (or, in band-change mode, to
// its carry buffer after completing the open band), with a blank line for
// every row of the band that no line reached. Uses every plane's current
// state; the room must have been checked with LineFits.
void WriteBandLine(OutputContext &ctx, const RasterLine &line, WriteMode mode);

// Whether the line, analysed into `states`, fits every plane's block together
// with the blank lines still needed to complete its band.
bool LineFits(OutputContext &ctx, const RasterLine &line, const LineState *states, WriteMode mode);

// Appends `count` blank lines (0x80 each) to a block and raises its length.
void AppendBlankLines(BufferChunk &block, int32_t count);

}  // namespace inkband
