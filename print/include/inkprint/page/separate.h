// From an RGB picture to halftoned ink planes for an ink layout.
#pragma once

#include "inkprint/colour/separation.h"
#include "inkprint/core/image.h"
#include "inkprint/page/planes.h"

namespace inkprint {

// A whole picture through the colour pipeline (HalftonePipeline) at once:
// separated into ink amounts, halftoned to each plane's depth and packed.
PlaneRaster SeparatePicture(const RgbImage &image, const InkLayout &layout,
                            const SeparationOptions &options, int threads = 0);

}  // namespace inkprint
