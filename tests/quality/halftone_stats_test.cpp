// The halftone statistics on patterns whose answer is known.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "inkprint/colour/reference_printer.h"
#include "inkquality/halftone_stats.h"

namespace inkquality {
namespace {

// Dots at `density` placed at random (fixed seed): no direction at all.
Field WhiteNoise(int w, int h, double density, unsigned seed) {
    std::mt19937 random(seed);
    std::bernoulli_distribution dot(density);
    Field f(w, h);
    for (double &v : f.values) v = dot(random) ? 1 : 0;
    return f;
}

// Rows of dots: every `spacing`th row holds dots at random, the rows between none.
Field DotRows(int w, int h, int spacing, bool across) {
    std::mt19937 random(7);
    std::bernoulli_distribution dot(0.5);
    Field f(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int line = across ? y : x;
            f.At(x, y) = line % spacing == 0 && dot(random) ? 1 : 0;
        }
    }
    return f;
}

TEST(HalftoneStatistics, DirectionShowsWhiteNoiseHasNone) {
    struct Case {
        std::string what;
        Field field;
        double anisotropyAtLeast, anisotropyAtMost;
        double rowsAtLeast, rowsAtMost;
    };
    const Case cases[] = {
        {"white noise, 30 %", WhiteNoise(256, 256, 0.3, 1), -1, 1, -1, 1},
        {"white noise, 2 %, a wide field", WhiteNoise(512, 128, 0.02, 2), -1, 1, -1, 1},
        {"rows of dots every 6th row", DotRows(256, 256, 6, true), 6, 100, 10, 100},
        {"columns of dots every 6th column", DotRows(256, 256, 6, false), 6, 100, -100, -10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Spectrum s = AnalyseSpectrum(c.field);
        EXPECT_EQ(s.segment, 128);
        EXPECT_EQ(s.segments, c.field.width / 128 * (c.field.height / 128));
        EXPECT_GE(s.anisotropyDb, c.anisotropyAtLeast);
        EXPECT_LE(s.anisotropyDb, c.anisotropyAtMost);
        const double rows = RowStatisticDb(c.field);
        EXPECT_GE(rows, c.rowsAtLeast);
        EXPECT_LE(rows, c.rowsAtMost);
    }
}

TEST(HalftoneStatistics, WhiteNoiseHasFlatPowerAndAFlatFieldNone) {
    const Spectrum noise = AnalyseSpectrum(WhiteNoise(256, 256, 0.5, 3));
    double sum = 0;
    for (std::size_t k = 1; k < noise.power.size(); ++k) sum += noise.power[k];
    EXPECT_NEAR(sum / double(noise.power.size() - 1), 1.0, 0.05);
    const Spectrum flat = AnalyseSpectrum(Field(128, 128, 0.25));
    EXPECT_EQ(flat.anisotropyDb, 0);
    for (double p : flat.power) EXPECT_EQ(p, 0);
    EXPECT_EQ(RowStatisticDb(Field(64, 64, 0.25)), 0);
}

TEST(HalftoneStatistics, FirstDotAndCoverageOnHandMadePatterns) {
    const inkprint::InkLayout layout{4, {2, 2, 1, 1, 0, 0}};
    DotPlanes dots(8, 8, layout);
    const auto set = [&](int plane, int x, int y, int level) {
        dots.levels[std::size_t(plane)][std::size_t(y) * 8 + std::size_t(x)] = uint8_t(level);
    };
    set(0, 5, 3, 2);  // cyan: first dot on row 3
    set(0, 1, 6, 3);
    set(1, 0, 1, 1);  // magenta: a dot on row 1 but left of the area below
    set(1, 7, 5, 3);
    set(2, 2, 0, 1);  // yellow: right on the first row
    struct Case {
        int plane;
        Window area;
        int rows;
    };
    const Case cases[] = {
        {0, {0, 0, 8, 8}, 3}, {1, {0, 0, 8, 8}, 1}, {1, {2, 0, 6, 8}, 5}, {2, {0, 0, 8, 8}, 0},
        {3, {0, 0, 8, 8}, 8},  // no dot at all: the whole height
        {0, {0, 4, 8, 4}, 2},  // counted from the area's own top
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("plane " + std::to_string(c.plane) + ", area at " + std::to_string(c.area.x) +
                     "," + std::to_string(c.area.y));
        EXPECT_EQ(RowsBeforeFirstDot(dots, c.plane, c.area), c.rows);
    }
    // Coverage: a 2-bit dot at level l covers l/3 of its pixel.
    const Field cyan = CoverageField(dots, 0, {0, 0, 8, 8});
    double sum = 0;
    for (double v : cyan.values) sum += v;
    EXPECT_DOUBLE_EQ(sum, 2.0 / 3 + 1);
}

TEST(HalftoneStatistics, GrainIsZeroOnAFlatPrintAndGrowsWithVisibleTexture) {
    const Scielab scielab;
    FloatImage flat(200, 200, 0.4f);
    EXPECT_NEAR(Grain(flat, {40, 40, 120, 120}, scielab), 0, 1e-3);
    const auto stripes = [](int period) {
        FloatImage image(200, 200);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                float *p = image.At(x, y);
                p[0] = p[1] = p[2] = (x / period) % 2 ? 0.8f : 0.2f;
            }
        }
        return image;
    };
    const double fine = Grain(stripes(1), {40, 40, 120, 120}, scielab);
    const double coarse = Grain(stripes(16), {40, 40, 120, 120}, scielab);
    EXPECT_LT(fine, 1);
    EXPECT_GT(coarse, 10 * fine);
}

