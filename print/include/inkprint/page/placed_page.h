// The rows of a page sent where its placement puts them on the paper (see
// PagePlacement in inkprint/page/geometry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "inkprint/halftone/pipeline.h"
#include "inkprint/page/geometry.h"

namespace inkprint {

// Where the rows of a placed page go: stream row `row`, `width` pixels, the
// packed row of each plane.
using StreamRowSink = std::function<void(int32_t row, int width, const uint8_t *const planes[6])>;

// Halftoned rows of a placed page to the sink: row `row` of the printed
// window goes to stream row placement.streamRow + row, its printed pixels to
// the stream columns from placement.streamColumn on, blank to their left.
class PlacedRows {
public:
    PlacedRows(StreamRowSink sink, const PagePlacement &placement, const InkLayout &layout);

    // `planes[i]` holds plane i of a whole raster row (its first printed
    // pixel is pixel placement.firstColumn), or is null when the row has no ink.
    void Row(int row, const uint8_t *const planes[6]);
    // The same for a row cut to the printed columns: placement.columns
    // pixels, the bits past them 0. Sent as it is when the stream's row
    // starts with it.
    void CutRow(int row, const uint8_t *const planes[6]);
    // The same for a row already at its stream columns (streamWidth() pixels,
    // blank before placement.streamColumn): sent as it is.
    void StreamRow(int row, const uint8_t *const planes[6]);

private:
    void Place(int row, const uint8_t *const planes[6], int column, bool cut);

    StreamRowSink sink_;
    PagePlacement placement_;
    InkLayout layout_;
    std::vector<std::vector<uint8_t>> moved_;  // rows moved to their stream columns
};

// A continuous-tone page laid on the paper: its raster lines come in from the
// top, whole (chunked, or banded as options.banded says); those of the
// printed window go through the colour pipeline, which takes its columns,
// and their halftoned rows on to the sink through PlacedRows. Whoever drives
// the job begins and ends its page.
class ContonePageWriter {
public:
    ContonePageWriter(StreamRowSink sink, const InkLayout &layout, const PagePlacement &placement,
                      PixelFormat pixels, const PipelineOptions &options,
                      std::function<void(int rowsDone)> onRow = {});
    ~ContonePageWriter();
    ContonePageWriter(const ContonePageWriter &) = delete;
    ContonePageWriter &operator=(const ContonePageWriter &) = delete;

    // The next `count` raster lines, the first at `lines`, each `stride`
    // bytes after the one before.
    void PushLines(const uint8_t *lines, std::ptrdiff_t stride, int count);
    // The next `count` raster lines as `read` gives them, those of the window
    // read straight into the pipeline's rows; returns the lines read (fewer
    // when `read` stopped short).
    int ReadLines(int count, const PixelRowReader &read);
    // Every pushed line's rows to the job.
    void Finish();
    // Raster lines pushed so far.
    int linesRead() const { return linesRead_; }

private:
    PagePlacement placement_;
    std::size_t lineBytes_;  // of a raster line
    PlacedRows rows_;
    std::unique_ptr<HalftonePipeline> pipeline_;
    std::vector<uint8_t> dropped_;  // lines outside the window, read and dropped
    int linesRead_ = 0;
};

}  // namespace inkprint
