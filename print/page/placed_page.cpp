#include "inkprint/page/placed_page.h"

#include <algorithm>

#include "inkprint/page/planes.h"

namespace inkprint {

PlacedRows::PlacedRows(StreamRowSink sink, const PagePlacement &placement, const InkLayout &layout)
    : sink_(std::move(sink)), placement_(placement), layout_(layout) {
    moved_.resize(std::size_t(layout.planeCount));
    for (int i = 0; i < layout.planeCount; ++i) {
        moved_[std::size_t(i)].resize(std::size_t(PackedRowBytes(placement.streamWidth(), layout.bits[i])));
    }
}

void PlacedRows::Row(int row, const uint8_t *const planes[6], int column) {
    const int width = placement_.streamWidth();
    const uint8_t *out[6] = {};
    for (int i = 0; i < layout_.planeCount; ++i) {
        if (column == 0 && placement_.streamColumn == 0 && placement_.clippedRight == 0) {
            out[i] = planes[i];  // already where it goes
            continue;
        }
        std::vector<uint8_t> &moved = moved_[std::size_t(i)];
        std::fill(moved.begin(), moved.end(), uint8_t(0));
        CopyPixels(planes[i], column, placement_.columns, layout_.bits[i], moved.data(),
                   placement_.streamColumn);
        out[i] = moved.data();
    }
    sink_(placement_.streamRow + row, width, out);
}

ContonePageWriter::ContonePageWriter(StreamRowSink sink, const InkLayout &layout,
                                     const PagePlacement &placement, PixelFormat pixels,
                                     const PipelineOptions &options,
                                     std::function<void(int)> onRow)
    : placement_(placement), channels_(Channels(pixels)), rows_(std::move(sink), placement, layout) {
    if (placement.columns > 0) {
        pipeline_ = std::make_unique<HalftonePipeline>(
            placement.columns, pixels, layout, options,
            [this, onRow = std::move(onRow)](int row, const uint8_t *const planes[6]) {
                rows_.Row(row, planes, 0);
                if (onRow) onRow(placement_.firstRow + row + 1);
            });
    }
}

ContonePageWriter::~ContonePageWriter() = default;

void ContonePageWriter::PushLines(const uint8_t *lines, std::ptrdiff_t stride, int count) {
    // The lines of the printed window among these, cut to its columns.
    const int first = std::max(linesRead_, placement_.firstRow);
    const int end = std::min(linesRead_ + count, placement_.firstRow + placement_.rows);
    if (pipeline_ && first < end) {
        pipeline_->PushRows(lines + (first - linesRead_) * stride +
                                std::ptrdiff_t(placement_.firstColumn) * channels_,
                            stride, end - first);
    }
    linesRead_ += count;
}

void ContonePageWriter::Finish() {
    if (pipeline_) pipeline_->Finish();
}

}  // namespace inkprint
