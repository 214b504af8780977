// Resampling a picture as its rows are read: each output row is made from the
// few source rows it covers, so memory grows with the width alone.
#pragma once

#include <memory>

#include "inkprint/core/pixels.h"
#include "inkprint/core/worker_pool.h"
#include "inkprint/input/picture_reader.h"

namespace inkprint {

// The picture `source` resampled to `size`, read a band of rows at a time
// (`source` must outlive the result, and is read through it).
// Shrinking averages the source pixels each output pixel covers (by area);
// enlarging interpolates with a Catmull-Rom cubic. Grey and RGB pictures are
// filtered in linear light; CMYK ink amounts as they are. A picture already at
// `size` is read as it is. `threads` share the filtering (0: one per core),
// bands of rows made side by side a few bands ahead of the reader; the result
// does not depend on their number. With more than one, the source is decoded
// on a thread of its own, ahead of the filtering.
std::unique_ptr<PictureReader> ResamplePicture(PictureReader &source, PixelSize size,
                                               int threads = 0);
// The same, the filtering shared out on `pool` (which must outlive the result).
std::unique_ptr<PictureReader> ResamplePicture(PictureReader &source, PixelSize size,
                                               WorkerPool &pool);

}  // namespace inkprint
