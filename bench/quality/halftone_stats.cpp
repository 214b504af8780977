/*
 * Measures halftone patterns in fields cut from dot planes or from printed light. AnalyseSpectrum
 * tiles a field into square segments and transforms each with one FFTW plan made for the segment
 * size. It then averages each annulus's power and anisotropy over the segments. FFTW planner calls
 * are serialised through one process-wide mutex. The other functions scan windows directly, and
 * the hand-over functions split a ramp's per-step lists into interleaved placements.
 */
#include "inkquality/halftone_stats.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "inkquality/colour_space.h"
#include "inkquality/colour_stats.h"

namespace inkquality {

Field CoverageField(const DotPlanes &dots, int plane, const Window &w) {
    Field f(w.width, w.height);
    for (int y = 0; y < w.height; ++y) {
        for (int x = 0; x < w.width; ++x) f.At(x, y) = dots.Coverage(plane, w.x + x, w.y + y);
    }
    return f;
}

Field LuminanceField(const FloatImage &linear, const Window &w) {
    Field f(w.width, w.height);
    for (int y = 0; y < w.height; ++y) {
        for (int x = 0; x < w.width; ++x) {
            const float *p = linear.At(w.x + x, w.y + y);
            // Uses CIE Y of linear light, so white paper gives 1.
            f.At(x, y) = XyzOf(LinearRgb{p[0], p[1], p[2]}).y;
        }
    }
    return f;
}

namespace {

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex &PlannerLock() {
    static std::mutex lock;
    return lock;
}

// Owns two n×n complex buffers and a forward plan over them. Copying is deleted so that each is
// freed once.
struct Plan {
    explicit Plan(int n) : size(n) {
        in = fftw_alloc_complex(std::size_t(n) * std::size_t(n));
        out = fftw_alloc_complex(std::size_t(n) * std::size_t(n));
        std::lock_guard guard(PlannerLock());
        // FFTW_ESTIMATE plans without trial transforms, so the buffers need no content yet.
        plan = fftw_plan_dft_2d(n, n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    ~Plan() {
        {
            std::lock_guard guard(PlannerLock());
            // Destroying a plan also goes through the planner, so it takes the same lock.
            fftw_destroy_plan(plan);
        }
        fftw_free(in);
        fftw_free(out);
    }
    Plan(const Plan &) = delete;
    Plan &operator=(const Plan &) = delete;

    int size;
    fftw_complex *in;
    fftw_complex *out;
    fftw_plan plan;
};

}  // namespace

Spectrum AnalyseSpectrum(const Field &field, int segment) {
    Spectrum s;
    // Clamped to the field's smaller side and to at least 2, so half is at least 1.
    s.segment = std::max(2, std::min({segment, field.width, field.height}));
    const int n = s.segment, half = n / 2;
    s.power.assign(std::size_t(half), 0.0);
    s.anisotropy.assign(std::size_t(half), 0.0);
    // Which annulus every frequency falls in (-1: outside the half-segment circle).
    std::vector<int> annulus(std::size_t(n) * std::size_t(n));
    std::vector<int> members(std::size_t(half), 0);
    for (int v = 0; v < n; ++v) {
        for (int u = 0; u < n; ++u) {
            // Indices at or above half are negative frequencies in FFTW's layout: with n 8, u 6
            // stands for −2.
            const int fu = u < half ? u : u - n, fv = v < half ? v : v - n;
            // The radius rounds to its annulus, so (3, 4) falls in k 5. Radii of half or more are
            // marked −1 and ignored.
            const int k = int(std::lround(std::sqrt(double(fu * fu + fv * fv))));
            annulus[std::size_t(v) * std::size_t(n) + std::size_t(u)] = k < half ? k : -1;
            if (k < half) ++members[std::size_t(k)];
        }
    }
    Plan plan(n);
    std::vector<double> power(std::size_t(n) * std::size_t(n));
    std::vector<double> anisotropy(std::size_t(half), 0.0);
    std::vector<int> counted(std::size_t(half), 0);
    // Only whole segments are taken; a remainder at the right or bottom is skipped.
    for (int sy = 0; sy + n <= field.height; sy += n) {
        for (int sx = 0; sx + n <= field.width; sx += n) {
            double mean = 0;
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) mean += field.At(sx + x, sy + y);
            }
            mean /= double(n) * n;
            double variance = 0;
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    const double d = field.At(sx + x, sy + y) - mean;
                    variance += d * d;
                    fftw_complex &c = plan.in[std::size_t(y) * std::size_t(n) + std::size_t(x)];
                    c[0] = d;
                    c[1] = 0;
                }
            }
            // A flat segment still counts, so its zero power lowers the mean power.
            ++s.segments;
            if (variance <= 0) continue;  // a flat segment: no power, no direction
            fftw_execute_dft(plan.plan, plan.in, plan.out);
            for (std::size_t i = 0; i < power.size(); ++i) {
                // Here `variance` is the sum of squared deviations, that is, variance times pixel
                // count. Dividing by it gives white noise power 1.
                power[i] = (plan.out[i][0] * plan.out[i][0] + plan.out[i][1] * plan.out[i][1]) / variance;
            }
            std::vector<double> sum(std::size_t(half), 0.0), squares(std::size_t(half), 0.0);
            for (std::size_t i = 0; i < power.size(); ++i) {
                if (annulus[i] < 0) continue;
                sum[std::size_t(annulus[i])] += power[i];
                squares[std::size_t(annulus[i])] += power[i] * power[i];
            }
            // Annulus 0 holds the removed mean and stays 0.
            for (int k = 1; k < half; ++k) {
                const double m = double(members[std::size_t(k)]);
                const double level = sum[std::size_t(k)] / m;
                s.power[std::size_t(k)] += level;
                // An annulus with no power or with one member adds to the power only, not to the
                // anisotropy or its count.
                if (level <= 1e-12 || m < 2) continue;
                // The sample variance within the annulus, from its sum and sum of squares. It is
                // clamped at 0 below, against rounding.
                const double var = (squares[std::size_t(k)] - m * level * level) / (m - 1);
                anisotropy[std::size_t(k)] += std::max(0.0, var) / (level * level);
                ++counted[std::size_t(k)];
            }
        }
    }
    double total = 0;
    int annuli = 0;
    for (int k = 1; k < half; ++k) {
        if (s.segments > 0) s.power[std::size_t(k)] /= s.segments;
        if (counted[std::size_t(k)] == 0) continue;
        s.anisotropy[std::size_t(k)] = anisotropy[std::size_t(k)] / counted[std::size_t(k)];
        // Only annuli 2 and up enter the pooled figure; annulus 1 keeps its own value.
        if (k >= 2) {
            total += s.anisotropy[std::size_t(k)];
            ++annuli;
        }
    }
    // A mean ratio of 2 gives about 3.01 dB. No counted annulus gives 0.
    s.anisotropyDb = annuli > 0 && total > 0 ? 10 * std::log10(total / annuli) : 0;
    return s;
}

