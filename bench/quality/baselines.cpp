#include "inkquality/baselines.h"

#include <algorithm>
#include <cmath>

namespace inkquality {

DotPlanes FloydSteinbergBaseline(const InkAmounts &amounts) {
    const int w = amounts.width;
    DotPlanes out(w, amounts.height, amounts.layout);
    for (int plane = 0; plane < amounts.layout.planeCount; ++plane) {
        const int top = (1 << amounts.layout.bits[std::size_t(plane)]) - 1;
        // Errors of this row and the next, a spare cell at each end (cell x + 1 is pixel x).
        std::vector<double> current(std::size_t(w) + 2, 0.0), next(std::size_t(w) + 2, 0.0);
        for (int y = 0; y < amounts.height; ++y) {
            const int step = y % 2 == 0 ? 1 : -1;
            std::fill(next.begin(), next.end(), 0.0);
            for (int n = 0; n < w; ++n) {
                const int x = step > 0 ? n : w - 1 - n;
                const std::size_t cell = std::size_t(x + 1);
                const double value = amounts.Amount(plane, x, y) * top + current[cell];
                const int level = std::clamp(int(std::lround(value)), 0, top);
                out.levels[std::size_t(plane)][std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                    uint8_t(level);
                const double error = value - level;
                current[cell + std::size_t(step)] += error * 7 / 16;
                next[cell - std::size_t(step)] += error * 3 / 16;
                next[cell] += error * 5 / 16;
                next[cell + std::size_t(step)] += error * 1 / 16;
            }
            current.swap(next);
            current.front() = current.back() = 0;
        }
    }
    return out;
}

namespace {

// Where each plane (C, M, Y, K, c, m) reads the mask from.
constexpr int kMaskOffsets[6][2] = {{0, 0}, {64, 37}, {23, 91}, {101, 64}, {45, 13}, {87, 110}};

}  // namespace

DotPlanes BlueNoiseBaseline(const InkAmounts &amounts) {
    const std::vector<int> &mask = BlueNoiseMask();
    const double cells = double(kMaskSize) * kMaskSize;
    DotPlanes out(amounts.width, amounts.height, amounts.layout);
    for (int plane = 0; plane < amounts.layout.planeCount; ++plane) {
        const int top = (1 << amounts.layout.bits[std::size_t(plane)]) - 1;
        const int ox = kMaskOffsets[plane][0], oy = kMaskOffsets[plane][1];
        for (int y = 0; y < amounts.height; ++y) {
            const int *row = mask.data() + std::size_t((y + oy) % kMaskSize) * kMaskSize;
            for (int x = 0; x < amounts.width; ++x) {
                const double value = amounts.Amount(plane, x, y) * top;
                const int base = std::min(top, int(std::floor(value)));
                const double threshold = (row[(x + ox) % kMaskSize] + 0.5) / cells;
                const int level = std::min(top, base + (value - base > threshold ? 1 : 0));
                out.levels[std::size_t(plane)][std::size_t(y) * std::size_t(amounts.width) +
                                               std::size_t(x)] = uint8_t(level);
            }
        }
    }
    return out;
}

namespace {

// A binary pattern on a torus and the filtered density of its ones at every
// pixel, for two spreads: the method's own, and a wide one that tells apart
// points too far from each other for the first to see (at low densities
// every point is alone under a narrow filter, and picking the first of equals
// would pile the last points into a corner).
class Torus {
public:
    Torus(int size, double sigma) : size_(size), ones_(std::size_t(size) * std::size_t(size), 0) {
        filters_[0] = Filter(size, sigma);
        filters_[1] = Filter(size, kWideSpread);
    }

    int count() const { return count_; }
    bool one(int p) const { return ones_[std::size_t(p)] != 0; }

    void Set(int p, bool value) {
        if (one(p) == value) return;
        ones_[std::size_t(p)] = value;
        count_ += value ? 1 : -1;
        const int px = p % size_, py = p / size_;
        for (Filter &f : filters_) {
            std::size_t i = 0;
            for (int dy = -f.radius; dy <= f.radius; ++dy) {
                const std::size_t row = std::size_t((py + dy + size_) % size_) * std::size_t(size_);
                for (int dx = -f.radius; dx <= f.radius; ++dx, ++i) {
                    f.energy[row + std::size_t((px + dx + size_) % size_)] += value ? f.weights[i] : -f.weights[i];
                }
            }
        }
    }

    // The one with the most ones around it.
    int TightestCluster() const { return Extreme(true, 1); }
    // The zero with the fewest ones around it.
    int LargestVoid() const { return Extreme(false, -1); }

private:
    static constexpr double kWideSpread = 8;

    struct Filter {
        Filter() = default;
        Filter(int size, double sigma) : radius(std::min(size / 2 - 1, int(std::ceil(4 * sigma)))),
                                         energy(std::size_t(size) * std::size_t(size), 0) {
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    weights.push_back(std::llround((1 << 20) * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma))));
                }
            }
        }
        int radius = 0;
        std::vector<long long> weights;
        std::vector<long long> energy;
    };

    // The pixel among the ones (or the zeros) whose energy, times `sign`, is
    // the largest: the narrow filter's first, the wide one's on a tie, the
    // first pixel on a tie of both.
    int Extreme(bool among, int sign) const {
        int best = -1;
        for (std::size_t p = 0; p < ones_.size(); ++p) {
            if ((ones_[p] != 0) != among) continue;
            if (best < 0) {
                best = int(p);
                continue;
            }
            const std::size_t b = std::size_t(best);
            const long long narrow = sign * (filters_[0].energy[p] - filters_[0].energy[b]);
            const long long wide = sign * (filters_[1].energy[p] - filters_[1].energy[b]);
            if (narrow > 0 || (narrow == 0 && wide > 0)) best = int(p);
        }
        return best;
    }

    int size_;
    int count_ = 0;
    std::vector<uint8_t> ones_;
    Filter filters_[2];
};

}  // namespace

