// Halftoned CUPS raster pages: the ink set-up a page's format maps onto, and
// splitting a raster line into packed ink planes.
#pragma once

#include <array>
#include <cstdint>

#include "inkprint/core/ink_setup.h"
#include "inkprint/input/raster_format.h"

namespace inkprint {

// How a raster format is printed: the ink set-up, and for every plane (in the
// order C, M, Y, K, c, m) the raster colour that feeds it and that colour's bits.
struct RasterMapping {
    InkCodes codes;
    InkLayout layout;
    int colours = 0;                // colours in each raster pixel (4 or 6)
    std::array<int, 6> source{};    // raster colour index of each plane
    int sourceBits = 0;             // bits of every raster colour
};

// The mapping for a format: CMYK goes to four inks, KCMYcm to six; a plane
// whose depth the ink tables fix differently is requantised (1-bit KCMYcm to
// 2 bits; 4-bit CMYK to 2 bits; 4-bit Y and K of KCMYcm to 2 bits). Throws
// InputError with the reason (no file name) for formats the printer cannot take.
RasterMapping MapRasterFormat(const RasterFormat &format);

// The packed plane rows of one raster line. `planes[i]` receives
// PackedRowBytes(width, layout.bits[i]) bytes for every plane of the layout.
void SplitRasterLine(const RasterFormat &format, const RasterMapping &mapping,
                     const uint8_t *line, uint8_t *const planes[6]);

// A value of `from` bits as the nearest value of `to` bits (0 stays 0, the top
// value stays the top value).
int Requantise(int value, int from, int to);

}  // namespace inkprint
