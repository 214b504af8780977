#include "inkquality/scielab.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "inkquality/colour_space.h"
#include "matrix3.h"

namespace inkquality {
namespace {

// XYZ to the opponent channels (Zhang and Wandell, 1997).
constexpr Matrix3 kXyzToOpponent{{
    {0.279, 0.72, -0.107},
    {-0.449, 0.29, -0.077},
    {0.086, -0.59, 0.501},
}};
constexpr Matrix3 kOpponentToXyz = Inverse(kXyzToOpponent);

struct Gaussian {
    double weight;
    double spreadDegrees;
};

// Luminance, red-green, blue-yellow (Zhang and Wandell, 1997).
const std::array<std::vector<Gaussian>, 3> kFilters{{
    {{0.921, 0.0283}, {0.105, 0.133}, {-0.108, 4.336}},
    {{0.531, 0.0392}, {0.330, 0.494}},
    {{0.488, 0.0536}, {0.371, 0.386}},
}};

constexpr int kRowsPerTask = 8;

// Pixels filtered together, their sums kept in registers over all the taps.
constexpr int kBlock = 16;

// A symmetric filter of 2r + 1 taps along `width` pixels (a whole number of
// blocks): the sum of k[r]·centre[x] and k[t]·(low[t][x] + high[t][x]) for
// t < r, the pixels at equal distances on either side sharing their tap.
// Weight times the sums is stored in `out`, or added to it.
void SymmetricSum(int width, int r, const float *k, const float *centre, const float *const *low,
                  const float *const *high, float *out, float weight, bool add) {
    for (int x0 = 0; x0 < width; x0 += kBlock) {
        float sum[kBlock];
        for (int i = 0; i < kBlock; ++i) sum[i] = k[r] * centre[x0 + i];
        for (int t = 0; t < r; ++t) {
            const float kt = k[t];
            const float *a = low[t] + x0, *b = high[t] + x0;
            for (int i = 0; i < kBlock; ++i) sum[i] += kt * (a[i] + b[i]);
        }
        if (!add) {
            for (int i = 0; i < kBlock; ++i) out[x0 + i] = weight * sum[i];
        } else {
            for (int i = 0; i < kBlock; ++i) out[x0 + i] += weight * sum[i];
        }
    }
}

}  // namespace

void ForRows(inkprint::WorkerPool *pool, int rows, const std::function<void(int, int)> &body) {
    const int tasks = (rows + kRowsPerTask - 1) / kRowsPerTask;
    const auto task = [&](int t) {
        body(t * kRowsPerTask, std::min(rows, (t + 1) * kRowsPerTask));
    };
    if (pool) {
        pool->Run(tasks, task);
    } else {
        for (int t = 0; t < tasks; ++t) task(t);
    }
}

double SamplesPerDegree(const Viewing &v) {
    const double mmPerDegree = 2 * v.distanceMm * std::tan(std::numbers::pi / 360);
    return v.dpi / 25.4 * mmPerDegree;
}

Scielab::Scielab(const Viewing &viewing)
    : samplesPerDegree_(SamplesPerDegree(viewing)),
      radius_(std::max(1, int(std::lround(samplesPerDegree_ / 2)))) {
    for (std::size_t c = 0; c < kFilters.size(); ++c) {
        double weights = 0;
        for (const Gaussian &g : kFilters[c]) weights += g.weight;
        for (const Gaussian &g : kFilters[c]) {
            const double spread = g.spreadDegrees * samplesPerDegree_;
            std::vector<double> taps(std::size_t(2 * radius_ + 1));
            double sum = 0;
            for (int i = -radius_; i <= radius_; ++i) {
                const double v = std::exp(-double(i) * i / (spread * spread));
                taps[std::size_t(i + radius_)] = v;
                sum += v;
            }
            Term term{g.weight / weights, {}};
            for (double v : taps) term.taps.push_back(float(v / sum));
            channels_[c].push_back(std::move(term));
        }
    }
}

FloatImage Scielab::Lab(const FloatImage &linear, const Window &region,
                        inkprint::WorkerPool *pool) const {
    const int r = radius_;
    const int taps = 2 * r + 1;
    // The pixels that take part: the region and as far around it as the
    // filters reach, inside the picture.
    const int x0 = std::max(0, region.x - r), x1 = std::min(linear.width, region.x + region.width + r);
    const int y0 = std::max(0, region.y - r), y1 = std::min(linear.height, region.y + region.height + r);
    const int ew = x1 - x0, eh = y1 - y0;
    const int w = region.width, h = region.height;

    static const Matrix3 toOpponent = [] {
        // Linear sRGB straight to the opponent channels: the two matrices in one.
        Matrix3 m{};
        for (int col = 0; col < 3; ++col) {
            const Xyz xyz = XyzOf(LinearRgb{col == 0 ? 1.0 : 0.0, col == 1 ? 1.0 : 0.0,
                                            col == 2 ? 1.0 : 0.0});
            const auto o = Apply(kXyzToOpponent, xyz.x, xyz.y, xyz.z);
            for (int row = 0; row < 3; ++row) m[std::size_t(row)][std::size_t(col)] = o[std::size_t(row)];
        }
        return m;
    }();
    // Working planes, every value written before it is read (left
    // uninitialised: clearing them costs more than filling them).
    const auto plane = [](std::size_t size) { return std::unique_ptr<float[]>(new float[size]); };
    std::array<std::unique_ptr<float[]>, 3> opponent;
    for (auto &p : opponent) p = plane(std::size_t(ew) * std::size_t(eh));
    ForRows(pool, eh, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const float *p = linear.At(x0, y0 + y);
            for (int x = 0; x < ew; ++x, p += 3) {
                const auto o = Apply(toOpponent, p[0], p[1], p[2]);
                for (int c = 0; c < 3; ++c) {
                    opponent[std::size_t(c)][std::size_t(y) * std::size_t(ew) + std::size_t(x)] =
                        float(o[std::size_t(c)]);
                }
            }
        }
    });

    // Rows of `stride` floats, a whole number of blocks, so that the sums run
    // a block at a time; the columns beyond the region are never read back.
    const int stride = (w + kBlock - 1) / kBlock * kBlock;
    std::array<std::unique_ptr<float[]>, 3> filtered;
    for (auto &p : filtered) p = plane(std::size_t(stride) * std::size_t(h));
    const auto across = plane(std::size_t(stride) * std::size_t(eh));  // one term along the rows
    for (std::size_t c = 0; c < 3; ++c) {
        for (const Term &term : channels_[c]) {
            const bool firstTerm = &term == &channels_[c].front();
            const float *k = term.taps.data();
            // Along the rows: every row that takes part, the region's columns.
            ForRows(pool, eh, [&](int first, int end) {
                std::vector<float> padded(std::size_t(stride + 2 * r));
                std::vector<const float *> low(static_cast<std::size_t>(r)), high(static_cast<std::size_t>(r));
                for (int t = 0; t < r; ++t) {
                    low[std::size_t(t)] = padded.data() + t;
                    high[std::size_t(t)] = padded.data() + taps - 1 - t;
                }
                for (int y = first; y < end; ++y) {
                    const float *src = opponent[c].get() + std::size_t(y) * std::size_t(ew);
                    for (int i = 0; i < w + 2 * r; ++i) {
                        padded[std::size_t(i)] = src[std::clamp(region.x - r + i, x0, x1 - 1) - x0];
                    }
                    SymmetricSum(stride, r, k, padded.data() + r, low.data(), high.data(),
                                 across.get() + std::size_t(y) * std::size_t(stride), 1.0f, false);
                }
            });
            // Down the columns: the region's rows, into the channel.
            ForRows(pool, h, [&](int first, int end) {
                std::vector<const float *> low(static_cast<std::size_t>(r)), high(static_cast<std::size_t>(r));
                const auto row = [&](int y) {
                    return across.get() + std::size_t(std::clamp(region.y + y, y0, y1 - 1) - y0) * std::size_t(stride);
                };
                for (int y = first; y < end; ++y) {
                    for (int t = 0; t < r; ++t) {
                        low[std::size_t(t)] = row(y + t - r);
                        high[std::size_t(t)] = row(y + r - t);
                    }
                    SymmetricSum(stride, r, k, row(y), low.data(), high.data(),
                                 filtered[c].get() + std::size_t(y) * std::size_t(stride), float(term.weight),
                                 !firstTerm);
                }
            });
        }
    }

    FloatImage lab(w, h);
    ForRows(pool, h, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(stride) + std::size_t(x);
                const auto v = Apply(kOpponentToXyz, filtered[0][i], filtered[1][i], filtered[2][i]);
                const inkquality::Lab c = LabOf(Xyz{v[0], v[1], v[2]});
                float *out = lab.At(x, y);
                out[0] = float(c.l);
                out[1] = float(c.a);
                out[2] = float(c.b);
            }
        }
    });
    return lab;
}

namespace {

template <typename Difference>
std::vector<float> DifferenceImage(const FloatImage &a, const FloatImage &b, inkprint::WorkerPool *pool,
                                   Difference difference) {
    std::vector<float> out(std::size_t(a.width) * std::size_t(a.height));
    ForRows(pool, a.height, [&](int first, int end) {
        for (std::size_t i = std::size_t(first) * std::size_t(a.width);
             i < std::size_t(end) * std::size_t(a.width); ++i) {
            const float *p = a.data.data() + 3 * i, *q = b.data.data() + 3 * i;
            out[i] = float(difference(Lab{p[0], p[1], p[2]}, Lab{q[0], q[1], q[2]}));
        }
    });
    return out;
}

}  // namespace

std::vector<float> DeltaE76Image(const FloatImage &a, const FloatImage &b, inkprint::WorkerPool *pool) {
    return DifferenceImage(a, b, pool, DeltaE76);
}

std::vector<float> DeltaE2000Image(const FloatImage &a, const FloatImage &b, inkprint::WorkerPool *pool) {
    return DifferenceImage(a, b, pool, DeltaE2000);
}

}  // namespace inkquality
