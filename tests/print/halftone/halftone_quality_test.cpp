// The halftoner's patterns on flat patches and ramps, in every quality,
// measured with the quality report's own statistics (inkquality): no rows of
// dots, dots from the first rows below paper, the coverage asked for, and no
// band where one dot size hands over to the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inkquality/colour_stats.h"
#include "inkquality/halftone_stats.h"
#include "inkquality/printed.h"

namespace inkprint {
namespace {

using inkquality::DotPlanes;
using inkquality::InkAmounts;
using inkquality::Picture;
using inkquality::Window;

struct Quality {
    const char *name;
    InkLayout layout;
};
const Quality kQualities[] = {
    {"draft", {4, {1, 1, 1, 1, 0, 0}}},
    {"normal", {4, {2, 2, 2, 2, 0, 0}}},
    {"photo", {6, {2, 2, 2, 2, 2, 2}}},
    {"best", {6, {4, 4, 2, 2, 4, 4}}},
};

constexpr int kPaperRows = 24;  // white paper above every patch
constexpr int kSide = 128;      // the patch

// A patch of one grey or colour below a strip of paper, printed.
struct Patch {
    DotPlanes dots;
    InkAmounts amounts;
    Window area{0, kPaperRows, kSide, kSide};

    Patch(const InkLayout &layout, std::vector<uint8_t> rgb) {
        Picture picture(kSide, kPaperRows + kSide, PixelFormat::kRgb);
        picture.Fill(area, rgb.data());
        dots = inkquality::PrintDots(picture, layout);
        amounts = inkquality::SeparateAmounts(picture, layout);
    }
};

// A flat colour and the plane that prints it.
struct Level {
    const char *name;
    std::vector<uint8_t> rgb;
    int plane;
};

std::vector<uint8_t> Grey(double ink) {
    const uint8_t v = uint8_t(255 - int(ink * 255 + 0.5));
    return {v, v, v};
}

TEST(HalftoneQuality, FlatPatchesHaveNoRowsStartAtOnceAndKeepTheirCoverage) {
    // Greys print with black alone from a grey component of 40 % on, pale
    // ones with the colour inks; pale cyan with light cyan in the six-ink
    // qualities. The levels: pale tints and their mirror, where plain error
    // diffusion lines dots up in rows and starts late, mid-tones, and amounts
    // just past a dot size of the 2-bit planes.
    // Pale greys (grey component below 25 %) carry no black: their yellow.
    const Level levels[] = {
        {"grey 1 %", Grey(0.01), 2},  {"grey 2 %", Grey(0.02), 2},  {"grey 10 %", Grey(0.10), 2},
        {"grey 15 %", Grey(0.15), 2}, {"grey 20 %", Grey(0.20), 2},
        {"grey 35 %", Grey(0.35), 3}, {"grey 50 %", Grey(0.50), 3}, {"grey 69 %", Grey(0.69), 3},
        {"grey 90 %", Grey(0.90), 3}, {"grey 98 %", Grey(0.98), 3}, {"pale cyan", {250, 255, 255}, 0},
        {"light cyan", {230, 255, 255}, 0},
    };
    for (const Quality &q : kQualities) {
        for (const Level &level : levels) {
            const int plane = level.plane == 0 && q.layout.planeCount == 6 ? 4 : level.plane;
            SCOPED_TRACE(std::string(q.name) + ", " + level.name + ", plane " + std::to_string(plane));
            const Patch patch(q.layout, level.rgb);
            const double asked = inkquality::MeanAmount(patch.amounts, plane, patch.area);
            ASSERT_GT(asked, 0);
            // Rows of dots show as a row statistic far above 0 dB: plain
            // serpentine error diffusion gives up to +12 dB in the pale
            // tints and their mirror here, and starts 4 to 24 rows below the
            // paper.
            const inkquality::Field field = inkquality::CoverageField(patch.dots, plane, patch.area);
            EXPECT_LT(inkquality::RowStatisticDb(field), 5.0);
            EXPECT_LE(inkquality::RowsBeforeFirstDot(patch.dots, plane, patch.area), 8);
            EXPECT_NEAR(inkquality::MeanCoverage(patch.dots, plane, patch.area), asked, 0.003);
            // White paper above stays clean.
            for (int i = 0; i < q.layout.planeCount; ++i) {
                EXPECT_EQ(inkquality::MeanCoverage(patch.dots, i, {0, 0, kSide, kPaperRows}), 0.0);
            }
        }
    }
}

TEST(HalftoneQuality, AnAreaBelowPaperBesideInkStartsAsAtTheTopOfThePage) {
    // The rows of the page are never all paper here: a mid grey runs down
    // the left half from the top, and the patch starts below paper in the
    // right half, 64 rows down. Its first rows must be halftoned as an area's
    // first rows, not as settled ones, or they start late (pale) and line up
    // their first holes in rows (near solid).
    const Level levels[] = {
        {"grey 1 %", Grey(0.01), 2}, {"grey 90 %", Grey(0.90), 3}, {"grey 98 %", Grey(0.98), 3}};
    constexpr int kAbove = 64;
    for (const Quality &q : kQualities) {
        for (const Level &level : levels) {
            SCOPED_TRACE(std::string(q.name) + ", " + level.name);
            Picture picture(2 * kSide, kAbove + kSide, PixelFormat::kRgb);
            const std::vector<uint8_t> grey = Grey(0.5);
            picture.Fill({0, 0, kSide, kAbove + kSide}, grey.data());
            const Window area{kSide, kAbove, kSide, kSide};
            picture.Fill(area, level.rgb.data());
            const DotPlanes dots = inkquality::PrintDots(picture, q.layout);
            EXPECT_LE(inkquality::RowsBeforeFirstDot(dots, level.plane, area), 8);
            EXPECT_LT(inkquality::RowStatisticDb(inkquality::CoverageField(dots, level.plane, area)), 5.0);
        }
    }
}

TEST(HalftoneQuality, RampsKeepTheirToneWhereDotSizesHandOver) {
    // A grey ramp across the 2- and 4-bit black planes' dot sizes, in steps
    // of a few columns: every step prints the coverage asked for, so the
    // hand-over from one dot size to the next shows no band.
    for (const Quality &q : kQualities) {
        SCOPED_TRACE(q.name);
        constexpr int kSteps = 48, kStep = 8, kRows = 96;
        Picture picture(kSteps * kStep, kPaperRows + kRows, PixelFormat::kGrey);
        for (int s = 0; s < kSteps; ++s) {
            const uint8_t v = uint8_t(255 - s * 255 / (kSteps - 1));
            picture.Fill({s * kStep, kPaperRows, kStep, kRows}, &v);
        }
        const DotPlanes dots = inkquality::PrintDots(picture, q.layout);
        const InkAmounts amounts = inkquality::SeparateAmounts(picture, q.layout);
        // Pairs of steps (16 columns by 96 rows), the first rows left out
        // (they start from no error): within a point and a half of the amount.
        for (int s = 0; s + 1 < kSteps; s += 2) {
            const Window pair{s * kStep, kPaperRows + 8, 2 * kStep, kRows - 8};
            EXPECT_NEAR(inkquality::MeanCoverage(dots, 3, pair), inkquality::MeanAmount(amounts, 3, pair), 0.015)
                << "steps " << s << ", " << s + 1;
        }
    }
}

}  // namespace
}  // namespace inkprint
