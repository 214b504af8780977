#include "inkprint/page/raster_planes.h"

#include <bit>
#include <cstring>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>

#include "inkprint/core/errors.h"

namespace inkprint {
namespace {

[[noreturn]] void Refuse(const std::string &reason) { throw InputError(reason); }

std::string Mib(std::size_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); }

// Ghostscript gives every pixel of 1-bit KCMYcm 8 bits, whatever the order.
bool PaddedKcmycm(const RasterFormat &f, int colours) {
    return colours == 6 && f.bitsPerColour == 1 && f.bitsPerPixel == 8;
}

// Bytes of a planar page held until its last colour arrives.
std::size_t PlanarHeldBytes(const RasterFormat &f, const RasterMapping &m) {
    std::size_t bytes = 0;
    for (int i = 0; i < m.layout.planeCount; ++i) {
        if (m.source[std::size_t(i)] == m.colours - 1) continue;  // the last colour
        bytes += std::size_t(f.height) * std::size_t(PackedRowBytes(f.width, m.layout.bits[i]));
    }
    return bytes;
}

// Writes `word` to 8 bytes, its most significant byte first.
void StoreBigEndian(uint8_t *out, uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(out, &word, 8);
}

// The row of `columns` bytes of every colour of a chunked line, `Groups`
// groups of `GroupBytes` bytes to a byte of every colour row: each source byte
// is looked up once, and its bits land in every colour's lane of one word.
// Eight bytes of every colour row go out together.
template <int GroupBytes, int Groups, int Colours>
void DeinterleaveColumns(const uint64_t *lanes, const uint8_t *src, int first, int columns,
                         uint8_t *const colours[6]) {
    constexpr int kBits = 8 / Groups;  // of every colour in a group
    const auto column = [lanes](const uint8_t *s) {
        uint64_t word = 0;
        for (int k = 0; k < Groups; ++k) {
            uint64_t group = 0;
            for (int p = 0; p < GroupBytes; ++p) group |= lanes[p * 256 + s[k * GroupBytes + p]];
            word = (word << kBits) | group;
        }
        return word;
    };
    uint8_t *out[Colours];
    for (int c = 0; c < Colours; ++c) out[c] = colours[c];
    const int end = first + columns;
    int j = first;
    for (; j + 8 <= end; j += 8) {
        uint64_t bytes[Colours] = {};
        for (int n = 0; n < 8; ++n, src += GroupBytes * Groups) {
            const uint64_t word = column(src);
            for (int c = 0; c < Colours; ++c) bytes[c] = (bytes[c] << 8) | ((word >> (8 * c)) & 0xFF);
        }
        for (int c = 0; c < Colours; ++c) StoreBigEndian(out[c] + j, bytes[c]);
    }
    for (; j < end; ++j, src += GroupBytes * Groups) {
        const uint64_t word = column(src);
        for (int c = 0; c < Colours; ++c) out[c][j] = uint8_t(word >> (8 * c));
    }
}

using ColumnsFn = void (*)(const uint64_t *, const uint8_t *, int, int, uint8_t *const[6]);

ColumnsFn ColumnsFor(int groupBytes, int groups, int colours) {
    // The chunked formats MapRasterFormat takes: CMYK of 1 or 2 bits (a byte
    // holds whole pixels), CMYK of 4 bits (two bytes a pixel), KCMYcm of 1 bit
    // in bytes, KCMYcm of 2 or 4 bits (three bytes for whole pixels).
    if (colours == 4 && groupBytes == 1 && groups == 4) return DeinterleaveColumns<1, 4, 4>;
    if (colours == 4 && groupBytes == 2 && groups == 2) return DeinterleaveColumns<2, 2, 4>;
    if (colours == 6 && groupBytes == 1 && groups == 8) return DeinterleaveColumns<1, 8, 6>;
    if (colours == 6 && groupBytes == 3 && groups == 2) return DeinterleaveColumns<3, 2, 6>;
    return nullptr;
}

// A colour row of `Ratio` times fewer bits a pixel: each output byte from
// `Ratio` source bytes, eight output bytes at a time.
template <int Ratio>
void Shrink(const uint32_t *table, const uint8_t *src, int srcBytes, uint8_t *out, int outBytes) {
    constexpr int kBits = 8 / Ratio;
    const auto byteAt = [&](int j) {
        uint32_t byte = 0;
        for (int k = 0; k < Ratio; ++k) {
            const int at = j * Ratio + k;
            byte = (byte << kBits) | (at < srcBytes ? table[src[at]] : 0);
        }
        return byte;
    };
    const int whole = std::min(outBytes, srcBytes / Ratio) / 8 * 8;
    for (int j = 0; j < whole; j += 8) {
        uint64_t word = 0;
        for (int n = 0; n < 8; ++n) {
            uint32_t byte = 0;
            for (int k = 0; k < Ratio; ++k) byte = (byte << kBits) | table[src[(j + n) * Ratio + k]];
            word = (word << 8) | byte;
        }
        StoreBigEndian(out + j, word);
    }
    for (int j = whole; j < outBytes; ++j) out[j] = uint8_t(byteAt(j));
}

// A colour row of `Ratio` times more bits a pixel: each source byte makes
// `Ratio` output bytes, eight output bytes at a time.
template <int Ratio>
void Expand(const uint32_t *table, const uint8_t *src, uint8_t *out, int outBytes) {
    constexpr int kPerWord = 8 / Ratio;  // source bytes
    const int whole = outBytes / 8 * 8;
    for (int j = 0; j < whole; j += 8, src += kPerWord) {
        uint64_t word = 0;
        for (int n = 0; n < kPerWord; ++n) word = (word << (8 * Ratio)) | table[src[n]];
        StoreBigEndian(out + j, word);
    }
    for (int j = whole; j < outBytes; ++j) {
        const int k = j % Ratio;
        out[j] = uint8_t(table[src[(j - whole) / Ratio]] >> (8 * (Ratio - 1 - k)));
    }
}

}  // namespace

