#include "inkprint/halftone/pipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "inkprint/core/worker_pool.h"
#include "inkprint/halftone/error_diffusion.h"

namespace inkprint {
namespace {

// Rows taken in, separated and halftoned together.
constexpr int kBatchRows = 32;

struct Batch {
    std::vector<uint8_t> pixels;                  // kBatchRows rows as pushed
    std::array<std::vector<uint16_t>, 6> amounts;  // kBatchRows rows of each plane
    std::array<std::vector<uint8_t>, 6> packed;    // kBatchRows packed rows of each plane
    int rows = 0;
};

}  // namespace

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
    bool banded;
    Batch batches[3];
    int filling = 0;       // takes pushed rows
    int separating = -1;   // being separated by the workers, or separated
    int halftoning = -1;   // being halftoned by the workers, or halftoned
    bool started = false;  // the workers have a batch of tasks
    std::function<void(int)> tasks;
    int delivered = 0;

    State(int w, PixelFormat f, const InkLayout &l, const PipelineOptions &options,
          PlaneRowSink s)
        : width(w), format(f), layout(l), sink(std::move(s)), separator(f, l, options.separation, options.mode),
          pool(ThreadCount(options.threads)),
          rowBytes(std::size_t(w) * std::size_t(Channels(f))), banded(options.banded) {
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
        const uint8_t *pixels = b.pixels.data() + std::size_t(row) * rowBytes;
        if (banded) pixels = Interleave(pixels);
        separator.Row(pixels, width, amounts);
    }

    // A banded row's samples pixel after pixel, in a row of this thread's.
    const uint8_t *Interleave(const uint8_t *bands) const {
        thread_local std::vector<uint8_t> row;
        row.resize(rowBytes);
        const int channels = Channels(format);
        for (int c = 0; c < channels; ++c) {
            const uint8_t *band = bands + std::size_t(c) * std::size_t(width);
            uint8_t *out = row.data() + c;
            for (int x = 0; x < width; ++x) out[std::size_t(x) * std::size_t(channels)] = band[x];
        }
        return row.data();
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
