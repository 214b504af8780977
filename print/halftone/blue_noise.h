// The blue-noise screen's tile (made at build time by make_blue_noise).
#pragma once

#include <cstdint>

namespace inkprint {

constexpr int kBlueNoiseSize = 128;

// Ranks 0 .. kBlueNoiseSize^2 - 1, row after row: the pixels of ranks below n
// form an even pattern of n dots for every n, and the tile wraps around.
extern const uint16_t kBlueNoise[kBlueNoiseSize * kBlueNoiseSize];

// The screen value of pixel (x, y) of a page tiled with it, 0 .. 65535.
inline uint16_t BlueNoiseAt(int x, int y) {
    constexpr int kMask = kBlueNoiseSize - 1;
    constexpr int kScale = 65536 / (kBlueNoiseSize * kBlueNoiseSize);
    return uint16_t(kBlueNoise[(y & kMask) * kBlueNoiseSize + (x & kMask)] * kScale + kScale / 2);
}

}  // namespace inkprint
