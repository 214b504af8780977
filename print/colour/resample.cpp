#include "inkprint/colour/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "inkprint/core/worker_pool.h"
#include "inkprint/input/band_reader.h"

namespace inkprint {
namespace {

float CatmullRom(float t) {
    t = std::fabs(t);
    if (t < 1) return 1.5f * t * t * t - 2.5f * t * t + 1;
    if (t < 2) return -0.5f * t * t * t + 2.5f * t * t - 4 * t + 2;
    return 0;
}

// The source pixels that make output pixel i of `out` along an axis of `in`
// source pixels: fills `weights` (summing to 1) and returns the first pixel.
int PixelTaps(int i, int in, int out, std::vector<float> &weights) {
    const double scale = double(out) / in;
    int first;
    std::vector<float> &w = weights;
    w.clear();
    if (scale < 1) {
        // The output pixel's footprint on the source, [lo, hi): each source
        // pixel weighs what of it lies inside.
        const double lo = i / scale, hi = (i + 1) / scale;
        first = std::clamp(int(std::floor(lo)), 0, in - 1);
        const int last = std::clamp(int(std::ceil(hi)) - 1, first, in - 1);
        for (int j = first; j <= last; ++j) {
            w.push_back(float(std::max(0.0, std::min(hi, j + 1.0) - std::max(lo, double(j)))));
        }
    } else {
        // The output pixel's centre on the source, between pixels j0 and j0 + 1.
        const double centre = (i + 0.5) / scale - 0.5;
        const int j0 = int(std::floor(centre));
        const float t = float(centre - j0);
        first = std::clamp(j0 - 1, 0, in - 1);
        const int last = std::clamp(j0 + 2, 0, in - 1);
        w.assign(std::size_t(last - first + 1), 0.0f);
        for (int k = -1; k <= 2; ++k) {
            // Beyond the edges the edge pixel repeats.
            const int j = std::clamp(j0 + k, 0, in - 1);
            w[std::size_t(j - first)] += CatmullRom(float(k) - t);
        }
    }
    // Trim weights of zero at either end and normalise.
    std::size_t a = 0, b = w.size();
    while (b - a > 1 && w[a] == 0) ++a;
    while (b - a > 1 && w[b - 1] == 0) --b;
    w.erase(w.begin() + std::ptrdiff_t(b), w.end());
    w.erase(w.begin(), w.begin() + std::ptrdiff_t(a));
    float sum = 0;
    for (float v : w) sum += v;
    if (sum != 0) {
        for (float &v : w) v /= sum;
    }
    return first + int(a);
}

// The most source pixels one output pixel's taps can span before trimming
// (the spans move on monotonically, so a ring of this many rows is enough).
int MaxSpan(int in, int out) {
    return out < in ? (in + out - 1) / out + 2 : 4;
}

// The source pixels [first, first + count) that make each output pixel
// across a row, and their weights.
struct Taps {
    int first = 0;
    int count = 0;
    std::size_t weights = 0;  // index of the first weight
};

struct RowFilter {
    std::vector<Taps> taps;
    std::vector<float> weights;

    RowFilter(int in, int out) : taps(std::size_t(out)) {
        std::vector<float> w;
        for (int i = 0; i < out; ++i) {
            Taps &t = taps[std::size_t(i)];
            t.first = PixelTaps(i, in, out, w);
            t.count = int(w.size());
            t.weights = weights.size();
            weights.insert(weights.end(), w.begin(), w.end());
        }
    }
};

// sRGB values to linear light and back.
struct Gamma {
    static constexpr int kSteps = 16383;
    float toLinear[256];
    uint8_t toSrgb[kSteps + 1];

