// Sizes on paper: paper sizes, lengths with units, the printable area,
// fitting a picture to it at the printer's resolution, and the checks every
// printed size goes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inkprint/core/ink_setup.h"
#include "inkprint/core/pixels.h"
#include "inkprint/input/raster_format.h"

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

// What a job asks of the page: the paper, the margin left on every side (at
// least the printer's), the printer's resolution, and the printed width of a
// picture (else as large as fits the area inside the margins).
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

// ---------------------------------------------------------------- the page on the paper
//
// The printer cannot print within kPrinterMarginMm of any edge of the paper.
// Its printable area is the paper less that margin on every side, and the
// stream's first row and first column are the printable area's top row and
// left column: stream pixel (0, 0) lies 3 mm from the paper's left edge and
// 3 mm from its top (leading) edge. Nothing is ever printed outside the
// printable area, and a page of the stream is as wide and as long as the
// printable area at most.
constexpr double kPrinterMarginMm = 3.0;
constexpr double kMmPerInch = 25.4;
constexpr double kPointsPerInch = 72.0;

// Which part of a raster is printed, and where it goes in the stream.
struct PagePlacement {
    PixelSize area;        // the stream's page: the printable area, in pixels
    int firstRow = 0;      // the raster's rows firstRow .. firstRow + rows - 1
    int rows = 0;          //   are printed
    int firstColumn = 0;   // and of each, the columns firstColumn ..
    int columns = 0;       //   firstColumn + columns - 1,
    int streamRow = 0;     // from this row and column of the stream on
    int streamColumn = 0;
    // Rows and columns of the raster left out at each edge.
    int clippedTop = 0, clippedBottom = 0, clippedLeft = 0, clippedRight = 0;

    // Pixels of the stream's widest row: the printed columns and those to their left.
    int streamWidth() const { return streamColumn + columns; }
    bool clipped() const { return clippedTop || clippedBottom || clippedLeft || clippedRight; }
};

// Lays a raster of `raster` pixels whose top-left pixel lies `column` and
// `row` pixels right of and below the stream's origin (negative: left of or
// above it) on a page of `area` pixels: what lies inside the area is
// printed, the rest is clipped.
PagePlacement PlaceOnArea(PixelSize raster, long long column, long long row, PixelSize area);

// Where `inkband print` puts a picture (and the test page) of `size` pixels:
// centred in the printable area of the request's paper at its resolution.
// With request.allowOversize a picture larger than the printable area lies
// from the area's left or top edge on, and nothing of it is clipped (the
// stream's page grows to hold it).
PagePlacement PlacePicture(PixelSize size, const PageRequest &request);

// Where a CUPS raster page lies, as its header says (see RasterPaper), with
// what a printer's driver log should say about it.
struct RasterPlacement {
    PagePlacement placement;
    bool onPaper = false;             // false: the header places it nowhere (see below)
    std::vector<std::string> notes;   // header fields that disagree, or ink clipped off the paper
    std::string description;          // where the page went, for a debug line
};

// The rule, in this order:
// - the paper: cupsPageSize, else PageSize; the resolution: HWResolution;
// - the raster's top-left corner: the left and top of cupsImagingBBox, else
//   of ImagingBoundingBox, else Margins (left, and bottom plus the raster's
//   length); with none of them, the paper's top-left corner;
// - every raster pixel is HWResolution's size; the raster's lines run from
//   the paper's leading (top) edge, as the renderer laid them on the sheet
//   (Orientation says how it turned the document to do so, and changes
//   nothing here);
// - what lies outside the printable area is clipped; the printable area
//   past the raster prints blank.
// A header without a paper size or a resolution places the raster at the
// stream's origin as it is, unclipped (onPaper false). Fields that disagree
// by more than a point, a raster larger or smaller than its imaging box, and
// a raster reaching past the paper's edges give a note.
RasterPlacement PlaceRasterPage(const RasterFormat &format);

// Checks that a page fits the set-up's band buffers; throws InputError naming
// `what` (e.g. the file), the widths and how to make the page fit.
void CheckPageWidth(const std::string &what, int width, const PageSetup &setup);

// The form length for a rotate-mode page: the requested one, which must hold
// the page in whole bands, or the page height rounded up to whole bands.
int32_t FormLengthFor(int pageHeight, const PageSetup &setup, const std::optional<int> &requested);

}  // namespace inkprint
