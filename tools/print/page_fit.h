// Sizes on paper: paper sizes, lengths with units, fitting a picture to the
// printable area at the printer's resolution.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image.h"  // InputError

namespace inkprint {

struct PaperSize {
    std::string_view name;
    double widthMm;
    double heightMm;
};

// a4, a5, a3, letter, legal; nothing for other names.
std::optional<PaperSize> FindPaper(std::string_view name);
// "a4|a5|a3|letter|legal".
std::string PaperNames();

// A length as the user writes it: "180mm", "7in", "2.5cm" or "2000px".
struct Length {
    enum class Unit { kMm, kIn, kPx };
    double value = 0;
    Unit unit = Unit::kMm;
};

// Parses a length, which must carry its unit. Throws InputError for text
// that is no positive length or has no unit (naming the units).
Length ParseLength(std::string_view text);

// Longest side, in pixels, of a page the tool prints.
constexpr int kMaxPixelsASide = 1 << 24;
// Sizes computed here stop at this many pixels a side, well above
// kMaxPixelsASide so that a size above the limit can be told and refused.
constexpr int kSizeCeiling = 1 << 30;

// The length in printer pixels at `dpi` (rounded, 1 to kSizeCeiling).
int LengthToPixels(const Length &length, int dpi);

// Pixel size of a paper's printable area (the paper less `marginMm` on every side).
struct PixelSize {
    int width = 0;
    int height = 0;
};
PixelSize PrintableArea(const PaperSize &paper, double marginMm, int dpi);

// The size at which a picture of srcWidth x srcHeight pixels is printed: the
// given width (height in proportion) when there is one, else as large as fits
// the printable area. Never below 1 x 1.
PixelSize FitPicture(int srcWidth, int srcHeight, const std::optional<Length> &width,
                     const PixelSize &area, int dpi);

}  // namespace inkprint
