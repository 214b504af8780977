// The baseline encoder: libtiff's PackBits, writing every plane row of a page
// as one scanline of a TIFF file held in memory. Strips are one band of
// every plane (16 raster rows), as the printer stream's band blocks are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "page_data.h"

namespace bench {

class PackBitsPageWriter {
public:
    PackBitsPageWriter();

    // Writes the page; returns the size of the TIFF file, or 0 on failure.
    // The file's memory is kept for the next page.
    std::size_t WritePage(const Page &page);

    // The file in memory, as libtiff wrote it: the file's bytes are in
    // bytes()[0 .. size()).
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    std::size_t size() const { return size_; }

    // libtiff's procedures for a file in memory.
    std::size_t Write(const void *data, std::size_t n);
    std::size_t Read(void *data, std::size_t n);
    uint64_t Seek(uint64_t offset, int whence);

private:
    std::vector<uint8_t> bytes_;
    std::size_t size_ = 0;      // bytes of the file
    std::size_t position_ = 0;  // where the next read or write goes
};

}  // namespace bench
