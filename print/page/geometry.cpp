/*
 * Converts paper sizes, lengths and resolutions into pixel sizes, checks them against the
 * printer's limits, and works out where a raster lands on the printable area. A picture is sized
 * by PrintSize, which takes the fit area, scales the picture into it and then checks the result.
 * Test pages are sized from the area directly. PlacePicture centres a picture, while
 * PlaceRasterPage places a raster from a CUPS raster header's page size, imaging box or margins.
 * Both end in PlaceOnArea, which clips the raster to the area and records what falls outside.
 * Problems are thrown as InputError with a message naming the option to change.
 */
#include "inkprint/page/geometry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "inkprint/core/errors.h"

namespace inkprint {
namespace {

// Width before height, in millimetres. Names are matched exactly, and this order is the order
// PaperNames lists them in.
constexpr std::array<PaperSize, 5> kPapers{{
    {"a4", 210.0, 297.0},
    {"a5", 148.0, 210.0},
    {"a3", 297.0, 420.0},
    {"letter", 215.9, 279.4},
    {"legal", 215.9, 355.6},
}};

// Rounds to the nearest pixel, but never below 1, so a margin wider than half the paper still
// gives a 1-pixel area. With 25.4 mm an inch, 210 mm at 300 dpi rounds 2480.3 to 2480.
int ToPixels(double mm, int dpi) {
    return std::max(1, static_cast<int>(std::lround(mm / kMmPerInch * dpi)));
}

}  // namespace

std::optional<PaperSize> FindPaper(std::string_view name) {
    for (const PaperSize &p : kPapers) {
        if (p.name == name) return p;
    }
    return std::nullopt;
}

std::string PaperNames() {
    std::string names;
    for (const PaperSize &p : kPapers) {
        if (!names.empty()) names += '|';
        names += p.name;
    }
    return names;
}

// The number must be followed directly by its unit. Centimetres are stored as millimetres times
// ten, so "2.5cm" becomes 25 mm.
Length ParseLength(std::string_view text) {
    Length length;
    const char *begin = text.data();
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, length.value);
    const std::string_view unit(ptr, std::size_t(end - ptr));
    double factor = 1.0;
    // A number that parsed but has no unit gets its own message suggesting the mm form. Empty or
    // non-numeric text falls through to the unknown-unit error.
    if (unit.empty() && ptr != begin && ec == std::errc()) {
        throw InputError("width '" + std::string(text) + "' has no unit: write it in mm, cm, in or "
                         "px (e.g. " + std::string(text) + "mm)");
    }
    if (unit == "mm") {
        length.unit = Length::Unit::kMm;
    } else if (unit == "cm") {
        length.unit = Length::Unit::kMm;
        factor = 10.0;
    } else if (unit == "in") {
        length.unit = Length::Unit::kIn;
    } else if (unit == "px") {
        length.unit = Length::Unit::kPx;
    } else {
        throw InputError("width '" + std::string(text) + "': unknown unit (use mm, cm, in or px)");
    }
    // This check comes after the unit test, so a known unit with a bad number, such as "mm", "0mm"
    // or "-3in", is reported as not a positive length. Values above 1e6 are refused too.
    if (ec != std::errc() || ptr == begin || !std::isfinite(length.value) ||
        length.value <= 0 || length.value > 1e6) {
        throw InputError("width '" + std::string(text) + "' is not a positive length");
    }
    length.value *= factor;
    return length;
}

int LengthToPixels(const Length &length, int dpi) {
    double pixels = length.value;
    if (length.unit == Length::Unit::kIn) pixels = length.value * dpi;
    if (length.unit == Length::Unit::kMm) pixels = length.value / kMmPerInch * dpi;
    return static_cast<int>(std::clamp(std::round(pixels), 1.0, double(kSizeCeiling)));
}

PixelSize PrintableArea(const PaperSize &paper, double marginMm, int dpi) {
    return {ToPixels(paper.widthMm - 2 * marginMm, dpi),
            ToPixels(paper.heightMm - 2 * marginMm, dpi)};
}

