// What a print looks like through the reference printer.
//
// A continuous-tone picture goes through the print library's own pipeline
// (HalftonePipeline: separation, halftoning, packing) to packed plane rows;
// those become levels, each level the share of its pixel it covers
// (inkprint::DotCoverage), and every pixel's coverages become light
// (inkprint::ReferencePrinterColour). Beside it, the "no halftoning" print:
// the separation's continuous ink amounts taken as coverages, which shows the
// separation's error apart from the dots'.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "inkprint/core/ink_setup.h"
#include "inkprint/core/pixels.h"
#include "inkprint/halftone/pipeline.h"
#include "inkprint/job/print_quality.h"
#include "inkprint/page/planes.h"
#include "inkquality/images.h"

namespace inkquality {

// A continuous-tone picture as the pipeline takes it: grey, sRGB or CMYK
// (inkprint::PixelFormat), 8 bits a channel, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    inkprint::PixelFormat format = inkprint::PixelFormat::kRgb;
    std::vector<uint8_t> pixels;

    Picture() = default;
    // White paper: 255 in grey and RGB, no ink in CMYK.
    Picture(int w, int h, inkprint::PixelFormat f);

    int channels() const { return inkprint::Channels(format); }
    uint8_t *At(int x, int y) {
        return pixels.data() + (std::size_t(y) * std::size_t(width) + x) * std::size_t(channels());
    }
    const uint8_t *At(int x, int y) const {
        return pixels.data() + (std::size_t(y) * std::size_t(width) + x) * std::size_t(channels());
    }
    // Paints `area` with one pixel value (channels() bytes).
    void Fill(const Window &area, const uint8_t *pixel);
    // True for grey and sRGB pictures, whose colour is known; CMYK asks for
    // inks, not for a colour.
    bool hasColour() const { return format != inkprint::PixelFormat::kCmyk; }
};

// Halftoned planes: the level (0 .. 2^bits − 1) of every pixel of every
// plane of a layout, in plane order C, M, Y, K, c, m.
struct DotPlanes {
    int width = 0;
    int height = 0;
    inkprint::InkLayout layout;
    std::array<std::vector<uint8_t>, 6> levels;  // width * height each, for the layout's planes

    DotPlanes() = default;
    DotPlanes(int w, int h, const inkprint::InkLayout &l);  // no dots

    int Level(int plane, int x, int y) const {
        return levels[std::size_t(plane)][std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    // The share of the pixel the dot covers, 0..1.
    double Coverage(int plane, int x, int y) const;
    // Takes halftoned row `row` as a PlaneRowSink receives it.
    void TakePackedRow(int row, const uint8_t *const packed[6]);
};

// The separation's ink amounts (0..1) of every pixel of every plane.
struct InkAmounts {
    int width = 0;
    int height = 0;
    inkprint::InkLayout layout;
    std::array<std::vector<float>, 6> amounts;  // width * height each, for the layout's planes

    float Amount(int plane, int x, int y) const {
        return amounts[std::size_t(plane)][std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// The ink layout a quality prints a picture `width` pixels wide with.
inkprint::InkLayout LayoutFor(inkprint::PrintQuality quality, int width);

// The picture through the print pipeline: the dots a printer would get.
// options.threads as the pipeline takes it; the dots do not depend on it.
DotPlanes PrintDots(const Picture &picture, const inkprint::InkLayout &layout,
                    const inkprint::PipelineOptions &options = {});

// A halftoned page as the print library holds it (packed planes).
DotPlanes DotPlanesOf(const inkprint::PlaneRaster &raster);

// The amounts the pipeline's separation hands its halftoner.
InkAmounts SeparateAmounts(const Picture &picture, const inkprint::InkLayout &layout,
                           const inkprint::PipelineOptions &options = {});

// The light the reference printer gives: of the dots, and of continuous
// amounts taken as coverages (the print with no halftoning).
FloatImage RenderDots(const DotPlanes &dots);
FloatImage RenderAmounts(const InkAmounts &amounts);

// The light a grey or sRGB picture asks for (grey is sRGB grey). A CMYK
// picture asks for inks, not a colour: std::invalid_argument.
FloatImage LinearOfPicture(const Picture &picture);

// Linear light as an 8-bit sRGB picture, each `reduce` × `reduce` block of
// pixels averaged in linear light first (1: every pixel).
Picture SrgbPicture(const FloatImage &linear, int reduce = 1);

}  // namespace inkquality
