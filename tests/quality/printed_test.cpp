// The printed picture: the pipeline's rows as levels, levels and amounts as
// light through the reference printer.
#include <gtest/gtest.h>

#include <string>

#include "inkprint/colour/colour_transform.h"
#include "inkprint/halftone/error_diffusion.h"
#include "inkquality/colour_space.h"
#include "inkquality/printed.h"

namespace inkquality {
namespace {

using inkprint::PixelFormat;
using inkprint::PrintQuality;

TEST(Printed, PackedRowsBecomeTheirLevels) {
    // Six planes with 4, 4, 2, 2, 4 and 4 bits per dot; a plane's top level is 2^bits − 1, so 15
    // for four bits and 3 for two.
    const inkprint::InkLayout layout{6, {4, 4, 2, 2, 4, 4}};
    // A width of 13 leaves a partly filled last byte at every depth, so packing and unpacking must
    // handle leftover bits.
    const int width = 13;  // not a whole number of bytes at any depth
    DotPlanes dots(width, 2, layout);
    std::array<std::vector<uint8_t>, 6> levels, packed;
    const uint8_t *rows[6] = {};
    for (int i = 0; i < 6; ++i) {
        const int top = (1 << layout.bits[std::size_t(i)]) - 1;
        // Levels cycle through every value the plane can hold: pixel x gets (7x + i) mod (top +
        // 1), so x = 1 on the 2-bit plane 2 gives 9 mod 4 = 1.
        for (int x = 0; x < width; ++x) levels[std::size_t(i)].push_back(uint8_t((x * 7 + i) % (top + 1)));
        packed[std::size_t(i)].resize(std::size_t(inkprint::PackedRowBytes(width, layout.bits[std::size_t(i)])));
        inkprint::PackRow(levels[std::size_t(i)].data(), width, layout.bits[std::size_t(i)], packed[std::size_t(i)].data());
        rows[i] = packed[std::size_t(i)].data();
    }
    // Only row 1 is filled from the packed rows, and row 0 must stay at level 0, so TakePackedRow
    // may write only the row it is given.
    dots.TakePackedRow(1, rows);
    for (int i = 0; i < 6; ++i) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(dots.Level(i, x, 1), levels[std::size_t(i)][std::size_t(x)]) << "plane " << i << " pixel " << x;
            ASSERT_EQ(dots.Level(i, x, 0), 0);
        }
    }
}

TEST(Printed, DotsAndAmountsGiveTheReferencePrintersLight) {
    const inkprint::InkLayout layout{6, {4, 4, 2, 2, 4, 4}};
    DotPlanes dots(2, 1, layout);
    dots.levels[0][0] = 15;  // full cyan
    // Level 3 of light magenta's top level 15 is 0.2, and the expected green is 1 − 0.2/3, so a
    // full light-magenta dot takes away a third of the green light.
    dots.levels[5][0] = 3;   // a fifth of light magenta's full dot
    // Black has 2 bits, so its top level is 3 and level 2 covers two thirds, leaving a third of
    // every channel.
    dots.levels[3][1] = 2;   // two thirds of black
    const FloatImage light = RenderDots(dots);
    // A full cyan dot removes all the red light.
    EXPECT_FLOAT_EQ(light.At(0, 0)[0], 0.0f);
    EXPECT_FLOAT_EQ(light.At(0, 0)[1], float(1 - 0.2 / 3));
    EXPECT_FLOAT_EQ(light.At(0, 0)[2], 1.0f);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(light.At(1, 0)[c], float(1.0 / 3));

    InkAmounts amounts{1, 1, layout, {}};
    // Every plane gets a single zero amount first, so only the two amounts set below darken the
    // pixel.
    for (int i = 0; i < 6; ++i) amounts.amounts[std::size_t(i)] = {0};
    amounts.amounts[1][0] = 0.25f;
    amounts.amounts[2][0] = 0.5f;
    // Amounts are rendered without dots: magenta at 0.25 leaves 0.75 of the green, yellow at 0.5
    // leaves 0.5 of the blue, and red is untouched.
    const FloatImage contone = RenderAmounts(amounts);
    EXPECT_FLOAT_EQ(contone.At(0, 0)[0], 1.0f);
    EXPECT_FLOAT_EQ(contone.At(0, 0)[1], 0.75f);
    EXPECT_FLOAT_EQ(contone.At(0, 0)[2], 0.5f);
}

TEST(Printed, ThePipelinesDotsKeepTheSeparationsAmounts) {
    // A flat colour through the real pipeline: each plane's dots cover, after
    // the first rows, what the separation asks of it, in every quality.
    Picture picture(96, 160, PixelFormat::kRgb);
    const uint8_t colour[3] = {200, 120, 60};
    picture.Fill({0, 0, 96, 160}, colour);
    for (PrintQuality q : {PrintQuality::kDraft, PrintQuality::kNormal, PrintQuality::kPhoto, PrintQuality::kBest}) {
        SCOPED_TRACE(std::string(inkprint::ChoiceFor(q).name));
        const inkprint::InkLayout layout = LayoutFor(q, picture.width);
        const DotPlanes dots = PrintDots(picture, layout);
        // The separated amounts must equal what SeparatePixel gives for the same colour, layout
        // and colour mode, at any pixel of the flat picture.
        const InkAmounts amounts = SeparateAmounts(picture, layout);
        ASSERT_EQ(dots.layout, layout);
        float expected[6];
        inkprint::SeparatePixel(colour, PixelFormat::kRgb, layout, inkprint::ColourMode::kColour, expected);
        for (int i = 0; i < layout.planeCount; ++i) {
            EXPECT_FLOAT_EQ(amounts.Amount(i, 50, 100), expected[i]) << "plane " << i;
            double sum = 0;
            // The first 64 rows are left out of the sum, so the mean is taken over 96 rows of 96
            // pixels, which matches the divisor below.
            for (int y = 64; y < 160; ++y) {
                for (int x = 0; x < 96; ++x) sum += dots.Coverage(i, x, y);
            }
            // Averaged over the area, the dot coverage must be within 0.02 of the amount the
            // separation asked for.
            EXPECT_NEAR(sum / (96.0 * 96), expected[i], 0.02) << "plane " << i;
        }
    }
}

TEST(Printed, InputColourIsSrgbAndCmykHasNone) {
    Picture grey(1, 1, PixelFormat::kGrey);
    grey.pixels[0] = 128;
    const FloatImage light = LinearOfPicture(grey);
    // A grey pixel becomes equal linear light in all three channels, decoded with the sRGB curve.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(light.At(0, 0)[c], LinearFromSrgb(128 / 255.0), 1e-6);
    // A CMYK picture has no defined input colour and must be refused with an exception rather than
    // converted.
    EXPECT_THROW(LinearOfPicture(Picture(1, 1, PixelFormat::kCmyk)), std::invalid_argument);
    // Back to sRGB, averaged in linear light: black and white make 188, not 128.
    FloatImage pair(2, 1);
    pair.At(1, 0)[0] = pair.At(1, 0)[1] = pair.At(1, 0)[2] = 1;
    // A reduction by 2 turns the 2×1 image into one pixel by averaging in linear light: the mean
    // of 0 and 1 is 0.5, which encodes to sRGB code 188.
    const Picture half = SrgbPicture(pair, 2);
    ASSERT_EQ(half.width, 1);
    EXPECT_EQ(half.pixels[0], 188);
}

}  // namespace
}  // namespace inkquality
