#include "inkprint/halftone/pipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "inkprint/core/row_buffer.h"
#include "inkprint/core/worker_pool.h"
#include "inkprint/halftone/error_diffusion.h"

namespace inkprint {
namespace {

// Rows taken in, separated and halftoned together; batches in flight; rows
// a separating task takes.
constexpr int kBatchRows = 16;
constexpr int kBatches = 6;
constexpr int kSeparateRows = 4;

// Pixels looked at together for paper: a stretch of paper this long is
// filled rather than separated pixel by pixel.
constexpr int kPaperStretch = 32;

struct Batch {
    RowBuffer<uint8_t> pixels;                    // kBatchRows rows as pushed
    std::array<RowBuffer<uint16_t>, 6> amounts;    // kBatchRows rows of each plane
    std::array<RowBuffer<uint8_t>, 6> packed;      // kBatchRows packed rows of each plane
    std::array<bool, kBatchRows> paper{};          // per row: all of it white paper
    std::array<std::array<bool, kBatchRows>, 6> inked{};  // per plane and row: a dot is set
    int rows = 0;
    // Guarded by the pipeline's lock once the batch is handed to the workers.
    long long number = -1;  // of the batch on the page, 0, 1, 2 ...
    int separating = 0;     // separating tasks not yet ended
    int halftoning = 0;     // planes not yet halftoned
};

// The length of the run of `value` bytes `bytes` begins with, up to `count`.
std::size_t LeadingRun(const uint8_t *bytes, std::size_t count, uint8_t value) {
    const uint64_t pattern = 0x0101010101010101ull * value;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (word != pattern) break;
    }
    while (i < count && bytes[i] == value) ++i;
    return i;
}

}  // namespace

// Rows go through a ring of batches. The calling thread fills one with rows
// and hands it to the workers, who separate its rows (a few per task); each
// plane's halftoner then takes the batch as soon as it is separated and the
// plane has done the batch before (one task per plane and batch, so a plane
// is diffused row after row, and planes run side by side); the calling
// thread delivers a batch once every plane has done it, in order, and fills
// its slot again. No step waits for all the others: a plane that is behind
// holds up only itself, and the calling thread waits only when the ring is
// full. The result is the same whatever the number of threads.
struct HalftonePipeline::State {
    int width;
    PixelFormat format;
    InkLayout layout;
    PlaneRowSink sink;
    std::shared_ptr<const ColourTransform> colour;
    std::vector<ErrorDiffuser> diffusers;
    // One row of each plane's levels: `outputColumn` blank pixels, then the row.
    std::array<std::vector<uint8_t>, 6> levels;
    std::array<int, 6> packedBytes{};
    std::size_t rowBytes;  // of a line as it comes
    int lineWidth;
    int firstColumn;
    int outputColumn;
    bool banded;
    uint8_t paperByte;
    // Per plane, a row of the amounts the colour transform gives white paper.
    std::array<std::vector<uint16_t>, 6> paperRows;
    Batch batches[kBatches];
    long long handedOut = 0;  // batches given to the workers
    long long delivered = 0;  // batches delivered
    int rowsDelivered = 0;
    // Guarded by `lock`: for every plane, the batch it halftones next and
    // whether a task of it is queued or running.
    std::mutex lock;
    std::array<long long, 6> planeNext{};
    std::array<bool, 6> planeBusy{};
    WorkerPool *pool;  // the job's, or ownPool
    // Last: its workers stop before what they use goes.
    std::unique_ptr<WorkerPool> ownPool;

    State(int w, PixelFormat f, const InkLayout &l, const PipelineOptions &options,
          PlaneRowSink s)
        : width(w), format(f), layout(l), sink(std::move(s)),
          rowBytes(std::size_t(options.lineWidth > 0 ? options.lineWidth : w) *
                   std::size_t(Channels(f))),
          lineWidth(options.lineWidth > 0 ? options.lineWidth : w),
          firstColumn(options.firstColumn), outputColumn(options.outputColumn),
          banded(options.banded), paperByte(PaperByte(f)) {
        if (!options.pool) ownPool = std::make_unique<WorkerPool>(ThreadCount(options.threads));
        pool = options.pool ? options.pool : ownPool.get();
        colour = ColourTransform::For(f, l, options.input, options.colour, *pool);
        const std::vector<uint8_t> paper(std::size_t(Channels(f)), paperByte);
        uint16_t paperAmounts[6] = {};
        uint16_t *paperOut[6] = {};
        for (int i = 0; i < layout.planeCount; ++i) paperOut[i] = &paperAmounts[i];
        colour->Row(paper.data(), 1, paperOut);
        for (int i = 0; i < layout.planeCount; ++i) {
            diffusers.emplace_back(width, DotSizesForPlane(options.dotSizes[std::size_t(i)], layout.bits[i]), i);
            levels[i].assign(std::size_t(outputColumn + width), 0);
            packedBytes[i] = PackedRowBytes(outputColumn + width, layout.bits[i]);
            paperRows[i].assign(std::size_t(width), paperAmounts[i]);
        }
        for (Batch &b : batches) {
            b.pixels = RowBuffer<uint8_t>(rowBytes * kBatchRows);
            for (int i = 0; i < layout.planeCount; ++i) {
                b.amounts[i] = RowBuffer<uint16_t>(std::size_t(width) * kBatchRows);
                b.packed[i] = RowBuffer<uint8_t>(std::size_t(packedBytes[i]) * kBatchRows);
            }
        }
    }

