#include "halftone.h"

#include <algorithm>
#include <cmath>

namespace inkprint {

ErrorDiffuser::ErrorDiffuser(int width, int levels)
    : width_(width), levels_(levels), current_(width + 2, 0.0f), next_(width + 2, 0.0f) {}

void ErrorDiffuser::Row(const float *amounts, uint8_t *out) {
    const float top = float(levels_ - 1);
    const int step = reverse_ ? -1 : 1;
    int x = reverse_ ? width_ - 1 : 0;
    std::fill(next_.begin(), next_.end(), 0.0f);
    for (int n = 0; n < width_; ++n, x += step) {
        // Cell i + 1 of the error rows belongs to pixel i.
        const int cell = x + 1;
        const float wanted = std::clamp(amounts[x], 0.0f, 1.0f) * top + current_[cell];
        const float level = std::clamp(std::nearbyint(wanted), 0.0f, top);
        out[x] = static_cast<uint8_t>(level);
        const float error = wanted - level;
        current_[cell + step] += error * (7.0f / 16.0f);
        next_[cell - step] += error * (3.0f / 16.0f);
        next_[cell] += error * (5.0f / 16.0f);
        next_[cell + step] += error * (1.0f / 16.0f);
    }
    // Nothing may flow in from beyond the edges.
    next_.front() = next_.back() = 0.0f;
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
