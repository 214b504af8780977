// Colour as CIE colorimetry measures it: sRGB code values, linear light, CIE
// XYZ under D65, CIELAB, and the colour differences ΔE*ab (CIE 1976) and
// ΔE00 (CIEDE2000).
//
// Linear light is sRGB's (IEC 61966-2-1): primaries and white D65, 0 black
// and 1 white paper, the same numbers as the reference printer's light
// (inkprint::LinearRgb). XYZ is scaled so that white paper has Y = 1, and
// CIELAB is taken against that white (paper is L* 100, a* = b* = 0).
#pragma once

#include <cstdint>

#include "inkprint/colour/reference_printer.h"

namespace inkquality {

using inkprint::LinearRgb;

struct Xyz {
    double x = 0, y = 0, z = 0;
};

struct Lab {
    double l = 0, a = 0, b = 0;
};

// sRGB's transfer function: an encoded value 0..1 to linear light 0..1, and back.
double LinearFromSrgb(double encoded);
double SrgbFromLinear(double linear);

// An 8-bit sRGB colour as linear light (through a table of the 256 values).
LinearRgb LinearOfSrgb8(uint8_t r, uint8_t g, uint8_t b);
// The 8-bit sRGB code value of linear light (clamped to 0..1, rounded).
uint8_t Srgb8FromLinear(double linear);

// Linear sRGB to CIE XYZ (the standard's matrix), and back.
Xyz XyzOf(const LinearRgb &rgb);
LinearRgb LinearOf(const Xyz &xyz);

// White paper: XYZ of linear (1, 1, 1), the white CIELAB is taken against.
Xyz WhiteXyz();

// CIE 1976 L*a*b* of a colour.
Lab LabOf(const Xyz &xyz);
inline Lab LabOf(const LinearRgb &rgb) { return LabOf(XyzOf(rgb)); }

// ΔE*ab: the distance between two colours in CIELAB.
double DeltaE76(const Lab &p, const Lab &q);

// ΔE00 (CIEDE2000, kL = kC = kH = 1), as Sharma, Wu and Dalal set it out
// ("The CIEDE2000 color-difference formula: implementation notes,
// supplementary test data, and mathematical observations", Color Research
// and Application 30(1), 2005).
double DeltaE2000(const Lab &p, const Lab &q);

// Chroma C*ab and hue angle h_ab (degrees, 0..360) of a colour.
double Chroma(const Lab &lab);
double HueDegrees(const Lab &lab);

}  // namespace inkquality