// A given width sets the scale from its pixel count, and the height follows by the same ratio even
// past the area. With no width, the picture is scaled up or down to fit the area both ways. For
// example, 1000x500 into a 2000x3000 area takes min(2, 6) = 2 and gives 2000x1000.
PixelSize FitPicture(int srcWidth, int srcHeight, const std::optional<Length> &width,
                     const PixelSize &area, int dpi) {
    double scale;
    if (width) {
        scale = double(LengthToPixels(*width, dpi)) / srcWidth;
    } else {
        scale = std::min(double(area.width) / srcWidth, double(area.height) / srcHeight);
    }
    const auto scaled = [scale](int n) {
        return static_cast<int>(std::clamp(std::round(n * scale), 1.0, double(kSizeCeiling)));
    };
    return {scaled(srcWidth), scaled(srcHeight)};
}

namespace {

std::string Millimetres(double mm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", mm);
    return text;
}

// The area a picture is fitted to: the paper less the request's margins,
// never less than the printer's own.
PixelSize FitArea(const PageRequest &request) {
    return PrintableArea(request.paper, std::max(request.marginMm, kPrinterMarginMm), request.dpi);
}

// Checks a printed size against the side limit and the printable area.
void CheckPrintSize(PixelSize size, const PageRequest &request, const std::string &what) {
    const std::string pixels = std::to_string(size.width) + " x " + std::to_string(size.height);
    // The side limit applies even with --allow-oversize, which waives only the area check.
    if (size.width > kMaxPixelsASide || size.height > kMaxPixelsASide) {
        throw InputError(what + ": the page would be " + pixels + " pixels, above the limit of " +
                         std::to_string(kMaxPixelsASide) + " pixels a side; lower --dpi or --width");
    }
    const PixelSize area = FitArea(request);
    if (request.allowOversize || (size.width <= area.width && size.height <= area.height)) return;
    // Converts pixels back to millimetres at the request's dpi, for the message only.
    const auto mm = [&](int n) { return Millimetres(n * 25.4 / request.dpi); };
    throw InputError(what + ": at this width it prints " + mm(size.width) + " x " +
                     mm(size.height) + " mm (" + pixels + " pixels), larger than the printable "
                     "area of " + std::string(request.paper.name) + " (" + mm(area.width) + " x " +
                     mm(area.height) + " mm, " + std::to_string(area.width) + " x " +
                     std::to_string(area.height) + " pixels at " + std::to_string(request.dpi) +
                     " dpi); give a smaller --width, or --allow-oversize to print it anyway");
}

}  // namespace

void CheckDpi(int dpi) {
    if (dpi < kMinDpi || dpi > kMaxDpi) {
        throw InputError("--dpi " + std::to_string(dpi) + ": use " + std::to_string(kMinDpi) +
                         " to " + std::to_string(kMaxDpi));
    }
}

// How many pixels a row can hold depends on the plane layout and the band height. When 16-line
// bands are too narrow but 8-line bands would fit, the message points to --band 8.
void CheckPageWidth(const std::string &what, int width, const PageSetup &setup) {
    const int band = setup.bandHeight();
    const int limit = MaxRowPixels(setup.layout, band);
    if (width <= limit) return;
    std::string text = what + ": the page is " + std::to_string(width) +
                       " pixels wide, but with bands of " + std::to_string(band) +
                       " lines and planes of " + DescribeLayout(setup.layout) +
                       " bits a row holds at most " + std::to_string(limit) + " pixels";
    if (band == 16 && width <= MaxRowPixels(setup.layout, 8)) {
        text += "; use bands of 8 lines (--band 8)";
    } else {
        text += "; print it narrower (lower --dpi or --width)";
    }
    throw InputError(text);
}

// Rounds the page height up to whole bands in 64-bit arithmetic: 1000 lines in 16-line bands need
// 63 bands, which is 1008 lines. A requested form length may be longer than this, never shorter.
int32_t FormLengthFor(int pageHeight, const PageSetup &setup, const std::optional<int> &requested) {
    const int band = setup.bandHeight();
    const long long needed = (static_cast<long long>(pageHeight) + band - 1) / band * band;
    if (!requested) return static_cast<int32_t>(needed);
    if (*requested < needed) {
        throw InputError("--form-length " + std::to_string(*requested) + " is too short: a page of " +
                         std::to_string(pageHeight) + " lines needs a form of at least " +
                         std::to_string(needed) + " lines (whole bands of " +
                         std::to_string(band) + ")");
    }
    return *requested;
}

