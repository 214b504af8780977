// A halftoned page: one packed pixel plane per ink, in plane order C, M, Y, K, c, m.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "inkprint/core/ink_setup.h"

namespace inkprint {

struct Plane {
    int bits = 1;    // 1, 2 or 4 bits per pixel
    int stride = 0;  // bytes per row
    std::vector<uint8_t> data;

    uint8_t *Row(int y) { return data.data() + std::size_t(y) * std::size_t(stride); }
    const uint8_t *Row(int y) const { return data.data() + std::size_t(y) * std::size_t(stride); }
};

struct PlaneRaster {
    int width = 0;
    int height = 0;
    InkLayout layout;
    std::vector<Plane> planes;  // layout.planeCount entries

    // An all-zero (inkless) raster of the given size and layout.
    PlaneRaster(int w, int h, const InkLayout &l);
    PlaneRaster() = default;
};

// Copies `count` packed pixels of `bits` bits (1, 2 or 4), from pixel `from`
// of `src` on, to pixel `to` of `dst` on. The pixels of `dst` around them are
// left as they are.
void CopyPixels(const uint8_t *src, int from, int count, int bits, uint8_t *dst, int to);

}  // namespace inkprint
