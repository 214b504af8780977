/*
 * Places rows made for a printed window of a page into the wider rows of an output stream, and
 * feeds contone page lines through a halftone pipeline for the window's lines only. PlacedRows
 * keeps one reusable buffer per ink plane, sized for a packed stream row. It either forwards a
 * plane row untouched or copies its pixels to the window's stream column, then hands the row to
 * the sink at a row offset by the placement. ContonePageWriter counts lines read across calls in
 * linesRead_. It drops lines before and after the window through a scratch buffer and passes the
 * window's lines to the pipeline, whose rows reach the sink through StreamRow.
 */
#include "inkprint/page/placed_page.h"

#include <algorithm>
#include <cstring>

#include "inkprint/page/planes.h"

namespace inkprint {

// Each plane's buffer holds one packed row of the stream's width at that plane's bit depth, so
// Place reuses it for every row without allocating.
PlacedRows::PlacedRows(StreamRowSink sink, const PagePlacement &placement, const InkLayout &layout)
    : sink_(std::move(sink)), placement_(placement), layout_(layout) {
    moved_.resize(std::size_t(layout.planeCount));
    for (int i = 0; i < layout.planeCount; ++i) {
        moved_[std::size_t(i)].resize(std::size_t(PackedRowBytes(placement.streamWidth(), layout.bits[i])));
    }
}

// Rows given here hold the whole source line, so the printed pixels are taken from firstColumn;
// CutRow takes rows that already start at the first printed pixel.
void PlacedRows::Row(int row, const uint8_t *const planes[6]) {
    Place(row, planes, placement_.firstColumn, false);
}

void PlacedRows::CutRow(int row, const uint8_t *const planes[6]) { Place(row, planes, 0, true); }

// Pipeline rows are already packed at their stream columns (WindowOptions sets outputColumn from
// streamColumn), so only the row number is offset.
void PlacedRows::StreamRow(int row, const uint8_t *const planes[6]) {
    sink_(placement_.streamRow + row, placement_.streamWidth(), planes);
}

// With streamColumn 0, column 0 and nothing clipped on the right, planes pass through unchanged;
// with streamColumn 40, each non-null plane's placement_.columns pixels starting at column are
// copied to pixel 40 of a zeroed buffer.
void PlacedRows::Place(int row, const uint8_t *const planes[6], int column, bool cut) {
    const int width = placement_.streamWidth();
    // The row is the stream's row when it starts the stream's row and has no
    // pixels past the printed ones.
    const bool asItIs = placement_.streamColumn == 0 &&
                        (cut || (column == 0 && placement_.clippedRight == 0));
    const uint8_t *out[6] = {};
    for (int i = 0; i < layout_.planeCount; ++i) {
        if (!planes[i] || asItIs) {
            out[i] = planes[i];  // already where it goes, or blank
            continue;
        }
        std::vector<uint8_t> &moved = moved_[std::size_t(i)];
        // Zeroing first leaves every pixel outside the copied span blank, since CopyPixels keeps
        // the destination bits around the pixels it writes.
        std::fill(moved.begin(), moved.end(), uint8_t(0));
        CopyPixels(planes[i], column, placement_.columns, layout_.bits[i], moved.data(),
                   placement_.streamColumn);
        out[i] = moved.data();
    }
    // Pointers into moved_ stay valid only until the next Place call overwrites the buffers.
    sink_(placement_.streamRow + row, width, out);
}

namespace {

// The pipeline's options for the printed window's columns of whole lines,
// its rows packed at their stream columns.
PipelineOptions WindowOptions(const PagePlacement &placement, PipelineOptions options) {
    // The pipeline takes whole source lines, clipped margins included, and prints the columns from
    // firstColumn onward.
    options.lineWidth = placement.clippedLeft + placement.columns + placement.clippedRight;
    options.firstColumn = placement.firstColumn;
    options.outputColumn = placement.streamColumn;
    return options;
}

// Lines dropped at a time.
constexpr int kDroppedLines = 32;

}  // namespace

// lineBytes_ is one full source line, both clipped margins included, at the pixel format's channel
// count. With no printed columns no pipeline is made, and ReadLines then drops every line.
ContonePageWriter::ContonePageWriter(StreamRowSink sink, const InkLayout &layout,
                                     const PagePlacement &placement, PixelFormat pixels,
                                     const PipelineOptions &options,
                                     std::function<void(int)> onRow)
    : placement_(placement),
      lineBytes_(std::size_t(placement.clippedLeft + placement.columns + placement.clippedRight) *
                 std::size_t(Channels(pixels))),
      rows_(std::move(sink), placement, layout) {
    if (placement.columns > 0) {
        pipeline_ = std::make_unique<HalftonePipeline>(
            placement.columns, pixels, layout, WindowOptions(placement, options),
            [this, onRow = std::move(onRow)](int row, const uint8_t *const planes[6]) {
                rows_.StreamRow(row, planes);
                if (onRow) onRow(placement_.firstRow + row + 1);
            });
    }
}

ContonePageWriter::~ContonePageWriter() = default;

void ContonePageWriter::PushLines(const uint8_t *lines, std::ptrdiff_t stride, int count) {
    // The reader copies lineBytes_ from each caller line, stepping by the caller's stride, and
    // always reports all n lines as read.
    ReadLines(count, [&](uint8_t *out, std::ptrdiff_t outStride, int n) {
        for (int i = 0; i < n; ++i, lines += stride) {
            std::memcpy(out + std::ptrdiff_t(i) * outStride, lines, lineBytes_);
        }
        return n;
    });
}

int ContonePageWriter::ReadLines(int count, const PixelRowReader &read) {
    const int windowEnd = placement_.firstRow + placement_.rows;
    int done = 0;
    while (done < count) {
        const bool inWindow =
            pipeline_ && linesRead_ >= placement_.firstRow && linesRead_ < windowEnd;
        int wanted = count - done;
        int n = 0;
        if (inWindow) {
            wanted = std::min(wanted, windowEnd - linesRead_);
            n = pipeline_->ReadRows(wanted, read);
        } else {
            if (pipeline_ && linesRead_ < placement_.firstRow) {
                wanted = std::min(wanted, placement_.firstRow - linesRead_);
            }
            wanted = std::min(wanted, kDroppedLines);
            // The buffer always holds 32 lines, whatever wanted is.
            dropped_.resize(lineBytes_ * kDroppedLines);
            n = read(dropped_.data(), std::ptrdiff_t(lineBytes_), wanted);
        }
        linesRead_ += n;
        done += n;
        // A short read means the reader ran dry, so the lines read so far are returned instead of
        // asking again.
        if (n < wanted) break;
    }
    return done;
}

void ContonePageWriter::Finish() {
    // There is nothing to finish when no pipeline was made.
    if (pipeline_) pipeline_->Finish();
}

}  // namespace inkprint
