/*
 * Converts colours between 8-bit sRGB, linear light, XYZ and CIELAB, and measures the difference
 * between two CIELAB colours. Code values pass through the transfer function, using a 256-entry
 * table for 8-bit input, then through the standard matrix. CIELAB is taken against the XYZ of
 * linear white, which LabOf computes once and keeps. DeltaE2000 uses Chroma and HueDegrees on
 * colours whose a* it first stretches.
 */
#include "inkquality/colour_space.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "matrix3.h"

namespace inkquality {
namespace {

// IEC 61966-2-1: linear sRGB to XYZ (D65), to four places as the standard
// gives it. Its rows sum to the white (0.9505, 1, 1.089).
constexpr Matrix3 kRgbToXyz{{
    {0.4124, 0.3576, 0.1805},
    {0.2126, 0.7152, 0.0722},
    {0.0193, 0.1192, 0.9505},
}};
// Computed at compile time, so LinearOf undoes XyzOf up to floating-point rounding.
constexpr Matrix3 kXyzToRgb = Inverse(kRgbToXyz);

constexpr double kPi = std::numbers::pi;

double Radians(double degrees) { return degrees * kPi / 180; }

// CIELAB's cube root, with its straight piece near black.
double LabF(double t) {
    constexpr double d = 6.0 / 29;
    // The break is at d³ ≈ 0.008856, where both pieces equal 6/29. LabF(0) is 4/29, so black gives
    // L* = 116·4/29 − 16 = 0.
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29;
}

}  // namespace

double LinearFromSrgb(double v) {
    // For example, the code value 0.5 decodes to about 0.214.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double SrgbFromLinear(double v) {
    // The break 0.0031308 is 0.04045 / 12.92, so the two pieces meet where the decode's pieces do.
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

LinearRgb LinearOfSrgb8(uint8_t r, uint8_t g, uint8_t b) {
    // Filled on the first call and indexed directly by each 8-bit channel.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) t[std::size_t(i)] = LinearFromSrgb(i / 255.0);
        return t;
    }();
    return {table[r], table[g], table[b]};
}

uint8_t Srgb8FromLinear(double linear) {
    // Clamping first keeps the result within 0..255, so the narrowing cast cannot wrap. For
    // example, linear 1.5 gives 255.
    return uint8_t(std::lround(255 * SrgbFromLinear(std::clamp(linear, 0.0, 1.0))));
}

Xyz XyzOf(const LinearRgb &c) {
    const auto v = Apply(kRgbToXyz, c.r, c.g, c.b);
    return {v[0], v[1], v[2]};
}

LinearRgb LinearOf(const Xyz &c) {
    const auto v = Apply(kXyzToRgb, c.x, c.y, c.z);
    return {v[0], v[1], v[2]};
}

Xyz WhiteXyz() { return XyzOf(LinearRgb{1, 1, 1}); }

Lab LabOf(const Xyz &c) {
    // Dividing by white makes paper give fx = fy = fz = 1, and so L* 100 and a* = b* = 0.
    static const Xyz white = WhiteXyz();
    const double fx = LabF(c.x / white.x), fy = LabF(c.y / white.y), fz = LabF(c.z / white.z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double DeltaE76(const Lab &p, const Lab &q) {
    const double l = p.l - q.l, a = p.a - q.a, b = p.b - q.b;
    return std::sqrt(l * l + a * a + b * b);
}

double Chroma(const Lab &c) { return std::sqrt(c.a * c.a + c.b * c.b); }

double HueDegrees(const Lab &c) {
    // A neutral colour has no hue, so it returns 0, which keeps the angle finite.
    if (c.a == 0 && c.b == 0) return 0;
    const double h = std::atan2(c.b, c.a) * 180 / kPi;
    return h < 0 ? h + 360 : h;
}

namespace {

double Seventh(double x) {
    const double x2 = x * x;
    return x2 * x2 * x2 * x;
}

}  // namespace

double DeltaE2000(const Lab &p, const Lab &q) {
    const double pow25to7 = 6103515625.0;  // 25^7
    const double cBar = (Chroma(p) + Chroma(q)) / 2;
    const double cBar7 = Seventh(cBar);
    // G is 0.5 for greys (cBar 0) and tends to 0 for very saturated pairs, so a* is stretched by
    // up to 1.5 for low-chroma colours only.
    const double g = 0.5 * (1 - std::sqrt(cBar7 / (cBar7 + pow25to7)));
    const Lab p1{p.l, (1 + g) * p.a, p.b}, q1{q.l, (1 + g) * q.a, q.b};
    const double c1 = Chroma(p1), c2 = Chroma(q1);
    const double h1 = HueDegrees(p1), h2 = HueDegrees(q1);

    const double dL = q.l - p.l;
    const double dC = c2 - c1;
    double dh = 0;
    if (c1 * c2 != 0) {
        dh = h2 - h1;
        // Takes the shorter arc: h1 350 and h2 10 give 20, not −340.
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    const double dH = 2 * std::sqrt(c1 * c2) * std::sin(Radians(dh / 2));

    const double lMean = (p.l + q.l) / 2;
    const double cMean = (c1 + c2) / 2;
    double hMean = h1 + h2;
    if (c1 * c2 != 0) {
        if (std::abs(h1 - h2) <= 180) {
            hMean = (h1 + h2) / 2;
        } else {
            // The mean goes the short way round: 350 and 10 give (360 − 360) / 2 = 0.
            hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
        }
    }
    const double t = 1 - 0.17 * std::cos(Radians(hMean - 30)) + 0.24 * std::cos(Radians(2 * hMean)) +
                     0.32 * std::cos(Radians(3 * hMean + 6)) -
                     0.20 * std::cos(Radians(4 * hMean - 63));
    const double hue = (hMean - 275) / 25;
    const double dTheta = 30 * std::exp(-hue * hue);
    const double cMean7 = Seventh(cMean);
    const double rc = 2 * std::sqrt(cMean7 / (cMean7 + pow25to7));
    const double l50 = (lMean - 50) * (lMean - 50);
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double sc = 1 + 0.045 * cMean;
    const double sh = 1 + 0.015 * cMean * t;
    const double rt = -std::sin(Radians(2 * dTheta)) * rc;
    const double l = dL / sl, c = dC / sc, h = dH / sh;
    return std::sqrt(l * l + c * c + h * h + rt * c * h);
}

}  // namespace inkquality
