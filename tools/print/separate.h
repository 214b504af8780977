// From an RGB picture to halftoned ink planes for an ink layout.
#pragma once

#include "colour.h"
#include "image.h"
#include "planes.h"

namespace inkprint {

struct SeparationOptions {
    float gcr = 1.0f;                        // grey-component replacement, 0..1
    float lightDensity = kLightInkDensity;   // six-ink layouts: light ink's density
};

// Separates every pixel into ink amounts (with the light-ink split for c and
// m in six-ink layouts), halftones each plane by error diffusion to its own
// depth and packs it.
PlaneRaster SeparatePicture(const RgbImage &image, const InkLayout &layout,
                            const SeparationOptions &options);

}  // namespace inkprint
