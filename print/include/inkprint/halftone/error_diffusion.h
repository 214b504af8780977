// Halftoning: serpentine error diffusion to a plane's levels, and packing.
#pragma once

#include <cstdint>
#include <vector>

#include "inkprint/colour/ink_amount.h"

namespace inkprint {

// Floyd-Steinberg error diffusion over a page, one row at a time, to `levels`
// output values 0 .. levels-1 (2, 4 or 16 for planes of 1, 2 or 4 bits), in
// integer arithmetic. Even rows run left to right, odd rows right to left;
// 7/16 of a pixel's error goes ahead, 3/16, 5/16 and 1/16 to the row below
// (the 1/16 share takes what rounding leaves, so no error is lost on the
// way). A pixel of paper (amount 0) prints nothing and stops the error that
// reaches it, so white paper stays clean beside inked areas.
class ErrorDiffuser {
public:
    ErrorDiffuser(int width, int levels);

    // Halftones the next row. `amounts` holds `width` amounts in
    // 0..kAmountOne; `out` receives `width` levels. Returns false when every
    // level is 0.
    bool Row(const uint16_t *amounts, uint8_t *out);

private:
    int width_;
    int levels_;
    bool reverse_ = false;
    bool quiet_ = true;  // no error is carried into the next row
    // Errors for the current and the next row, with a spare cell at each end,
    // in fixed-point level units.
    std::vector<int32_t> current_;
    std::vector<int32_t> next_;
    std::vector<int32_t> wanted_;  // the row's amounts in level units
    std::vector<int32_t> units_;   // every amount 0..kAmountOne in level units
};

// Packs `width` levels of `bits` bits each (1, 2 or 4) into bytes, the first
// pixel in the most significant bits; unused low bits of the last byte are 0.
void PackRow(const uint8_t *levels, int width, int bits, uint8_t *out);

// The level of pixel x in a packed row (the inverse of PackRow).
inline int PackedPixel(const uint8_t *row, int x, int bits) {
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (x % perByte + 1);
    return (row[x / perByte] >> shift) & ((1 << bits) - 1);
}

}  // namespace inkprint
