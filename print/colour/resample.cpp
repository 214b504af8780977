#include "inkprint/colour/resample.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "inkprint/core/row_buffer.h"
#include "inkprint/core/worker_pool.h"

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

// Output rows made together, by one task: a band.
constexpr int kBandRows = 16;
// Bands made or waiting at a time; source rows decoded at a time.
constexpr int kBandsAhead = 8;
constexpr int kDecodeRows = 32;

// Bands of output rows are made on the workers, several at once, each from
// the source rows it needs (filtered across by the band itself, into a
// window of the few rows an output row takes: the one or two rows two bands
// share are filtered by both), and handed out in order.
// The source is decoded in order into a ring of rows, on a thread of its own
// when the pool has workers, as far ahead as the ring allows: every row the
// bands in hand may need, and a decoder's step more.
class ResampledPicture : public PictureReader {
public:
    ResampledPicture(PictureReader &source, PixelSize size, std::unique_ptr<WorkerPool> ownPool,
                     WorkerPool &pool)
        : source_(source), size_(size), channels_(Channels(source.format())),
          linear_(source.format() != PixelFormat::kCmyk), gamma_(SharedGamma()),
          across_(source.width(), size.width),
          sourceBytes_(std::size_t(source.width()) * std::size_t(channels_)),
          rowFloats_(std::size_t(size.width) * std::size_t(channels_)),
          bands_((size.height + kBandRows - 1) / kBandRows),
          ownPool_(std::move(ownPool)), pool_(pool) {
        // Every output row's source rows and weights down.
        std::vector<float> w;
        for (int y = 0; y < size.height; ++y) {
            downs_.push_back({PixelTaps(y, source.height(), size.height, w), int(w.size()),
                              downWeights_.size()});
            downWeights_.insert(downWeights_.end(), w.begin(), w.end());
        }
        // The source rows of each band (a row's first may lie before the
        // row above's when enlarging), what is needed from a band on, and the
        // most the bands in hand span.
        for (int b = 0; b < bands_; ++b) {
            int first = source.height(), end = 0;
            for (int y = b * kBandRows; y < BandEnd(b); ++y) {
                const Down &d = downs_[std::size_t(y)];
                first = std::min(first, d.first);
                end = std::max(end, d.first + d.count);
            }
            sources_.push_back({first, end});
        }
        needed_.resize(std::size_t(bands_) + 1, source.height());
        for (int b = bands_ - 1; b >= 0; --b) {
            needed_[std::size_t(b)] = std::min(needed_[std::size_t(b) + 1], SourceFirst(b));
        }
        int reach = 0;
        for (int b = 0; b < bands_; ++b) {
            const int last = std::min(bands_ - 1, b + kBandsAhead - 1);
            reach = std::max(reach, SourceEnd(last) - needed_[std::size_t(b)]);
            // The window: every row filtered across so far that a row of
            // the band still needs, walked as MakeBand walks it.
            int done = SourceFirst(b);
            for (int y = b * kBandRows; y < BandEnd(b); ++y) {
                const Down &d = downs_[std::size_t(y)];
                done = std::max(done, d.first + d.count);
                window_ = std::max(window_, done - d.first);
            }
        }
        ringRows_ = std::min(source.height(), reach + kDecodeRows);
        ring_ = RowBuffer<uint8_t>(std::size_t(ringRows_) * sourceBytes_);
        for (Slot &slot : slots_) {
            slot.across = RowBuffer<float>(std::size_t(window_) * rowFloats_);
            slot.values = RowBuffer<float>(sourceBytes_);
            slot.sum = RowBuffer<float>(rowFloats_);
            slot.rows = RowBuffer<uint8_t>(std::size_t(kBandRows) * rowFloats_);
        }
        if (pool_.threads() > 1) decoder_ = std::thread([this] { DecodeAhead(); });
    }

