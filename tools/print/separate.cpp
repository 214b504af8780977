/*
 * Turns an RGB picture into packed, halftoned ink planes one row at a time. Each pixel becomes
 * CMYK with the chosen grey-component replacement, and cyan and magenta are split into dark and
 * light inks when the layout has six planes. Each plane's row then goes through that plane's
 * diffuser and is packed at its bit depth.
 */
#include "separate.h"

#include <array>
#include <vector>

#include "halftone.h"

namespace inkprint {

PlaneRaster SeparatePicture(const RgbImage &image, const InkLayout &layout,
                            const SeparationOptions &options) {
    PlaneRaster raster(image.width, image.height, layout);
    const int count = layout.planeCount;
    const bool sixInks = count == 6;

    std::vector<ErrorDiffuser> diffusers;
    // One diffuser per plane, kept across rows, with 1 << bits levels: a 2-bit plane gets 4.
    for (int i = 0; i < count; ++i) diffusers.emplace_back(image.width, 1 << layout.bits[i]);
    std::array<std::vector<float>, 6> amounts;
    for (int i = 0; i < count; ++i) amounts[i].resize(image.width);
    std::vector<uint8_t> levels(image.width);

    for (int y = 0; y < image.height; ++y) {
        const uint8_t *rgb = image.Row(y);
        for (int x = 0; x < image.width; ++x, rgb += 3) {
            const Cmyk ink = RgbToCmyk(rgb[0], rgb[1], rgb[2], options.gcr);
            amounts[2][x] = ink.y;
            amounts[3][x] = ink.k;
            // Six planes are ordered dark cyan, dark magenta, yellow, black, light cyan, light
            // magenta; four are cyan, magenta, yellow, black.
            if (sixInks) {
                const InkSplit c = SplitLightInk(ink.c, options.lightDensity);
                const InkSplit m = SplitLightInk(ink.m, options.lightDensity);
                amounts[0][x] = c.dark;
                amounts[1][x] = m.dark;
                amounts[4][x] = c.light;
                amounts[5][x] = m.light;
            } else {
                amounts[0][x] = ink.c;
                amounts[1][x] = ink.m;
            }
        }
        // The whole row is separated first; `levels` is then reused by each plane in turn.
        for (int i = 0; i < count; ++i) {
            diffusers[i].Row(amounts[i].data(), levels.data());
            PackRow(levels.data(), image.width, layout.bits[i], raster.planes[i].Row(y));
        }
    }
    return raster;
}

}  // namespace inkprint
