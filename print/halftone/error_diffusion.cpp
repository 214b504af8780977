#include "inkprint/halftone/error_diffusion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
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
// two levels, by how near an amount lies to the nearer of the two levels
// around it (0: on a level, 0.5: halfway between). There are two tables: one
// for the first rows of an area (below paper or at the top of the page),
// where plain error diffusion, starting from no error, leaves pale areas
// blank and lines up its first dots (or, near solid, its first holes) in
// rows, and one for the rest of it, once the error has settled.
//
// At the start of an area: near a level (pale tints, their mirror, and where
// one dot size hands over to the next), fully; around a quarter of the way
// and halfway, a little; elsewhere barely. These points were set on flat
// patches with the quality report (grain, anisotropy, rows, first dots;
// bench/README.md), separately for planes of two levels and of more.
struct StrengthPoint {
    double nearLevel, strength;
};
constexpr StrengthPoint kStartOfTwoLevels[] = {{0, 1},   {0.04, 0.7}, {0.08, 0},  {0.18, 0},
                                               {0.25, 0.3}, {0.32, 0}, {0.42, 0}, {0.5, 0.2}};
constexpr StrengthPoint kStartOfMoreLevels[] = {{0, 1},      {0.04, 0.7}, {0.1, 0.4}, {0.2, 0.3},
                                                {0.25, 0.3}, {0.28, 0},   {0.4, 0},   {0.5, 0.3}};

// Once settled, error diffusion places its dots more evenly than any screen
// (the least grain), and falls into rows or regular textures only at a few
// amounts: around a quarter of the way between two levels (rows and
// diagonal textures) and in the palest tints and their mirror (rows). The
// screen steps in there alone, and exactly halfway, where every ink settles
// into the same checkerboard and equal amounts of two inks would share all
// their dots or none (a hundredth of a step either side they already
// overlap as independent inks). Set by amount on flat patches of planes of
// 1 and 2 bits: at each, the weakest screen that kept the row statistic and
// the anisotropy of the settled patch low, and the least grain among those.
constexpr StrengthPoint kSettled[] = {{0, 0.2},     {0.005, 0.12}, {0.01, 0},   {0.11, 0},  {0.14, 0.05},
                                      {0.17, 0.2},  {0.2, 0.25},   {0.25, 0.3}, {0.28, 0.1}, {0.32, 0},
                                      {0.49, 0},    {0.5, 0.2}};

// Everywhere the screen moves the threshold by at least this much: just
// enough that two inks asked for the same amount no longer get the same
// dots, as unsteered diffusion gives them.
constexpr double kLeastStrength = 0.01;

// Near solid, the screen scatters the few pixels left unprinted, and against
// so much ink each shows as grain: at the start of an area, from 85 % of
// full coverage its strength falls, to a quarter at 92 % and above, where it
// still breaks up the rows plain diffusion starts with there.
double NearSolidShare(int amount) {
    const double from = 0.85, to = 0.92, least = 0.25;
    const double t = std::clamp((double(amount) / kAmountOne - from) / (to - from), 0.0, 1.0);
    return 1 - (1 - least) * t;
}

template <std::size_t N>
double Interpolate(const StrengthPoint (&points)[N], double nearLevel) {
    for (std::size_t i = 1; i < N; ++i) {
        if (nearLevel <= points[i].nearLevel) {
            const StrengthPoint &a = points[i - 1], &b = points[i];
            return a.strength + (nearLevel - a.nearLevel) / (b.nearLevel - a.nearLevel) * (b.strength - a.strength);
        }
    }
    return points[N - 1].strength;
}

double StartStrength(double fraction, int levels) {
    const double nearLevel = std::min(fraction, 1 - fraction);
    return std::max(kLeastStrength, levels == 2 ? Interpolate(kStartOfTwoLevels, nearLevel)
                                                : Interpolate(kStartOfMoreLevels, nearLevel));
}

