// The reference printer: the stated model of a printer that the default
// colour characterisation is built from, and that prints are judged against
// when no measured printer is at hand.
//
// A dot at level l of a plane with L levels covers l / (L - 1) of its pixel.
// Inks overlap independently, so the light that reaches the eye is, in each
// channel of linear RGB (sRGB's primaries, D65 white), the product over the
// inks of (1 - coverage * absorption), on white paper (1, 1, 1). The inks are
// block inks: cyan absorbs red, magenta green, yellow blue, black all three,
// and light cyan and light magenta a third of their dark ink's channel. A
// real printer differs (dot gain, inks that are not block inks): that is
// what ICC profiles are for.
#pragma once

#include <array>
#include <cstddef>

namespace inkprint {

// Light in linear RGB, 0 (none) to 1 (white paper).
struct LinearRgb {
    double r = 1, g = 1, b = 1;
};

// What each ink absorbs of red, green and blue, in plane order C, M, Y, K, c, m.
constexpr std::array<std::array<double, 3>, 6> kReferenceAbsorption{{
    {1, 0, 0},
    {0, 1, 0},
    {0, 0, 1},
    {1, 1, 1},
    {1.0 / 3, 0, 0},
    {0, 1.0 / 3, 0},
}};

// The colour of a pixel whose planes C, M, Y, K, c, m cover `coverage`
// (each 0..1; planes a layout has not are 0) of it.
constexpr LinearRgb ReferencePrinterColour(const std::array<double, 6> &coverage) {
    LinearRgb light;
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        light.r *= 1 - coverage[i] * kReferenceAbsorption[i][0];
        light.g *= 1 - coverage[i] * kReferenceAbsorption[i][1];
        light.b *= 1 - coverage[i] * kReferenceAbsorption[i][2];
    }
    return light;
}

// The coverage of a dot at `level` of a plane of `bits` bits (1, 2 or 4).
constexpr double DotCoverage(int level, int bits) { return double(level) / ((1 << bits) - 1); }

}  // namespace inkprint