int Requantise(int value, int from, int to) {
    if (from == to) return value;
    const int fromTop = (1 << from) - 1;
    const int toTop = (1 << to) - 1;
    return (value * toTop * 2 + fromTop) / (fromTop * 2);
}

RasterMapping MapRasterFormat(const RasterFormat &f) {
    RasterMapping m;
    if (f.colourSpace == kRasterCmyk) {
        m.colours = 4;
        m.source = {0, 1, 2, 3, 0, 0};
    } else if (f.colourSpace == kRasterKcmycm) {
        m.colours = 6;
        m.source = {1, 2, 3, 0, 4, 5};  // K C M Y c m -> C M Y K c m
    } else {
        Refuse("colour space " + ColourSpaceName(f.colourSpace) +
               " is not supported: the printer takes CMYK (6) or KCMYcm (9)");
    }
    if (f.bitsPerColour != 1 && f.bitsPerColour != 2 && f.bitsPerColour != 4) {
        Refuse(std::to_string(f.bitsPerColour) +
               " bits per colour is not supported: use 1, 2 or 4");
    }
    m.sourceBits = f.bitsPerColour;
    const bool padded = PaddedKcmycm(f, m.colours);
    if (f.colourOrder == kOrderChunked) {
        const bool packed = f.bitsPerPixel == m.colours * f.bitsPerColour;
        if (!packed && !padded) {
            Refuse("chunked pixels of " + std::to_string(f.bitsPerPixel) + " bits for " +
                   std::to_string(m.colours) + " colours of " +
                   std::to_string(f.bitsPerColour) + " bits are not supported");
        }
    } else if (f.colourOrder == kOrderBanded || f.colourOrder == kOrderPlanar) {
        if (f.bitsPerPixel != f.bitsPerColour && !padded) {
            Refuse(std::string(f.colourOrder == kOrderBanded ? "banded" : "planar") +
                   " lines with " + std::to_string(f.bitsPerPixel) +
                   " bits per pixel and " + std::to_string(f.bitsPerColour) +
                   " bits per colour are inconsistent");
        }
        if (f.colourOrder == kOrderPlanar && f.numColours != m.colours) {
            Refuse("a planar page of " + ColourSpaceName(f.colourSpace) + " holds " +
                   std::to_string(m.colours) + " colours, but its header gives " +
                   std::to_string(f.numColours) + " (cupsNumColors)");
        }
    } else {
        Refuse("colour order " + std::to_string(f.colourOrder) +
               " is not supported: use chunked (0), banded (1) or planar (2)");
    }
    if (f.width <= 0 || f.height <= 0) {
        Refuse("page of " + std::to_string(f.width) + " x " + std::to_string(f.height) +
               " pixels has no pixels");
    }
    if (f.width > kMaxRasterWidth) {
        Refuse("page width of " + std::to_string(f.width) + " pixels is above the limit of " +
               std::to_string(kMaxRasterWidth));
    }
    if (f.height > kMaxRasterHeight) {
        Refuse("page height of " + std::to_string(f.height) + " lines is above the limit of " +
               std::to_string(kMaxRasterHeight));
    }
    const long long colourBytes = (static_cast<long long>(f.width) * f.bitsPerColour + 7) / 8;
    const long long expected =
        f.colourOrder == kOrderChunked
            ? (static_cast<long long>(f.width) * f.bitsPerPixel + 7) / 8
            : f.colourOrder == kOrderBanded ? m.colours * colourBytes : colourBytes;
    if (f.bytesPerLine != expected) {
        Refuse("header says " + std::to_string(f.bytesPerLine) + " bytes per line, but " +
               std::to_string(f.width) + " pixels take " + std::to_string(expected) +
               (f.colourOrder == kOrderPlanar ? " (a planar line holds one colour)" : ""));
    }

    const Inks inks = m.colours == 4 ? Inks::kCmyk : Inks::kCmykcm;
    // The deepest set-up the tables give for these inks that does not exceed
    // the raster's depth, else the shallowest one above it.
    std::optional<NamedInkSetup> chosen;
    for (int depth : {4, 2, 1}) {
        if (depth <= f.bitsPerColour && (chosen = FindNamedInkSetup(inks, depth))) break;
    }
    if (!chosen) {
        for (int depth : {1, 2, 4}) {
            if ((chosen = FindNamedInkSetup(inks, depth))) break;
        }
    }
    m.codes = chosen->codes;
    m.layout = *ResolveInkCodes(m.codes);
    if (f.colourOrder == kOrderPlanar) {
        const std::size_t held = PlanarHeldBytes(f, m);
        if (held > kMaxPlanarHeldBytes) {
            Refuse("a planar page sends each colour's lines for the whole page in turn, so " +
                   std::to_string(m.colours - 1) + " of its colours (" + Mib(held) +
                   " MiB here) would be held until the last one arrives; the limit is " +
                   Mib(kMaxPlanarHeldBytes) + " MiB: send the page chunked or banded");
        }
    }
    return m;
}