std::vector<int> VoidAndClusterRanks(int size, double sigma, uint32_t seed) {
    const int cells = size * size;
    std::vector<int> ranks(std::size_t(cells), 0);
    Torus pattern(size, sigma);
    // The initial pattern: a tenth of the pixels, from a fixed sequence.
    uint32_t state = seed;
    while (pattern.count() < cells / 10) {
        state = state * 1664525u + 1013904223u;
        pattern.Set(int((uint64_t(state) * uint64_t(cells)) >> 32), true);
    }
    // Relaxed: the tightest cluster moves to the largest void until it would stay.
    for (int moves = 0; moves < cells; ++moves) {
        const int cluster = pattern.TightestCluster();
        pattern.Set(cluster, false);
        const int hole = pattern.LargestVoid();
        pattern.Set(hole, true);
        if (hole == cluster) break;
    }
    const Torus prototype = pattern;
    // Phase 1: the ones, ranked from the last down as the tightest clusters go.
    for (int rank = pattern.count() - 1; rank >= 0; --rank) {
        const int cluster = pattern.TightestCluster();
        pattern.Set(cluster, false);
        ranks[std::size_t(cluster)] = rank;
    }
    // Phase 2: up to half, into the largest voids.
    pattern = prototype;
    int rank = pattern.count();
    for (; rank < cells / 2; ++rank) {
        const int hole = pattern.LargestVoid();
        pattern.Set(hole, true);
        ranks[std::size_t(hole)] = rank;
    }
    // Phase 3: the zeros are now the minority; the tightest cluster of zeros
    // goes next. Track the zeros as a pattern of their own.
    Torus zeros(size, sigma);
    for (int p = 0; p < cells; ++p) zeros.Set(p, !pattern.one(p));
    for (; rank < cells; ++rank) {
        const int cluster = zeros.TightestCluster();
        zeros.Set(cluster, false);
        ranks[std::size_t(cluster)] = rank;
    }
    return ranks;
}

const std::vector<int> &BlueNoiseMask() {
    static const std::vector<int> mask = VoidAndClusterRanks(kMaskSize, 1.5, 1);
    return mask;
}

}  // namespace inkquality
