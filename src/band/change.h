// The band change: a raster line that opens a later band than the one in
// progress.
#pragma once

#include "band/command_writer.h"
#include "output/context.h"

namespace inkband {

// Completes the open band, puts the new line (already analysed into every
// plane's current state) into the carry buffers, emits the open band and
// sends skip commands for the bands between it and the new line's band.
uint16_t ChangeBand(OutputContext &ctx, const RasterLine &line, CommandWriter &out);

// Goes through what ChangeBand will write for a new line in `newBand`, on a
// counting writer, without changing anything.
void PlanChangeBand(OutputContext &ctx, int32_t newBand, CommandWriter &counter);

}  // namespace inkband
