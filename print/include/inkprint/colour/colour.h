// Colour separation: RGB to ink amounts.
//
// Ink amounts run from 0 (paper) to 1 (full coverage). The model is
// multiplicative: a pixel's light is what every ink lets through, so RGB
// maps to C', M', Y' = 1 - R, 1 - G, 1 - B and black takes over a share of the
// grey component that all three have in common.
#pragma once

#include <cstdint>

namespace inkprint {

struct Cmyk {
    float c = 0, m = 0, y = 0, k = 0;
};

// Grey-component replacement: K = gcr * min(C', M', Y'), and each colour ink
// is what is left once K has done its share: C = (C' - K) / (1 - K).
// gcr 0 prints greys with C, M and Y alone, gcr 1 with black alone.
Cmyk RgbToCmyk(uint8_t r, uint8_t g, uint8_t b, float gcr);

// Light ink carries this share of the dark ink's density.
constexpr float kLightInkDensity = 1.0f / 3.0f;

// How much of a colour a six-ink printer lays down as dark and as light ink.
struct InkSplit {
    float dark = 0;
    float light = 0;
};

// Splits an amount of cyan or magenta between the dark ink and its light
// variant so that dark + density * light == amount: light ink alone up to the
// light ink's full density, then dark ink rising while light falls off, dark
// ink alone at full coverage.
InkSplit SplitLightInk(float amount, float lightDensity = kLightInkDensity);

}  // namespace inkprint