// Planes of many levels (4 bits) keep the start's screen once settled, but
// halfway only as narrowly as kSettled: where light and dark inks of such
// planes overlap, the settled table's weaker screen raised the grain of the
// hand-over (Best magenta 1.0 to 1.7 times).
constexpr StrengthPoint kSettledOfManyLevels[] = {{0, 1},      {0.04, 0.7}, {0.1, 0.4}, {0.2, 0.3},
                                                  {0.25, 0.3}, {0.28, 0},   {0.49, 0},  {0.5, 0.2}};

// Once settled, planes of two levels past halfway take half the least
// strength: there the screen scatters the pixels left unprinted, and each
// shows against so much ink (Draft's 75 % grey: grain 1.47 at a hundredth,
// 1.45 at half that, as plain diffusion's, with no more rows or direction).
double LeastSettledStrength(double fraction, int levels) {
    return levels == 2 && fraction > 0.5 ? kLeastStrength / 2 : kLeastStrength;
}

// In pale tints (the first step, up to 6 % of the way to its first level)
// the screen stays strong once settled too: it keeps the few dots of
// different inks on different pixels (settled diffusion would place them
// as independent inks).
constexpr StrengthPoint kPale[] = {{0, 1}, {0.04, 0.7}, {0.06, 0}};

double SettledStrength(double fraction, int levels, int amount, bool firstStep) {
    const double nearLevel = std::min(fraction, 1 - fraction);
    if (levels > 4) {
        return std::max(kLeastStrength, Interpolate(kSettledOfManyLevels, nearLevel)) * NearSolidShare(amount);
    }
    const double pale = firstStep && fraction < 0.5 ? Interpolate(kPale, fraction) : 0;
    return std::max({LeastSettledStrength(fraction, levels), pale, Interpolate(kSettled, nearLevel)});
}

// Where each plane reads the screen, in plane order C, M, Y, K, c, m: a shift
// of the tile, and a shift of its values (in 1/65536 of their range,
// wrapping around). Cyan, magenta and yellow read the same tile a third of
// the range apart, so that each has its dots drawn to the pixels the others'
// are drawn away from (most strongly in pale tints, where the screen is
// strongest): they absorb different light, and apart they vary the
// brightness least. The light inks do the same with each other on the tile
// moved one way, black on the tile moved another (by odd amounts: half a
// tile would line the tile up with itself too well): each so overlaps the
// inks that absorb its light as an independent ink would, the overlap the
// reference printer's colours assume.
struct Placement {
    int x, y;
    uint16_t value;
};
constexpr uint16_t kThird = 21845;
constexpr std::array<Placement, 6> kPlacement{{
    {0, 0, kThird},
    {0, 0, 0},
    {0, 0, 2 * kThird},
    {37, 91, 0},
    {91, 37, kThird},
    {91, 37, 0},
}};

// Where `amount` falls between the levels of `dots`: the lower level's index.
int LowerLevel(const DotSizes &dots, int amount) {
    int l = 0;
    while (l + 2 < dots.levels && dots.coverage[std::size_t(l + 1)] <= amount) ++l;
    return l;
}

constexpr int kLevelShift = 24;  // an amount's entry: its lower level above its settled reach
constexpr int kErrorUnits = 16;  // errors are carried in 1/16 of an amount step

// How much of the start's extra reach a pixel gets by its rows into an area
// (0: the area's first row), in 1/256: all of it for 16 rows, so that the
// first dots of a pale tint come at once, then less and less until the
// error has settled at kSettleRows.
constexpr int kHoldRows = 16;
constexpr std::array<int32_t, ErrorDiffuser::kSettleRows + 1> kStartShare = [] {
    std::array<int32_t, ErrorDiffuser::kSettleRows + 1> share{};
    for (int row = 0; row < ErrorDiffuser::kSettleRows; ++row) {
        share[std::size_t(row)] =
            row < kHoldRows ? 256 : 256 * (ErrorDiffuser::kSettleRows - row) / (ErrorDiffuser::kSettleRows - kHoldRows);
    }
    return share;
}();

}  // namespace

