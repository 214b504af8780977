#include "halftone.h"

#include <algorithm>
#include <cmath>

namespace inkprint {

uint16_t AmountFromFraction(float fraction) {
    return static_cast<uint16_t>(std::lround(std::clamp(fraction, 0.0f, 1.0f) * kAmountOne));
}

ErrorDiffuser::ErrorDiffuser(int width, int levels)
    : width_(width), levels_(levels), current_(width + 2, 0), next_(width + 2, 0),
      wanted_(width) {}

namespace {

// Errors are kept in units of 1/kLevelUnit of a level step, so that finding
// the nearest level is a shift.
constexpr int kLevelShift = 12;
constexpr int32_t kLevelUnit = 1 << kLevelShift;

// One row in one direction; `Step` is +1 or -1. Cell x + 1 of the error rows
// belongs to pixel x. `wanted` holds each pixel's amount in level units.
template <int Step>
void DiffuseRow(const int32_t *wanted, uint8_t *out, int width, int top, int32_t *current,
                int32_t *next) {
    int x = Step > 0 ? 0 : width - 1;
    // The 7/16 carried ahead lives in a register rather than in `current`.
    int32_t ahead = 0;
    for (int n = 0; n < width; ++n, x += Step) {
        const int cell = x + 1;
        const int32_t value = wanted[x] + current[cell] + ahead;
        const int32_t level = std::clamp((value + kLevelUnit / 2) >> kLevelShift, 0, top);
        out[x] = static_cast<uint8_t>(level);
        const int32_t error = value - (level << kLevelShift);
        const int32_t e1 = error >> 4;
        const int32_t e3 = (error * 3) >> 4;
        const int32_t e5 = (error * 5) >> 4;
        ahead = error - e1 - e3 - e5;
        next[cell - Step] += e3;
        next[cell] += e5;
        next[cell + Step] += e1;
    }
}

}  // namespace

void ErrorDiffuser::Row(const uint16_t *amounts, uint8_t *out) {
    const int top = levels_ - 1;
    // Amounts in level units: kAmountOne is `top` whole levels.
    const uint32_t scale = uint32_t(top) * kLevelUnit;
    for (int x = 0; x < width_; ++x) {
        wanted_[std::size_t(x)] = int32_t((amounts[x] * scale + kAmountOne / 2) / kAmountOne);
    }
    std::fill(next_.begin(), next_.end(), 0);
    if (reverse_) {
        DiffuseRow<-1>(wanted_.data(), out, width_, top, current_.data(), next_.data());
    } else {
        DiffuseRow<1>(wanted_.data(), out, width_, top, current_.data(), next_.data());
    }
    // Nothing may flow in from beyond the edges.
    next_.front() = next_.back() = 0;
    current_.swap(next_);
    reverse_ = !reverse_;
}

void PackRow(const uint8_t *levels, int width, int bits, uint8_t *out) {
    const int perByte = 8 / bits;
    const int mask = (1 << bits) - 1;
    const int bytes = (width * bits + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
        unsigned byte = 0;
        for (int j = 0; j < perByte; ++j) {
            const int x = i * perByte + j;
            const unsigned v = x < width ? (levels[x] & mask) : 0;
            byte |= v << (8 - bits * (j + 1));
        }
        out[i] = static_cast<uint8_t>(byte);
    }
}

}  // namespace inkprint
