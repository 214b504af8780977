// The baseline halftoners and the blue-noise mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "inkquality/baselines.h"
#include "inkquality/colour_stats.h"
#include "inkquality/halftone_stats.h"

namespace inkquality {
namespace {

InkAmounts Flat(int w, int h, const inkprint::InkLayout &layout, float amount) {
    InkAmounts a{w, h, layout, {}};
    for (int i = 0; i < layout.planeCount; ++i) a.amounts[std::size_t(i)].assign(std::size_t(w) * std::size_t(h), amount);
    return a;
}

TEST(BlueNoiseMask, RanksEveryPixelOnceAndKeepsLowFrequenciesQuiet) {
    const std::vector<int> &mask = BlueNoiseMask();
    ASSERT_EQ(mask.size(), std::size_t(kMaskSize) * kMaskSize);
    std::vector<int> sorted = mask;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], int(i));
    EXPECT_EQ(VoidAndClusterRanks(16, 1.5, 3), VoidAndClusterRanks(16, 1.5, 3));
    for (double level : {0.004, 0.02, 0.1, 0.5, 0.9, 0.98}) {
        SCOPED_TRACE("level " + std::to_string(level));
        Field dots(kMaskSize, kMaskSize);
        for (std::size_t i = 0; i < mask.size(); ++i) dots.values[i] = mask[i] < level * double(mask.size());
        // Blue noise: far less power than white noise below a quarter of the
        // principal frequency, and no direction.
        const Spectrum s = AnalyseSpectrum(dots, kMaskSize);
        const double principal = std::sqrt(std::min(level, 1 - level)) * kMaskSize;
        const int low = std::max(2, int(principal / 4));
        double power = 0;
        for (int k = 1; k <= low; ++k) power += s.power[std::size_t(k)];
        EXPECT_LT(power / low, 0.3);
        EXPECT_LT(std::abs(s.anisotropyDb), 1);
        // Every row of the tile takes part, even at the lightest level: the
        // last dots are spread, not gathered in a corner.
        int emptyRun = 0, longest = 0;
        for (int y = 0; y < kMaskSize; ++y) {
            bool any = false;
            for (int x = 0; x < kMaskSize; ++x) any = any || dots.At(x, y) > 0;
            emptyRun = any ? 0 : emptyRun + 1;
            longest = std::max(longest, emptyRun);
        }
        EXPECT_LT(longest, 16);
    }
}

TEST(Baselines, KeepTheAmountPaperAndSolid) {
    const inkprint::InkLayout layouts[] = {{4, {1, 1, 1, 1, 0, 0}}, {6, {4, 4, 2, 2, 4, 4}}};
    for (const auto &layout : layouts) {
        for (float amount : {0.0f, 0.013f, 0.37f, 0.5f, 0.91f, 1.0f}) {
            const InkAmounts a = Flat(256, 256, layout, amount);
            const DotPlanes fs = FloydSteinbergBaseline(a);
            const DotPlanes blue = BlueNoiseBaseline(a);
            for (int plane = 0; plane < layout.planeCount; ++plane) {
                SCOPED_TRACE("planes " + std::to_string(layout.planeCount) + ", plane " + std::to_string(plane) +
                             ", amount " + std::to_string(amount));
                const Window all{0, 0, 256, 256};
                // Error diffusion loses what it sheds off the edges and at the start.
                EXPECT_NEAR(MeanCoverage(fs, plane, {0, 64, 256, 192}), amount, 0.005);
                // A mask whose tile divides the patch gives the amount to the threshold step.
                EXPECT_NEAR(MeanCoverage(blue, plane, all), amount, 1.0 / (kMaskSize * kMaskSize) + 1e-9);
                if (amount == 0 || amount == 1) {
                    EXPECT_EQ(MeanCoverage(fs, plane, all), amount);
                    EXPECT_EQ(MeanCoverage(blue, plane, all), amount);
                }
            }
        }
    }
}

TEST(Baselines, BlueNoisePlanesDoNotPileOntoTheSamePixels) {
    // Two inks at 30 %: placed independently, 9 % of the pixels get both;
    // the same mask without offsets would put every dot of one on the other.
    const InkAmounts a = Flat(256, 256, {4, {1, 1, 1, 1, 0, 0}}, 0.3f);
    const DotPlanes blue = BlueNoiseBaseline(a);
    int both = 0;
    for (std::size_t i = 0; i < blue.levels[0].size(); ++i) both += blue.levels[0][i] && blue.levels[1][i];
    EXPECT_NEAR(both / double(256 * 256), 0.09, 0.03);
}

}  // namespace
}  // namespace inkquality
