// Halftoned CUPS raster pages: the ink set-up a page's format maps onto, and
// splitting raster lines into packed ink planes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "inkprint/core/ink_setup.h"
#include "inkprint/input/raster_format.h"

namespace inkprint {

// How a raster format is printed: the ink set-up, and for every plane (in the
// order C, M, Y, K, c, m) the raster colour that feeds it and that colour's bits.
struct RasterMapping {
    InkCodes codes;
    InkLayout layout;
    int colours = 0;                // colours in each raster pixel (4 or 6)
    std::array<int, 6> source{};    // raster colour index of each plane
    int sourceBits = 0;             // bits of every raster colour
};

// A planar page arrives one colour after another, so every colour but the
// last is held until the last one comes: at most this many bytes of it.
constexpr std::size_t kMaxPlanarHeldBytes = std::size_t(256) << 20;

// The mapping for a format: CMYK goes to four inks, KCMYcm to six; a plane
// whose depth the ink tables fix differently is requantised (1-bit KCMYcm to
// 2 bits; 4-bit CMYK to 2 bits; 4-bit Y and K of KCMYcm to 2 bits). Lines may
// be chunked, banded or planar. Throws InputError with the reason (no file
// name) for formats the printer cannot take, and for a planar page whose
// held colours would pass kMaxPlanarHeldBytes.
RasterMapping MapRasterFormat(const RasterFormat &format);

// Splits the lines of one page into packed plane rows, a byte of every plane
// at a time through tables made for the page's format (no pixel is handled
// on its own). Made once per page; Split and SplitColour may then run on
// any number of threads at once.
class RasterSplitter {
public:
    RasterSplitter(const RasterFormat &format, const RasterMapping &mapping);

    // A line of a chunked or banded page into every plane of the layout:
    // `planes[i]` receives PackedRowBytes(width, layout.bits[i]) bytes, and
    // the bits past the last pixel are 0. Returns the planes that hold ink,
    // plane i as bit i.
    unsigned Split(const uint8_t *line, uint8_t *const planes[6]) const;

    // One colour's line (of a planar page, PackedRowBytes(width, sourceBits)
    // bytes) into the row of the plane it feeds. Returns true when it has ink.
    bool SplitColour(int colour, const uint8_t *line, uint8_t *plane) const;

    // The plane raster colour `colour` feeds.
    int PlaneOf(int colour) const { return planeOf_[std::size_t(colour)]; }

private:
    // Moves a colour row from the raster's depth to its plane's.
    struct Conversion {
        int to = 0;                       // the plane's bits
        std::array<uint32_t, 256> table;  // a source byte's output bits
    };

    bool Convert(const Conversion &conversion, const uint8_t *src, uint8_t *out) const;
    void Deinterleave(const uint8_t *line, uint8_t *const colours[6]) const;

    RasterFormat format_;
    RasterMapping mapping_;
    int colourBytes_ = 0;               // of a colour row at the raster's depth
    std::array<int, 6> planeOf_{};      // by raster colour
    std::array<Conversion, 6> conversion_{};  // by plane
    // Chunked pages: per byte of a group of whole pixels, per byte value, the
    // bits it holds of every colour, colour c in bits 8c to 8c + 7.
    int groupBytes_ = 0;   // bytes of a group
    int groupsPerByte_ = 0;  // groups that make one byte of every colour row
    std::vector<uint64_t> lanes_;
};

// One line of a chunked or banded page split into its planes (a splitter
// made for the one line: for tests and single lines).
void SplitRasterLine(const RasterFormat &format, const RasterMapping &mapping,
                     const uint8_t *line, uint8_t *const planes[6]);

// A value of `from` bits as the nearest value of `to` bits (0 stays 0, the top
// value stays the top value).
int Requantise(int value, int from, int to);

}  // namespace inkprint
