// Error diffusion to a plane's levels, packing, and the colour separation.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "inkprint/colour/colour.h"
#include "inkprint/halftone/error_diffusion.h"
#include "inkprint/page/separate.h"

namespace inkprint {
namespace {

TEST(PackRow, FirstPixelInTheMostSignificantBits) {
    struct Case {
        int bits;
        std::vector<uint8_t> levels;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {1, {1, 0, 0, 0, 0, 0, 0, 1}, {0x81}},
        {1, {1, 1, 0}, {0xC0}},                          // spare low bits stay 0
        {1, {0, 0, 0, 0, 0, 0, 0, 0, 1}, {0x00, 0x80}},
        {2, {3, 0, 1, 2}, {0xC6}},
        {2, {1, 2, 3, 0, 3}, {0x6C, 0xC0}},
        {4, {15, 1}, {0xF1}},
        {4, {0x9, 0xA, 0x3}, {0x9A, 0x30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits) + ", " + std::to_string(c.levels.size()) +
                     " pixels");
        std::vector<uint8_t> out(c.bytes.size() + 1, 0xEE);
        PackRow(c.levels.data(), int(c.levels.size()), c.bits, out.data());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.bytes);
        EXPECT_EQ(out.back(), 0xEE) << "wrote past the row";
        for (std::size_t x = 0; x < c.levels.size(); ++x) {
            EXPECT_EQ(PackedPixel(out.data(), int(x), c.bits), c.levels[x]);
        }
    }
}

// Halftones `rows` rows of one constant amount.
std::vector<uint8_t> Diffuse(float amount, int width, int rows, int levels) {
    ErrorDiffuser diffuser(width, levels);
    std::vector<uint16_t> in(width, AmountFromFraction(amount));
    std::vector<uint8_t> out(std::size_t(width) * rows);
    for (int y = 0; y < rows; ++y) diffuser.Row(in.data(), out.data() + std::size_t(y) * width);
    return out;
}

TEST(ErrorDiffuser, KeepsTheMeanAndStaysWithinTheLevels) {
    for (int levels : {2, 4, 16}) {
        for (float amount : {0.0f, 0.03f, 0.25f, 0.5f, 0.77f, 1.0f}) {
            SCOPED_TRACE("levels " + std::to_string(levels) + ", amount " +
                         std::to_string(amount));
            const int w = 64, h = 64;
            const auto out = Diffuse(amount, w, h, levels);
            for (uint8_t v : out) ASSERT_LT(v, levels);
            const double mean =
                std::accumulate(out.begin(), out.end(), 0.0) / (double(w) * h) / (levels - 1);
            EXPECT_NEAR(mean, amount, 0.01);
        }
    }
}

TEST(ErrorDiffuser, ExactLevelsNeedNoDithering) {
    for (int levels : {2, 4, 16}) {
        for (int k = 0; k < levels; ++k) {
            const auto out = Diffuse(float(k) / float(levels - 1), 17, 5, levels);
            for (uint8_t v : out) ASSERT_EQ(v, k) << "levels " << levels;
        }
    }
}

TEST(ErrorDiffuser, RunsSerpentine) {
    // 0.4 on two levels: left to right gives 0 1 0 0 1, so right to left
    // gives its mirror image. The second row of a page runs right to left.
    const std::vector<uint16_t> grey(5, AmountFromFraction(0.4f)), blank(5, 0);
    std::vector<uint8_t> out(5);

    ErrorDiffuser first(5, 2);
    first.Row(grey.data(), out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 0, 0, 1}));

    ErrorDiffuser second(5, 2);
    second.Row(blank.data(), out.data());
    second.Row(grey.data(), out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 0, 1, 0}));
}

