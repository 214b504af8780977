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

// A whole picture through the colour pipeline (HalftonePipeline) at once:
// separated into ink amounts, halftoned to each plane's depth and packed.
PlaneRaster SeparatePicture(const RgbImage &image, const InkLayout &layout,
                            const SeparationOptions &options, int threads = 0);

}  // namespace inkprint
