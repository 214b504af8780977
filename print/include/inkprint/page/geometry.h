// Sizes on paper: paper sizes, lengths with units, the printable area,
// fitting a picture to it at the printer's resolution, and the checks every
// printed size goes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "inkprint/core/ink_setup.h"
#include "inkprint/core/pixels.h"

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
PixelSize PrintableArea(const PaperSize &paper, double marginMm, int dpi);

// The size at which a picture of srcWidth x srcHeight pixels is printed: the
// given width (height in proportion) when there is one, else as large as fits
// the printable area. Never below 1 x 1.
PixelSize FitPicture(int srcWidth, int srcHeight, const std::optional<Length> &width,
                     const PixelSize &area, int dpi);

// What a job asks of the page: the paper, the margin left on every side, the
// printer's resolution, and the printed width of a picture (else as large as
// fits the printable area).
struct PageRequest {
    PaperSize paper{"a4", 210.0, 297.0};
    double marginMm = 5.0;
    int dpi = 300;
    std::optional<Length> width;
    bool allowOversize = false;  // print a width larger than the printable area
};

constexpr int kMinDpi = 36;
constexpr int kMaxDpi = 2880;

// Throws InputError for a resolution outside kMinDpi..kMaxDpi.
void CheckDpi(int dpi);

// The printed size of a picture of srcWidth x srcHeight pixels: the
// request's width (height in proportion) or as large as fits the paper's
// printable area. Throws InputError naming `what` for a size above
// kMaxPixelsASide, or larger than the printable area unless
// request.allowOversize.
PixelSize PrintSize(int srcWidth, int srcHeight, const PageRequest &request,
                    const std::string &what);

// The test page's size: the printable area, or the request's width with the
// paper's proportions (checked as PrintSize checks a picture).
PixelSize TestPageSize(const PageRequest &request);

// Checks that a page fits the set-up's band buffers; throws InputError naming
// `what` (e.g. the file), the widths and how to make the page fit.
void CheckPageWidth(const std::string &what, int width, const PageSetup &setup);

// The form length for a rotate-mode page: the requested one, which must hold
// the page in whole bands, or the page height rounded up to whole bands.
int32_t FormLengthFor(int pageHeight, const PageSetup &setup, const std::optional<int> &requested);

}  // namespace inkprint
