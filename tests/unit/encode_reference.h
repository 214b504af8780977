// Pixel-by-pixel references of the line encoding tests: what the extent
// finder must report and what a plane line decodes to, worked out the slow
// way from single pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "inkband/output.h"

namespace inkband::testing {

// Bytes a row of `pixels` pixels of `bits` bits takes.
inline int RowBytes(int pixels, int bits) { return (pixels * bits + 7) / 8; }

// Value of pixel k of a packed row.
inline int Pixel(const uint8_t *row, int bits, int k) {
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (k % perByte + 1);
    return (row[k / perByte] >> shift) & ((1 << bits) - 1);
}

inline void SetPixel(uint8_t *row, int bits, int k, int value) {
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (k % perByte + 1);
    const int mask = ((1 << bits) - 1) << shift;
    row[k / perByte] = static_cast<uint8_t>((row[k / perByte] & ~mask) | ((value << shift) & mask));
}

// A random row: each pixel inked with probability `coverage`, random values.
inline std::vector<uint8_t> RandomRow(std::mt19937 &random, int pixels, int bits, double coverage) {
    std::vector<uint8_t> row(static_cast<std::size_t>(RowBytes(pixels, bits)), 0);
    std::bernoulli_distribution inked(coverage);
    std::uniform_int_distribution<int> value(1, (1 << bits) - 1);
    for (int k = 0; k < pixels; ++k) {
        if (inked(random)) SetPixel(row.data(), bits, k, value(random));
    }
    // The unused low bits of the last byte carry noise too.
    const int used = pixels * bits % 8;
    if (used != 0 && !row.empty()) row.back() |= static_cast<uint8_t>(random() & (0xFF >> used));
    return row;
}

// First and last inked pixel of pixels [start, end).
struct InkedPixels {
    bool any = false;
    int first = 0;
    int last = 0;
};

inline InkedPixels FindInkedPixels(const uint8_t *row, int bits, int start, int end) {
    InkedPixels found;
    for (int k = start; k < end; ++k) {
        if (Pixel(row, bits, k) == 0) continue;
        if (!found.any) found.first = k;
        found.any = true;
        found.last = k;
    }
    return found;
}

// What ScanLineExtent must answer for a plane line, and its left and right.
struct Extent {
    int16_t result = 0;
    int32_t left = 0;
    int32_t right = 0;
};

inline Extent ReferenceExtent(const PlaneLine &line, int bits) {
    const int n = line.pixelCount;
    const int l = line.leftMargin;
    const int r = line.rightMargin;
    if (line.data == nullptr || l == n) return {1, 0, 0};
    if (l < 0 || r < 0) return {-1, 0, 0};
    const int perByte = 8 / bits;
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const int firstByte = l / perByte;
    const int lastByte = floorDiv(n - r - 1, perByte);
    int left = -1;
    int right = -1;
    for (int i = firstByte; i <= lastByte; ++i) {
        if (line.data[i] == 0) continue;
        if (left < 0) left = i;
        right = i;
    }
    if (left < 0) return {1, 0, 0};
    if (n - r - l < 0) return {-1, left, right};  // margins overlap on a non-zero byte
    if (!FindInkedPixels(line.data, bits, l, n - r).any) return {1, 0, 0};
    return {0, left, right};
}

// The bytes a plane line puts on the page once decoded: zero bytes up to its
// first non-zero byte, then its bytes up to its last non-zero byte; nothing
// for a line without ink between its margins.
inline std::vector<uint8_t> ExpectedDecodedLine(const PlaneLine &line, int bits) {
    const Extent extent = ReferenceExtent(line, bits);
    if (extent.result != 0) return {};
    std::vector<uint8_t> bytes(static_cast<std::size_t>(extent.right + 1), 0);
    std::copy(line.data + extent.left, line.data + extent.right + 1, bytes.begin() + extent.left);
    return bytes;
}

}  // namespace inkband::testing
