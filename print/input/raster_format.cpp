/*
 * Turns the colour description of a CUPS raster header into names for messages and into the
 * contone pixel layouts the print path handles. Only 8 bits a colour in a grey, RGB or CMYK space,
 * chunked or banded, gives a layout; every other combination gives none.
 */
#include "inkprint/input/raster_format.h"

namespace inkprint {

std::string ColourSpaceName(int colourSpace) {
    switch (colourSpace) {
        case 0: return "W (0)";
        case 1: return "RGB (1)";
        case 2: return "RGBA (2)";
        case 3: return "K (3)";
        case 4: return "CMY (4)";
        case 5: return "YMC (5)";
        case kRasterCmyk: return "CMYK (6)";
        case 7: return "YMCK (7)";
        case 8: return "KCMY (8)";
        case kRasterKcmycm: return "KCMYcm (9)";
        case 18: return "sW (18)";
        case 19: return "sRGB (19)";
        case 20: return "AdobeRGB (20)";
        // A colour space not listed is named by its number.
        default: return "number " + std::to_string(colourSpace);
    }
}

std::optional<ContoneLayout> ContoneLayoutOf(const RasterFormat &f) {
    if (f.bitsPerColour != 8) return std::nullopt;
    std::optional<PixelFormat> pixels;
    switch (f.colourSpace) {
        case 0:
        case 18:
            pixels = PixelFormat::kGrey;
            break;
        case 1:
        case 19:
        case 20:
            pixels = PixelFormat::kRgb;
            break;
        case kRasterCmyk:
            pixels = PixelFormat::kCmyk;
            break;
        default:
            return std::nullopt;
    }
    // A chunked pixel must hold every colour at 8 bits: 8 bits for grey, 24 for RGB, 32 for CMYK.
    if (f.colourOrder == kOrderChunked && f.bitsPerPixel == 8 * Channels(*pixels)) {
        return ContoneLayout{*pixels, false};
    }
    if (f.colourOrder == kOrderBanded && f.bitsPerPixel == 8) {
        // A banded line of one colour is a chunked one.
        return ContoneLayout{*pixels, *pixels != PixelFormat::kGrey};
    }
    return std::nullopt;
}

std::optional<PixelFormat> ContoneFormatOf(const RasterFormat &f) {
    const std::optional<ContoneLayout> layout = ContoneLayoutOf(f);
    // Callers that take only interleaved pixels get nothing for a banded layout.
    if (!layout || layout->banded) return std::nullopt;
    return layout->pixels;
}

}  // namespace inkprint
