// Synthetic halftoned pages for the benchmarks, generated once before any
// timing: blank pages, text pages (black text in clusters of glyph strokes,
// a few coloured lines) and photo pages (dense error-diffused halftone).
//
// A page keeps a small pool of distinct plane rows and, for every raster row
// and plane, the index of the pool row it shows, so that a 70 MB page takes
// a few megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// A page format and the set-up that selects its planes and depth.
struct PageFormat {
    const char *name;    // "600dpi-6x2bit"
    int16_t inkRowCode;  // set-up codes: the ink tables' row and column
    int16_t inkColumnCode;
    int planes;
    int bits;    // per pixel, every plane
    int width;   // pixels
    int height;  // raster rows
};

// A4 at 600 dpi, C M Y K c m at 2 bits; A4 at 1200 dpi, C M Y K at 1 bit.
extern const PageFormat kA4At600;
extern const PageFormat kA4At1200;

enum class PageKind { kBlank, kText, kPhoto };
const char *KindName(PageKind kind);

struct Page {
    PageFormat format;
    int rowBytes = 0;
    std::vector<Bytes> pool;         // distinct plane rows, rowBytes each
    std::vector<uint32_t> rowIndex;  // [row * planes + plane] -> pool row

    const uint8_t *Row(int row, int plane) const {
        return pool[rowIndex[static_cast<std::size_t>(row) * format.planes + plane]].data();
    }
    // Every plane row of the page, in bytes.
    std::size_t InputBytes() const {
        return static_cast<std::size_t>(format.height) * format.planes * rowBytes;
    }
    // Fraction of all pixels of all planes that are inked.
    double Coverage() const;
};

Page MakePage(const PageFormat &format, PageKind kind);

// Single rows of `pixels` pixels at `bits` per pixel for the encoder
// benchmarks: error-diffused noise of a given tone, a row of text, solid ink
// and no ink.
Bytes HalftoneRow(int pixels, int bits, double tone, uint32_t seed);
Bytes TextRow(int pixels, int bits, uint32_t seed);
Bytes SolidRow(int pixels, int bits);
Bytes ZeroRow(int pixels, int bits);

// Fraction of the pixels of a packed row that are inked.
double RowCoverage(const Bytes &row, int pixels, int bits);

}  // namespace bench
