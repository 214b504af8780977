// Where a page's halftoned rows come from: a CUPS raster page of 1, 2 or 4
// bits read line by line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inkprint/core/ink_setup.h"
#include "inkprint/input/cups_reader.h"
#include "inkprint/input/raster_format.h"
#include "inkprint/page/raster_planes.h"

namespace inkprint {

class PageSource {
public:
    virtual ~PageSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual const InkLayout &layout() const = 0;
    // The packed rows of every plane for row y; rows come in order 0, 1, 2 ...
    // False when no more rows can be had (a raster stream ended early or the
    // job was cancelled).
    virtual bool ReadRow(int y, const uint8_t *planes[6]) = 0;
};

class CupsPageSource : public PageSource {
public:
    CupsPageSource(CupsRasterReader &reader, const RasterFormat &format,
                   const RasterMapping &mapping);
    int width() const override { return format_.width; }
    int height() const override { return format_.height; }
    const InkLayout &layout() const override { return mapping_.layout; }
    bool ReadRow(int y, const uint8_t *planes[6]) override;
    // Lines read so far.
    int rowsRead() const { return rowsRead_; }

private:
    CupsRasterReader &reader_;
    RasterFormat format_;
    RasterMapping mapping_;
    std::vector<uint8_t> line_;
    std::vector<std::vector<uint8_t>> planes_;
    int rowsRead_ = 0;
};

}  // namespace inkprint
