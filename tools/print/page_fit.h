// Sizes on paper: paper sizes, lengths with units, fitting a picture to the
// printable area at the printer's resolution, and resampling it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image.h"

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

// Parses a length; a plain number is taken as millimetres. Throws InputError
// for text that is no positive length.
Length ParseLength(std::string_view text);

// Longest side, in pixels, that a size computed here can have.
constexpr int kMaxPixelsASide = 1 << 24;

// The length in printer pixels at `dpi` (rounded, 1 to kMaxPixelsASide).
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

// The largest page the tool prints, in pixels.
constexpr long long kMaxPagePixels = 100'000'000;

// Resamples a picture to the given size (no work when the size is the same).
RgbImage ScalePicture(const RgbImage &image, PixelSize size);

}  // namespace inkprint
