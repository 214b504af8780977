// CUPS raster formats: the set-up each maps onto, refusals, and splitting
// lines into planes (line bytes as Ghostscript's cups device writes them).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "inkprint/core/errors.h"
#include "inkprint/input/raster_format.h"
#include "inkprint/page/raster_planes.h"

namespace inkprint {
namespace {

// A format as Ghostscript writes it (1-bit KCMYcm has 8 bits a pixel in every
// order).
RasterFormat Format(int space, int bits, int order, int width = 8) {
    // KCMYcm has six colours and CMYK has four.
    const int colours = space == kRasterKcmycm ? 6 : 4;
    RasterFormat f;
    f.colourSpace = space;
    f.bitsPerColour = bits;
    f.colourOrder = order;
    f.width = width;
    f.height = 10;
    f.numColours = colours;
    // 1-bit KCMYcm pads each pixel to 8 bits in every order. Every other format packs its bits
    // tightly.
    const bool padded = colours == 6 && bits == 1;
    if (order == kOrderChunked) {
        // For chunked lines, pixels are whole; for example CMYK at 2 bits makes 8 bits a pixel, so
        // 8 pixels take 8 bytes.
        f.bitsPerPixel = padded ? 8 : colours * bits;
        f.bytesPerLine = (width * f.bitsPerPixel + 7) / 8;
    } else {
        f.bitsPerPixel = padded ? 8 : bits;
        // Banded lines hold one run per colour, each rounded up to whole bytes; a planar line
        // holds one colour. For example, 2-bit KCMYcm 8 pixels wide is 6 x 2 = 12 bytes banded and
        // 2 bytes planar.
        f.bytesPerLine = (order == kOrderBanded ? colours : 1) * ((width * bits + 7) / 8);
    }
    return f;
}

// Each colour space and depth must map onto the same plane bits in all three orders.
// ResolveInkCodes of the chosen codes must give back that very layout.
TEST(RasterFormat, MapsOntoTheMatchingInkSetup) {
    struct Case {
        int space, bits;
        std::array<int, 6> planeBits;
    };
    const Case cases[] = {
        {kRasterCmyk, 1, {1, 1, 1, 1, 0, 0}},
        {kRasterCmyk, 2, {2, 2, 2, 2, 0, 0}},
        {kRasterCmyk, 4, {2, 2, 2, 2, 0, 0}},    // no four-ink layout of 4 bits
        {kRasterKcmycm, 1, {2, 2, 2, 2, 2, 2}},  // no six-ink layout of 1 bit
        {kRasterKcmycm, 2, {2, 2, 2, 2, 2, 2}},
        {kRasterKcmycm, 4, {4, 4, 2, 2, 4, 4}},
    };
    for (const Case &c : cases) {
        for (int order : {kOrderChunked, kOrderBanded, kOrderPlanar}) {
            SCOPED_TRACE(ColourSpaceName(c.space) + " " + std::to_string(c.bits) + " bits, order " +
                         std::to_string(order));
            const RasterMapping m = MapRasterFormat(Format(c.space, c.bits, order));
            EXPECT_EQ(m.layout.bits, c.planeBits);
            EXPECT_EQ(ResolveInkCodes(m.codes), m.layout);
        }
    }
}

TEST(RasterFormat, RefusesWhatThePrinterCannotTake) {
    struct Case {
        const char *name;
        RasterFormat format;
        const char *reason;
    };
    // Copies the format, applies one change, and returns the copy, so each case differs from its
    // base in one place.
    const auto edit = [](RasterFormat f, auto change) {
        change(f);
        return f;
    };
    const RasterFormat good = Format(kRasterCmyk, 2, kOrderChunked);
    // The planar size check: 3 x 20000 x 4800 is 288,000,000 bytes, about 274.7 MiB, which the
    // message shows as 275. 19200 pixels at 2 bits gives the 4800 bytes a line.
    const Case cases[] = {
        {"rgb", edit(good, [](RasterFormat &f) { f.colourSpace = 1; }), "RGB (1) is not supported"},
        {"kcmy", edit(good, [](RasterFormat &f) { f.colourSpace = 8; }), "KCMY (8)"},
        {"8 bits", edit(good, [](RasterFormat &f) { f.bitsPerColour = 8; f.bitsPerPixel = 32; }),
         "8 bits per colour"},
        {"order 3", edit(good, [](RasterFormat &f) { f.colourOrder = 3; }), "colour order 3"},
        {"planar bits", edit(good, [](RasterFormat &f) { f.colourOrder = kOrderPlanar; }),
         "planar lines with 8 bits per pixel and 2 bits per colour"},
        {"planar colours", edit(Format(kRasterCmyk, 2, kOrderPlanar),
                                [](RasterFormat &f) { f.numColours = 3; }), "(cupsNumColors)"},
        {"planar line size", edit(Format(kRasterCmyk, 2, kOrderPlanar),
                                  [](RasterFormat &f) { f.bytesPerLine *= 4; }),
         "a planar line holds one colour"},
        // 3 of the 4 colours of 2 bits held: 3 * 20000 * 4800 bytes.
        {"planar too large", edit(Format(kRasterCmyk, 2, kOrderPlanar, 19200),
                                  [](RasterFormat &f) { f.height = 20000; }), "275 MiB"},
        {"odd chunked pixel",
         edit(Format(kRasterKcmycm, 2, kOrderChunked), [](RasterFormat &f) { f.bitsPerPixel = 16; }),
         "not supported"},
        {"banded bits", edit(Format(kRasterCmyk, 2, kOrderBanded),
                             [](RasterFormat &f) { f.bitsPerPixel = 8; }), "inconsistent"},
        {"banded KCMYcm bits", edit(Format(kRasterKcmycm, 2, kOrderBanded),
                                    [](RasterFormat &f) { f.bitsPerPixel = 8; }), "inconsistent"},
        {"no pixels", edit(good, [](RasterFormat &f) { f.width = 0; f.bytesPerLine = 0; }),
         "has no pixels"},
        {"too wide", Format(kRasterCmyk, 1, kOrderChunked, 40000), "width of 40000"},
        {"too tall", edit(good, [](RasterFormat &f) { f.height = 2'000'000; }), "2000000"},
        {"line size", edit(good, [](RasterFormat &f) { f.bytesPerLine = 7; }), "7 bytes per line"},
    };
    // Each format must be refused with an InputError whose message contains the case's reason.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            MapRasterFormat(c.format);
            ADD_FAILURE() << "accepted";
        } catch (const InputError &e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// Going down in depth drops the low bits: 15, 7 and 8 from 4 bits to 2 give 3, 1 and 2. Going up
// repeats the bits: 2-bit 01 becomes 0101 = 5, and 1-bit 1 becomes 11 = 3.
TEST(RasterFormat, Requantise) {
    struct Case {
        int value, from, to, result;
    };
    const Case cases[] = {{0, 1, 2, 0}, {1, 1, 2, 3}, {0, 4, 2, 0}, {15, 4, 2, 3}, {7, 4, 2, 1},
                          {8, 4, 2, 2}, {2, 2, 2, 2}, {3, 2, 4, 15}, {1, 2, 4, 5}};
    for (const Case &c : cases) {
        EXPECT_EQ(Requantise(c.value, c.from, c.to), c.result)
            << c.value << " from " << c.from << " to " << c.to << " bits";
    }
}

using Bytes = std::vector<uint8_t>;

// Splits one line and returns the planes' rows.
std::vector<Bytes> Split(const RasterFormat &format, const Bytes &line) {
    // Each plane row is sized to ceil(width x bits / 8) bytes plus one 0xEE guard byte. The guard
    // must survive SplitRasterLine and is removed before the rows are returned.
    const RasterMapping m = MapRasterFormat(format);
    std::vector<Bytes> planes(m.layout.planeCount);
    uint8_t *out[6] = {};
    for (int i = 0; i < m.layout.planeCount; ++i) {
        planes[i].assign((format.width * m.layout.bits[i] + 7) / 8 + 1, 0xEE);
        out[i] = planes[i].data();
    }
    SplitRasterLine(format, m, line.data(), out);
    for (Bytes &p : planes) {
        EXPECT_EQ(p.back(), 0xEE) << "wrote past a plane row";
        p.pop_back();
    }
    return planes;
}

TEST(RasterFormat, SplitsLinesIntoPlanes) {
    // Eight pixels: two each of C, M, Y, K (and, with light inks, c and m in
    // the last cases).
    struct Case {
        const char *name;
        RasterFormat format;
        Bytes line;
        std::vector<Bytes> planes;
    };
    const std::vector<Bytes> oneBit = {{0xC0}, {0x30}, {0x0C}, {0x03}};
    const std::vector<Bytes> twoBit = {{0xF0, 0x00}, {0x0F, 0x00}, {0x00, 0xF0}, {0x00, 0x0F}};
    // Take "CMYK 4 chunked, to 2 bits". Pixels 0 and 1 have C nibbles F and 8, which become 3 and
    // 2, so the C row is 11 10 0000 = 0xE0. In the width-7 banded case, C's 0xFF loses its eighth
    // bit and becomes 0xFE.
    const Case cases[] = {
        {"CMYK 1 chunked", Format(kRasterCmyk, 1, kOrderChunked), {0x88, 0x44, 0x22, 0x11}, oneBit},
        {"CMYK 1 banded", Format(kRasterCmyk, 1, kOrderBanded), {0xC0, 0x30, 0x0C, 0x03}, oneBit},
        {"CMYK 1 banded, bits past the last pixel cleared", Format(kRasterCmyk, 1, kOrderBanded, 7),
         {0xFF, 0x01, 0x00, 0x03}, {{0xFE}, {0x00}, {0x00}, {0x02}}},
        {"CMYK 2 chunked", Format(kRasterCmyk, 2, kOrderChunked),
         {0xC0, 0xC0, 0x30, 0x30, 0x0C, 0x0C, 0x03, 0x03}, twoBit},
        {"CMYK 2 banded", Format(kRasterCmyk, 2, kOrderBanded),
         {0xF0, 0x00, 0x0F, 0x00, 0x00, 0xF0, 0x00, 0x0F}, twoBit},
        {"CMYK 4 chunked, to 2 bits", Format(kRasterCmyk, 4, kOrderChunked),
         {0xF0, 0x00, 0x80, 0x00, 0x0F, 0x00, 0x07, 0x00, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0x0F,
          0x00, 0x0F},
         {{0xE0, 0x00}, {0x0D, 0x00}, {0x00, 0xF0}, {0x00, 0x0F}}},
        {"KCMYcm 1 chunked, to 2 bits", Format(kRasterKcmycm, 1, kOrderChunked),
         {0x10, 0x10, 0x08, 0x08, 0x04, 0x04, 0x22, 0x21},
         {{0xF0, 0x00}, {0x0F, 0x00}, {0x00, 0xF0}, {0x00, 0x0F}, {0x00, 0x0C}, {0x00, 0x03}}},
        {"KCMYcm 1 banded, to 2 bits", Format(kRasterKcmycm, 1, kOrderBanded),
         {0x03, 0xC0, 0x30, 0x0C, 0x02, 0x01},
         {{0xF0, 0x00}, {0x0F, 0x00}, {0x00, 0xF0}, {0x00, 0x0F}, {0x00, 0x0C}, {0x00, 0x03}}},
        {"KCMYcm 2 banded", Format(kRasterKcmycm, 2, kOrderBanded),
         {0x00, 0x0F, 0xF0, 0x00, 0x0F, 0x00, 0x00, 0xF0, 0x00, 0x40, 0x00, 0x02},
         {{0xF0, 0x00}, {0x0F, 0x00}, {0x00, 0xF0}, {0x00, 0x0F}, {0x00, 0x40}, {0x00, 0x02}}},
        {"KCMYcm 4 chunked, Y and K to 2 bits", Format(kRasterKcmycm, 4, kOrderChunked, 2),
         // pixel 0: K 0 C 9 M A Y F c 1 m 2; pixel 1: K 8 C 0 M 0 Y 7 c F m 0
         {0x09, 0xAF, 0x12, 0x80, 0x07, 0xF0},
         {{0x90}, {0xA0}, {0xD0}, {0x20}, {0x1F}, {0x20}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Checks that each hand-written line is exactly as long as Format says, so a mistyped case
        // fails here instead of being read short.
        ASSERT_EQ(int(c.line.size()), c.format.bytesPerLine);
        EXPECT_EQ(Split(c.format, c.line), c.planes);
    }
}

// The splitter the tables replaced, pixel by pixel and bit by bit: the
// reference for chunked and banded lines.
void PixelByPixelSplit(const RasterFormat &f, const RasterMapping &m, const uint8_t *line,
                       std::vector<Bytes> &planes) {
    // Reads bits value bits starting at a bit offset, most significant bit first. This matches the
    // packing PixelOf-style code uses.
    const auto readBits = [&](long long offset, int bits) {
        int value = 0;
        for (int i = 0; i < bits; ++i, ++offset) {
            value = (value << 1) | ((line[offset >> 3] >> (7 - (offset & 7))) & 1);
        }
        return value;
    };
    // from is the source depth per colour that the mapping reads.
    const int w = f.width, from = m.sourceBits;
    const int colourBytes = (w * from + 7) / 8;
    // The padding bits that lead each chunked pixel. For 1-bit KCMYcm this is 8 - 6 = 2 bits,
    // which is why 0x22 in the case above sets K and c.
    const int pad = f.bitsPerPixel - m.colours * from;
    for (int i = 0; i < m.layout.planeCount; ++i) {
        const int to = m.layout.bits[i];
        planes[i].assign((w * to + 7) / 8, 0);
        for (int x = 0; x < w; ++x) {
            // Chunked: the pixel's start, plus the padding, plus the source colour's slot. Banded:
            // the start of the source colour's byte-rounded run, plus x times from.
            const long long at =
                f.colourOrder == kOrderChunked
                    ? static_cast<long long>(x) * f.bitsPerPixel + pad + m.source[i] * from
                    : (static_cast<long long>(m.source[i]) * colourBytes * 8 + x * from);
            // Each value is requantised to the plane's depth and ORed in most significant bit
            // first. This works because the row starts all zero.
            const int v = Requantise(readBits(at, from), from, to);
            planes[i][x * to / 8] |= uint8_t(v << (8 - to - (x * to) % 8));
        }
    }
}

// Random bytes, with stretches of zeros so that some plane rows have no ink.
Bytes RandomLine(std::mt19937 &random, int bytes) {
    // Kinds 0 and 3 stay fully random. Kind 1 keeps about one byte in 16 and zeroes the rest. Kind
    // 2 is all zeros.
    Bytes line(std::size_t(bytes), 0);
    const int kind = int(random() % 4);
    for (uint8_t &b : line) b = uint8_t(random());
    if (kind == 1) {
        for (uint8_t &b : line) b &= uint8_t(random() % 16 == 0 ? 0xFF : 0);
    } else if (kind == 2) {
        std::fill(line.begin(), line.end(), 0);
    }
    return line;
}

// Widths from 1 to 9 and around 16, 32 and 64 cover every remainder a row can end on at 1, 2 and 4
// bits.
const int kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 15, 16, 17, 31, 33, 63, 64, 65, 100, 4961};

// Splits with the tables; checks the rows against `expected` and the planes
// said to hold ink against the rows.
void ExpectSplit(const RasterSplitter &splitter, const RasterMapping &m, const uint8_t *line,
                 const std::vector<Bytes> &expected) {
    // Each row gets one 0xEE guard byte past its expected size to catch writes beyond the row.
    std::vector<Bytes> planes(expected.size());
    uint8_t *out[6] = {};
    for (std::size_t i = 0; i < planes.size(); ++i) {
        planes[i].assign(expected[i].size() + 1, 0xEE);
        out[i] = planes[i].data();
    }
    // Split returns a mask with bit i set when plane i's row has ink. Each bit must agree with
    // RowHasInk on the row actually written.
    const unsigned inked = splitter.Split(line, out);
    for (std::size_t i = 0; i < planes.size(); ++i) {
        EXPECT_EQ(planes[i].back(), 0xEE) << "wrote past plane " << i;
        planes[i].pop_back();
        EXPECT_EQ(planes[i], expected[i]) << "plane " << i;
        EXPECT_EQ(bool(inked & (1u << i)), RowHasInk(planes[i].data(), planes[i].size()))
            << "plane " << i;
    }
    // No bit may be set at or above the plane count.
    EXPECT_EQ(inked >> m.layout.planeCount, 0u);
}

// A bitsPerPixel of 0 keeps Format's value; any other value overrides it.
struct Kind {
    int space, bits, bitsPerPixel;  // 0: as Format makes it
};
// The last kind replaces the padded 8 bits a pixel with 1. It is tried banded only, since chunked
// is skipped for it.
const Kind kKinds[] = {
    {kRasterCmyk, 1, 0}, {kRasterCmyk, 2, 0},   {kRasterCmyk, 4, 0},
    {kRasterKcmycm, 1, 0}, {kRasterKcmycm, 2, 0}, {kRasterKcmycm, 4, 0},
    {kRasterKcmycm, 1, 1},  // banded 1-bit KCMYcm with 1 bit a pixel
};

// For every kind, banded or chunked order, and width, 12 random lines are split by the tables and
// compared with the pixel-by-pixel reference.
TEST(RasterSplitter, GivesThePixelByPixelPlanesOnRandomLines) {
    std::mt19937 random(24);
    for (const Kind &k : kKinds) {
        for (int order : {kOrderChunked, kOrderBanded}) {
            if (k.bitsPerPixel && order == kOrderChunked) continue;
            for (int width : kWidths) {
                RasterFormat f = Format(k.space, k.bits, order, width);
                if (k.bitsPerPixel) f.bitsPerPixel = k.bitsPerPixel;
                SCOPED_TRACE(ColourSpaceName(k.space) + " " + std::to_string(k.bits) +
                             " bits, order " + std::to_string(order) + ", " +
                             std::to_string(width) + " pixels");
                const RasterMapping m = MapRasterFormat(f);
                const RasterSplitter splitter(f, m);
                for (int n = 0; n < 12; ++n) {
                    const Bytes line = RandomLine(random, f.bytesPerLine);
                    std::vector<Bytes> expected(std::size_t(m.layout.planeCount));
                    PixelByPixelSplit(f, m, line.data(), expected);
                    ExpectSplit(splitter, m, line.data(), expected);
                }
            }
        }
    }
}

// One planar line holds one colour, the size of one banded run. So colour c of a banded line
// starts c x planar.bytesPerLine bytes in, and each colour split alone must give the banded plane
// row.
TEST(RasterSplitter, PlanarLinesGiveTheBandedPlanes) {
    std::mt19937 random(7);
    for (const Kind &k : kKinds) {
        if (k.bitsPerPixel) continue;
        for (int width : kWidths) {
            SCOPED_TRACE(ColourSpaceName(k.space) + " " + std::to_string(k.bits) + " bits, " +
                         std::to_string(width) + " pixels");
            const RasterFormat banded = Format(k.space, k.bits, kOrderBanded, width);
            const RasterFormat planar = Format(k.space, k.bits, kOrderPlanar, width);
            const RasterMapping m = MapRasterFormat(planar);
            const RasterSplitter bandedSplitter(banded, m), planarSplitter(planar, m);
            const Bytes line = RandomLine(random, banded.bytesPerLine);
            std::vector<Bytes> expected(std::size_t(m.layout.planeCount));
            PixelByPixelSplit(banded, m, line.data(), expected);
            for (int c = 0; c < m.colours; ++c) {
                const int plane = planarSplitter.PlaneOf(c);
                // The row is filled with 0xEE so any byte SplitColour leaves unwritten shows up as
                // a mismatch.
                Bytes row(expected[std::size_t(plane)].size(), 0xEE);
                // SplitColour writes the plane row that PlaneOf names for colour c. Its result
                // must say whether that row holds ink.
                const bool ink = planarSplitter.SplitColour(
                    c, line.data() + std::size_t(c) * std::size_t(planar.bytesPerLine), row.data());
                EXPECT_EQ(row, expected[std::size_t(plane)]) << "colour " << c;
                EXPECT_EQ(ink, RowHasInk(row.data(), row.size())) << "colour " << c;
            }
        }
    }
}

}  // namespace
}  // namespace inkprint