// The dpi is checked first, since every pixel size below depends on it.
PixelSize PrintSize(int srcWidth, int srcHeight, const PageRequest &request,
                    const std::string &what) {
    CheckDpi(request.dpi);
    const PixelSize area = FitArea(request);
    const PixelSize size = FitPicture(srcWidth, srcHeight, request.width, area, request.dpi);
    CheckPrintSize(size, request, what);
    return size;
}

// Without a width the test page fills the fit area. With a width, the height follows the area's
// proportions in 64-bit arithmetic, capped at one past kMaxPixelsASide so that an overflow still
// fails CheckPrintSize's side limit.
PixelSize TestPageSize(const PageRequest &request) {
    CheckDpi(request.dpi);
    const PixelSize area = FitArea(request);
    PixelSize size = area;
    if (request.width) {
        // A given width keeps the paper's proportions.
        const int w = LengthToPixels(*request.width, request.dpi);
        size.height = static_cast<int>(std::min<long long>(
            static_cast<long long>(area.height) * w / area.width, kMaxPixelsASide + 1LL));
        size.width = w;
    }
    CheckPrintSize(size, request, "test page");
    return size;
}

// Clips a raster placed at a column and row, which may be negative or past the area. For each axis
// it reports which source pixels print, where they start in the stream, and how many are cut on
// each side.
PagePlacement PlaceOnArea(PixelSize raster, long long column, long long row, PixelSize area) {
    PagePlacement p;
    p.area = area;
    // One dimension: the raster's pixels from `at` on, `size` of them, on a
    // line of `room` pixels.
    const auto place = [](long long at, int size, int room, int &first, int &count, int &to,
                          int &before, int &after) {
        // Clamping both ends to 0..room gives the visible span. For example, at -3 with size 10
        // and room 5: begin 0, end 5, count 5, first 3, before 3, after 2.
        const long long begin = std::clamp<long long>(at, 0, room);
        const long long end = std::clamp<long long>(at + size, 0, room);
        count = static_cast<int>(std::max(0LL, end - begin));
        first = count > 0 ? static_cast<int>(begin - at) : 0;
        to = count > 0 ? static_cast<int>(begin) : 0;
        before = count > 0 ? first : size;
        after = size - before - count;
    };
    place(column, raster.width, area.width, p.firstColumn, p.columns, p.streamColumn,
          p.clippedLeft, p.clippedRight);
    place(row, raster.height, area.height, p.firstRow, p.rows, p.streamRow, p.clippedTop,
          p.clippedBottom);
    // If either axis is empty nothing prints, so both axes are reset to fully clipped values, with
    // the whole raster counted at the top and left.
    if (p.columns == 0 || p.rows == 0) {
        // Nothing lands on the page: every row and column is clipped.
        p.rows = p.columns = 0;
        p.firstRow = p.firstColumn = p.streamRow = p.streamColumn = 0;
        p.clippedTop = raster.height;
        p.clippedBottom = 0;
        p.clippedLeft = raster.width;
        p.clippedRight = 0;
    }
    return p;
}

// Centres the picture in the area left by the printer's own margin, with the integer division
// rounding toward zero. With --allow-oversize, an axis that does not fit grows to the picture's
// size and starts at 0, so nothing on it is clipped. Otherwise the overflow is cut from both
// sides.
PagePlacement PlacePicture(PixelSize size, const PageRequest &request) {
    PixelSize area = PrintableArea(request.paper, kPrinterMarginMm, request.dpi);
    long long column = (static_cast<long long>(area.width) - size.width) / 2;
    long long row = (static_cast<long long>(area.height) - size.height) / 2;
    if (request.allowOversize && column < 0) {
        area.width = size.width;
        column = 0;
    }
    if (request.allowOversize && row < 0) {
        area.height = size.height;
        row = 0;
    }
    return PlaceOnArea(size, column, row, area);
}

namespace {

std::string Points(double pt) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", pt);
    return text;
}

std::string MmText(double pt) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f mm", pt / kPointsPerInch * kMmPerInch);
    return text;
}

// A header value counts only if it is finite, positive and below the limit; zero or negative
// values are treated as absent.
bool Usable(double v, double limit = 1e6) { return std::isfinite(v) && v > 0 && v < limit; }

