#include "inkprint/halftone/error_diffusion.h"

#include <algorithm>
#include <cmath>

namespace inkprint {

namespace {

// Errors are kept in units of 1/kLevelUnit of a level step, so that finding
// the nearest level is a shift.
constexpr int kLevelShift = 12;
constexpr int32_t kLevelUnit = 1 << kLevelShift;

}  // namespace

ErrorDiffuser::ErrorDiffuser(int width, int levels)
    : width_(width), levels_(levels), current_(width + 2, 0), next_(width + 2, 0),
      wanted_(width), units_(kAmountOne + 1) {
    // Amounts in level units: kAmountOne is `levels - 1` whole levels.
    const uint32_t scale = uint32_t(levels - 1) * kLevelUnit;
    for (uint32_t a = 0; a <= kAmountOne; ++a) units_[a] = int32_t((a * scale + kAmountOne / 2) / kAmountOne);
}

namespace {

// One row in one direction; `Step` is +1 or -1. Cell x + 1 of the error rows
// belongs to pixel x. `wanted` holds each pixel's amount in level units.
template <int Step>
void DiffuseRow(const int32_t *wanted, uint8_t *out, int width, int top, const int32_t *current,
                int32_t *next) {
    int x = Step > 0 ? 0 : width - 1;
    // What this row passes on lives in registers until it is complete: the
    // 7/16 for the pixel ahead; for the row below, the cell behind this
    // pixel's (finished once this pixel adds its 3/16) and this pixel's own.
    int32_t ahead = 0;
    int32_t behind = 0;
    int32_t own = 0;
    for (int n = 0; n < width; ++n, x += Step) {
        const int cell = x + 1;
        if (wanted[x] == 0) {
            // Paper takes no ink, and the error that reaches it goes no
            // further: no stray dots on white paper beside what is inked.
            out[x] = 0;
            next[cell - Step] = behind;
            behind = own;
            own = 0;
            ahead = 0;
            continue;
        }
        const int32_t value = wanted[x] + current[cell] + ahead;
        const int32_t level = std::clamp((value + kLevelUnit / 2) >> kLevelShift, 0, top);
        out[x] = static_cast<uint8_t>(level);
        const int32_t error = value - (level << kLevelShift);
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
}

}  // namespace

bool ErrorDiffuser::Row(const uint16_t *amounts, uint8_t *out) {
    const int top = levels_ - 1;
    const int width = width_;
    reverse_ = !reverse_;  // the direction of the row after this one
    // Paper, with no error carried into the row: every level is 0, and no
    // error is passed on (most rows of most planes of a page of text).
    uint16_t any = 0;
    for (int x = 0; x < width; ++x) any |= amounts[x];
    if (any == 0 && quiet_) {
        std::fill_n(out, width, uint8_t(0));
        return false;
    }
    const int32_t *units = units_.data();
    int32_t *wanted = wanted_.data();
    for (int x = 0; x < width; ++x) wanted[x] = units[amounts[x]];
    if (!reverse_) {
        DiffuseRow<-1>(wanted_.data(), out, width_, top, current_.data(), next_.data());
    } else {
        DiffuseRow<1>(wanted_.data(), out, width_, top, current_.data(), next_.data());
    }
    // Nothing may flow in from beyond the edges.
    next_.front() = next_.back() = 0;
    current_.swap(next_);
    int32_t carried = 0;
    for (const int32_t e : current_) carried |= e;
    quiet_ = carried == 0;
    uint8_t inked = 0;
    for (int x = 0; x < width; ++x) inked |= out[x];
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
