// The charts: every patch painted with its colour where it is measured, the
// same chart every time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "inkquality/charts.h"

namespace inkquality {
namespace {

// In both quick and full form, every patch's measured window must lie inside its area, and the
// area inside the picture. The window is then sampled every fifth column and every seventh row,
// and each sample must equal the patch's pixel bytes.
TEST(Charts, EveryPatchIsMeasuredInsideItselfWhereItIsUniform) {
    for (bool quick : {true, false}) {
        for (const auto name : ChartNames()) {
            // These two charts are skipped only in full form; in quick form they still go through
            // the name and size checks.
            if (!quick && (name == "photo" || name == "colour-ramps")) continue;  // no patches
            SCOPED_TRACE(std::string(name) + (quick ? " (quick)" : ""));
            const Chart chart = MakeChart(name, quick);
            EXPECT_EQ(chart.name, name);
            const Picture &p = chart.picture;
            // The buffer must hold exactly width × height × channels bytes, so that At() stays
            // inside it for every in-bounds window.
            ASSERT_EQ(p.pixels.size(), std::size_t(p.width) * std::size_t(p.height) * std::size_t(p.channels()));
            for (const Patch &patch : chart.patches) {
                SCOPED_TRACE(patch.name);
                const Window &a = patch.area, &w = patch.window;
                ASSERT_GT(w.width, 0);
                ASSERT_GT(w.height, 0);
                EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.width <= p.width && a.y + a.height <= p.height);
                EXPECT_TRUE(w.x >= a.x && w.y >= a.y && w.x + w.width <= a.x + a.width &&
                            w.y + w.height <= a.y + a.height);
                if (patch.name == "text strokes") continue;  // strokes on paper, not a flat colour
                for (int y = w.y; y < w.y + w.height; y += 7) {
                    for (int x = w.x; x < w.x + w.width; x += 5) {
                        ASSERT_EQ(std::memcmp(p.At(x, y), patch.pixel.data(), std::size_t(p.channels())), 0)
                            << "at " << x << "," << y;
                    }
                }
            }
        }
    }
    // Two photo charts built by separate calls must have identical pixels, so each call gives the
    // same chart.
    EXPECT_EQ(MakeChart("photo", true).picture.pixels, MakeChart("photo", true).picture.pixels);
    EXPECT_THROW(MakeChart("no such chart"), std::invalid_argument);
}

TEST(Charts, GreyComponentIsTheInkAllThreeComplementsShare) {
    EXPECT_EQ(GreyComponent(255, 255, 255), 0);
    EXPECT_EQ(GreyComponent(0, 0, 0), 1);
    // Here the complements are 15, 25 and 55; the least of them, 15, gives 15/255.
    EXPECT_NEAR(GreyComponent(240, 230, 200), 15.0 / 255, 1e-12);
    // Here the complements are 220, 224 and 223, so the shared part is 220/255.
    EXPECT_NEAR(GreyComponent(35, 31, 32), 220.0 / 255, 1e-12);
}

}  // namespace
}  // namespace inkquality