// A box (left, bottom, right, top) that is a box: finite, not negative, right
// of its left and above its bottom.
bool IsBox(const double box[4]) {
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(box[i]) || box[i] < 0 || box[i] > 1e6) return false;
    }
    return box[2] > box[0] && box[3] > box[1];
}

// Values within a point of each other count as equal, which allows for rounding in the header's
// fields.
bool Differ(double a, double b) { return std::fabs(a - b) > 1.0; }

// "12 rows at the top, 35 columns at the left": what a placement leaves out.
std::string ClippedText(const PagePlacement &p) {
    std::string text;
    const auto add = [&text](int n, const char *what, const char *where) {
        if (n == 0) return;
        if (!text.empty()) text += ", ";
        text += std::to_string(n) + " " + what + (n == 1 ? "" : "s") + " at the " + where;
    };
    add(p.clippedTop, "row", "top");
    add(p.clippedBottom, "row", "bottom");
    add(p.clippedLeft, "column", "left");
    add(p.clippedRight, "column", "right");
    return text;
}

}  // namespace

// Builds a placement from a CUPS raster header. The paper size comes from cupsPageSize, else from
// PageSize. The raster's corner comes from cupsImagingBBox, else ImagingBoundingBox, else Margins,
// else the paper's top-left corner. Disagreeing fields and rasters reaching past the paper become
// notes, not errors.
RasterPlacement PlaceRasterPage(const RasterFormat &format) {
    RasterPlacement r;
    const RasterPaper &paper = format.paper;
    const PixelSize raster{std::max(format.width, 0), std::max(format.height, 0)};
    double pageWidth = 0, pageLength = 0;
    if (Usable(paper.pageSize[0]) && Usable(paper.pageSize[1])) {
        pageWidth = paper.pageSize[0];
        pageLength = paper.pageSize[1];
        if (Usable(paper.pageSizeWhole[0]) && Usable(paper.pageSizeWhole[1]) &&
            (Differ(pageWidth, paper.pageSizeWhole[0]) ||
             Differ(pageLength, paper.pageSizeWhole[1]))) {
            r.notes.push_back("cupsPageSize (" + Points(pageWidth) + " x " + Points(pageLength) +
                              " pt) and PageSize (" + Points(paper.pageSizeWhole[0]) + " x " +
                              Points(paper.pageSizeWhole[1]) +
                              " pt) disagree: the paper is taken from cupsPageSize");
        }
    } else if (Usable(paper.pageSizeWhole[0]) && Usable(paper.pageSizeWhole[1])) {
        pageWidth = paper.pageSizeWhole[0];
        pageLength = paper.pageSizeWhole[1];
    }
    const bool resolution = paper.xdpi > 0 && paper.ydpi > 0;
    if (pageWidth <= 0 || !resolution) {
        // Nowhere to put it: the raster is the stream's page as it is.
        r.placement = PlaceOnArea(raster, 0, 0, raster);
        r.description = std::string("the header gives no ") +
                        (pageWidth <= 0 ? "paper size" : "resolution") +
                        ": printed from the printable area's top-left corner as it is";
        return r;
    }
    r.onPaper = true;
    // Pixels per point on each axis, used for every conversion from points below.
    const double xPerPoint = paper.xdpi / kPointsPerInch;
    const double yPerPoint = paper.ydpi / kPointsPerInch;
    const double rasterWidth = raster.width / xPerPoint;  // points
    const double rasterLength = raster.height / yPerPoint;

    // The raster's top-left corner, in points from the paper's left and top edges.
    double left = 0, top = 0;
    const double *box = nullptr;
    std::string from = "the paper's top-left corner (no imaging box or margins)";
    if (IsBox(paper.imagingBox)) {
        box = paper.imagingBox;
        from = "cupsImagingBBox";
        if (IsBox(paper.imagingBoxWhole)) {
            for (int i = 0; i < 4; ++i) {
                if (Differ(paper.imagingBox[i], paper.imagingBoxWhole[i])) {
                    r.notes.push_back("cupsImagingBBox and ImagingBoundingBox disagree: the "
                                      "raster is placed by cupsImagingBBox");
                    break;
                }
            }
        }
    } else if (IsBox(paper.imagingBoxWhole)) {
        box = paper.imagingBoxWhole;
        from = "ImagingBoundingBox";
    }
    if (box) {
        left = box[0];
        // Box coordinates run upward from the paper's bottom, so the distance of the box's top
        // from the paper's top is the page length less the box's top.
        top = pageLength - box[3];
        // The box and the raster should be the same size (to a pixel and a point).
        const double boxWidth = box[2] - box[0], boxLength = box[3] - box[1];
        // The tolerance is one point plus one pixel expressed in points.
        if (std::fabs(boxWidth - rasterWidth) > 1.0 + 1.0 / xPerPoint ||
            std::fabs(boxLength - rasterLength) > 1.0 + 1.0 / yPerPoint) {
            r.notes.push_back(from + " is " + Points(boxWidth) + " x " + Points(boxLength) +
                              " pt, but the raster is " + std::to_string(raster.width) + " x " +
                              std::to_string(raster.height) + " pixels (" + Points(rasterWidth) +
                              " x " + Points(rasterLength) +
                              " pt at its resolution): placed by the box's top-left corner");
        }
    } else if ((paper.margins[0] > 0 || paper.margins[1] > 0) && std::isfinite(paper.margins[0]) &&
               std::isfinite(paper.margins[1]) && paper.margins[0] < 1e6 &&
               paper.margins[1] < 1e6) {
        // Margins give the left and bottom edges, so the top is found from the raster's own
        // length.
        left = paper.margins[0];
        top = pageLength - paper.margins[1] - rasterLength;
        from = "Margins";
    }

    // The printer's margin in points. The printable area starts this far in from the paper edges,
    // so it is subtracted from the raster's offsets.
    const double margin = kPrinterMarginMm / kMmPerInch * kPointsPerInch;
    // Rounds half up and clamps to plus or minus kSizeCeiling before the cast, so very large point
    // values stay in range.
    const auto pixels = [](double points, double perPoint) {
        return static_cast<long long>(
            std::clamp(std::floor(points * perPoint + 0.5), -double(kSizeCeiling),
                       double(kSizeCeiling)));
    };
    // The printable area, at most as large as a raster line and page may be.
    const PixelSize area{
        static_cast<int>(std::clamp<long long>(pixels(pageWidth - 2 * margin, xPerPoint), 0,
                                               kMaxRasterWidth)),
        static_cast<int>(std::clamp<long long>(pixels(pageLength - 2 * margin, yPerPoint), 0,
                                               kMaxRasterHeight))};
    // These offsets may be negative or past the area; PlaceOnArea clips them.
    r.placement = PlaceOnArea(raster, pixels(left - margin, xPerPoint),
                              pixels(top - margin, yPerPoint), area);
    const PagePlacement &p = r.placement;
    r.description = "paper " + MmText(pageWidth) + " x " + MmText(pageLength) + " at " +
                    std::to_string(paper.xdpi) + "x" + std::to_string(paper.ydpi) +
                    " dpi, raster placed by " + from + " at stream row " +
                    std::to_string(p.streamRow) + ", column " + std::to_string(p.streamColumn) +
                    " of a printable area of " + std::to_string(area.width) + " x " +
                    std::to_string(area.height) + " pixels";
    const std::string clipped = ClippedText(p);
    if (!clipped.empty()) r.description += "; clipped to the printable area: " + clipped;
    // Off the paper? (A point and a pixel of slack for rounded fields.)
    const double right = left + rasterWidth, bottom = top + rasterLength;
    const double xSlack = 1 + 1 / xPerPoint, ySlack = 1 + 1 / yPerPoint;
    if (left < -xSlack || top < -ySlack || right > pageWidth + xSlack ||
        bottom > pageLength + ySlack) {
        r.notes.push_back("the raster (" + MmText(rasterWidth) + " x " + MmText(rasterLength) +
                          " at " + MmText(left) + ", " + MmText(top) +
                          " from the paper's top-left corner, by " + from +
                          ") reaches past the paper (" + MmText(pageWidth) + " x " +
                          MmText(pageLength) + ")" +
                          (clipped.empty() ? std::string() : "; not printed: " + clipped));
    }

    // Rows is zero whenever nothing is visible, since PlaceOnArea resets both axes together.
    if (p.rows == 0) {
        r.notes.push_back("nothing of the raster lies in the printable area: the page is blank");
    }
    return r;
}

}  // namespace inkprint
