#include "inkprint/halftone/error_diffusion.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "blue_noise.h"

namespace inkprint {

DotSizes LinearDotSizes(int bits) {
    DotSizes dots;
    dots.levels = 1 << bits;
    for (int l = 0; l < dots.levels; ++l) {
        dots.coverage[std::size_t(l)] = uint16_t(l * kAmountOne / (dots.levels - 1));
    }
    return dots;
}

DotSizes DotSizesForPlane(const DotSizes &dots, int bits) {
    if (dots.levels == 0) return LinearDotSizes(bits);
    const int levels = 1 << bits;
    bool rising = dots.coverage[0] == 0 && dots.coverage[std::size_t(levels - 1)] == kAmountOne;
    for (int l = 1; l < levels && rising; ++l) {
        rising = dots.coverage[std::size_t(l)] > dots.coverage[std::size_t(l - 1)];
    }
    if (dots.levels != levels || !rising) {
        throw std::invalid_argument("a dot-size table for a plane of " + std::to_string(bits) +
                                    " bits needs " + std::to_string(levels) +
                                    " coverages rising from 0 to " + std::to_string(kAmountOne));
    }
    return dots;
}

namespace {

// How strongly the screen moves the threshold, as a share of the step between
// two levels, for an amount at `fraction` (0..1) of the way between them:
// fully near a level, where plain error diffusion lines its few dots up in
// rows and worms and starts late below paper; in mid-tones only as much as
// keeps the texture from settling into directions, since error diffusion
// alone gives the finer grain there. Planes of more levels have smaller
// steps and take less in mid-tones. (Tuned on flat patches through the
// reference printer, against grain and anisotropy; see bench/README.md.)
double ScreenStrength(double fraction, int levels) {
    const double nearLevel = std::min(fraction, 1 - fraction);
    const double midTone = levels == 2 ? 0.3 : 0.15;
    return std::clamp(1 - 3.5 * nearLevel, midTone, 1.0);
}

// Where each plane reads the screen, in plane order C, M, Y, K, c, m: a shift
// of the tile, and a shift of its values (in 1/65536 of their range,
// wrapping around). Cyan, magenta and yellow read the same tile a third of
// the range apart, so that each has its dots drawn to the pixels the others'
// are drawn away from (most strongly in pale tints, where the screen is
// strongest): they absorb different light, and apart they vary the
// brightness least. The light inks do the same with each other on the tile
// moved half its width, and black reads it moved half its width and height:
// each so overlaps the inks that absorb its light as an independent ink
// would, the overlap the reference printer's colours assume.
struct Placement {
    int x, y;
    uint16_t value;
};
constexpr int kHalfTile = kBlueNoiseSize / 2;
constexpr uint16_t kThird = 21845;
constexpr std::array<Placement, 6> kPlacement{{
    {0, 0, kThird},
    {0, 0, 0},
    {0, 0, 2 * kThird},
    {kHalfTile, kHalfTile, 0},
    {kHalfTile, 0, kThird},
    {kHalfTile, 0, 0},
}};

// Where `amount` falls between the levels of `dots`: the lower level's index.
int LowerLevel(const DotSizes &dots, int amount) {
    int l = 0;
    while (l + 2 < dots.levels && dots.coverage[std::size_t(l + 1)] <= amount) ++l;
    return l;
}

constexpr int kLevelShift = 24;  // an amount's entry: its lower level above its reach

}  // namespace

ErrorDiffuser::ErrorDiffuser(int width, const DotSizes &dots, int plane)
    : width_(width), plane_(plane), current_(std::size_t(width) + 2, 0),
      next_(std::size_t(width) + 2, 0), amount_(kAmountOne + 1) {
    for (int l = 0; l < dots.levels; ++l) {
        coverage_[std::size_t(l)] = dots.coverage[std::size_t(l)] * kErrorScale;
        if (l + 1 < dots.levels) {
            middle_[std::size_t(l)] =
                (dots.coverage[std::size_t(l)] + dots.coverage[std::size_t(l + 1)]) * kErrorScale / 2;
        }
    }
    for (int a = 0; a <= kAmountOne; ++a) {
        const int l = LowerLevel(dots, a);
        const int low = dots.coverage[std::size_t(l)], step = dots.coverage[std::size_t(l + 1)] - low;
        // An amount on a level needs no dithering.
        const bool onLevel = a == low || a == kAmountOne;
        const double fraction = double(a - low) / step;
        const int32_t reach =
            onLevel ? 0 : int32_t(std::lround(ScreenStrength(fraction, dots.levels) * step * kErrorScale));
        amount_[std::size_t(a)] = (l << kLevelShift) | reach;
    }
}

bool ErrorDiffuser::Row(const uint16_t *amounts, uint8_t *out) {
    const int width = width_;
    const int y = row_++;
    // Paper, with no error carried into the row: every level is 0, and no
    // error is passed on (most rows of most planes of a page of text).
    uint16_t any = 0;
    for (int x = 0; x < width; ++x) any |= amounts[x];
    if (any == 0 && quiet_) {
        std::fill_n(out, width, uint8_t(0));
        return false;
    }
    // This row of the screen as this plane reads it, centred on 0.
    const Placement where = kPlacement[std::size_t(plane_)];
    std::array<int32_t, kBlueNoiseSize> screen;
    for (int x = 0; x < kBlueNoiseSize; ++x) {
        screen[std::size_t(x)] = int32_t(uint16_t(BlueNoiseAt(x + where.x, y + where.y) + where.value)) - 32768;
    }
    const int32_t *current = current_.data();
    int32_t *next = next_.data();
    const int32_t *entries = amount_.data();
    const int32_t *coverage = coverage_.data();
    const int32_t *middle = middle_.data();
    // Cell x + 1 of the error rows belongs to pixel x. What this row passes
    // on lives in registers until it is complete: the 7/16 for the pixel
    // ahead; for the row below, the cell behind this pixel's (finished once
    // this pixel adds its 3/16) and this pixel's own.
    int32_t ahead = 0, behind = 0, own = 0;
    uint8_t inked = 0;
    for (int x = 0; x < width; ++x) {
        const int cell = x + 1;
        const int amount = amounts[x];
        if (amount == 0) {
            // Paper takes no ink, and the error that reaches it goes no
            // further: no stray dots on white paper beside what is inked.
            out[x] = 0;
            next[cell - 1] = behind;
            behind = own;
            own = 0;
            ahead = 0;
            continue;
        }
        // The pixel prints one of the two levels around its amount: the
        // upper one once the amount with the error it has been handed
        // reaches halfway to it, the screen moving that point by up to half
        // the reach either way. An amount between two dot sizes so never
        // brings in a third.
        const int32_t entry = entries[amount];
        const int low = entry >> kLevelShift;
        const int32_t shift = ((entry & ((1 << kLevelShift) - 1)) * screen[std::size_t(x & (kBlueNoiseSize - 1))]) >> 16;
        const int32_t value = amount * kErrorScale + current[cell] + ahead;
        const uint8_t level = uint8_t(low + (value - shift >= middle[low]));
        out[x] = level;
        inked |= level;
        const int32_t error = value - coverage[level];
        // The share ahead is on the path from pixel to pixel, so it is found
        // first; the 1/16 below takes what rounding leaves.
        ahead = (error * 7) >> 4;
        const int32_t e3 = (error * 3) >> 4;
        const int32_t e5 = (error * 5) >> 4;
        const int32_t e1 = error - ahead - e3 - e5;
        next[cell - 1] = behind + e3;
        behind = own + e5;
        own = e1;
    }
    next[width] = behind;
    // Nothing may flow in from beyond the edges: the cell past the last pixel
    // (which would take its 1/16) is dropped, as is the one before the first.
    next_.front() = next_.back() = 0;
    current_.swap(next_);
    int32_t carried = 0;
    for (const int32_t e : current_) carried |= e;
    quiet_ = carried == 0;
    return inked != 0;
}

namespace {

template <int Bits>
void PackRowOf(const uint8_t *levels, int width, uint8_t *out) {
    constexpr int kPerByte = 8 / Bits;
    constexpr unsigned kMask = (1u << Bits) - 1;
    const int whole = width / kPerByte;
    for (int i = 0; i < whole; ++i, levels += kPerByte) {
        unsigned byte = 0;
        for (int j = 0; j < kPerByte; ++j) byte = (byte << Bits) | (levels[j] & kMask);
        out[i] = static_cast<uint8_t>(byte);
    }
    const int rest = width - whole * kPerByte;
    if (rest > 0) {
        unsigned byte = 0;
        for (int j = 0; j < kPerByte; ++j) byte = (byte << Bits) | (j < rest ? levels[j] & kMask : 0);
        out[whole] = static_cast<uint8_t>(byte);
    }
}

}  // namespace

void PackRow(const uint8_t *levels, int width, int bits, uint8_t *out) {
    switch (bits) {
    case 1:
        return PackRowOf<1>(levels, width, out);
    case 2:
        return PackRowOf<2>(levels, width, out);
    default:
        return PackRowOf<4>(levels, width, out);
    }
}

}  // namespace inkprint
