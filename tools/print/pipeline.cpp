#include "pipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "colour.h"
#include "halftone.h"
#include "worker_pool.h"

namespace inkprint {
namespace {

// Turns pixels into fixed-point ink amounts (0..kAmountOne) for every plane.
class Separator {
public:
    Separator(PixelFormat format, const InkLayout &layout, const PipelineOptions &options)
        : format_(format), planes_(layout.planeCount),
          mono_(options.mode == ColourMode::kMonochrome),
          gcr_(static_cast<int>(std::lround(std::clamp(options.separation.gcr, 0.0f, 1.0f) * 256))) {
        for (int k = 0; k < kAmountOne; ++k) {
            reciprocal_[std::size_t(k)] = uint32_t((uint64_t(kAmountOne) << 20) / uint64_t(kAmountOne - k));
        }
        if (planes_ == 6) {
            dark_.resize(kAmountOne + 1);
            light_.resize(kAmountOne + 1);
            for (int a = 0; a <= kAmountOne; ++a) {
                const InkSplit s =
                    SplitLightInk(float(a) / kAmountOne, options.separation.lightDensity);
                dark_[std::size_t(a)] = AmountFromFraction(s.dark);
                light_[std::size_t(a)] = AmountFromFraction(s.light);
            }
        }
    }

    // The amounts of one pixel, in plane order C, M, Y, K, c, m.
    void Pixel(const uint8_t *pixel, uint16_t out[6]) const {
        unsigned r, g, b;
        switch (format_) {
        case PixelFormat::kGrey:
            r = g = b = pixel[0];
            break;
        case PixelFormat::kRgb:
            r = pixel[0];
            g = pixel[1];
            b = pixel[2];
            break;
        case PixelFormat::kCmyk:
        default: {
            // Black darkens every colour ink's share: what is left of each light.
            const unsigned white = 255u - pixel[3];
            r = ((255u - pixel[0]) * white + 127) / 255;
            g = ((255u - pixel[1]) * white + 127) / 255;
            b = ((255u - pixel[2]) * white + 127) / 255;
            break;
        }
        }
        if (mono_) {
            // Rec. 601 luma of the colour, printed with black alone.
            const unsigned grey = (299u * r + 587u * g + 114u * b + 500) / 1000;
            out[0] = out[1] = out[2] = out[4] = out[5] = 0;
            out[3] = uint16_t((255u - grey) * 16u);
            return;
        }
        // Grey-component replacement in fixed point (see RgbToCmyk).
        const int32_t c = int32_t(255u - r) * 16, m = int32_t(255u - g) * 16,
                      y = int32_t(255u - b) * 16;
        const int32_t k = (std::min({c, m, y}) * gcr_ + 128) >> 8;
        out[3] = uint16_t(k);
        if (k >= kAmountOne) {
            out[0] = out[1] = out[2] = out[4] = out[5] = 0;
            return;
        }
        // (x - k) / (1 - k): a multiplication by the reciprocal.
        const int64_t scale = reciprocal_[std::size_t(k)];
        const auto rest = [&](int32_t x) {
            return uint16_t(std::min<int64_t>(((x - k) * scale + (1 << 19)) >> 20, kAmountOne));
        };
        const uint16_t cyan = rest(c), magenta = rest(m);
        out[2] = rest(y);
        if (planes_ == 6) {
            out[0] = dark_[cyan];
            out[1] = dark_[magenta];
            out[4] = light_[cyan];
            out[5] = light_[magenta];
        } else {
            out[0] = cyan;
            out[1] = magenta;
            out[4] = out[5] = 0;
        }
    }

    void Row(const uint8_t *pixels, int width, uint16_t *const amounts[6]) const {
        const int channels = Channels(format_);
        uint16_t a[6];
        for (int x = 0; x < width; ++x, pixels += channels) {
            if (IsPaper(pixels)) {
                for (int i = 0; i < planes_; ++i) amounts[i][x] = 0;
                continue;
            }
            Pixel(pixels, a);
            for (int i = 0; i < planes_; ++i) amounts[i][x] = a[i];
        }
    }

private:
    // White paper, which needs no ink (most of a page of text).
    bool IsPaper(const uint8_t *p) const {
        switch (format_) {
        case PixelFormat::kGrey:
            return p[0] == 255;
        case PixelFormat::kRgb:
            return (p[0] & p[1] & p[2]) == 255;
        default:
            return (p[0] | p[1] | p[2] | p[3]) == 0;
        }
    }

    PixelFormat format_;
    int planes_;
    bool mono_;
    int gcr_;  // 0..256
    std::vector<uint16_t> dark_, light_;  // six inks: the light-ink split of every amount
    std::vector<uint32_t> reciprocal_ = std::vector<uint32_t>(kAmountOne);  // 2^20 / (1 - k)
};

// Rows taken in, separated and halftoned together.
constexpr int kBatchRows = 32;

struct Batch {
    std::vector<uint8_t> pixels;                  // kBatchRows rows as pushed
    std::array<std::vector<uint16_t>, 6> amounts;  // kBatchRows rows of each plane
    std::array<std::vector<uint8_t>, 6> packed;    // kBatchRows packed rows of each plane
    int rows = 0;
};

}  // namespace

void SeparatePixel(const uint8_t *pixel, PixelFormat format, const InkLayout &layout,
                   const PipelineOptions &options, float amounts[6]) {
    uint16_t a[6];
    Separator(format, layout, options).Pixel(pixel, a);
    for (int i = 0; i < 6; ++i) amounts[i] = float(a[i]) / kAmountOne;
}

// Rows go through three batches in turn. While the calling thread fills one
// with pushed rows, the workers separate the rows of the one filled before (a
// row per task) and halftone the planes of the one before that (each plane by
// one task, row after row). A batch is delivered once halftoned, so the result
// is the same whatever the number of threads.
struct HalftonePipeline::State {
    int width;
    PixelFormat format;
    InkLayout layout;
    PlaneRowSink sink;
    Separator separator;
    WorkerPool pool;
    std::vector<ErrorDiffuser> diffusers;
    std::array<std::vector<uint8_t>, 6> levels;  // one row of each plane
    std::array<int, 6> packedBytes{};
    std::size_t rowBytes;
    Batch batches[3];
    int filling = 0;       // takes pushed rows
    int separating = -1;   // being separated by the workers, or separated
    int halftoning = -1;   // being halftoned by the workers, or halftoned
    bool started = false;  // the workers have a batch of tasks
    std::function<void(int)> tasks;
    int delivered = 0;