double RowStatisticDb(const Field &f) {
    if (f.width < 2 || f.height < 2) return 0;
    std::vector<double> rows(std::size_t(f.height), 0.0), columns(std::size_t(f.width), 0.0);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            rows[std::size_t(y)] += f.At(x, y) / f.width;
            columns[std::size_t(x)] += f.At(x, y) / f.height;
        }
    }
    const auto variance = [](const std::vector<double> &v) {
        double mean = 0, sum = 0;
        for (double x : v) mean += x;
        mean /= double(v.size());
        for (double x : v) sum += (x - mean) * (x - mean);
        return sum / double(v.size() - 1);
    };
    // A mean of w samples has variance σ²/w, so multiplying by the length makes both sides equal
    // for white noise.
    const double across = variance(rows) * f.width, down = variance(columns) * f.height;
    if (across <= 1e-15 && down <= 1e-15) return 0;
    // Each side is floored at 1e-15, so a zero side gives a large finite value, not infinity.
    return 10 * std::log10(std::max(across, 1e-15) / std::max(down, 1e-15));
}

int RowsBeforeFirstDot(const DotPlanes &dots, int plane, const Window &area) {
    for (int y = 0; y < area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            // The returned row counts from area.y.
            if (dots.Level(plane, x, area.y + y) > 0) return y;
        }
    }
    return area.height;
}

