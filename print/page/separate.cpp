/*
 * Halftones a whole RGB picture into a page-sized plane raster held in memory. All of the
 * picture's rows go into a pipeline in one push, and its callback copies each plane row it
 * produces into the raster row of the same number. The raster is returned after Finish.
 */
#include "inkprint/page/separate.h"

#include <algorithm>

#include "inkprint/halftone/pipeline.h"

namespace inkprint {

PlaneRaster SeparatePicture(const RgbImage &image, const InkLayout &layout,
                            const ColourSettings &colour, int threads) {
    PlaneRaster raster(image.width, image.height, layout);
    PipelineOptions pipelineOptions;
    pipelineOptions.colour = colour;
    pipelineOptions.threads = threads;
    HalftonePipeline pipeline(image.width, PixelFormat::kRgb, layout, pipelineOptions,
                              [&](int row, const uint8_t *const planes[6]) {
                                  for (std::size_t i = 0; i < raster.planes.size(); ++i) {
                                      if (!planes[i]) continue;  // the raster starts blank
                                      std::copy_n(planes[i], raster.planes[i].stride,
                                                  raster.planes[i].Row(row));
                                  }
                              });
    // Pixels are packed three bytes each with no padding, so each row's stride is the width times
    // 3.
    pipeline.PushRows(image.pixels.data(), std::ptrdiff_t(image.width) * 3, image.height);
    pipeline.Finish();
    return raster;
}

}  // namespace inkprint
