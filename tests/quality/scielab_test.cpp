// S-CIELAB: what the eye cannot see at 300 mm averages out, what it can
// stays; flat areas keep their CIELAB colour.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "inkquality/colour_space.h"
#include "inkquality/scielab.h"

namespace inkquality {
namespace {

FloatImage Flat(int w, int h, LinearRgb c) {
    FloatImage image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float *p = image.At(x, y);
            p[0] = float(c.r);
            p[1] = float(c.g);
            p[2] = float(c.b);
        }
    }
    return image;
}

// Black and white squares of `square` pixels.
FloatImage Checkerboard(int w, int h, int square) {
    FloatImage image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float v = ((x / square + y / square) % 2) ? 1.0f : 0.0f;
            float *p = image.At(x, y);
            p[0] = p[1] = p[2] = v;
        }
    }
    return image;
}

double MeanDeltaE(const Scielab &s, const FloatImage &a, const FloatImage &b, const Window &w) {
    const std::vector<float> d = DeltaE76Image(s.Lab(a, w), s.Lab(b, w));
    return std::accumulate(d.begin(), d.end(), 0.0) / double(d.size());
}

TEST(Scielab, SixHundredDpiAtThirtyCentimetres) {
    EXPECT_NEAR(SamplesPerDegree({600, 300}), 123.7, 0.05);
    EXPECT_EQ(Scielab().radius(), 62);  // half a degree
    EXPECT_NEAR(SamplesPerDegree({300, 600}), 123.7, 0.05);  // half the dots twice as far
}

TEST(Scielab, FlatAreasKeepTheirColourAndIdenticalPicturesDoNotDiffer) {
    const Scielab s;
    for (const LinearRgb c : {LinearRgb{1, 1, 1}, LinearRgb{0.5, 0.2, 0.05}, LinearRgb{0, 0, 0}}) {
        const FloatImage flat = Flat(150, 140, c);
        const FloatImage lab = s.Lab(flat, flat.whole());
        const Lab want = LabOf(c);
        for (int y : {0, 70, 139}) {  // edges included: beyond them the edge repeats
            for (int x : {0, 75, 149}) {
                const float *p = lab.At(x, y);
                EXPECT_NEAR(p[0], want.l, 2e-3);
                EXPECT_NEAR(p[1], want.a, 2e-3);
                EXPECT_NEAR(p[2], want.b, 2e-3);
            }
        }
    }
    const FloatImage board = Checkerboard(200, 200, 5);
    const auto same = DeltaE76Image(s.Lab(board, board.whole()), s.Lab(board, board.whole()));
    EXPECT_EQ(*std::max_element(same.begin(), same.end()), 0.0f);
}

TEST(Scielab, FineDotsLookLikeTheirMeanGreyCoarseOnesDoNot) {
    const Scielab s;
    const int size = 256;
    const Window middle{64, 64, 128, 128};
    const FloatImage grey = Flat(size, size, {0.5, 0.5, 0.5});
    // Single-pixel squares at 600 dpi are beyond what the eye resolves at 300 mm.
    EXPECT_LT(MeanDeltaE(s, Checkerboard(size, size, 1), grey, middle), 0.5);
    // Squares of 2 pixels are still fine; 32 pixels (1.35 mm) are plain to see.
    EXPECT_LT(MeanDeltaE(s, Checkerboard(size, size, 2), grey, middle), 1.5);
    EXPECT_GT(MeanDeltaE(s, Checkerboard(size, size, 32), grey, middle), 10);
}

TEST(Scielab, TheSameWhateverShareOfTheWorkEachThreadDoes) {
    const Scielab s;
    const FloatImage board = Checkerboard(181, 97, 7);
    const Window region{10, 5, 150, 80};
    inkprint::WorkerPool pool(4);
    EXPECT_EQ(s.Lab(board, region).data, s.Lab(board, region, &pool).data);
}

}  // namespace
}  // namespace inkquality
