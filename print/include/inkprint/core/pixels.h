// Continuous-tone pixels as the colour pipeline takes them: 8 bits a channel,
// channels interleaved, rows top to bottom; and sizes in pixels.
#pragma once

#include <cstdint>

namespace inkprint {

enum class PixelFormat {
    kGrey,  // one channel: 0 black .. 255 white
    kRgb,   // R, G, B: sRGB, 255 255 255 white paper
    kCmyk,  // C, M, Y, K: 0 no ink .. 255 full coverage
};

constexpr int Channels(PixelFormat format) {
    return format == PixelFormat::kGrey ? 1 : format == PixelFormat::kRgb ? 3 : 4;
}

// The value of every channel of a pixel of white paper.
constexpr uint8_t PaperByte(PixelFormat format) { return format == PixelFormat::kCmyk ? 0 : 255; }

// A size in pixels: of a picture, a page or an area of paper.
struct PixelSize {
    int width = 0;
    int height = 0;
};

}  // namespace inkprint