TEST(HalftoneStatistics, PileUpCountsSharedPixelsAgainstIndependentPlacement) {
    const inkprint::InkLayout layout{4, {1, 1, 1, 1, 0, 0}};
    const int n = 128;
    const Window all{0, 0, n, n};
    const Field a = WhiteNoise(n, n, 0.25, 11), b = WhiteNoise(n, n, 0.25, 12);
    const auto planes = [&](const Field &cyan, const Field &magenta) {
        DotPlanes dots(n, n, layout);
        for (std::size_t i = 0; i < cyan.values.size(); ++i) {
            dots.levels[0][i] = uint8_t(cyan.values[i]);
            dots.levels[1][i] = uint8_t(magenta.values[i]);
        }
        return dots;
    };
    Field complement = a;
    for (double &v : complement.values) v = 1 - v;
    EXPECT_NEAR(PileUp(planes(a, b), all), 1.0, 0.1);          // independent
    EXPECT_NEAR(PileUp(planes(a, a), all), 4.0, 0.3);          // every dot on another: 1/0.25
    EXPECT_EQ(PileUp(planes(a, complement), all), 0);          // never on the same pixel
    EXPECT_EQ(PileUp(planes(a, Field(n, n, 0)), all), 0);      // one ink alone
}

TEST(HalftoneStatistics, HandOverRiseComparesTheQuarterAboveWithTheQuarterBelow) {
    // Nine steps: quarters of two steps.
    const std::vector<double> dark{0, 0, 0, 0, 0.005, 0.02, 0.2, 0.5, 1};
    EXPECT_EQ(HandOverStep(dark), 5);
    EXPECT_EQ(HandOverStep({0, 0, 0}), -1);
    const std::vector<double> grain{0, 0.1, 0.9, 0.2, 0.3, 0.6, 0.4, 2.0, 0};
    // Steps 5 and 6 (most 0.6) over steps 3 and 4 (most 0.3); step 2's 0.9 is
    // outside the quarter below, step 7's 2.0 outside the quarter above.
    EXPECT_DOUBLE_EQ(HandOverRise(grain, 5), 2.0);
    EXPECT_EQ(HandOverRise(grain, 1), 0);  // nothing below but paper
}

TEST(HalftoneStatistics, HandOverRiseIsAveragedOverTheRampsPlacements) {
    // Two placements of a five-step ramp interleaved: placement 0 is paper
    // and steps 2, 4, 6, 8; placement 1 paper and steps 1, 3, 5, 7. Quarters
    // of one step: each rise is the step at the hand-over over the one below.
    const std::vector<double> dark{0, 0, 0, 0, 0.05, 0.1, 0.2, 0.5, 1};
    const std::vector<double> grain{0, 0.1, 0.2, 0.1, 0.6, 0.3, 0.4, 0.8, 0};
    // Placement 0: hand-over at step 4 (0.6 over step 2's 0.2: 3); placement
    // 1: at step 5 (0.3 over step 3's 0.1: 3)... with step 3 at 0.2: 1.5.
    HandOverFigures f = HandOverAcrossPlacements(grain, dark, 2);
    EXPECT_DOUBLE_EQ(f.mean, 3);
    EXPECT_EQ(f.step, 4);
    std::vector<double> other = grain;
    other[3] = 0.2;
    f = HandOverAcrossPlacements(other, dark, 2);
    EXPECT_DOUBLE_EQ(f.mean, 2.25);
    EXPECT_DOUBLE_EQ(f.least, 1.5);
    EXPECT_DOUBLE_EQ(f.most, 3);
    // A placement whose hand-over is its first step has nothing below it and
    // takes no part; with none left, every figure is 0.
    const std::vector<double> early{0, 0, 0.02, 0.1, 0.2, 0.3, 0.5, 0.8, 1};
    f = HandOverAcrossPlacements(grain, early, 2);
    EXPECT_DOUBLE_EQ(f.mean, grain[3] / grain[1]);  // placement 1 alone
    EXPECT_EQ(f.step, 2);
    EXPECT_DOUBLE_EQ(f.least, f.most);
    f = HandOverAcrossPlacements(grain, std::vector<double>(9, 0.5), 2);
    EXPECT_EQ(f.mean, 0);
    EXPECT_EQ(f.most, 0);
}

}  // namespace
}  // namespace inkquality
