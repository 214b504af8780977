/*
 * Summarises colour differences and ink use over rectangular regions. CompareScielab filters both
 * pictures into CIELAB and forms per-pixel ΔE*ab and ΔE00 images. It hands both to Summarise,
 * which takes the 95th percentile through Percentile. The other functions walk a region pixel by
 * pixel for its mean colour, its per-pixel total ink, or a plane's mean coverage or amount.
 */
#include "inkquality/colour_stats.h"

#include <algorithm>
#include <cmath>

namespace inkquality {

double Percentile(std::vector<float> values, double share) {
    if (values.empty()) return 0;
    // Nearest rank: ceil(share·n) − 1, clamped to 0 and n − 1. With 20 values and share 0.95 the
    // rank is 18, the 19th smallest.
    const std::size_t rank = std::size_t(std::max(0.0, std::ceil(share * double(values.size())) - 1));
    const auto at = values.begin() + std::ptrdiff_t(std::min(rank, values.size() - 1));
    // Only partly reorders the by-value copy, so that the rank-th smallest value lands at `at`.
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

DeltaEStats Summarise(std::vector<float> deltaE76, const std::vector<float> &deltaE2000) {
    DeltaEStats s;
    s.pixels = (long long)deltaE76.size();
    // An empty list returns every figure as 0, with pixels 0.
    if (deltaE76.empty()) return s;
    double sum = 0, sum2000 = 0;
    for (float v : deltaE76) {
        sum += v;
        s.max = std::max(s.max, double(v));
    }
    for (float v : deltaE2000) sum2000 += v;
    s.mean = sum / double(deltaE76.size());
    s.mean2000 = deltaE2000.empty() ? 0 : sum2000 / double(deltaE2000.size());
    // Moved last, because nothing reads deltaE76 afterwards; Percentile can reorder it without a
    // copy.
    s.p95 = Percentile(std::move(deltaE76), 0.95);
    return s;
}

DeltaEStats CompareScielab(const FloatImage &a, const FloatImage &b, const Window &region,
                           const Scielab &scielab, inkprint::WorkerPool *pool) {
    const FloatImage labA = scielab.Lab(a, region, pool);
    const FloatImage labB = scielab.Lab(b, region, pool);
    return Summarise(DeltaE76Image(labA, labB, pool), DeltaE2000Image(labA, labB, pool));
}

Lab MeanLab(const FloatImage &linear, const Window &region) {
    double sum[3] = {0, 0, 0};
    for (int y = region.y; y < region.y + region.height; ++y) {
        for (int x = region.x; x < region.x + region.width; ++x) {
            const float *p = linear.At(x, y);
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
    }
    // An empty region divides by 1, which gives the Lab of black rather than NaN.
    const double n = double(std::max(1LL, region.pixels()));
    return LabOf(LinearRgb{sum[0] / n, sum[1] / n, sum[2] / n});
}

InkTotal TotalInk(const InkAmounts &amounts, const Window &region) {
    std::vector<float> totals;
    for (int y = region.y; y < region.y + region.height; ++y) {
        for (int x = region.x; x < region.x + region.width; ++x) {
            float total = 0;
            for (int i = 0; i < amounts.layout.planeCount; ++i) total += amounts.Amount(i, x, y);
            // Only inked pixels count. Amounts are scaled to percent, so two planes at 1.0 make
            // 200.
            if (total > 0) totals.push_back(total * 100);
        }
    }
    InkTotal t;
    if (totals.empty()) return t;
    for (float v : totals) {
        t.max = std::max(t.max, double(v));
        // The comparisons add as 0 or 1, giving counts that become shares below.
        t.over200 += v > 200;
        t.over280 += v > 280;
    }
    t.over200 /= double(totals.size());
    t.over280 /= double(totals.size());
    t.p99 = Percentile(std::move(totals), 0.99);
    return t;
}

double MeanCoverage(const DotPlanes &dots, int plane, const Window &region) {
    double sum = 0;
    for (int y = region.y; y < region.y + region.height; ++y) {
        for (int x = region.x; x < region.x + region.width; ++x) sum += dots.Coverage(plane, x, y);
    }
    return sum / double(std::max(1LL, region.pixels()));
}

double MeanAmount(const InkAmounts &amounts, int plane, const Window &region) {
    double sum = 0;
    for (int y = region.y; y < region.y + region.height; ++y) {
        for (int x = region.x; x < region.x + region.width; ++x) sum += amounts.Amount(plane, x, y);
    }
    return sum / double(std::max(1LL, region.pixels()));
}

}  // namespace inkquality
