/*
 * Runs libtiff against a growable byte vector instead of a file. TIFFClientOpen gets the writer
 * itself as its handle, and the procedures below cast the handle back and pass reads, writes,
 * seeks and size queries on to the writer's members. WritePage empties the file, sets the tags,
 * writes each plane row of each raster row as its own scanline, and returns the size once
 * TIFFClose has written the rest. The vector is only ever enlarged, so later pages reuse the
 * memory of earlier ones.
 */
#include "packbits_page.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bench {
namespace {

// The handle is the writer that WritePage passed to TIFFClientOpen.
PackBitsPageWriter &Self(thandle_t handle) { return *static_cast<PackBitsPageWriter *>(handle); }

tmsize_t ReadProc(thandle_t h, void *data, tmsize_t n) {
    return static_cast<tmsize_t>(Self(h).Read(data, static_cast<std::size_t>(n)));
}
tmsize_t WriteProc(thandle_t h, void *data, tmsize_t n) {
    return static_cast<tmsize_t>(Self(h).Write(data, static_cast<std::size_t>(n)));
}
toff_t SeekProc(thandle_t h, toff_t offset, int whence) { return Self(h).Seek(offset, whence); }
// Closing does nothing: the bytes belong to the writer and are still there after TIFFClose.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return Self(h).size(); }
// Returning 0 tells libtiff the file cannot be mapped, so it reads through ReadProc.
int MapProc(thandle_t, void **, toff_t *) { return 0; }
void UnmapProc(thandle_t, void *, toff_t) {}

}  // namespace

PackBitsPageWriter::PackBitsPageWriter() {
    // The benchmark reports failures itself; libtiff prints nothing.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
}

std::size_t PackBitsPageWriter::Write(const void *data, std::size_t n) {
    // Grows to the larger of the end of this write and twice the current size, so many small
    // writes cost few reallocations: with 1000 bytes held, 10 bytes at position 995 resize to
    // 2000.
    if (position_ + n > bytes_.size()) bytes_.resize(std::max(position_ + n, 2 * bytes_.size()));
    std::memcpy(bytes_.data() + position_, data, n);
    position_ += n;
    // The size is the furthest byte ever written, so seeking back to rewrite a header does not
    // shrink the file.
    size_ = std::max(size_, position_);
    return n;
}

std::size_t PackBitsPageWriter::Read(void *data, std::size_t n) {
    // Past the end nothing is copied and 0 is returned; near the end the read is cut short.
    const std::size_t available = position_ < size_ ? std::min(n, size_ - position_) : 0;
    std::memcpy(data, bytes_.data() + position_, available);
    position_ += available;
    return available;
}

uint64_t PackBitsPageWriter::Seek(uint64_t offset, int whence) {
    // SEEK_SET keeps the offset as given. A position beyond the size is allowed; the next Write
    // grows the vector to reach it.
    if (whence == SEEK_CUR) offset += position_;
    if (whence == SEEK_END) offset += size_;
    position_ = static_cast<std::size_t>(offset);
    return offset;
}

std::size_t PackBitsPageWriter::WritePage(const Page &page) {
    // Empties the file but keeps its memory. In the mode string, "m" keeps libtiff from trying to
    // map the file.
    size_ = position_ = 0;
    TIFF *tif = TIFFClientOpen("page", "wm", this, ReadProc, WriteProc, SeekProc, CloseProc,
                               SizeProc, MapProc, UnmapProc);
    if (tif == nullptr) return 0;
    const PageFormat &f = page.format;
    // Plane rows are stacked as image rows: raster row y, plane p is image row y * planes + p, so
    // the 600 dpi format's 7016 rows of 6 planes make 42096 image rows.
    const auto rows = static_cast<uint32_t>(f.height * f.planes);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(f.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(f.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    // A strip holds 16 raster rows of every plane, e.g. 96 image rows at 6 planes.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(16 * f.planes));
    bool ok = true;
    // Writing stops at the first scanline libtiff refuses.
    for (int y = 0; y < f.height && ok; ++y) {
        for (int p = 0; p < f.planes && ok; ++p) {
            // libtiff takes a writable buffer but does not change an 8-bit
            // or narrower row when it encodes PackBits.
            auto *row = const_cast<uint8_t *>(page.Row(y, p));
            ok = TIFFWriteScanline(tif, row, static_cast<uint32_t>(y * f.planes + p), 0) == 1;
        }
    }
    // TIFFClose writes out the last strip and the directory, so size_ is only complete after it.
    TIFFClose(tif);
    return ok ? size_ : 0;
}

}  // namespace bench
