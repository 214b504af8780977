/*
 * Turns paper names and user-written lengths into printer pixels and works out the size a picture
 * prints at. Papers come from a fixed table in millimetres; ParseLength converts cm to mm so that
 * only mm, in and px remain, and LengthToPixels and FitPicture round their results and clamp them
 * to 1 to kSizeCeiling pixels.
 */
#include "page_fit.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace inkprint {
namespace {

// Portrait width and height in millimetres; FindPaper and PaperNames walk the table in this order.
constexpr std::array<PaperSize, 5> kPapers{{
    {"a4", 210.0, 297.0},
    {"a5", 148.0, 210.0},
    {"a3", 297.0, 420.0},
    {"letter", 215.9, 279.4},
    {"legal", 215.9, 355.6},
}};

constexpr double kMmPerInch = 25.4;

int ToPixels(double mm, int dpi) {
    // Rounded and never below 1, so margins as wide as the paper still leave one pixel: A4's 210
    // mm less 2 x 5 mm at 300 dpi is 200 / 25.4 * 300 = 2362.2, giving 2362.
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
    // A number that parsed with nothing after it gets the no-unit message; the unit is checked
    // before the number, so '5xy' reports an unknown unit, while 'mm' alone passes the unit check
    // and fails below.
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
        // One scale for both sides keeps the proportions: a 1000 x 500 picture with a 2000px width
        // gets scale 2 and prints at 2000 x 1000.
        scale = double(LengthToPixels(*width, dpi)) / srcWidth;
    } else {
        // The smaller of the two ratios makes both sides fit the area.
        scale = std::min(double(area.width) / srcWidth, double(area.height) / srcHeight);
    }
    const auto scaled = [scale](int n) {
        return static_cast<int>(std::clamp(std::round(n * scale), 1.0, double(kSizeCeiling)));
    };
    return {scaled(srcWidth), scaled(srcHeight)};
}

}  // namespace inkprint
