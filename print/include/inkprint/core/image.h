// An RGB picture in memory: 8 bits per channel, rows top to bottom, no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace inkprint {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 3 bytes, R G B

    RgbImage() = default;
    RgbImage(int w, int h, uint8_t fill = 255)
        : width(w), height(h), pixels(std::size_t(w) * std::size_t(h) * 3, fill) {}

    uint8_t *Row(int y) { return pixels.data() + std::size_t(y) * std::size_t(width) * 3; }
    const uint8_t *Row(int y) const {
        return pixels.data() + std::size_t(y) * std::size_t(width) * 3;
    }
};

}  // namespace inkprint