    // Tasks still queued or running end before the batches they use go.
    ~State() { pool->Quiesce(); }

    void SeparateRow(Batch &b, int row) {
        const int channels = Channels(format);
        const uint8_t *line = b.pixels.data() + std::size_t(row) * rowBytes;
        // A row of paper (every sample of it white) needs no amounts: the
        // halftoners take paperRows.
        const std::size_t samples = std::size_t(width) * std::size_t(banded ? 1 : channels);
        bool paper = true;
        for (int c = 0; c < (banded ? channels : 1) && paper; ++c) {
            const uint8_t *run = line + (banded ? std::size_t(c) * std::size_t(lineWidth) +
                                                      std::size_t(firstColumn)
                                                : std::size_t(firstColumn) * std::size_t(channels));
            paper = LeadingRun(run, samples, paperByte) == samples;
        }
        b.paper[std::size_t(row)] = paper;
        if (paper) return;
        const uint8_t *pixels =
            banded ? Interleave(line) : line + std::size_t(firstColumn) * std::size_t(channels);
        uint16_t *amounts[6] = {};
        for (int i = 0; i < layout.planeCount; ++i) {
            amounts[i] = b.amounts[i].data() + std::size_t(row) * std::size_t(width);
        }
        // Stretches of paper take the paper's amounts; what lies between them
        // goes through the colour transform.
        const auto isPaper = [&](int x) {
            const std::size_t bytes = std::size_t(std::min(kPaperStretch, width - x) * channels);
            return LeadingRun(pixels + std::size_t(x) * channels, bytes, paperByte) == bytes;
        };
        for (int x = 0; x < width;) {
            if (isPaper(x)) {
                const int end = std::min(width, x + kPaperStretch);
                for (int i = 0; i < layout.planeCount; ++i) {
                    std::fill(amounts[i] + x, amounts[i] + end, paperRows[i][0]);
                }
                x = end;
                continue;
            }
            int end = std::min(width, x + kPaperStretch);
            while (end < width && !isPaper(end)) end = std::min(width, end + kPaperStretch);
            uint16_t *stretch[6] = {};
            for (int i = 0; i < layout.planeCount; ++i) stretch[i] = amounts[i] + x;
            colour->Row(pixels + std::size_t(x) * channels, end - x, stretch);
            x = end;
        }
    }

    // The pipeline's pixels of a banded line, pixel after pixel, in a row of
    // this thread's.
    const uint8_t *Interleave(const uint8_t *bands) const {
        thread_local std::vector<uint8_t> row;
        const int channels = Channels(format);
        row.resize(std::size_t(width) * std::size_t(channels));
        for (int c = 0; c < channels; ++c) {
            const uint8_t *band =
                bands + std::size_t(c) * std::size_t(lineWidth) + std::size_t(firstColumn);
            uint8_t *out = row.data() + c;
            for (int x = 0; x < width; ++x) out[std::size_t(x) * std::size_t(channels)] = band[x];
        }
        return row.data();
    }

    void HalftonePlane(Batch &b, int plane) {
        const std::size_t bytes = std::size_t(packedBytes[plane]);
        uint8_t *rowLevels = levels[plane].data();
        for (int row = 0; row < b.rows; ++row) {
            const uint16_t *amounts =
                b.paper[std::size_t(row)]
                    ? paperRows[plane].data()
                    : b.amounts[plane].data() + std::size_t(row) * std::size_t(width);
            bool &inked = b.inked[std::size_t(plane)][std::size_t(row)];
            inked = diffusers[std::size_t(plane)].Row(amounts, rowLevels + outputColumn);
            if (inked) {
                PackRow(rowLevels, outputColumn + width, layout.bits[plane],
                        b.packed[plane].data() + std::size_t(row) * bytes);
            }
        }
    }

    Batch &SlotOf(long long number) { return batches[number % kBatches]; }

    // The batch that takes the next rows, once its slot's last batch is delivered.
    Batch &Filling() {
        DeliverDone(handedOut - kBatches, true);
        return SlotOf(handedOut);
    }

