/*
 * Turns 8-bit grey, RGB or CMYK pixels into per-plane ink amounts, written in the order C, M, Y,
 * K, then light cyan and light magenta for six-plane layouts. The constructor precomputes a
 * reciprocal table for the grey-component division. For six planes it also builds tables that
 * split each cyan or magenta amount into dark and light ink, so Pixel only looks values up. Row
 * runs Pixel over a packed row and fills one amount array per plane. SeparatePixel builds a
 * Separator for a single pixel and returns fractions.
 */
#include "inkprint/colour/separation.h"

#include <algorithm>
#include <cmath>

namespace inkprint {

Separator::Separator(PixelFormat format, const InkLayout &layout, const SeparationOptions &options,
                     ColourMode mode)
    : format_(format), planes_(layout.planeCount),
      mono_(mode == ColourMode::kMonochrome),
      gcr_(static_cast<int>(std::lround(std::clamp(options.gcr, 0.0f, 1.0f) * 256))) {
    for (int k = 0; k < kAmountOne; ++k) {
        // Entry k holds kAmountOne/(kAmountOne-k) scaled by 2^20, so Pixel divides by 1-k with one
        // multiply and a shift.
        reciprocal_[std::size_t(k)] = uint32_t((uint64_t(kAmountOne) << 20) / uint64_t(kAmountOne - k));
    }
    if (planes_ == 6) {
        // One entry more than the range of k, since rest clamps to kAmountOne inclusive and its
        // result indexes these tables.
        dark_.resize(kAmountOne + 1);
        light_.resize(kAmountOne + 1);
        for (int a = 0; a <= kAmountOne; ++a) {
            const InkSplit s =
                SplitLightInk(float(a) / kAmountOne, options.lightDensity);
            dark_[std::size_t(a)] = AmountFromFraction(s.dark);
            light_[std::size_t(a)] = AmountFromFraction(s.light);
        }
    }
}

void Separator::Pixel(const uint8_t *pixel, uint16_t out[6]) const {
    unsigned r, g, b;
    switch (format_) {
    case PixelFormat::kGrey:
        r = g = b = pixel[0];
        break;
    case PixelFormat::kRgb:
        r = pixel[0];
        g = pixel[1];
        b = pixel[2];
        break;
    case PixelFormat::kCmyk:
    default: {
        // Black darkens every colour ink's share: what is left of each light.
        const unsigned white = 255u - pixel[3];
        // Rounded product: with black 255 white is 0, so every channel is 0 whatever the colour
        // inks say.
        r = ((255u - pixel[0]) * white + 127) / 255;
        g = ((255u - pixel[1]) * white + 127) / 255;
        b = ((255u - pixel[2]) * white + 127) / 255;
        break;
    }
    }
    if (mono_) {
        // Rec. 601 luma of the colour, printed with black alone.
        const unsigned grey = (299u * r + 587u * g + 114u * b + 500) / 1000;
        out[0] = out[1] = out[2] = out[4] = out[5] = 0;
        // Scaled by 16, so black runs from 0 for white paper to 4080 for full black.
        out[3] = uint16_t((255u - grey) * 16u);
        return;
    }
    // Grey-component replacement in fixed point (see RgbToCmyk).
    const int32_t c = int32_t(255u - r) * 16, m = int32_t(255u - g) * 16,
                  y = int32_t(255u - b) * 16;
    // With gcr_ 128 and a smallest channel of 2000, k = (2000*128+128)>>8 = 1000.
    const int32_t k = (std::min({c, m, y}) * gcr_ + 128) >> 8;
    out[3] = uint16_t(k);
    // Black covers everything here, which also keeps reciprocal_ from being indexed at kAmountOne
    // or beyond.
    if (k >= kAmountOne) {
        out[0] = out[1] = out[2] = out[4] = out[5] = 0;
        return;
    }
    // (x - k) / (1 - k): a multiplication by the reciprocal.
    const int64_t scale = reciprocal_[std::size_t(k)];
    const auto rest = [&](int32_t x) {
        // Adds half of 2^20 to round, and clamps to kAmountOne so the result stays a valid index
        // into dark_ and light_.
        return uint16_t(std::min<int64_t>(((x - k) * scale + (1 << 19)) >> 20, kAmountOne));
    };
    const uint16_t cyan = rest(c), magenta = rest(m);
    out[2] = rest(y);
    if (planes_ == 6) {
        out[0] = dark_[cyan];
        out[1] = dark_[magenta];
        out[4] = light_[cyan];
        out[5] = light_[magenta];
    } else {
        out[0] = cyan;
        out[1] = magenta;
        out[4] = out[5] = 0;
    }
}

void Separator::Row(const uint8_t *pixels, int width, uint16_t *const amounts[6]) const {
    const int channels = Channels(format_);
    uint16_t a[6];
    for (int x = 0; x < width; ++x, pixels += channels) {
        // Paper pixels skip Pixel and get zero; only the first planes_ arrays are written, here
        // and below.
        if (IsPaper(pixels)) {
            for (int i = 0; i < planes_; ++i) amounts[i][x] = 0;
            continue;
        }
        Pixel(pixels, a);
        for (int i = 0; i < planes_; ++i) amounts[i][x] = a[i];
    }
}

bool Separator::IsPaper(const uint8_t *p) const {
    switch (format_) {
    case PixelFormat::kGrey:
        return p[0] == 255;
    case PixelFormat::kRgb:
        // The AND is 255 only when all three bytes are 255.
        return (p[0] & p[1] & p[2]) == 255;
    default:
        // CMYK paper means all four bytes are zero.
        return (p[0] | p[1] | p[2] | p[3]) == 0;
    }
}

void SeparatePixel(const uint8_t *pixel, PixelFormat format, const InkLayout &layout,
                   const SeparationOptions &options, ColourMode mode, float amounts[6]) {
    uint16_t a[6];
    Separator(format, layout, options, mode).Pixel(pixel, a);
    // All six slots are converted; planes Pixel leaves unused come out as 0.
    for (int i = 0; i < 6; ++i) amounts[i] = float(a[i]) / kAmountOne;
}

}  // namespace inkprint
