// Colour separation: continuous-tone pixels to fixed-point ink amounts for
// every plane of an ink layout (grey-component replacement, and the light-ink
// split on six-ink layouts), as the colour pipeline does it row by row.
#pragma once

#include <cstdint>
#include <vector>

#include "inkprint/colour/colour.h"
#include "inkprint/colour/ink_amount.h"
#include "inkprint/core/ink_setup.h"
#include "inkprint/core/pixels.h"

namespace inkprint {

struct SeparationOptions {
    float gcr = 1.0f;                        // grey-component replacement, 0..1
    float lightDensity = kLightInkDensity;   // six-ink layouts: light ink's density
};

enum class ColourMode {
    kColour,
    kMonochrome,  // black ink only: every pixel is printed as its grey
};

// Turns pixels into fixed-point ink amounts (0..kAmountOne) for every plane.
class Separator {
public:
    Separator(PixelFormat format, const InkLayout &layout, const SeparationOptions &options,
              ColourMode mode);

    // The amounts of one pixel, in plane order C, M, Y, K, c, m.
    void Pixel(const uint8_t *pixel, uint16_t out[6]) const;

    // The amounts of a row of `width` pixels: amounts[i][x] for every plane
    // i of the layout.
    void Row(const uint8_t *pixels, int width, uint16_t *const amounts[6]) const;

private:
    // White paper, which needs no ink (most of a page of text).
    bool IsPaper(const uint8_t *p) const;

    PixelFormat format_;
    int planes_;
    bool mono_;
    int gcr_;  // 0..256
    std::vector<uint16_t> dark_, light_;  // six inks: the light-ink split of every amount
    std::vector<uint32_t> reciprocal_ = std::vector<uint32_t>(kAmountOne);  // 2^20 / (1 - k)
};

// Ink amounts (0..1) of one pixel for every plane of a layout, in plane order
// C, M, Y, K, c, m: the separation the pipeline applies before halftoning (its
// fixed-point amounts, divided by kAmountOne).
void SeparatePixel(const uint8_t *pixel, PixelFormat format, const InkLayout &layout,
                   const SeparationOptions &options, ColourMode mode, float amounts[6]);

}  // namespace inkprint