    // Hands the batch being filled to the workers.
    void HandOut() {
        Batch &b = SlotOf(handedOut);
        const int tasks = (b.rows + kSeparateRows - 1) / kSeparateRows;
        {
            std::lock_guard guard(lock);
            b.number = handedOut;
            b.separating = tasks;
            b.halftoning = layout.planeCount;
        }
        ++handedOut;
        for (int t = 0; t < tasks; ++t) {
            pool->Post([this, &b, t] {
                const int end = std::min(b.rows, (t + 1) * kSeparateRows);
                for (int row = t * kSeparateRows; row < end; ++row) SeparateRow(b, row);
                std::vector<int> planes;
                {
                    std::lock_guard guard(lock);
                    if (--b.separating > 0) return;
                    // Separated: the planes waiting for it take it.
                    for (int p = 0; p < layout.planeCount; ++p) {
                        if (!planeBusy[p] && planeNext[p] == b.number) {
                            planeBusy[p] = true;
                            planes.push_back(p);
                        }
                    }
                }
                for (int p : planes) PostHalftone(b, p);
            });
        }
    }

    // Plane `plane` of batch `b`, then the plane's next batch if it is separated.
    void PostHalftone(Batch &b, int plane) {
        pool->Post([this, &b, plane] {
            HalftonePlane(b, plane);
            Batch *next = nullptr;
            {
                std::lock_guard guard(lock);
                planeNext[plane] = b.number + 1;
                --b.halftoning;
                Batch &after = SlotOf(b.number + 1);
                if (after.number == b.number + 1 && after.separating == 0) {
                    next = &after;
                } else {
                    planeBusy[plane] = false;
                }
            }
            if (next) PostHalftone(*next, plane);
        });
    }

    bool Halftoned(long long number) {
        std::lock_guard guard(lock);
        const Batch &b = SlotOf(number);
        return b.number == number && b.separating == 0 && b.halftoning == 0;
    }

    void Deliver(Batch &b) {
        for (int row = 0; row < b.rows; ++row) {
            const uint8_t *rows[6] = {};
            for (int i = 0; i < layout.planeCount; ++i) {
                if (!b.inked[std::size_t(i)][std::size_t(row)]) continue;
                rows[i] = b.packed[i].data() + std::size_t(row) * std::size_t(packedBytes[i]);
            }
            sink(rowsDelivered, rows);
            ++rowsDelivered;
        }
        b.rows = 0;
        ++delivered;
    }

    // Delivers, in order, the batches the workers have done; with `wait`, up
    // to batch `upTo` whatever it takes.
    void DeliverDone(long long upTo, bool wait) {
        while (delivered < handedOut && delivered <= upTo) {
            if (wait) {
                const long long number = delivered;
                pool->HelpUntil([&] { return Halftoned(number); });
            } else if (!Halftoned(delivered)) {
                return;
            }
            Deliver(SlotOf(delivered));
        }
    }
};

HalftonePipeline::HalftonePipeline(int width, PixelFormat format, const InkLayout &layout,
                                   const PipelineOptions &options, PlaneRowSink sink)
    : state_(std::make_unique<State>(width, format, layout, options, std::move(sink))) {}

HalftonePipeline::~HalftonePipeline() = default;

void HalftonePipeline::PushRows(const uint8_t *pixels, std::ptrdiff_t stride, int count) {
    const std::size_t rowBytes = state_->rowBytes;
    ReadRows(count, [&](uint8_t *rows, std::ptrdiff_t rowStride, int n) {
        for (int i = 0; i < n; ++i, pixels += stride) {
            std::memcpy(rows + std::ptrdiff_t(i) * rowStride, pixels, rowBytes);
        }
        return n;
    });
}

int HalftonePipeline::ReadRows(int count, const PixelRowReader &read) {
    State &s = *state_;
    int taken = 0;
    while (taken < count) {
        Batch &b = s.Filling();
        const int wanted = std::min(count - taken, kBatchRows - b.rows);
        const int n = read(b.pixels.data() + std::size_t(b.rows) * s.rowBytes,
                           std::ptrdiff_t(s.rowBytes), wanted);
        b.rows += n;
        taken += n;
        if (b.rows == kBatchRows) {
            s.HandOut();
            s.DeliverDone(s.handedOut, false);
        }
        if (n < wanted) break;
    }
    return taken;
}

void HalftonePipeline::Finish() {
    State &s = *state_;
    if (s.Filling().rows > 0) s.HandOut();
    s.DeliverDone(s.handedOut, true);
}

int HalftonePipeline::width() const { return state_->width; }
int HalftonePipeline::rowsDelivered() const { return state_->rowsDelivered; }

}  // namespace inkprint
