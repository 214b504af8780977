// S-CIELAB (Zhang and Wandell): CIELAB after the blur of the eye, so that a
// colour difference counts as much as it can be seen from the viewing
// distance. Dots too fine to see average out; a pattern coarse enough to see
// keeps its contrast.
//
// The picture goes from linear light through CIE XYZ to three opponent
// channels (luminance, red-green, blue-yellow), each channel is filtered by
// its own sum of Gaussians, and the result goes back to XYZ and on to CIELAB
// (against white paper). Two pictures filtered the same way are then compared
// pixel by pixel with ΔE*ab.
//
// The constants are the published ones (X. Zhang and B. A. Wandell, "A
// spatial extension of CIELAB for digital color-image reproduction", Journal
// of the Society for Information Display 5(1), 1997):
//
//   opponent channels from XYZ:  O1 =  0.279 X + 0.72 Y − 0.107 Z
//                                O2 = −0.449 X + 0.29 Y − 0.077 Z
//                                O3 =  0.086 X − 0.59 Y + 0.501 Z
//   filters, weights w and spreads s (degrees of visual angle) of the terms
//   w·exp(−(x² + y²)/s²):
//                luminance    0.921 / 0.0283, 0.105 / 0.133, −0.108 / 4.336
//                red-green    0.531 / 0.0392, 0.330 / 0.494
//                blue-yellow  0.488 / 0.0536, 0.371 / 0.386
//
// Each Gaussian is normalised to sum 1 and each channel's filter to sum 1, so
// a flat area keeps its colour. As in the authors' published implementation
// the filters reach half a degree each way (one degree across), which cuts
// the widest luminance term to a shallow dish; every term is separable, so
// each is applied along rows and then down columns. Beyond a picture's edge
// its edge pixels repeat.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "inkprint/core/worker_pool.h"
#include "inkquality/images.h"

namespace inkquality {

// How a print is seen: its resolution and the distance it is looked at from.
struct Viewing {
    double dpi = 600;
    double distanceMm = 300;
};

// Pixels per degree of visual angle: 123.7 for 600 dpi at 300 mm.
double SamplesPerDegree(const Viewing &viewing);

class Scielab {
public:
    explicit Scielab(const Viewing &viewing = {});

    double samplesPerDegree() const { return samplesPerDegree_; }
    // Pixels each filter reaches on either side of its centre.
    int radius() const { return radius_; }

    // The S-CIELAB L*a*b* of every pixel of `region` of a picture in linear
    // light (FloatImage of linear sRGB): the result is region-sized. Pixels
    // around the region, as far as the filters reach, take part. `pool`
    // shares the rows out (null: all here); the result is the same either way.
    FloatImage Lab(const FloatImage &linear, const Window &region,
                   inkprint::WorkerPool *pool = nullptr) const;

private:
    struct Term {
        double weight;
        std::vector<float> taps;  // 2 * radius + 1, summing to 1
    };
    double samplesPerDegree_;
    int radius_;
    std::array<std::vector<Term>, 3> channels_;
};

// ΔE*ab of every pixel of two CIELAB pictures of the same size.
std::vector<float> DeltaE76Image(const FloatImage &labA, const FloatImage &labB,
                                 inkprint::WorkerPool *pool = nullptr);
// ΔE00 of every pixel.
std::vector<float> DeltaE2000Image(const FloatImage &labA, const FloatImage &labB,
                                   inkprint::WorkerPool *pool = nullptr);

// Runs body(first, end) over blocks of `rows` rows, on `pool` when there is one.
void ForRows(inkprint::WorkerPool *pool, int rows, const std::function<void(int, int)> &body);

}  // namespace inkquality
