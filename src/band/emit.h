// The band emitter: turns the finished band of every plane into output.
#pragma once

#include "band/command_writer.h"
#include "output/context.h"

namespace inkband {

// The chunk that holds a plane's block of the band at its previous.bandIndex:
// the chunk the emitter sends, and the one the completion clears after it.
BufferChunk &EmittedChunk(OutputContext &ctx, int plane);

// The band's selection (0 no ink, 1 key plane only, 2 other planes too),
// judged from each plane's block length. With `beforeFill` the blank lines
// that completing the band will still add are counted in.
int16_t JudgeBand(OutputContext &ctx, bool beforeFill);

// Emits the band at every plane's previous.bandIndex: clears blank blocks, and
// for a band with ink writes owed skip commands and a changed colour
// selection as one piece, then hands out the blocks. A band without ink only
// raises pendingSkip.
void EmitBand(OutputContext &ctx, CommandWriter &out);

// Goes through what EmitBand will write for the band in progress, on a
// counting writer, without changing anything.
void PlanEmitBand(OutputContext &ctx, bool beforeFill, CommandWriter &counter);

// Skip commands for `bands` bands (counts of 32767 first, then the rest).
// Each command is a piece of its own while the segment list has room for
// them all; otherwise they fill whole chunks.
void WriteSkips(CommandWriter &out, int64_t bands, bool piecePerCommand);

}  // namespace inkband
