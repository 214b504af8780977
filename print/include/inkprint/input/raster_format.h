// CUPS raster page formats: the fields of a page header that say how its
// lines are laid out, and the continuous-tone formats the colour pipeline takes.
#pragma once

#include <optional>
#include <cstdint>
#include <string>

#include "inkprint/core/pixels.h"

namespace inkprint {

// Where a raster page header puts the page on the paper, as it gives it: in
// points (1/72 inch) from the paper's bottom-left corner, the y axis up. A
// field the header leaves at zero gives nothing.
struct RasterPaper {
    double pageSize[2] = {};         // cupsPageSize: width, length
    double pageSizeWhole[2] = {};    // PageSize (whole points)
    double imagingBox[4] = {};       // cupsImagingBBox: left, bottom, right, top
    double imagingBoxWhole[4] = {};  // ImagingBoundingBox (whole points)
    double margins[2] = {};          // Margins: left, bottom
    int xdpi = 0;                    // HWResolution
    int ydpi = 0;
    int orientation = 0;             // Orientation: 0 portrait .. 3 reverse landscape
};

// The fields of a raster page header that decide how its lines are read.
struct RasterFormat {
    int colourSpace = 0;    // cupsColorSpace: 6 CMYK, 9 KCMYcm are taken
    int bitsPerColour = 0;  // 1, 2 or 4
    int bitsPerPixel = 0;
    int colourOrder = 0;    // 0 chunked, 1 banded, 2 planar
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    int numColours = 0;     // cupsNumColors: a planar page holds this many lines a row
    int resolution = 0;     // vertical dots per inch, for messages only
    RasterPaper paper;      // where the page lies on the paper
};

constexpr int kRasterCmyk = 6;
constexpr int kRasterKcmycm = 9;
constexpr int kOrderChunked = 0;
constexpr int kOrderBanded = 1;
// Every colour's lines of the whole page, one colour after another.
constexpr int kOrderPlanar = 2;

// Largest page the tools take from a raster header (a plane line holds at
// most 32767 pixels).
constexpr int kMaxRasterWidth = 32767;
constexpr int kMaxRasterHeight = 1'000'000;

std::string ColourSpaceName(int colourSpace);

// A continuous-tone page, which the colour pipeline halftones: 8 bits a
// colour in W or sW (grey), RGB, sRGB or AdobeRGB, or CMYK; each line either
// pixel after pixel (chunked) or colour after colour (banded, as Ghostscript
// writes its banded pages: 8 bits a pixel, one colour's samples after another).
struct ContoneLayout {
    PixelFormat pixels;
    bool banded = false;
};

// The layout of a continuous-tone page; nothing for any other format
// (halftoned pages go through MapRasterFormat).
std::optional<ContoneLayout> ContoneLayoutOf(const RasterFormat &format);

// The pixel format of a chunked continuous-tone page; nothing for any other.
std::optional<PixelFormat> ContoneFormatOf(const RasterFormat &format);

}  // namespace inkprint
