// Writes the blue-noise screen the halftoner steers its dots with, as C++
// source: a square tile of ranks 0 .. size*size-1 made by the void-and-cluster
// method. Run at build time: make_blue_noise SIZE OUTPUT.cpp
//
// Every rank is the order in which a pixel is switched on: the pixels of
// ranks below n form an even, blue-noise pattern of n dots for every n. The
// tile wraps around at its edges, so tiles laid side by side show no seams.
// The energy of a pattern at a pixel is the sum of a Gaussian (sigma 1.5
// pixels) over the dots around it; the tightest cluster is the dot of highest
// energy, the largest void the empty pixel of lowest. The result depends on
// nothing but the size: the random start pattern comes from a fixed seed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class Pattern {
public:
    explicit Pattern(int size) : size_(size), dots_(std::size_t(size) * size, 0), energy_(dots_.size(), 0.0) {
        const double sigma = 1.5;
        radius_ = std::min(size / 2 - 1, int(std::ceil(sigma * 6)));
        const int side = 2 * radius_ + 1;
        kernel_.resize(std::size_t(side) * side);
        for (int dy = -radius_; dy <= radius_; ++dy) {
            for (int dx = -radius_; dx <= radius_; ++dx) {
                kernel_[std::size_t((dy + radius_) * side + dx + radius_)] =
                    std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
            }
        }
    }

    int pixels() const { return int(dots_.size()); }
    bool dot(int p) const { return dots_[std::size_t(p)] != 0; }

    void Set(int p, bool on) {
        dots_.at(std::size_t(p)) = on;  // p is a pixel of the tile
        const double sign = on ? 1.0 : -1.0;
        const int side = 2 * radius_ + 1;
        const int py = p / size_, px = p % size_;
        for (int dy = -radius_; dy <= radius_; ++dy) {
            const int y = (py + dy + size_) % size_;
            for (int dx = -radius_; dx <= radius_; ++dx) {
                const int x = (px + dx + size_) % size_;
                energy_[std::size_t(y * size_ + x)] +=
                    sign * kernel_[std::size_t((dy + radius_) * side + dx + radius_)];
            }
        }
    }

    int TightestCluster() const {
        int best = -1;
        for (int p = 0; p < pixels(); ++p) {
            if (dot(p) && (best < 0 || energy_[std::size_t(p)] > energy_[std::size_t(best)])) best = p;
        }
        return best;
    }

    int LargestVoid() const {
        int best = -1;
        for (int p = 0; p < pixels(); ++p) {
            if (!dot(p) && (best < 0 || energy_[std::size_t(p)] < energy_[std::size_t(best)])) best = p;
        }
        return best;
    }

private:
    int size_;
    int radius_;
    std::vector<double> kernel_;
    std::vector<uint8_t> dots_;
    std::vector<double> energy_;
};

std::vector<uint32_t> VoidAndCluster(int size) {
    Pattern pattern(size);
    // A tenth of the pixels at random, then moved from the tightest cluster
    // into the largest void until no move improves the pattern.
    uint32_t seed = 12345;
    int dots = 0;
    for (int p = 0; p < pattern.pixels(); ++p) {
        seed = seed * 1664525u + 1013904223u;
        if ((seed >> 8) % 10 == 0) {
            pattern.Set(p, true);
            ++dots;
        }
    }
    for (;;) {
        const int cluster = pattern.TightestCluster();
        pattern.Set(cluster, false);
        const int hole = pattern.LargestVoid();
        pattern.Set(hole, true);
        if (hole == cluster) break;
    }
    std::vector<uint32_t> rank(std::size_t(pattern.pixels()));
    // Ranks below the start pattern's: its dots taken away, tightest first.
    Pattern emptying = pattern;
    for (int r = dots; r > 0;) {
        const int p = emptying.TightestCluster();
        emptying.Set(p, false);
        rank[std::size_t(p)] = uint32_t(--r);
    }
    // Ranks above: dots added, largest void first (past half the pixels the
    // largest void of the dots is the tightest cluster of the empty pixels).
    for (int r = dots; r < pattern.pixels(); ++r) {
        const int p = pattern.LargestVoid();
        pattern.Set(p, true);
        rank[std::size_t(p)] = uint32_t(r);
    }
    return rank;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_blue_noise SIZE OUTPUT.cpp\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 16 || size > 256 || (size & (size - 1)) != 0) {
        std::fprintf(stderr, "make_blue_noise: SIZE must be a power of two from 16 to 256\n");
        return 2;
    }
    const std::vector<uint32_t> rank = VoidAndCluster(size);
    FILE *out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out,
                 "// Made by make_blue_noise %d at build time; do not edit.\n"
                 "#include \"blue_noise.h\"\n\n"
                 "namespace inkprint {\n\n"
                 "static_assert(kBlueNoiseSize == %d);\n\n"
                 "const uint16_t kBlueNoise[kBlueNoiseSize * kBlueNoiseSize] = {\n",
                 size, size);
    for (std::size_t i = 0; i < rank.size(); ++i) {
        std::fprintf(out, "%s%u,%s", i % 16 == 0 ? "    " : " ", unsigned(rank[i]),
                     i % 16 == 15 ? "\n" : "");
    }
    std::fprintf(out, "};\n\n}  // namespace inkprint\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
