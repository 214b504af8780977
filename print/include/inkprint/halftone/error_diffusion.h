// Halftoning: error diffusion steered by a blue-noise screen, to a plane's
// dot sizes, and packing.
//
// Each plane is diffused on its own, row after row, serpentine (even rows
// left to right, odd rows right to left), with Floyd and Steinberg's weights
// (7/16 of a pixel's error to the pixel ahead, 3/16, 5/16 and 1/16 to the
// row below). What keeps it free of the rows, worms and blank starts of
// plain error diffusion is the threshold: it is moved, pixel by pixel, by a
// blue-noise screen, by as much as each amount needs. In an area's first
// rows (below paper or the top of the page), where plain diffusion starts
// late and lines up its first dots or holes, strongly (fully near one of
// the plane's levels: pale tints, their mirror, and where one dot size hands
// over to the next). Once the error has settled, only where plain diffusion
// falls into rows or textures and in pale tints, and hardly at all where it
// gives the finest grain unsteered.
// The screen also keeps the dots of different inks apart: cyan, magenta and
// yellow (and the two light inks) read it a third of its range apart, so
// that in pale tints their dots fall on different pixels, and in mid-tones
// they no longer pile onto the same pixels as equal amounts diffused alike
// do; black, and each light ink with its dark one, overlap as independent
// inks, as the reference printer's colours assume.
//
// Rows depend on the whole row above (a row starts where the one above
// ended), so a plane is diffused by one thread from top to bottom; planes
// run in parallel.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "inkprint/colour/ink_amount.h"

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

// Error diffusion of one plane over a page, one row at a time, in integer
// arithmetic, steered by the blue-noise screen as the plane reads it. A
// pixel of paper (amount 0) prints nothing and stops the error that reaches
// it, so white paper stays clean beside inked areas.
class ErrorDiffuser {
public:
    // The rows into an area after which its error has settled (and the
    // screen moves the threshold only as far as the settled amount needs).
    static constexpr int kSettleRows = 48;

    // `plane` is the plane's place in the order C, M, Y, K, c, m (where it
    // reads the screen); `dots` its table (DotSizesForPlane).
    ErrorDiffuser(int width, const DotSizes &dots, int plane);

    // Halftones the page's next row. `amounts` holds `width` amounts in
    // 0..kAmountOne; `out` receives `width` levels. Returns false when every
    // level is 0.
    bool Row(const uint16_t *amounts, uint8_t *out);

private:
    int width_;
    int plane_;
    int levels_;
    bool evenLevels_;  // the linear table
    int row_ = 0;        // the page row the next call halftones
    bool quiet_ = true;  // no error is carried into the next row
    // Errors for the current and the next row, with a spare cell at each end.
    std::vector<int32_t> current_;
    std::vector<int32_t> next_;
    // For each pixel of the row: how many rows into its area (since paper or
    // the top of the page) it lies, up to kSettleRows.
    std::vector<uint8_t> rowsIn_;
    std::array<int32_t, 16> coverage_{};  // each level's coverage in error units
    // For every amount: the lower of the two levels around it, and how far
    // the screen moves the threshold between them once the error has
    // settled; and how much further in an area's first rows (see Row).
    std::vector<int32_t> amount_;
    std::vector<int32_t> startExtra_;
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
