#include "pipeline.h"

#include <algorithm>
#include <array>
#include <vector>

#include "colour.h"
#include "halftone.h"

namespace inkprint {

void SeparatePixel(const uint8_t *pixel, PixelFormat format, const InkLayout &layout,
                   const PipelineOptions &options, float amounts[6]) {
    uint8_t r, g, b;
    switch (format) {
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
        r = uint8_t(((255u - pixel[0]) * white + 127) / 255);
        g = uint8_t(((255u - pixel[1]) * white + 127) / 255);
        b = uint8_t(((255u - pixel[2]) * white + 127) / 255);
        break;
    }
    }
    if (options.mode == ColourMode::kMonochrome) {
        // Rec. 601 luma of the colour, printed with black alone.
        const unsigned grey = (299u * r + 587u * g + 114u * b + 500) / 1000;
        std::fill(amounts, amounts + 6, 0.0f);
        amounts[3] = 1.0f - float(grey) / 255.0f;
        return;
    }
    const Cmyk ink = RgbToCmyk(r, g, b, options.separation.gcr);
    amounts[2] = ink.y;
    amounts[3] = ink.k;
    if (layout.planeCount == 6) {
        const InkSplit c = SplitLightInk(ink.c, options.separation.lightDensity);
        const InkSplit m = SplitLightInk(ink.m, options.separation.lightDensity);
        amounts[0] = c.dark;
        amounts[1] = m.dark;
        amounts[4] = c.light;
        amounts[5] = m.light;
    } else {
        amounts[0] = ink.c;
        amounts[1] = ink.m;
        amounts[4] = amounts[5] = 0.0f;
    }
}

struct HalftonePipeline::State {
    int width;
    PixelFormat format;
    InkLayout layout;
    PipelineOptions options;
    PlaneRowSink sink;
    std::vector<ErrorDiffuser> diffusers;
    std::array<std::vector<float>, 6> amounts;
    std::array<std::vector<uint8_t>, 6> packed;
    std::vector<uint8_t> levels;
    int delivered = 0;
};

HalftonePipeline::HalftonePipeline(int width, PixelFormat format, const InkLayout &layout,
                                   const PipelineOptions &options, PlaneRowSink sink)
    : state_(std::make_unique<State>()) {
    State &s = *state_;
    s.width = width;
    s.format = format;
    s.layout = layout;
    s.options = options;
    s.sink = std::move(sink);
    for (int i = 0; i < layout.planeCount; ++i) {
        s.diffusers.emplace_back(width, 1 << layout.bits[i]);
        s.amounts[i].resize(std::size_t(width));
        s.packed[i].resize(std::size_t(PackedRowBytes(width, layout.bits[i])));
    }
    s.levels.resize(std::size_t(width));
}

HalftonePipeline::~HalftonePipeline() = default;

void HalftonePipeline::PushRows(const uint8_t *pixels, std::ptrdiff_t stride, int count) {
    State &s = *state_;
    const int channels = Channels(s.format);
    const int planes = s.layout.planeCount;
    for (int n = 0; n < count; ++n, pixels += stride) {
        const uint8_t *pixel = pixels;
        for (int x = 0; x < s.width; ++x, pixel += channels) {
            float a[6];
            SeparatePixel(pixel, s.format, s.layout, s.options, a);
            for (int i = 0; i < planes; ++i) s.amounts[i][std::size_t(x)] = a[i];
        }
        const uint8_t *rows[6] = {};
        for (int i = 0; i < planes; ++i) {
            s.diffusers[std::size_t(i)].Row(s.amounts[i].data(), s.levels.data());
            PackRow(s.levels.data(), s.width, s.layout.bits[i], s.packed[i].data());
            rows[i] = s.packed[i].data();
        }
        s.sink(s.delivered++, rows);
    }
}

void HalftonePipeline::Finish() {}

int HalftonePipeline::width() const { return state_->width; }
int HalftonePipeline::rowsDelivered() const { return state_->delivered; }

}  // namespace inkprint