RasterSplitter::RasterSplitter(const RasterFormat &format, const RasterMapping &mapping)
    : format_(format), mapping_(mapping),
      colourBytes_(PackedRowBytes(format.width, mapping.sourceBits)) {
    const int from = mapping.sourceBits;
    for (int i = 0; i < mapping.layout.planeCount; ++i) {
        planeOf_[std::size_t(mapping.source[std::size_t(i)])] = i;
        Conversion &c = conversion_[std::size_t(i)];
        c.to = mapping.layout.bits[std::size_t(i)];
        c.table.fill(0);
        if (c.to == from) continue;
        // Every pixel of a source byte, requantised, in the output's order.
        const int pixels = 8 / from;
        for (int v = 0; v < 256; ++v) {
            uint32_t bits = 0;
            for (int k = 0; k < pixels; ++k) {
                const int value = (v >> (8 - from * (k + 1))) & ((1 << from) - 1);
                bits = (bits << c.to) | uint32_t(Requantise(value, from, c.to));
            }
            c.table[std::size_t(v)] = bits;
        }
    }
    if (format.colourOrder != kOrderChunked) return;

    // Chunked: a group is the fewest whole bytes that hold whole pixels.
    const int bpp = format.bitsPerPixel;
    const int pad = bpp - mapping.colours * from;  // spare high bits of a pixel
    groupBytes_ = bpp / std::gcd(bpp, 8);
    const int groupBits = 8 * groupBytes_ / bpp * from;  // of every colour in a group
    groupsPerByte_ = 8 / groupBits;
    if (!ColumnsFor(groupBytes_, groupsPerByte_, mapping.colours)) {
        throw std::logic_error("RasterSplitter: a chunked format MapRasterFormat refuses");
    }
    lanes_.assign(std::size_t(groupBytes_) * 256, 0);
    for (int p = 0; p < groupBytes_; ++p) {
        for (int v = 0; v < 256; ++v) {
            uint64_t lanes = 0;
            for (int b = 0; b < 8; ++b) {
                if (!((v >> (7 - b)) & 1)) continue;
                const int bit = p * 8 + b;  // in the group
                const int pixel = bit / bpp, inPixel = bit % bpp - pad;
                if (inPixel < 0) continue;
                const int colour = inPixel / from, inColour = inPixel % from;
                const int at = pixel * from + inColour;  // from the top of the colour's bits
                lanes |= uint64_t(1) << (8 * colour + groupBits - 1 - at);
            }
            lanes_[std::size_t(p * 256 + v)] = lanes;
        }
    }
}