double Grain(const FloatImage &linear, const Window &window, const Scielab &scielab,
             inkprint::WorkerPool *pool) {
    const FloatImage lab = scielab.Lab(linear, window, pool);
    const Lab mean = MeanLab(linear, window);
    double sum = 0;
    // lab holds three values per pixel, so each step of 3 is one pixel.
    for (std::size_t i = 0; i < lab.data.size(); i += 3) {
        sum += DeltaE76(Lab{lab.data[i], lab.data[i + 1], lab.data[i + 2]}, mean);
    }
    return sum / double(std::max(1LL, window.pixels()));
}

double PileUp(const DotPlanes &dots, const Window &w) {
    const int planes = dots.layout.planeCount;
    std::vector<double> share(std::size_t(planes), 0.0);
    long long piled = 0;
    for (int y = w.y; y < w.y + w.height; ++y) {
        for (int x = w.x; x < w.x + w.width; ++x) {
            int here = 0;
            for (int i = 0; i < planes; ++i) {
                if (dots.Level(i, x, y) == 0) continue;
                ++here;
                share[std::size_t(i)] += 1;
            }
            // Counts pixels with dots from at least two planes, whatever their levels.
            piled += here >= 2;
        }
    }
    const double n = double(std::max(1LL, w.pixels()));
    // Independent placement: 1 − P(no dot) − P(exactly one dot).
    double none = 1, one = 0;
    for (double &p : share) {
        p /= n;
        // `one` must be updated before `none`, since it reads the old `none`. With two planes at
        // 0.5 this gives none 0.25, one 0.5 and expected 0.25.
        one = one * (1 - p) + none * p;
        none *= 1 - p;
    }
    const double expected = 1 - none - one;
    // With no expected overlap it returns 0 rather than dividing by zero.
    return expected > 0 ? double(piled) / n / expected : 0;
}

int HandOverStep(const std::vector<double> &dark, double darkFrom) {
    for (std::size_t i = 0; i < dark.size(); ++i) {
        if (dark[i] >= darkFrom) return int(i);
    }
    return -1;
}

double HandOverRise(const std::vector<double> &grain, int h) {
    const int n = int(grain.size());
    // The quarter is at least 1 step: with n 9, q is 2.
    const int q = std::max(1, (n - 1) / 4);
    // h below 2 leaves no step between paper and the hand-over. A missing hand-over (−1) also
    // lands here.
    if (h < 2 || h >= n) return 0;
    double above = 0, below = 0;
    for (int i = h; i < std::min(n, h + q); ++i) above = std::max(above, grain[std::size_t(i)]);
    // Paper (step 0) is excluded: with h 5 and q 2, the lower window is steps 3 and 4.
    for (int i = std::max(1, h - q); i < h; ++i) below = std::max(below, grain[std::size_t(i)]);
    return below > 0 ? above / below : 0;
}

HandOverFigures HandOverAcrossPlacements(const std::vector<double> &grain,
                                         const std::vector<double> &dark, int placements) {
    HandOverFigures figures;
    double sum = 0;
    int counted = 0;
    for (int k = 0; k < placements; ++k) {
        // Paper, then every `placements`-th step from the placement's first.
        std::vector<std::size_t> steps{0};
        const std::size_t every = std::size_t(placements);
        // With 4 placements and 9 steps, placement 0 gets 0, 4, 8 and placement 1 gets 0, 1, 5.
        for (std::size_t j = k == 0 ? every : std::size_t(k); j < grain.size(); j += every) {
            steps.push_back(j);
        }
        std::vector<double> rampGrain, rampDark;
        for (std::size_t j : steps) {
            rampGrain.push_back(grain[j]);
            rampDark.push_back(dark[j]);
        }
        // Uses HandOverStep's default threshold.
        const int h = HandOverStep(rampDark);
        // h indexes the sub-ramp; `steps` maps it back to the interleaved step number.
        if (k == 0 && h >= 0) figures.step = int(steps[std::size_t(h)]);
        const double rise = HandOverRise(rampGrain, h);
        if (rise <= 0) continue;
        // The first counted rise seeds `least`, since `least` starts at 0.
        figures.least = counted == 0 ? rise : std::min(figures.least, rise);
        figures.most = std::max(figures.most, rise);
        sum += rise;
        ++counted;
    }
    if (counted > 0) figures.mean = sum / counted;
    return figures;
}

}  // namespace inkquality
