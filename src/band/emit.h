// The band emitter: turns the finished bands of every plane into output.
#pragma once

#include <cstdint>

#include "band/command_writer.h"
#include "output/context.h"

namespace inkband {

// Bands that go out, from the band in progress (the key plane's
// previous.bandIndex), when the page moves on to band `limit`: up to `limit`,
// at most ringDepth of them; 0 without planes.
int64_t BandsToEmit(const OutputContext &ctx, int64_t limit);

// The chunk that holds a plane's block of the band `offset` bands after its
// previous.bandIndex: the chunk the emitter sends, and the one the completion
// clears after it.
BufferChunk &EmittedChunk(OutputContext &ctx, int plane, int64_t offset);

// The selection of the band `offset` bands after the band in progress (0 no
// ink, 1 key plane only, 2 other planes too), judged from each plane's block
// length. With `countFill` the blank lines that still complete the band in
// progress are counted in (none once it is complete).
int16_t JudgeBand(OutputContext &ctx, int64_t offset, bool countFill);

// Emits the bands from the band in progress on to `limit` (BandsToEmit).
// A band with ink goes out as the owed skip commands and a changed colour
// selection, as one piece, then its blocks handed out in place; a band
// without ink is owed as a skip. The band in progress is judged as it is
// once complete, so that a counting writer counts what the writing one will
// write. On a writer that writes, blank blocks become the empty block and
// pendingSkip and colourSet follow what was sent; a counting writer changes
// nothing. The band in progress must have been completed before a writing
// run (FillBandInProgress).
void EmitBands(OutputContext &ctx, CommandWriter &out, int64_t limit);

// The page header, as a piece of its own.
void PutPageHeader(const OutputContext &ctx, CommandWriter &out);

// Skip commands for `bands` bands (counts of 32767 first, then the rest).
// Each command is a piece of its own while the segment list has room for
// them all; otherwise they fill whole chunks.
void WriteSkips(CommandWriter &out, int64_t bands, bool piecePerCommand);

}  // namespace inkband