ErrorDiffuser::ErrorDiffuser(int width, const DotSizes &dots, int plane)
    : width_(width), plane_(plane), levels_(dots.levels),
      evenLevels_(dots == LinearDotSizes(std::countr_zero(unsigned(dots.levels)))),
      current_(std::size_t(width) + 2, 0), next_(std::size_t(width) + 2, 0), rowsIn_(std::size_t(width), 0),
      amount_(kAmountOne + 1), startExtra_(kAmountOne + 1) {
    for (int l = 0; l < dots.levels; ++l) coverage_[std::size_t(l)] = dots.coverage[std::size_t(l)] * kErrorUnits;
    for (int a = 0; a <= kAmountOne; ++a) {
        const int l = LowerLevel(dots, a);
        const int low = dots.coverage[std::size_t(l)], step = dots.coverage[std::size_t(l + 1)] - low;
        // An amount on a level needs no dithering.
        const bool onLevel = a == low || a == kAmountOne;
        const double fraction = double(a - low) / step;
        const auto reach = [&](double strength) {
            return onLevel ? 0 : int32_t(std::lround(strength * step * kErrorUnits));
        };
        const int32_t settled = reach(SettledStrength(fraction, dots.levels, a, l == 0));
        amount_[std::size_t(a)] = (l << kLevelShift) | settled;
        startExtra_[std::size_t(a)] = reach(StartStrength(fraction, dots.levels) * NearSolidShare(a)) - settled;
    }
}

namespace {

// The tables one row's diffusion reads.
struct RowTables {
    const int32_t *screen;    // this row of the screen, centred on 0, a tile wide
    const int32_t *entries;     // by amount: lower level and settled reach
    const int32_t *startExtra;  // by amount: the reach added at an area's start
    const int32_t *coverage;    // by level
    const uint8_t *rowsIn;      // by pixel: rows into its area, up to kSettleRows
};

// One row in one direction; `Step` is +1 or -1. Cell x + 1 of the error rows
// belongs to pixel x. `Kind` says how the plane's levels lie, for the same
// sums with fewer lookups: kTwoLevels, paper and one dot (the lower level is
// always 0); kEvenLevels, levels evenly spaced (the linear table); or any.
// Returns the levels or-ed together.
enum class Levels { kTwoLevels, kEvenLevels, kAny };

// `Settled`: every inked pixel of the row lies kSettleRows or more into its
// area and every pixel of paper lies below paper, so the settled reach is
// all there is and no pixel's rows change (the rows of most of a page).
template <int Step, Levels Kind, bool Settled>
uint8_t DiffuseRow(const uint16_t *amounts, uint8_t *out, int width, const RowTables &tables,
                   const int32_t *current, int32_t *next) {
    // A copy, so that the stores of levels and rows (bytes, which may alias
    // anything) do not make the compiler read the tables' addresses again.
    const RowTables t = tables;
    int x = Step > 0 ? 0 : width - 1;
    // What this row passes on lives in registers until it is complete: the
    // 7/16 for the pixel ahead; for the row below, the cell behind this
    // pixel's (finished once this pixel adds its 3/16) and this pixel's own.
    int32_t ahead = 0, behind = 0, own = 0;
    uint8_t inked = 0;
    for (int n = 0; n < width; ++n, x += Step) {
        const int cell = x + 1;
        const int amount = amounts[x];
        if (amount == 0) {
            // Paper takes no ink, and the error that reaches it goes no
            // further: no stray dots on white paper beside what is inked.
            out[x] = 0;
            next[cell - Step] = behind;
            behind = own;
            own = 0;
            ahead = 0;
            continue;
        }
        // The pixel prints one of the two levels around its amount: the
        // upper one once the amount with the error it has been handed
        // reaches halfway to it, the screen moving that point by up to half
        // the reach either way (the start's reach in an area's first rows,
        // easing to the settled one). An amount between two dot sizes so
        // never brings in a third.
        // What depends on the amount and the row alone is looked up off the
        // path from one pixel's error to the next one's.
        const int32_t entry = t.entries[amount];
        const int low = Kind == Levels::kTwoLevels ? 0 : entry >> kLevelShift;
        int32_t reach = entry & ((1 << kLevelShift) - 1);
        if constexpr (!Settled) {
            reach += (t.startExtra[amount] * kStartShare[t.rowsIn[x]]) >> 8;
        }
        int32_t base, rise;
        if constexpr (Kind == Levels::kAny) {
            base = t.coverage[low];
            rise = t.coverage[low + 1] - base;
        } else {
            rise = t.coverage[1];  // the step between any two levels
            base = low * rise;
        }
        const int32_t threshold = base + rise / 2 + ((reach * t.screen[x & (kBlueNoiseSize - 1)]) >> 16);
        const int32_t value = amount * kErrorUnits + current[cell] + ahead;
        const bool up = value >= threshold;
        const uint8_t level = uint8_t(low + up);
        out[x] = level;
        inked |= level;
        const int32_t error = value - base - (up ? rise : 0);
        // The share ahead is on the path from pixel to pixel, so it is found
        // first; the 1/16 below takes what rounding leaves.
        ahead = (error * 7) >> 4;
        const int32_t e3 = (error * 3) >> 4;
        const int32_t e5 = (error * 5) >> 4;
        const int32_t e1 = error - ahead - e3 - e5;
        next[cell - Step] = behind + e3;
        behind = own + e5;
        own = e1;
    }
    const int last = Step > 0 ? width : 1;  // the cell of the row's last pixel
    next[last] = behind;
    next[last + Step] = own;
    return inked;
}

}  // namespace

