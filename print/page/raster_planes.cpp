#include "inkprint/page/raster_planes.h"

#include <cstring>
#include <optional>
#include <string>

#include "inkprint/core/errors.h"
#include "inkprint/halftone/error_diffusion.h"

namespace inkprint {
namespace {

[[noreturn]] void Refuse(const std::string &reason) { throw InputError(reason); }

// Bit `offset` (counted from the most significant bit of byte 0) onward, `bits` wide.
int ReadBits(const uint8_t *line, long long offset, int bits) {
    int value = 0;
    for (int i = 0; i < bits; ++i, ++offset) {
        value = (value << 1) | ((line[offset >> 3] >> (7 - (offset & 7))) & 1);
    }
    return value;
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
    if (f.colourOrder == kOrderChunked) {
        const bool packed = f.bitsPerPixel == m.colours * f.bitsPerColour;
        const bool padded = m.colours == 6 && f.bitsPerColour == 1 && f.bitsPerPixel == 8;
        if (!packed && !padded) {
            Refuse("chunked pixels of " + std::to_string(f.bitsPerPixel) + " bits for " +
                   std::to_string(m.colours) + " colours of " +
                   std::to_string(f.bitsPerColour) + " bits are not supported");
        }
    } else if (f.colourOrder == kOrderBanded) {
        if (f.bitsPerPixel != f.bitsPerColour) {
            Refuse("banded lines with " + std::to_string(f.bitsPerPixel) +
                   " bits per pixel and " + std::to_string(f.bitsPerColour) +
                   " bits per colour are inconsistent");
        }
    } else {
        Refuse("colour order " + std::to_string(f.colourOrder) +
               (f.colourOrder == 2 ? " (planar)" : "") +
               " is not supported: use chunked (0) or banded (1)");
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
    const long long expected =
        f.colourOrder == kOrderChunked
            ? (static_cast<long long>(f.width) * f.bitsPerPixel + 7) / 8
            : static_cast<long long>(m.colours) *
                  ((static_cast<long long>(f.width) * f.bitsPerColour + 7) / 8);
    if (f.bytesPerLine != expected) {
        Refuse("header says " + std::to_string(f.bytesPerLine) + " bytes per line, but " +
               std::to_string(f.width) + " pixels take " + std::to_string(expected));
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
    return m;
}

void SplitRasterLine(const RasterFormat &f, const RasterMapping &m, const uint8_t *line,
                     uint8_t *const planes[6]) {
    const int w = f.width;
    const int from = m.sourceBits;
    if (f.colourOrder == kOrderBanded) {
        const int colourBytes = PackedRowBytes(w, from);
        for (int i = 0; i < m.layout.planeCount; ++i) {
            const uint8_t *src = line + static_cast<std::size_t>(m.source[i]) * colourBytes;
            const int to = m.layout.bits[i];
            if (to == from) {
                std::memcpy(planes[i], src, colourBytes);
                // Bits past the last pixel are not the page's: clear them.
                const int spare = colourBytes * 8 - w * from;
                planes[i][colourBytes - 1] &= uint8_t(0xFF << spare);
                continue;
            }
            std::memset(planes[i], 0, PackedRowBytes(w, to));
            for (int x = 0; x < w; ++x) {
                const int v = Requantise(PackedPixel(src, x, from), from, to);
                planes[i][x * to / 8] |= uint8_t(v << (8 - to - (x * to) % 8));
            }
        }
        return;
    }
    // Chunked: each pixel holds its colours one after another, most significant
    // first, right-aligned in the pixel when the pixel has spare bits.
    const int pad = f.bitsPerPixel - m.colours * from;
    for (int i = 0; i < m.layout.planeCount; ++i) {
        const int to = m.layout.bits[i];
        std::memset(planes[i], 0, PackedRowBytes(w, to));
        const long long first = pad + static_cast<long long>(m.source[i]) * from;
        for (int x = 0; x < w; ++x) {
            const int raw =
                ReadBits(line, static_cast<long long>(x) * f.bitsPerPixel + first, from);
            const int v = Requantise(raw, from, to);
            planes[i][x * to / 8] |= uint8_t(v << (8 - to - (x * to) % 8));
        }
    }
}

}  // namespace inkprint