    Gamma() {
        for (int v = 0; v < 256; ++v) {
            const double s = v / 255.0;
            toLinear[v] = float(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i <= kSteps; ++i) {
            const double l = double(i) / kSteps;
            const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            toSrgb[i] = uint8_t(std::lround(std::clamp(s, 0.0, 1.0) * 255));
        }
    }
};

const Gamma &SharedGamma() {
    static const Gamma gamma;
    return gamma;
}

// Output rows made together: the source rows they need are read, then
// filtered across and down on the workers.
constexpr int kBandRows = 32;

class ResampledPicture : public PictureReader {
public:
    ResampledPicture(PictureReader &source, PixelSize size, std::unique_ptr<WorkerPool> ownPool,
                     WorkerPool &pool)
        : source_(&source), size_(size), channels_(Channels(source_->format())),
          linear_(source_->format() != PixelFormat::kCmyk), gamma_(SharedGamma()),
          across_(source_->width(), size.width),
          ringRows_(std::min<long long>(
              source_->height(),
              MaxSpan(source_->height(), size.height) +
                  (kBandRows - 1LL) * std::max(1, (source_->height() + size.height - 1) / size.height))),
          sourceBytes_(std::size_t(source_->width()) * std::size_t(channels_)),
          rowFloats_(std::size_t(size.width) * std::size_t(channels_)),
          ring_(std::size_t(ringRows_) * rowFloats_),
          scratch_(std::size_t(kBandRows) * rowFloats_),
          ownPool_(std::move(ownPool)), pool_(pool),
          // With more than one thread the source is decoded on a thread of
          // its own, ahead of the filtering.
          bands_(source, kBandRows, pool_.threads() > 1) {}

    int width() const override { return size_.width; }
    int height() const override { return size_.height; }
    PixelFormat format() const override { return source_->format(); }

    void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) override {
        while (count > 0 && next_ < size_.height) {
            const int rows = std::min({count, kBandRows, size_.height - next_});
            MakeBand(rows, out, stride);
            next_ += rows;
            count -= rows;
            out += rows * stride;
        }
    }

private:
    float *RingRow(int sourceRow) {
        return ring_.data() + std::size_t(sourceRow % ringRows_) * rowFloats_;
    }

    // Filters source row `y`, as read into `raw`, across into the ring.
    void FilterAcross(int y, const uint8_t *raw, std::vector<float> &values) {
        for (std::size_t k = 0; k < sourceBytes_; ++k) {
            values[k] = linear_ ? gamma_.toLinear[raw[k]] : raw[k] / 255.0f;
        }
        switch (channels_) {
        case 1: return Across<1>(values.data(), RingRow(y));
        case 3: return Across<3>(values.data(), RingRow(y));
        default: return Across<4>(values.data(), RingRow(y));
        }
    }

    // A row of values filtered across; the channels fixed at compile time
    // keep a pixel's sums in registers.
    template <int Ch>
    void Across(const float *values, float *row) const {
        for (int i = 0; i < size_.width; ++i, row += Ch) {
            const Taps &t = across_.taps[std::size_t(i)];
            const float *w = across_.weights.data() + t.weights;
            const float *src = values + std::size_t(t.first) * Ch;
            float acc[Ch] = {};
            for (int k = 0; k < t.count; ++k, src += Ch) {
                for (int c = 0; c < Ch; ++c) acc[c] += w[k] * src[c];
            }
            for (int c = 0; c < Ch; ++c) row[c] = acc[c];
        }
    }

    // An output row from the ring: source rows from `first` on, filtered down
    // with `weights`; `sum` is a row of scratch.
    void FilterDown(const std::vector<float> &weights, int first, float *sum, uint8_t *out) {
        std::fill(sum, sum + rowFloats_, 0.0f);
        for (std::size_t k = 0; k < weights.size(); ++k) {
            const float *row = RingRow(first + int(k));
            const float weight = weights[k];
            for (std::size_t i = 0; i < rowFloats_; ++i) sum[i] += weight * row[i];
        }
        if (!linear_) {
            for (std::size_t i = 0; i < rowFloats_; ++i) {
                out[i] = uint8_t(std::clamp(sum[i], 0.0f, 1.0f) * 255.0f + 0.5f);
            }
            return;
        }
        // The table's indices first (a loop the compiler vectorises, reusing
        // the scratch row), then the look-ups.
        int32_t *index = reinterpret_cast<int32_t *>(sum);
        for (std::size_t i = 0; i < rowFloats_; ++i) {
            index[i] = int32_t(std::clamp(sum[i], 0.0f, 1.0f) * Gamma::kSteps + 0.5f);
        }
        for (std::size_t i = 0; i < rowFloats_; ++i) out[i] = gamma_.toSrgb[index[i]];
    }

