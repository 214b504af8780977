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

constexpr std::array<PaperSize, 5> kPapers{{
    {"a4", 210.0, 297.0},
    {"a5", 148.0, 210.0},
    {"a3", 297.0, 420.0},
    {"letter", 215.9, 279.4},
    {"legal", 215.9, 355.6},
}};

constexpr double kMmPerInch = 25.4;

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

Length ParseLength(std::string_view text) {
    Length length;
    const char *begin = text.data();
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, length.value);
    const std::string_view unit(ptr, std::size_t(end - ptr));
    double factor = 1.0;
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

// Checks a printed size against the side limit and the printable area.
void CheckPrintSize(PixelSize size, const PageRequest &request, const std::string &what) {
    const std::string pixels = std::to_string(size.width) + " x " + std::to_string(size.height);
    if (size.width > kMaxPixelsASide || size.height > kMaxPixelsASide) {
        throw InputError(what + ": the page would be " + pixels + " pixels, above the limit of " +
                         std::to_string(kMaxPixelsASide) + " pixels a side; lower --dpi or --width");
    }
    const PixelSize area = PrintableArea(request.paper, request.marginMm, request.dpi);
    if (request.allowOversize || (size.width <= area.width && size.height <= area.height)) return;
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

PixelSize PrintSize(int srcWidth, int srcHeight, const PageRequest &request,
                    const std::string &what) {
    CheckDpi(request.dpi);
    const PixelSize area = PrintableArea(request.paper, request.marginMm, request.dpi);
    const PixelSize size = FitPicture(srcWidth, srcHeight, request.width, area, request.dpi);
    CheckPrintSize(size, request, what);
    return size;
}

PixelSize TestPageSize(const PageRequest &request) {
    CheckDpi(request.dpi);
    const PixelSize area = PrintableArea(request.paper, request.marginMm, request.dpi);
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

}  // namespace inkprint
