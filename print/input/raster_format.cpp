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
        default: return "number " + std::to_string(colourSpace);
    }
}

std::optional<PixelFormat> ContoneFormatOf(const RasterFormat &f) {
    if (f.bitsPerColour != 8 || f.colourOrder != kOrderChunked) return std::nullopt;
    switch (f.colourSpace) {
        case 0:
        case 18:
            if (f.bitsPerPixel == 8) return PixelFormat::kGrey;
            break;
        case 1:
        case 19:
        case 20:
            if (f.bitsPerPixel == 24) return PixelFormat::kRgb;
            break;
        case kRasterCmyk:
            if (f.bitsPerPixel == 32) return PixelFormat::kCmyk;
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace inkprint
