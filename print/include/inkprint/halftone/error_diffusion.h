// Halftoning: error diffusion steered by a blue-noise screen, to a plane's
// dot sizes, and packing.
//
// Each plane is diffused on its own, row after row, every row left to right,
// with Floyd and Steinberg's weights (7/16 of a pixel's error to the pixel
// ahead, 3/16, 5/16 and 1/16 to the row below). What keeps it free of the
// rows, worms and blank starts of plain error diffusion is the threshold: it
// is moved, pixel by pixel, by a blue-noise screen (DotScreen), most where an
// amount lies close to one of the plane's levels (pale tints, and where one
// dot size hands over to the next), least in mid-tones, where error diffusion
// alone gives the finest grain. The screen also keeps the dots of different
// inks apart: each plane reads it from another starting value, so that inks
// that absorb different light take the next screen values after each other
// and land on different pixels where their amounts allow.
//
// A pixel depends only on pixels above it and on the row's pixels to its
// left (the pixel on its upper right included), so rows may be diffused
// together in a wavefront, each a couple of pixels behind the row above.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "inkprint/colour/ink_amount.h"
#include "inkprint/core/ink_setup.h"

namespace inkprint {

// The coverage each level of a plane lays down (the dot sizes of the head),
// as amounts rising from 0 (level 0, paper) to kAmountOne (the top level).
// `levels` 0 stands for the linear table of the plane's depth: level l of L
// covers l / (L - 1).
struct DotSizes {
    int levels = 0;
    std::array<uint16_t, 16> coverage{};

    bool operator==(const DotSizes &) const = default;
};

// The linear table of a plane of `bits` bits (1, 2 or 4).
DotSizes LinearDotSizes(int bits);

// The table for a plane of `bits` bits: `dots` itself, or the linear table if
// `dots.levels` is 0. Throws std::invalid_argument if `dots` has not 1 << bits
// levels rising strictly from 0 to kAmountOne.
DotSizes DotSizesForPlane(const DotSizes &dots, int bits);

// Threshold shifts in units of 1/16 of an amount step (kAmountOne * 16 is full
// coverage), the units the diffuser carries its errors in.
constexpr int kErrorScale = 16;

// The blue-noise screen of a layout: for every pixel of every plane, how far
// its threshold moves.
class DotScreen {
public:
    // `dots` holds the table of each plane of `layout` (DotSizesForPlane).
    DotScreen(const InkLayout &layout, const std::array<DotSizes, 6> &dots);

    // The shifts of row `y` of the page (0 at the top): amounts[i][x] of every
    // plane i of the layout in, shifts[i][x] out.
    void Row(int y, int width, const uint16_t *const amounts[6], int16_t *const shifts[6]) const;

private:
    struct Plane {
        // For every amount, the threshold's reach (the screen's strength
        // times the step between the levels around it, in error units).
        std::vector<int32_t> reach;
    };
    int planes_;
    std::array<Plane, 6> plane_;
};

// Error diffusion of one plane over a page, one row at a time, in integer
// arithmetic. A pixel of paper (amount 0) prints nothing and stops the error
// that reaches it, so white paper stays clean beside inked areas.
class ErrorDiffuser {
public:
    ErrorDiffuser(int width, const DotSizes &dots);

    // Halftones the next row. `amounts` holds `width` amounts in
    // 0..kAmountOne, `shifts` their screen's threshold shifts (DotScreen);
    // `out` receives `width` levels. Returns false when every level is 0.
    bool Row(const uint16_t *amounts, const int16_t *shifts, uint8_t *out);

private:
    int width_;
    bool quiet_ = true;  // no error is carried into the next row
    // Errors for the current and the next row, with a spare cell at each end.
    std::vector<int32_t> current_;
    std::vector<int32_t> next_;
    std::array<int32_t, 16> coverage_{};  // each level's coverage in error units
    std::array<int32_t, 16> middle_{};    // halfway from each level's coverage to the next's
    std::vector<uint8_t> lower_;          // every amount's lower level (see Row)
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
