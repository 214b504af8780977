// CUPS raster pages: which page formats the printer takes, the ink set-up a
// format maps onto, and splitting a raster line into packed ink planes.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string>

#include "ink_setup.h"
#include "pixel_format.h"

namespace inkprint {

// The fields of a raster page header that decide how its lines are read.
struct RasterFormat {
    int colourSpace = 0;    // cupsColorSpace: 6 CMYK, 9 KCMYcm are taken
    int bitsPerColour = 0;  // 1, 2 or 4
    int bitsPerPixel = 0;
    int colourOrder = 0;    // 0 chunked, 1 banded (2 planar is refused)
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    int resolution = 0;     // vertical dots per inch, for messages only
};

constexpr int kRasterCmyk = 6;
constexpr int kRasterKcmycm = 9;
constexpr int kOrderChunked = 0;
constexpr int kOrderBanded = 1;

// Largest page the tools take from a raster header (a plane line holds at
// most 32767 pixels).
constexpr int kMaxRasterWidth = 32767;
constexpr int kMaxRasterHeight = 1'000'000;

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

std::string ColourSpaceName(int colourSpace);

// Continuous-tone pages, which the colour pipeline halftones: 8 bits a colour,
// chunked, in W or sW (grey), RGB, sRGB or AdobeRGB, or CMYK. Nothing for any
// other format (halftoned pages go through MapRasterFormat).
std::optional<PixelFormat> ContoneFormatOf(const RasterFormat &format);

}  // namespace inkprint
