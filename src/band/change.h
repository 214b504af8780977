// The band change: a raster line that opens a later band than the one in
// progress.
#pragma once

#include <cstdint>

#include "band/command_writer.h"
#include "output/context.h"

namespace inkband {

// A line in band `newBand`, later than the band in progress: completes the
// band in progress, puts the line (already analysed into every plane's
// current state) into the carry buffers, emits the band in progress and
// sends skip commands for the bands between it and the new line's band. On a
// counting writer it only counts what it will write, and changes nothing.
void ChangeBand(OutputContext &ctx, const RasterLine &line, int32_t newBand, CommandWriter &out);

}  // namespace inkband
