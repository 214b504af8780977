// Colour spaces and colour differences against published values.
#include <gtest/gtest.h>

#include <string>

#include "inkquality/colour_space.h"

namespace inkquality {
namespace {

TEST(ColourDifference, PublishedPairs) {
    // ΔE00 from Sharma, Wu and Dalal's test data (2005), with ΔE*ab worked
    // out by hand where it is a round number.
    struct Case {
        Lab p, q;
        double deltaE2000;
        double deltaE76;  // < 0: not checked
    };
    // Each row checks ΔE00 or ΔE*ab, with -1 for the one left unchecked. In the last two rows, a
    // step of (3, 4) in a and b gives the 3-4-5 distance 5, and a step of 10 in L alone gives 10.
    const Case cases[] = {
        {{50, 0, 0}, {50, 0, 0}, 0, 0},
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425, -1},
        {{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615, -1},
        {{50, 0, 0}, {50, -1, 2}, 2.3669, -1},
        {{50, 2.5, 0}, {73, 25, -18}, 27.1492, -1},
        {{50, 2.5, 0}, {61, -5, 29}, 22.8977, -1},
        {{50, 2.5, 0}, {56, -27, -3}, 31.9030, -1},
        {{50, 2.5, 0}, {58, 24, 15}, 19.4535, -1},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644, -1},
        {{50, 0, 0}, {50, 3, 4}, -1, 5},
        {{20, 10, -10}, {30, 10, -10}, -1, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.p.l) + " " + std::to_string(c.p.a) + " " + std::to_string(c.p.b) +
                     " against " + std::to_string(c.q.l) + " " + std::to_string(c.q.a) + " " +
                     std::to_string(c.q.b));
        if (c.deltaE2000 >= 0) {
            EXPECT_NEAR(DeltaE2000(c.p, c.q), c.deltaE2000, 1e-4);
            // Checking the swapped order as well requires DeltaE2000 to give the same result
            // whichever colour comes first.
            EXPECT_NEAR(DeltaE2000(c.q, c.p), c.deltaE2000, 1e-4) << "not symmetric";
        }
        if (c.deltaE76 >= 0) {
            EXPECT_NEAR(DeltaE76(c.p, c.q), c.deltaE76, 1e-12);
        }
    }
}

TEST(ColourSpace, SrgbColoursHaveTheirTextbookLab) {
    struct Case {
        std::string what;
        uint8_t r, g, b;
        Lab lab;
    };
    // CIELAB against D65 white of sRGB's own matrix (IEC 61966-2-1).
    const Case cases[] = {
        {"white paper", 255, 255, 255, {100, 0, 0}},
        {"black", 0, 0, 0, {0, 0, 0}},
        {"mid grey 128", 128, 128, 128, {53.59, 0, 0}},
        {"red", 255, 0, 0, {53.24, 80.09, 67.20}},
        {"green", 0, 255, 0, {87.73, -86.18, 83.18}},
        {"blue", 0, 0, 255, {32.30, 79.19, -107.86}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The expected values are rounded to two decimals, hence tolerances of 0.05 in L and 0.1
        // in a and b rather than tighter ones.
        const Lab lab = LabOf(LinearOfSrgb8(c.r, c.g, c.b));
        EXPECT_NEAR(lab.l, c.lab.l, 0.05);
        EXPECT_NEAR(lab.a, c.lab.a, 0.1);
        EXPECT_NEAR(lab.b, c.lab.b, 0.1);
    }
}

TEST(ColourSpace, EveryCodeValueSurvivesTheRoundTrip) {
    for (int v = 0; v < 256; ++v) {
        // Each 8-bit code v is turned into a fraction, decoded to linear light and encoded again;
        // all 256 codes must come back exactly, so the two curves must invert each other to within
        // one code's rounding.
        ASSERT_EQ(Srgb8FromLinear(LinearFromSrgb(v / 255.0)), v);
    }
    const LinearRgb c{0.2, 0.5, 0.9};
    // The matrix to XYZ and its inverse must undo each other to 1e-12 on an arbitrary linear
    // colour.
    const LinearRgb back = LinearOf(XyzOf(c));
    EXPECT_NEAR(back.r, c.r, 1e-12);
    EXPECT_NEAR(back.g, c.g, 1e-12);
    EXPECT_NEAR(back.b, c.b, 1e-12);
}

}  // namespace
}  // namespace inkquality
