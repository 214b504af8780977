// Error diffusion to a plane's levels, packing, and planes of mixed depths.
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "inkprint/colour/printer_model.h"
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

const InkLayout kFourOne{4, {1, 1, 1, 1, 0, 0}};
const InkLayout kFourTwo{4, {2, 2, 2, 2, 0, 0}};
const InkLayout kSixMixed{6, {4, 4, 2, 2, 4, 4}};

// The layout of one plane of `bits` bits: black in a four-ink layout.
InkLayout BlackOf(int bits) { return {4, {bits, bits, bits, bits, 0, 0}}; }

// Levels of every plane of a page of `width` x `rows` pixels, halftoned as
// the pipeline does.
struct Dots {
    int width, rows;
    std::array<std::vector<uint8_t>, 6> levels;

    int At(int plane, int x, int y) const { return levels[plane][std::size_t(y) * width + x]; }
    // Mean coverage of a plane under `dots`, 0..1.
    double Coverage(int plane, const DotSizes &dots) const {
        double sum = 0;
        for (uint8_t v : levels[plane]) sum += dots.coverage[v];
        return sum / double(levels[plane].size()) / kAmountOne;
    }
    // Share of pixels on which both planes put a dot.
    double Together(int a, int b) const {
        int both = 0;
        for (std::size_t i = 0; i < levels[a].size(); ++i) both += levels[a][i] && levels[b][i];
        return double(both) / double(levels[a].size());
    }
};

// `amount(plane, x, y)` gives each pixel's amounts.
template <typename Amount>
Dots Halftone(const InkLayout &layout, int width, int rows, Amount amount,
              std::array<DotSizes, 6> asked = {}) {
    Dots out{width, rows, {}};
    std::vector<uint16_t> in(static_cast<std::size_t>(width));
    for (int i = 0; i < layout.planeCount; ++i) {
        ErrorDiffuser diffuser(width, DotSizesForPlane(asked[i], layout.bits[i]), i);
        out.levels[i].resize(std::size_t(width) * rows);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < width; ++x) in[x] = amount(i, x, y);
            diffuser.Row(in.data(), out.levels[i].data() + std::size_t(y) * width);
        }
    }
    return out;
}

// A flat patch: `amounts` in plane order.
Dots Flat(const InkLayout &layout, int width, int rows, std::array<float, 6> amounts,
          std::array<DotSizes, 6> dots = {}) {
    return Halftone(
        layout, width, rows, [&](int plane, int, int) { return AmountFromFraction(amounts[plane]); }, dots);
}

TEST(ErrorDiffuser, KeepsTheMeanAndStaysWithinTheLevels) {
    for (int bits : {1, 2, 4}) {
        for (float amount : {0.0f, 0.03f, 0.25f, 0.5f, 0.77f, 1.0f}) {
            SCOPED_TRACE("bits " + std::to_string(bits) + ", amount " + std::to_string(amount));
            const Dots out = Flat(BlackOf(bits), 64, 64, {0, 0, 0, amount});
            for (uint8_t v : out.levels[3]) ASSERT_LT(v, 1 << bits);
            EXPECT_NEAR(out.Coverage(3, LinearDotSizes(bits)), amount, 0.01);
        }
    }
}

TEST(ErrorDiffuser, ExactLevelsNeedNoDithering) {
    for (int bits : {1, 2, 4}) {
        const int levels = 1 << bits;
        for (int k = 0; k < levels; ++k) {
            const Dots out = Flat(BlackOf(bits), 17, 5, {0, 0, 0, float(k) / float(levels - 1)});
            for (uint8_t v : out.levels[3]) ASSERT_EQ(v, k) << "bits " << bits;
        }
    }
}

TEST(ErrorDiffuser, RunsSerpentine) {
    // Changing one pixel's amounts changes nothing diffused before it: the
    // rows above, and in its own row the pixels to its left on even rows
    // (left to right) and to its right on odd rows (right to left).
    const auto varied = [](int plane, int x, int y) {
        return uint16_t((x * 37 + y * 91 + plane * 500) % (kAmountOne + 1));
    };
    const Dots base = Halftone(kSixMixed, 48, 16, varied);
    for (const int y0 : {8, 9}) {
        const int x0 = 20;
        const Dots changed = Halftone(kSixMixed, 48, 16, [&](int plane, int x, int y) {
            return x == x0 && y == y0 ? uint16_t(kAmountOne - varied(plane, x, y)) : varied(plane, x, y);
        });
        bool differs = false;
        for (int plane = 0; plane < 6; ++plane) {
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 48; ++x) {
                    const bool before = y < y0 || (y == y0 && (y0 % 2 == 0 ? x < x0 : x > x0));
                    if (before) {
                        ASSERT_EQ(changed.At(plane, x, y), base.At(plane, x, y))
                            << "plane " << plane << ", " << x << "," << y;
                    } else {
                        differs = differs || changed.At(plane, x, y) != base.At(plane, x, y);
                    }
                }
            }
        }
        EXPECT_TRUE(differs) << "row " << y0;
    }
}