    ~ResampledPicture() override {
        if (decoder_.joinable()) {
            {
                std::lock_guard guard(lock_);
                stopping_ = true;
            }
            changed_.notify_all();
            decoder_.join();
        }
        // Bands still being made end before their slots go.
        pool_.Quiesce();
    }

    int width() const override { return size_.width; }
    int height() const override { return size_.height; }
    PixelFormat format() const override { return source_.format(); }

    void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) override {
        const std::size_t rowBytes = rowFloats_;  // a byte per sample out
        while (count > 0 && next_ < size_.height) {
            const int band = next_ / kBandRows;
            WaitForBand(band);
            const Slot &slot = slots_[band % kBandsAhead];
            const int first = next_ - band * kBandRows;
            const int rows = std::min(count, BandEnd(band) - next_);
            for (int r = 0; r < rows; ++r, out += stride) {
                std::memcpy(out, slot.rows.data() + std::size_t(first + r) * rowBytes, rowBytes);
            }
            next_ += rows;
            count -= rows;
            if (next_ == BandEnd(band)) {
                // Its slot, and the source rows only it needed, are free.
                {
                    std::lock_guard guard(lock_);
                    taken_ = band + 1;
                }
                changed_.notify_all();
                StartBands();
            }
        }
    }

private:
    struct Down {
        int first;  // source row
        int count;
        std::size_t weights;
    };
    struct Slot {
        RowBuffer<float> across;    // source rows filtered across, row y at y % window_
        RowBuffer<float> values;    // a source row in linear values
        RowBuffer<float> sum;       // a row of sums down
        RowBuffer<uint8_t> rows;    // the band's rows out
        int band = -1;              // the band made in it; guarded by lock_
    };

    int BandEnd(int band) const { return std::min(size_.height, (band + 1) * kBandRows); }
    int SourceFirst(int band) const { return sources_[std::size_t(band)].first; }
    int SourceEnd(int band) const { return sources_[std::size_t(band)].second; }
    const uint8_t *SourceRow(int y) const {
        return ring_.data() + std::size_t(y % ringRows_) * sourceBytes_;
    }

    // Decodes the next rows into the ring when the bands in hand leave room;
    // false when there is none (or nothing is left). Called with lock_ held
    // (`lock`), released while decoding.
    bool DecodeStep(std::unique_lock<std::mutex> &lock) {
        const int from = decoded_;
        const int rows = std::min(kDecodeRows, source_.height() - from);
        const int room = needed_[std::size_t(taken_)] + ringRows_;
        if (rows <= 0 || error_ || from + rows > room) return false;
        lock.unlock();
        std::exception_ptr error;
        try {
            // In at most two pieces: the ring may wrap.
            for (int y = from; y < from + rows;) {
                const int piece = std::min(from + rows - y, ringRows_ - y % ringRows_);
                source_.ReadRows(ring_.data() + std::size_t(y % ringRows_) * sourceBytes_,
                                 std::ptrdiff_t(sourceBytes_), piece);
                y += piece;
            }
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) {
            error_ = error;
        } else {
            decoded_ = from + rows;
        }
        return true;
    }

    void DecodeAhead() {
        std::unique_lock lock(lock_);
        while (!stopping_) {
            if (DecodeStep(lock)) {
                changed_.notify_all();
            } else if (error_ || decoded_ == source_.height()) {
                return;
            } else {
                changed_.wait(lock);
            }
        }
    }

    // Waits until band `band` is made, starting every band whose source rows
    // are decoded meanwhile; throws what the decoder threw.
    void WaitForBand(int band) {
        for (;;) {
            {
                std::unique_lock lock(lock_);
                if (slots_[band % kBandsAhead].band == band) return;
                if (started_ <= band && decoded_ < SourceEnd(band)) {
                    // The decoder's error reaches only the bands that need
                    // rows it did not decode.
                    if (error_) std::rethrow_exception(error_);
                    // Decoding here, or waiting for the decoder.
                    if (decoder_.joinable()) {
                        changed_.wait(lock, [&] { return error_ || decoded_ >= SourceEnd(band); });
                    } else {
                        DecodeStep(lock);
                    }
                    continue;
                }
            }
            StartBands();
            pool_.HelpUntil([&] {
                std::lock_guard guard(lock_);
                return slots_[band % kBandsAhead].band == band;
            });
        }
    }

    // Posts every band whose source rows are decoded and whose slot is free.
    void StartBands() {
        std::vector<int> ready;
        {
            std::lock_guard guard(lock_);
            while (started_ < bands_ && started_ < taken_ + kBandsAhead &&
                   SourceEnd(started_) <= decoded_) {
                ready.push_back(started_++);
            }
        }
        for (int band : ready) pool_.Post([this, band] { MakeBand(band); });
    }

    void MakeBand(int band) {
        Slot &slot = slots_[band % kBandsAhead];
        const auto across = [&](int y) {
            return slot.across.data() + std::size_t(y % window_) * rowFloats_;
        };
        int done = SourceFirst(band);  // source rows filtered across: up to here
        for (int y = band * kBandRows; y < BandEnd(band); ++y) {
            const Down &d = downs_[std::size_t(y)];
            for (; done < d.first + d.count; ++done) {
                FilterAcross(SourceRow(done), slot.values.data(), across(done));
            }
            // Down: the rows' weighted sum, in the order of the rows.
            float *sum = slot.sum.data();
            std::fill(sum, sum + rowFloats_, 0.0f);
            for (int k = 0; k < d.count; ++k) {
                const float weight = downWeights_[d.weights + std::size_t(k)];
                const float *row = across(d.first + k);
                for (std::size_t i = 0; i < rowFloats_; ++i) sum[i] += weight * row[i];
            }
            ToBytes(sum, slot.rows.data() + std::size_t(y - band * kBandRows) * rowFloats_);
        }
        std::lock_guard guard(lock_);
        slot.band = band;
    }

    // A source row filtered across into `row`; `values` is a row of scratch.
    void FilterAcross(const uint8_t *raw, float *values, float *row) const {
        for (std::size_t k = 0; k < sourceBytes_; ++k) {
            values[k] = linear_ ? gamma_.toLinear[raw[k]] : raw[k] / 255.0f;
        }
        switch (channels_) {
        case 1: return Across<1>(values, row);
        case 3: return Across<3>(values, row);
        default: return Across<4>(values, row);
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

    // A row of sums as the picture's bytes (`sum` is scratch afterwards).
    void ToBytes(float *sum, uint8_t *out) const {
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

    PictureReader &source_;
    PixelSize size_;
    int channels_;
    bool linear_;
    const Gamma &gamma_;
    RowFilter across_;
    std::size_t sourceBytes_;
    std::size_t rowFloats_;
    int bands_;
    std::vector<Down> downs_;
    std::vector<float> downWeights_;
    std::vector<std::pair<int, int>> sources_;  // per band: its source rows [first, end)
    std::vector<int> needed_;  // per band: the first source row it or a later band needs
    int window_ = 1;  // source rows a band holds filtered across
    int ringRows_ = 0;
    RowBuffer<uint8_t> ring_;  // source rows as decoded, row y at y % ringRows_
    Slot slots_[kBandsAhead];  // band b in slot b % kBandsAhead
    std::unique_ptr<WorkerPool> ownPool_;  // or none: the job's
    WorkerPool &pool_;
    int next_ = 0;  // the next output row handed out
    // Guarded by lock_ (the decoder's and the handing out's).
    std::mutex lock_;
    std::condition_variable changed_;
    int decoded_ = 0;  // source rows in the ring: up to here
    int taken_ = 0;    // bands handed out whole
    int started_ = 0;  // bands posted
    std::exception_ptr error_;  // the decoder's
    bool stopping_ = false;
    std::thread decoder_;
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