    State(int w, PixelFormat f, const InkLayout &l, const PipelineOptions &options,
          PlaneRowSink s)
        : width(w), format(f), layout(l), sink(std::move(s)), separator(f, l, options),
          pool(ThreadCount(options.threads)),
          rowBytes(std::size_t(w) * std::size_t(Channels(f))) {
        for (int i = 0; i < layout.planeCount; ++i) {
            diffusers.emplace_back(width, 1 << layout.bits[i]);
            levels[i].resize(std::size_t(width));
            packedBytes[i] = PackedRowBytes(width, layout.bits[i]);
        }
        for (Batch &b : batches) {
            b.pixels.resize(rowBytes * kBatchRows);
            for (int i = 0; i < layout.planeCount; ++i) {
                b.amounts[i].resize(std::size_t(width) * kBatchRows);
                b.packed[i].resize(std::size_t(packedBytes[i]) * kBatchRows);
            }
        }
    }

    ~State() {
        if (!started) return;
        try {
            pool.Wait();
        } catch (...) {
            // The pipeline is being dropped; what went wrong no longer matters.
        }
    }

    void SeparateRow(Batch &b, int row) {
        uint16_t *amounts[6] = {};
        for (int i = 0; i < layout.planeCount; ++i) {
            amounts[i] = b.amounts[i].data() + std::size_t(row) * std::size_t(width);
        }
        separator.Row(b.pixels.data() + std::size_t(row) * rowBytes, width, amounts);
    }

    void HalftonePlane(Batch &b, int plane) {
        const std::size_t bytes = std::size_t(packedBytes[plane]);
        for (int row = 0; row < b.rows; ++row) {
            uint8_t *packed = b.packed[plane].data() + std::size_t(row) * bytes;
            if (diffusers[std::size_t(plane)].Row(
                    b.amounts[plane].data() + std::size_t(row) * std::size_t(width),
                    levels[plane].data())) {
                PackRow(levels[plane].data(), width, layout.bits[plane], packed);
            } else {
                std::memset(packed, 0, bytes);
            }
        }
    }

    void Deliver(Batch &b) {
        for (int row = 0; row < b.rows; ++row) {
            const uint8_t *rows[6] = {};
            for (int i = 0; i < layout.planeCount; ++i) {
                rows[i] = b.packed[i].data() + std::size_t(row) * std::size_t(packedBytes[i]);
            }
            sink(delivered, rows);
            ++delivered;
        }
        b.rows = 0;
    }

    bool Busy() const {
        return started || batches[0].rows > 0 || batches[1].rows > 0 || batches[2].rows > 0;
    }

    // Ends the workers' batch of tasks, delivers what they halftoned and hands
    // them the next: the separated batch to halftone, the filled one to separate.
    void Step() {
        if (started) {
            started = false;
            pool.Wait();
        }
        if (halftoning >= 0) Deliver(batches[halftoning]);
        halftoning = separating;
        separating = batches[filling].rows > 0 ? filling : -1;
        for (int i = 0; i < 3; ++i) {
            if (i != halftoning && i != separating) filling = i;
        }
        const int planes = halftoning >= 0 ? layout.planeCount : 0;
        const int rows = separating >= 0 ? batches[separating].rows : 0;
        if (planes + rows == 0) return;
        Batch *halftone = halftoning >= 0 ? &batches[halftoning] : nullptr;
        Batch *separate = separating >= 0 ? &batches[separating] : nullptr;
        tasks = [this, planes, halftone, separate](int task) {
            if (task < planes) {
                HalftonePlane(*halftone, task);
            } else {
                SeparateRow(*separate, task - planes);
            }
        };
        started = true;
        pool.Start(planes + rows, tasks);
    }
};

HalftonePipeline::HalftonePipeline(int width, PixelFormat format, const InkLayout &layout,
                                   const PipelineOptions &options, PlaneRowSink sink)
    : state_(std::make_unique<State>(width, format, layout, options, std::move(sink))) {}

HalftonePipeline::~HalftonePipeline() = default;

void HalftonePipeline::PushRows(const uint8_t *pixels, std::ptrdiff_t stride, int count) {
    State &s = *state_;
    for (int n = 0; n < count; ++n, pixels += stride) {
        Batch &b = s.batches[s.filling];
        std::memcpy(b.pixels.data() + std::size_t(b.rows) * s.rowBytes, pixels, s.rowBytes);
        if (++b.rows == kBatchRows) s.Step();
    }
}

void HalftonePipeline::Finish() {
    State &s = *state_;
    while (s.Busy()) s.Step();
}

int HalftonePipeline::width() const { return state_->width; }
int HalftonePipeline::rowsDelivered() const { return state_->delivered; }

}  // namespace inkprint
