// Where a page's halftoned rows come from: a CUPS raster page of 1, 2 or 4
// bits read line by line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "inkprint/core/ink_setup.h"
#include "inkprint/input/cups_reader.h"
#include "inkprint/input/raster_format.h"
#include "inkprint/page/geometry.h"
#include "inkprint/page/raster_planes.h"

namespace inkprint {

class PageSource {
public:
    virtual ~PageSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual const InkLayout &layout() const = 0;
    // The packed rows of every plane for row y, cut to the printed columns of
    // the placement the source was made for (placement.columns pixels, the
    // bits past them 0); rows come in order 0, 1, 2 ... A plane whose row has
    // no ink, and every plane of a row outside the printed rows, may be given
    // as null. The rows stay valid until the next call. False when no more
    // rows can be had (a raster stream ended early or the job was cancelled).
    virtual bool ReadRow(int y, const uint8_t *planes[6]) = 0;
};

// A halftoned raster page (chunked, banded or planar). The calling thread
// reads the lines a batch ahead, while a pool of threads splits the batch
// read before into plane rows and cuts them to the printed columns; a planar
// page's colours before the last are held, for the printed rows, until the
// last colour's lines arrive.
class CupsPageSource : public PageSource {
public:
    // `threads` splitting lines, counting the calling thread (0: one per core).
    CupsPageSource(CupsRasterReader &reader, const RasterFormat &format,
                   const RasterMapping &mapping, const PagePlacement &placement,
                   int threads = 0);
    ~CupsPageSource() override;
    CupsPageSource(const CupsPageSource &) = delete;
    CupsPageSource &operator=(const CupsPageSource &) = delete;

    int width() const override;
    int height() const override;
    const InkLayout &layout() const override;
    bool ReadRow(int y, const uint8_t *planes[6]) override;
    // Rows handed out so far.
    int rowsRead() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace inkprint
