// From an RGB picture to halftoned ink planes for an ink layout.
#pragma once

#include "inkprint/colour/colour_transform.h"
#include "inkprint/core/image.h"
#include "inkprint/page/planes.h"

namespace inkprint {

// A whole sRGB picture through the colour pipeline (HalftonePipeline) at
// once: separated into ink amounts, halftoned to each plane's depth and packed.
PlaneRaster SeparatePicture(const RgbImage &image, const InkLayout &layout,
                            const ColourSettings &colour = {}, int threads = 0);

}  // namespace inkprint
