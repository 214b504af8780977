/*
 * Turns continuous-tone pictures into the light the reference printer gives. PrintDots feeds a
 * picture's rows to a HalftonePipeline, whose row callback hands each packed row to
 * DotPlanes::TakePackedRow; DotPlanesOf unpacks a held PlaneRaster the same way. SeparateAmounts
 * runs only the colour transform and keeps its amounts as floats. RenderDots and RenderAmounts
 * share one per-pixel loop that gathers the planes' coverages for ReferencePrinterColour, while
 * LinearOfPicture and SrgbPicture convert between 8-bit sRGB pictures and linear FloatImages. A
 * DotPlanes must be built with its size and layout before rows arrive, because TakePackedRow
 * writes into the levels its constructor sized.
 */
#include "inkquality/printed.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "inkprint/colour/ink_amount.h"
#include "inkprint/colour/reference_printer.h"
#include "inkprint/colour/colour_transform.h"
#include "inkprint/halftone/error_diffusion.h"
#include "inkquality/colour_space.h"

namespace inkquality {

using inkprint::InkLayout;
using inkprint::PixelFormat;

// The byte count is formed in std::size_t so a large picture does not overflow int; each byte
// starts at 0 for CMYK (no ink) and at 255 otherwise, which is white for grey and RGB.
Picture::Picture(int w, int h, PixelFormat f)
    : width(w), height(h), format(f),
      pixels(std::size_t(w) * std::size_t(h) * std::size_t(inkprint::Channels(f)),
             f == PixelFormat::kCmyk ? 0 : 255) {}

// Copies one channels()-byte pixel into each pixel of the area. Nothing is clipped, so the caller
// keeps the area inside the picture; an area of zero width or height writes nothing.
void Picture::Fill(const Window &area, const uint8_t *pixel) {
    const int n = channels();
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) std::memcpy(At(x, y), pixel, std::size_t(n));
    }
}

// Only the layout's planeCount planes are sized and zeroed. The rest stay empty and are never
// touched, because TakePackedRow and Render loop only up to planeCount.
DotPlanes::DotPlanes(int w, int h, const InkLayout &l) : width(w), height(h), layout(l) {
    for (int i = 0; i < l.planeCount; ++i) levels[std::size_t(i)].assign(std::size_t(w) * std::size_t(h), 0);
}

double DotPlanes::Coverage(int plane, int x, int y) const {
    return inkprint::DotCoverage(Level(plane, x, y), layout.bits[std::size_t(plane)]);
}

// Writes row `row` of each layout plane. The row must be below height, and the levels must already
// be sized, as the constructor does.
void DotPlanes::TakePackedRow(int row, const uint8_t *const packed[6]) {
    for (int i = 0; i < layout.planeCount; ++i) {
        uint8_t *out = levels[std::size_t(i)].data() + std::size_t(row) * std::size_t(width);
        if (!packed[i]) {  // the pipeline gives a row without ink as null
            std::fill_n(out, width, uint8_t(0));
            continue;
        }
        for (int x = 0; x < width; ++x) {
            out[x] = uint8_t(inkprint::PackedPixel(packed[i], x, layout.bits[std::size_t(i)]));
        }
    }
}

InkLayout LayoutFor(inkprint::PrintQuality quality, int width) {
    return inkprint::SetupForQuality(quality, width).layout;
}

DotPlanes PrintDots(const Picture &picture, const InkLayout &layout,
                    const inkprint::PipelineOptions &options) {
    DotPlanes dots(picture.width, picture.height, layout);
    inkprint::HalftonePipeline pipeline(
        picture.width, picture.format, layout, options,
        [&](int row, const uint8_t *const planes[6]) { dots.TakePackedRow(row, planes); });
    pipeline.PushRows(picture.pixels.data(),
                      std::ptrdiff_t(picture.width) * picture.channels(), picture.height);
    // The callback captures dots by reference, and both live in this function. Finish comes after
    // the last row is pushed and before dots is returned, so the result is read only once the
    // pipeline is done.
    pipeline.Finish();
    return dots;
}

DotPlanes DotPlanesOf(const inkprint::PlaneRaster &raster) {
    DotPlanes dots(raster.width, raster.height, raster.layout);
    for (int y = 0; y < raster.height; ++y) {
        // Zero-initialised so the slots past raster.planes stay null, which TakePackedRow reads as
        // a row with no ink.
        const uint8_t *rows[6] = {};
        for (std::size_t i = 0; i < raster.planes.size(); ++i) rows[i] = raster.planes[i].Row(y);
        dots.TakePackedRow(y, rows);
    }
    return dots;
}