TEST(Colour, GreyComponentReplacement) {
    struct Case {
        uint8_t r, g, b;
        float gcr;
        Cmyk ink;
    };
    const float third = 1.0f / 3.0f;
    const Case cases[] = {
        {255, 255, 255, 1.0f, {0, 0, 0, 0}},
        {0, 0, 0, 1.0f, {0, 0, 0, 1}},
        {0, 0, 0, 0.0f, {1, 1, 1, 0}},
        {0, 0, 0, 0.5f, {1, 1, 1, 0.5f}},        // what is left of C' after K is still full
        {255, 0, 0, 1.0f, {0, 1, 1, 0}},         // no grey component in a pure colour
        {51, 51, 51, 1.0f, {0, 0, 0, 0.8f}},     // grey goes to black alone
        {51, 51, 51, 0.0f, {0.8f, 0.8f, 0.8f, 0}},
        {128, 128, 128, 0.5f, {third, third, third, 0.249f}},
        {0, 128, 255, 1.0f, {1, 0.498f, 0, 0}},  // min is 0: no black
        {64, 128, 191, 1.0f, {(0.749f - 0.251f) / 0.749f, (0.498f - 0.251f) / 0.749f, 0, 0.251f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
                     " gcr " + std::to_string(c.gcr));
        const Cmyk ink = RgbToCmyk(c.r, c.g, c.b, c.gcr);
        EXPECT_NEAR(ink.c, c.ink.c, 0.005);
        EXPECT_NEAR(ink.m, c.ink.m, 0.005);
        EXPECT_NEAR(ink.y, c.ink.y, 0.005);
        EXPECT_NEAR(ink.k, c.ink.k, 0.005);
        // The inks let through the light of the original colour.
        EXPECT_NEAR((1 - ink.c) * (1 - ink.k), c.r / 255.0f, 0.005);
        EXPECT_NEAR((1 - ink.y) * (1 - ink.k), c.b / 255.0f, 0.005);
    }
}

TEST(Colour, LightInkSplit) {
    const float d = kLightInkDensity;
    struct Case {
        float amount;
        float dark, light;
    };
    const Case cases[] = {
        {0.0f, 0, 0},            {d / 2, 0, 0.5f},    {d, 0, 1},
        {(1 + d) / 2, 0.5f, 0.5f}, {1.0f, 1, 0},      {1.5f, 1, 0},  // clamped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amount);
        const InkSplit s = SplitLightInk(c.amount);
        EXPECT_NEAR(s.dark, c.dark, 1e-5);
        EXPECT_NEAR(s.light, c.light, 1e-5);
    }
    // Dark plus diluted light ink always gives the amount asked for.
    for (int i = 0; i <= 100; ++i) {
        const float a = i / 100.0f;
        const InkSplit s = SplitLightInk(a);
        EXPECT_NEAR(s.dark + d * s.light, a, 1e-5) << a;
        EXPECT_GE(s.dark, 0.0f);
        EXPECT_LE(s.light, 1.0f);
    }
}

TEST(Separate, PlanesOfMixedDepthKeepTheirLevels) {
    // Light cyan paper colour: cyan amount 0.2 lies below the light ink's
    // density, so only the light cyan plane gets ink.
    RgbImage image(40, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 40; ++x) {
            uint8_t *p = image.Row(y) + x * 3;
            p[0] = 204, p[1] = 255, p[2] = 255;
        }
    }
    const InkLayout mixed{6, {4, 4, 2, 2, 4, 4}};
    const PlaneRaster raster = SeparatePicture(image, mixed, {});
    ASSERT_EQ(raster.planes.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(raster.planes[i].bits, mixed.bits[i]);
        EXPECT_EQ(raster.planes[i].stride, (40 * mixed.bits[i] + 7) / 8);
    }
    const auto sum = [&](int plane) {
        double total = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 40; ++x) {
                total += PackedPixel(raster.planes[plane].Row(y), x, mixed.bits[plane]);
            }
        }
        return total / (40.0 * 8) / ((1 << mixed.bits[plane]) - 1);
    };
    EXPECT_EQ(sum(0), 0.0);  // dark cyan
    EXPECT_EQ(sum(1), 0.0);
    EXPECT_EQ(sum(3), 0.0);
    EXPECT_NEAR(sum(4), 0.2 / kLightInkDensity, 0.02);  // light cyan
}

}  // namespace
}  // namespace inkprint
