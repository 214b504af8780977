// Continuous-tone pixels as the colour pipeline takes them: 8 bits a channel,
// channels interleaved, rows top to bottom.
#pragma once

namespace inkprint {

enum class PixelFormat {
    kGrey,  // one channel: 0 black .. 255 white
    kRgb,   // R, G, B: sRGB, 255 255 255 white paper
    kCmyk,  // C, M, Y, K: 0 no ink .. 255 full coverage
};

constexpr int Channels(PixelFormat format) {
    return format == PixelFormat::kGrey ? 1 : format == PixelFormat::kRgb ? 3 : 4;
}

}  // namespace inkprint
