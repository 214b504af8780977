// Colour figures of a print: how far it is from what was asked for
// (S-CIELAB ΔE), the mean colour of an area, and how much ink it takes.
#pragma once

#include <vector>

#include "inkprint/core/worker_pool.h"
#include "inkquality/colour_space.h"
#include "inkquality/images.h"
#include "inkquality/printed.h"
#include "inkquality/scielab.h"

namespace inkquality {

// Per-pixel colour differences, summarised.
struct DeltaEStats {
    double mean = 0;
    double p95 = 0;        // 95 % of the pixels are at or below it
    double max = 0;
    double mean2000 = 0;   // mean ΔE00 of the same filtered pixels
    long long pixels = 0;
};

// Summary of per-pixel ΔE*ab values and of the same pixels' ΔE00.
DeltaEStats Summarise(std::vector<float> deltaE76, const std::vector<float> &deltaE2000);

// S-CIELAB difference of two pictures in linear light over `region`: both
// filtered the same way, ΔE*ab (and ΔE00) per pixel, summarised.
DeltaEStats CompareScielab(const FloatImage &a, const FloatImage &b, const Window &region,
                           const Scielab &scielab, inkprint::WorkerPool *pool = nullptr);

// The colour of an area as a whole: the mean of its light, in CIELAB.
Lab MeanLab(const FloatImage &linear, const Window &region);

// Total ink: the sum of every plane's amount in a pixel, in percent (six inks
// can reach 600 %), over the pixels of `region` that take ink.
struct InkTotal {
    double max = 0;       // %
    double p99 = 0;       // % (99 % of the inked pixels take at most this)
    double over200 = 0;   // share of the inked pixels above 200 %, 0..1
    double over280 = 0;   // above 280 %
};
InkTotal TotalInk(const InkAmounts &amounts, const Window &region);

// The share of a plane's pixels in `region` its dots cover (0..1), and the
// mean amount the separation asked of it there.
double MeanCoverage(const DotPlanes &dots, int plane, const Window &region);
double MeanAmount(const InkAmounts &amounts, int plane, const Window &region);

// The value at or below which `share` (0..1) of the values lie.
double Percentile(std::vector<float> values, double share);

}  // namespace inkquality