bool ErrorDiffuser::Row(const uint16_t *amounts, uint8_t *out) {
    const int width = width_;
    const int y = row_++;
    // Paper, with no error carried into the row: every level is 0, and no
    // error is passed on (most rows of most planes of a page of text).
    uint16_t any = 0;
    for (int x = 0; x < width; ++x) any |= amounts[x];
    if (any == 0 && quiet_) {
        std::fill_n(out, width, uint8_t(0));
        std::fill(rowsIn_.begin(), rowsIn_.end(), uint8_t(0));
        return false;
    }
    uint8_t *const rowsIn = rowsIn_.data();
    uint8_t unsettled = 0;
    for (int x = 0; x < width; ++x) unsettled |= rowsIn[x] ^ uint8_t(amounts[x] != 0 ? kSettleRows : 0);
    const bool settled = unsettled == 0;
    // This row of the screen as this plane reads it, centred on 0.
    const Placement where = kPlacement[std::size_t(plane_)];
    std::array<int32_t, kBlueNoiseSize> screen;
    for (int x = 0; x < kBlueNoiseSize; ++x) {
        screen[std::size_t(x)] = int32_t(uint16_t(BlueNoiseAt(x + where.x, y + where.y) + where.value)) - 32768;
    }
    const RowTables tables{screen.data(), amount_.data(), startExtra_.data(), coverage_.data(), rowsIn_.data()};
    // Even rows run left to right, odd rows right to left.
    const auto diffuse = [&]<Levels Kind>() {
        const auto row = y % 2 == 0 ? (settled ? DiffuseRow<1, Kind, true> : DiffuseRow<1, Kind, false>)
                                    : (settled ? DiffuseRow<-1, Kind, true> : DiffuseRow<-1, Kind, false>);
        return row(amounts, out, width, tables, current_.data(), next_.data());
    };
    const uint8_t inked = levels_ == 2   ? diffuse.template operator()<Levels::kTwoLevels>()
                          : evenLevels_ ? diffuse.template operator()<Levels::kEvenLevels>()
                                        : diffuse.template operator()<Levels::kAny>();
    if (!settled) {
        for (int x = 0; x < width; ++x) {
            rowsIn[x] = amounts[x] == 0 ? 0 : uint8_t(std::min(rowsIn[x] + 1, int(kSettleRows)));
        }
    }
    // Nothing may flow in from beyond the edges.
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
