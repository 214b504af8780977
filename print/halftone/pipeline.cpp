#include "inkprint/halftone/pipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "inkprint/core/row_buffer.h"
#include "inkprint/core/worker_pool.h"
#include "inkprint/halftone/error_diffusion.h"

namespace inkprint {
namespace {

// Rows taken in, separated and halftoned together.
constexpr int kBatchRows = 32;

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
    std::shared_ptr<const ColourTransform> colour;
    WorkerPool pool;
    std::vector<ErrorDiffuser> diffusers;
    std::array<std::vector<uint8_t>, 6> levels;  // one row of each plane
    std::array<int, 6> packedBytes{};
    std::size_t rowBytes;  // of a line as it comes
    int lineWidth;
    int firstColumn;
    bool banded;
    uint8_t paperByte;
    // Per plane, a row of the amounts the colour transform gives white paper.
    std::array<std::vector<uint16_t>, 6> paperRows;
    Batch batches[3];
    int filling = 0;       // takes pushed rows
    int separating = -1;   // being separated by the workers, or separated
    int halftoning = -1;   // being halftoned by the workers, or halftoned
    bool started = false;  // the workers have a batch of tasks
    std::function<void(int)> tasks;
    int delivered = 0;

    State(int w, PixelFormat f, const InkLayout &l, const PipelineOptions &options,
          PlaneRowSink s)
        : width(w), format(f), layout(l), sink(std::move(s)),
          colour(ColourTransform::For(f, l, options.input, options.colour, options.threads)),
          pool(ThreadCount(options.threads)),
          rowBytes(std::size_t(options.lineWidth > 0 ? options.lineWidth : w) *
                   std::size_t(Channels(f))),
          lineWidth(options.lineWidth > 0 ? options.lineWidth : w),
          firstColumn(options.firstColumn), banded(options.banded), paperByte(PaperByte(f)) {
        const std::vector<uint8_t> paper(std::size_t(Channels(f)), paperByte);
        uint16_t paperAmounts[6] = {};
        uint16_t *paperOut[6] = {};
        for (int i = 0; i < layout.planeCount; ++i) paperOut[i] = &paperAmounts[i];
        colour->Row(paper.data(), 1, paperOut);
        for (int i = 0; i < layout.planeCount; ++i) {
            diffusers.emplace_back(width, DotSizesForPlane(options.dotSizes[std::size_t(i)], layout.bits[i]), i);
            levels[i].resize(std::size_t(width));
            packedBytes[i] = PackedRowBytes(width, layout.bits[i]);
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

    ~State() {
        if (!started) return;
        try {
            pool.Wait();
        } catch (...) {
            // The pipeline is being dropped; what went wrong no longer matters.
        }
    }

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
        for (int row = 0; row < b.rows; ++row) {
            const uint16_t *amounts =
                b.paper[std::size_t(row)]
                    ? paperRows[plane].data()
                    : b.amounts[plane].data() + std::size_t(row) * std::size_t(width);
            bool &inked = b.inked[std::size_t(plane)][std::size_t(row)];
            inked = diffusers[std::size_t(plane)].Row(amounts, levels[plane].data());
            if (inked) {
                PackRow(levels[plane].data(), width, layout.bits[plane],
                        b.packed[plane].data() + std::size_t(row) * bytes);
            }
        }
    }

    void Deliver(Batch &b) {
        for (int row = 0; row < b.rows; ++row) {
            const uint8_t *rows[6] = {};
            for (int i = 0; i < layout.planeCount; ++i) {
                if (!b.inked[std::size_t(i)][std::size_t(row)]) continue;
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
        Batch &b = s.batches[s.filling];
        const int wanted = std::min(count - taken, kBatchRows - b.rows);
        const int n = read(b.pixels.data() + std::size_t(b.rows) * s.rowBytes,
                           std::ptrdiff_t(s.rowBytes), wanted);
        b.rows += n;
        taken += n;
        if (b.rows == kBatchRows) s.Step();
        if (n < wanted) break;
    }
    return taken;
}

void HalftonePipeline::Finish() {
    State &s = *state_;
    while (s.Busy()) s.Step();
}

int HalftonePipeline::width() const { return state_->width; }
int HalftonePipeline::rowsDelivered() const { return state_->delivered; }

}  // namespace inkprint
