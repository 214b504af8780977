// The colour pipeline: continuous-tone rows in, halftoned and packed ink-plane
// rows out, ready for OutputJob::Row.
//
// Every row is separated into ink amounts by the job's colour transform
// (colour_transform.h: colour management, ink limits, black generation and
// the light-ink split on six-ink layouts), diffused to each plane's dot sizes
// by error diffusion steered by a blue-noise screen (error_diffusion.h) and
// packed, in fixed-point arithmetic. Rows leave in the order they came in,
// and the halftoned result does not depend on how many threads do the work:
// rows are separated in parallel, and each plane is diffused by one thread at
// a time, row after row, while the others diffuse theirs and later rows are
// separated (no step waits for all the others). Memory grows with the width
// alone (a hundred rows are held). White paper costs next to nothing:
// stretches of paper pixels are not separated one by one but take the
// amounts the colour transform gives paper, and a row of paper hands every
// plane's halftoner one shared row of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "inkprint/colour/colour_transform.h"
#include "inkprint/core/ink_setup.h"
#include "inkprint/halftone/error_diffusion.h"
#include "inkprint/core/pixels.h"

namespace inkprint {

class WorkerPool;

struct PipelineOptions {
    ColourSettings colour;
    InputColour input;  // the colour space of the pixels pushed
    int threads = 0;    // 0: one per core; 1: all work in the calling thread
    // The job's workers, shared with the stages in front (the resampler):
    // the pipeline's tasks go to them. Null: a pool of `threads` of its own.
    WorkerPool *pool = nullptr;
    // The dot sizes of each plane of the layout, in plane order C, M, Y, K, c,
    // m; the default (levels 0) is the linear table of the plane's depth.
    std::array<DotSizes, 6> dotSizes{};
    // How rows come when they are not the pipeline's pixels one after
    // another: cut from lines `lineWidth` pixels long (0: the pipeline's
    // width), from pixel `firstColumn` on; and with each channel's samples of
    // the line one after another (a banded raster line) rather than pixel
    // after pixel.
    int lineWidth = 0;
    int firstColumn = 0;
    bool banded = false;
    // Packed rows begin this many blank pixels before the pipeline's first
    // (where a page's placement puts the row in the stream).
    int outputColumn = 0;
};

// Receives halftoned row `row` (0, 1, 2 ... in order): `planes[i]` holds the
// packed row of plane i for every plane of the layout (outputColumn + width
// pixels), or is null when that row has no ink. The pointers are valid
// during the call only. Called from the thread that calls PushRows, ReadRows
// or Finish.
using PlaneRowSink = std::function<void(int row, const uint8_t *const planes[6])>;

// Reads up to `count` rows into `rows`, each `stride` bytes after the one
// before; returns how many it read (fewer when the input ended).
using PixelRowReader = std::function<int(uint8_t *rows, std::ptrdiff_t stride, int count)>;

class HalftonePipeline {
public:
    // Throws InputError when the colour transform cannot be built.
    HalftonePipeline(int width, PixelFormat format, const InkLayout &layout,
                     const PipelineOptions &options, PlaneRowSink sink);
    ~HalftonePipeline();
    HalftonePipeline(const HalftonePipeline &) = delete;
    HalftonePipeline &operator=(const HalftonePipeline &) = delete;

    // Takes `count` rows in the pipeline's format (lines as the options say,
    // else `width` pixels), the first at `pixels`, each `stride` bytes after
    // the one before. Rows may reach the sink later than this call returns;
    // the pixels are copied.
    void PushRows(const uint8_t *pixels, std::ptrdiff_t stride, int count);
    void PushRow(const uint8_t *pixels) { PushRows(pixels, 0, 1); }

    // Takes up to `count` rows that `read` writes straight into the
    // pipeline's own rows (no copy); returns the rows taken, fewer when
    // `read` stopped short.
    int ReadRows(int count, const PixelRowReader &read);

    // Hands every row pushed so far to the sink. More rows may follow.
    void Finish();

    int width() const;
    int rowsDelivered() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace inkprint