bool RasterSplitter::Convert(const Conversion &c, const uint8_t *src, uint8_t *out) const {
    const int from = mapping_.sourceBits;
    const int outBytes = PackedRowBytes(format_.width, c.to);
    if (c.to == from) {
        if (src != out) std::memcpy(out, src, std::size_t(outBytes));
    } else if (c.to == 2 * from) {
        Expand<2>(c.table.data(), src, out, outBytes);
    } else if (c.to == 4 * from) {
        Expand<4>(c.table.data(), src, out, outBytes);
    } else if (from == 2 * c.to) {
        Shrink<2>(c.table.data(), src, colourBytes_, out, outBytes);
    } else {
        Shrink<4>(c.table.data(), src, colourBytes_, out, outBytes);
    }
    // Bits past the last pixel are not the page's: clear them.
    const int spare = outBytes * 8 - format_.width * c.to;
    out[outBytes - 1] &= uint8_t(0xFF << spare);
    return RowHasInk(out, std::size_t(outBytes));
}

void RasterSplitter::Deinterleave(const uint8_t *line, uint8_t *const colours[6]) const {
    const ColumnsFn columns = ColumnsFor(groupBytes_, groupsPerByte_, mapping_.colours);
    const int perColumn = groupBytes_ * groupsPerByte_;  // source bytes a column takes
    const int whole = std::min(colourBytes_, format_.bytesPerLine / perColumn);
    columns(lanes_.data(), line, 0, whole, colours);
    if (whole == colourBytes_) return;
    // The last column, from the line's last bytes and zeros after them.
    uint8_t tail[16] = {};
    const std::size_t start = std::size_t(whole) * std::size_t(perColumn);
    std::memcpy(tail, line + start, std::size_t(format_.bytesPerLine) - start);
    columns(lanes_.data(), tail, whole, 1, colours);
}

unsigned RasterSplitter::Split(const uint8_t *line, uint8_t *const planes[6]) const {
    unsigned inked = 0;
    if (format_.colourOrder != kOrderChunked) {
        for (int c = 0; c < mapping_.colours; ++c) {
            const uint8_t *colourLine = line + std::size_t(c) * std::size_t(colourBytes_);
            if (SplitColour(c, colourLine, planes[PlaneOf(c)])) inked |= 1u << PlaneOf(c);
        }
        return inked;
    }
    // Colours whose plane keeps the raster's depth go straight to the plane;
    // the others to a scratch row first.
    thread_local std::vector<uint8_t> scratch;
    scratch.resize(std::size_t(mapping_.colours) * std::size_t(colourBytes_));
    uint8_t *colours[6] = {};
    for (int c = 0; c < mapping_.colours; ++c) {
        const int plane = PlaneOf(c);
        colours[c] = conversion_[std::size_t(plane)].to == mapping_.sourceBits
                         ? planes[plane]
                         : scratch.data() + std::size_t(c) * std::size_t(colourBytes_);
    }
    Deinterleave(line, colours);
    for (int c = 0; c < mapping_.colours; ++c) {
        const int plane = PlaneOf(c);
        if (Convert(conversion_[std::size_t(plane)], colours[c], planes[plane])) {
            inked |= 1u << plane;
        }
    }
    return inked;
}

bool RasterSplitter::SplitColour(int colour, const uint8_t *line, uint8_t *plane) const {
    return Convert(conversion_[std::size_t(PlaneOf(colour))], line, plane);
}

void SplitRasterLine(const RasterFormat &format, const RasterMapping &mapping,
                     const uint8_t *line, uint8_t *const planes[6]) {
    RasterSplitter(format, mapping).Split(line, planes);
}

}  // namespace inkprint
