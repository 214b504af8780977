// Packed pixel rows generated from a job script's patterns.
#pragma once

#include <cstdint>
#include <vector>

#include "job_script.h"

namespace jobrun {

// Bytes that hold `pixelCount` pixels at 4 bits each (at least one byte).
std::size_t RowBytes(int16_t pixelCount);

// The bytes of plane `plane`'s row `row` for `recipe`. A `none` pattern gives
// an empty vector: the plane line then has no data.
std::vector<uint8_t> MakeRow(const PlaneRecipe &recipe, int plane, int32_t row);

}  // namespace jobrun
