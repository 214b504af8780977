/*
 * Checks the reference printer's model: ReferencePrinterColour turns six ink coverages into the
 * linear light left on paper, and DotCoverage turns a plane's dot level into its share of a pixel.
 */
#include "inkprint/colour/reference_printer.h"

#include <gtest/gtest.h>

#include <string>

namespace inkprint {
namespace {

TEST(ReferencePrinter, InksAbsorbTheirChannelsAndOverlapIndependently) {
    struct Case {
        std::string what;
        std::array<double, 6> coverage;
        LinearRgb light;
    };
    // Coverage order is cyan, magenta, yellow, black, light cyan, light magenta; each ink scales
    // the channels it absorbs and overlapping inks multiply, so half cyan over half magenta leaves
    // red 0.5 and green 0.5.
    const Case cases[] = {
        {"paper", {0, 0, 0, 0, 0, 0}, {1, 1, 1}},
        {"full black", {0, 0, 0, 1, 0, 0}, {0, 0, 0}},
        {"full cyan takes red alone", {1, 0, 0, 0, 0, 0}, {0, 1, 1}},
        {"full yellow takes blue alone", {0, 0, 1, 0, 0, 0}, {1, 1, 0}},
        {"full light cyan takes a third of red", {0, 0, 0, 0, 1, 0}, {2.0 / 3, 1, 1}},
        {"full light magenta takes a third of green", {0, 0, 0, 0, 0, 1}, {1, 2.0 / 3, 1}},
        {"half cyan over half magenta", {0.5, 0.5, 0, 0, 0, 0}, {0.5, 0.5, 1}},
        {"cyan over light cyan multiply", {0.5, 0, 0, 0, 1, 0}, {0.5 * 2.0 / 3, 1, 1}},
        {"half black under everything", {0, 0, 0, 0.5, 0, 0}, {0.5, 0.5, 0.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const LinearRgb light = ReferencePrinterColour(c.coverage);
        EXPECT_NEAR(light.r, c.light.r, 1e-12);
        EXPECT_NEAR(light.g, c.light.g, 1e-12);
        EXPECT_NEAR(light.b, c.light.b, 1e-12);
    }
}

TEST(ReferencePrinter, ADotCoversItsLevelsShareOfThePixel) {
    EXPECT_EQ(DotCoverage(0, 1), 0.0);
    EXPECT_EQ(DotCoverage(1, 1), 1.0);
    // The share is the level over the top level 2^bits − 1: level 2 of 2 bits gives 2/3, level 5
    // of 4 bits gives 5/15.
    EXPECT_DOUBLE_EQ(DotCoverage(2, 2), 2.0 / 3);
    EXPECT_DOUBLE_EQ(DotCoverage(5, 4), 5.0 / 15);
    EXPECT_EQ(DotCoverage(15, 4), 1.0);
}

}  // namespace
}  // namespace inkprint