InkAmounts SeparateAmounts(const Picture &picture, const InkLayout &layout,
                           const inkprint::PipelineOptions &options) {
    InkAmounts out{picture.width, picture.height, layout, {}};
    const auto separator = inkprint::ColourTransform::For(picture.format, layout, options.input,
                                                          options.colour, options.threads);
    // One reusable 16-bit row per plane, refilled by the separator for each picture row in turn;
    // rows holds the raw pointers that Row takes.
    std::array<std::vector<uint16_t>, 6> row;
    uint16_t *rows[6] = {};
    for (int i = 0; i < layout.planeCount; ++i) {
        row[std::size_t(i)].resize(std::size_t(picture.width));
        rows[i] = row[std::size_t(i)].data();
        out.amounts[std::size_t(i)].resize(std::size_t(picture.width) * std::size_t(picture.height));
    }
    for (int y = 0; y < picture.height; ++y) {
        separator->Row(picture.At(0, y), picture.width, rows);
        for (int i = 0; i < layout.planeCount; ++i) {
            float *dst = out.amounts[std::size_t(i)].data() + std::size_t(y) * std::size_t(picture.width);
            // Dividing by kAmountOne maps the separator's integer amount to a float share. For
            // example, an amount of kAmountOne / 2 becomes 0.5.
            for (int x = 0; x < picture.width; ++x) dst[x] = float(rows[i][x]) / inkprint::kAmountOne;
        }
    }
    return out;
}

namespace {

// Light of every pixel from each plane's coverage of it.
template <typename CoverageOf>
FloatImage Render(int width, int height, int planes, CoverageOf coverageOf) {
    FloatImage out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Zeroed at every pixel, so planes past `planes` count as bare paper in
            // ReferencePrinterColour.
            std::array<double, 6> coverage{};
            for (int i = 0; i < planes; ++i) coverage[std::size_t(i)] = coverageOf(i, x, y);
            const LinearRgb light = inkprint::ReferencePrinterColour(coverage);
            float *p = out.At(x, y);
            p[0] = float(light.r);
            p[1] = float(light.g);
            p[2] = float(light.b);
        }
    }
    return out;
}

}  // namespace

FloatImage RenderDots(const DotPlanes &dots) {
    return Render(dots.width, dots.height, dots.layout.planeCount,
                  [&](int i, int x, int y) { return dots.Coverage(i, x, y); });
}

FloatImage RenderAmounts(const InkAmounts &amounts) {
    return Render(amounts.width, amounts.height, amounts.layout.planeCount,
                  [&](int i, int x, int y) { return double(amounts.Amount(i, x, y)); });
}

FloatImage LinearOfPicture(const Picture &picture) {
    if (!picture.hasColour()) {
        throw std::invalid_argument("a CMYK picture asks for inks, not for a colour");
    }
    FloatImage out(picture.width, picture.height);
    const bool grey = picture.format == PixelFormat::kGrey;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t *p = picture.At(x, y);
            // A grey pixel's one channel is repeated into R, G and B, so grey is read as sRGB
            // grey.
            const LinearRgb c = grey ? LinearOfSrgb8(p[0], p[0], p[0]) : LinearOfSrgb8(p[0], p[1], p[2]);
            float *o = out.At(x, y);
            o[0] = float(c.r);
            o[1] = float(c.g);
            o[2] = float(c.b);
        }
    }
    return out;
}

Picture SrgbPicture(const FloatImage &linear, int reduce) {
    reduce = std::max(1, reduce);
    // Rounding the size up keeps partial blocks at the right and bottom edges. A picture 10 pixels
    // wide with reduce 4 gives 3 columns, and the last one averages only 2.
    Picture out((linear.width + reduce - 1) / reduce, (linear.height + reduce - 1) / reduce,
                PixelFormat::kRgb);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            double sum[3] = {0, 0, 0};
            // n counts only the source pixels inside the picture, so an edge block is averaged
            // over fewer pixels. It is never zero, because each block starts inside the picture.
            int n = 0;
            for (int sy = y * reduce; sy < std::min(linear.height, (y + 1) * reduce); ++sy) {
                for (int sx = x * reduce; sx < std::min(linear.width, (x + 1) * reduce); ++sx, ++n) {
                    const float *p = linear.At(sx, sy);
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                }
            }
            uint8_t *o = out.At(x, y);
            // The average is taken in linear light and only the mean is encoded, so a fine dot
            // pattern becomes the colour it blends to, not a mean of sRGB codes.
            for (int c = 0; c < 3; ++c) o[c] = Srgb8FromLinear(sum[c] / n);
        }
    }
    return out;
}

}  // namespace inkquality