TEST(ErrorDiffuser, DotSizeTables) {
    // A head whose small and middle dots lay down a fifth and a half of a
    // pixel: every amount is met on average, an amount between two dot sizes
    // prints with those two alone (no band of other sizes where one hands
    // over to the next), and a coverage of the table prints as that level.
    DotSizes dots;
    dots.levels = 4;
    dots.coverage = {0, uint16_t(kAmountOne / 5), uint16_t(kAmountOne / 2), kAmountOne};
    const std::array<DotSizes, 6> table{dots, dots, dots, dots};
    for (float amount : {0.1f, 0.2f, 0.21f, 0.35f, 0.49f, 0.5f, 0.52f, 0.8f}) {
        SCOPED_TRACE(amount);
        const Dots out = Flat(kFourTwo, 64, 64, {0, 0, 0, amount}, table);
        EXPECT_NEAR(out.Coverage(3, dots), amount, 0.005);
        const int lower = amount < 0.2f ? 0 : amount < 0.5f ? 1 : 2;
        for (uint8_t v : out.levels[3]) {
            ASSERT_TRUE(v == lower || v == lower + 1) << int(v);
        }
    }
    EXPECT_EQ(Flat(kFourTwo, 8, 4, {0, 0, 0, 0.5f}, table).levels[3], std::vector<uint8_t>(32, 2));

    DotSizes falling = dots;
    std::swap(falling.coverage[1], falling.coverage[2]);
    DotSizes short_ = dots;
    short_.coverage[3] = kAmountOne - 1;
    for (const DotSizes &bad : {falling, short_}) EXPECT_THROW(DotSizesForPlane(bad, 2), std::invalid_argument);
    EXPECT_THROW(DotSizesForPlane(dots, 4), std::invalid_argument);  // 4 levels for 16
    EXPECT_EQ(DotSizesForPlane({}, 2), LinearDotSizes(2));
}

TEST(ErrorDiffuser, InksThatAbsorbDifferentLightAreDrawnApart) {
    // Plain error diffusion gives equal amounts of cyan, magenta and yellow
    // the same dots (12 % of the pixels at 12 %). The screen draws them
    // apart: in pale tints onto different pixels, in mid-tones onto about
    // as many shared pixels as independent inks would share (amount²).
    struct Case {
        float amount;
        double most;  // the largest share of pixels two of them may print on
    };
    for (const Case &c : {Case{0.02f, 0}, Case{0.04f, 0}, Case{0.08f, 0.012}, Case{0.12f, 0.03},
                          Case{0.16f, 0.045}, Case{0.2f, 0.06}, Case{0.3f, 0.12}, Case{0.5f, 0.3}}) {
        SCOPED_TRACE(c.amount);
        const Dots draft = Flat(kFourOne, 128, 128, {c.amount, c.amount, c.amount, 0});
        for (auto [a, b] : {std::pair{0, 1}, {0, 2}, {1, 2}}) EXPECT_LE(draft.Together(a, b), c.most) << a << b;
    }
}

TEST(ErrorDiffuser, InksThatAbsorbTheSameLightOverlapAsIndependentInks) {
    // Black over a colour ink, light cyan over cyan: the share of pixels
    // both print on is the product of their shares, as the reference
    // printer's colours assume. (At 2 bits a tenth is a dot of the first
    // level on 0.3 of the pixels, a fifth on 0.6.)
    const InkLayout photo{6, {2, 2, 2, 2, 2, 2}};
    struct Case {
        const char *name;
        InkLayout layout;
        std::array<float, 6> amounts;
        int a, b;
        double together;
    };
    const Case cases[] = {
        {"black and cyan", kFourOne, {0.2f, 0, 0, 0.3f}, 0, 3, 0.2 * 0.3},
        {"black and pale magenta", kFourOne, {0, 0.05f, 0, 0.5f}, 1, 3, 0.05 * 0.5},
        {"cyan and light cyan", photo, {0.1f, 0, 0, 0, 0.2f, 0}, 0, 4, 0.3 * 0.6},
        {"magenta and light magenta", photo, {0, 0.05f, 0, 0, 0, 0.3f}, 1, 5, 0.15 * 0.9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Dots dots = Flat(c.layout, 128, 128, c.amounts);
        EXPECT_NEAR(dots.Together(c.a, c.b), c.together, 0.2 * c.together);
    }
}

TEST(Separate, PlanesOfMixedDepthKeepTheirLevels) {
    // A pale cyan: a density of 0.044 lies below where the dark ink starts,
    // so only the light cyan plane gets ink.
    RgbImage image(40, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 40; ++x) {
            uint8_t *p = image.Row(y) + x * 3;
            p[0] = 250, p[1] = 255, p[2] = 255;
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
    EXPECT_NEAR(sum(4), SplitDensity(1 - DecodeSrgb(250 / 255.0)).light, 0.02);  // light cyan
}

}  // namespace
}  // namespace inkprint