    void MakeBand(int rows, uint8_t *out, std::ptrdiff_t stride) {
        // The taps of every row of the band, and the source rows they reach.
        firsts_.resize(std::size_t(rows));
        downs_.resize(std::size_t(rows));
        int end = loaded_;
        for (int r = 0; r < rows; ++r) {
            firsts_[r] = PixelTaps(next_ + r, source_->height(), size_.height, downs_[r]);
            end = std::max(end, firsts_[r] + int(downs_[r].size()));
        }
        // Take them in order, as the decoder's bands give them, and filter
        // them across on the workers.
        const int threads = pool_.threads();
        values_.resize(std::size_t(threads));
        while (loaded_ < end) {
            const uint8_t *raw = nullptr;
            const int from = loaded_, count = bands_.Take(std::min(kBandRows, end - loaded_), raw);
            if (count == 0) break;
            pool_.Run(threads, [&](int task) {
                std::vector<float> &values = values_[std::size_t(task)];
                values.resize(sourceBytes_);
                for (int n = task; n < count; n += threads) {
                    FilterAcross(from + n, raw + std::size_t(n) * sourceBytes_, values);
                }
            });
            loaded_ += count;
        }
        pool_.Run(rows, [&](int r) {
            FilterDown(downs_[r], firsts_[r], scratch_.data() + std::size_t(r) * rowFloats_,
                       out + r * stride);
        });
    }

    PictureReader *source_;
    PixelSize size_;
    int channels_;
    bool linear_;
    const Gamma &gamma_;
    RowFilter across_;
    int ringRows_;  // source rows held filtered: every row a band of output rows may need
    std::size_t sourceBytes_;
    std::size_t rowFloats_;
    std::vector<float> ring_;    // source rows filtered across, by source row
    std::vector<float> scratch_; // a row of sums for each row of a band
    std::vector<std::vector<float>> values_;  // a source row in linear values, per task
    std::vector<int> firsts_;
    std::vector<std::vector<float>> downs_;
    std::unique_ptr<WorkerPool> ownPool_;  // or none: the job's
    WorkerPool &pool_;
    BandReader bands_;  // the source's rows
    int loaded_ = 0;  // source rows read so far
    int next_ = 0;    // next output row
};

// A picture already at the size it is printed at, read as it is.
class SameSizePicture : public PictureReader {
public:
    explicit SameSizePicture(PictureReader &source) : source_(source) {}
    int width() const override { return source_.width(); }
    int height() const override { return source_.height(); }
    PixelFormat format() const override { return source_.format(); }
    void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) override {
        source_.ReadRows(out, stride, count);
    }

private:
    PictureReader &source_;
};

}  // namespace

std::unique_ptr<PictureReader> ResamplePicture(PictureReader &source, PixelSize size,
                                               int threads) {
    if (source.width() == size.width && source.height() == size.height) {
        return std::make_unique<SameSizePicture>(source);
    }
    auto pool = std::make_unique<WorkerPool>(ThreadCount(threads));
    WorkerPool &workers = *pool;
    return std::make_unique<ResampledPicture>(source, size, std::move(pool), workers);
}

std::unique_ptr<PictureReader> ResamplePicture(PictureReader &source, PixelSize size,
                                               WorkerPool &pool) {
    if (source.width() == size.width && source.height() == size.height) {
        return std::make_unique<SameSizePicture>(source);
    }
    return std::make_unique<ResampledPicture>(source, size, nullptr, pool);
}

}  // namespace inkprint
