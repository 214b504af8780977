// CUPS raster formats: the set-up each maps onto, refusals, and splitting
// lines into planes (line bytes as Ghostscript's cups device writes them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inkprint/core/errors.h"
#include "inkprint/input/raster_format.h"
#include "inkprint/page/raster_planes.h"

namespace inkprint {
namespace {

RasterFormat Format(int space, int bits, int order, int width = 8) {
    const int colours = space == kRasterKcmycm ? 6 : 4;
    RasterFormat f;
    f.colourSpace = space;
    f.bitsPerColour = bits;
    f.colourOrder = order;
    f.width = width;
    f.height = 10;
    if (order == kOrderChunked) {
        f.bitsPerPixel = (colours == 6 && bits == 1) ? 8 : colours * bits;
        f.bytesPerLine = (width * f.bitsPerPixel + 7) / 8;
    } else {
        f.bitsPerPixel = bits;
        f.bytesPerLine = colours * ((width * bits + 7) / 8);
    }
    return f;
}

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
        for (int order : {kOrderChunked, kOrderBanded}) {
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
    const auto edit = [](RasterFormat f, auto change) {
        change(f);
        return f;
    };
    const RasterFormat good = Format(kRasterCmyk, 2, kOrderChunked);
    const Case cases[] = {
        {"rgb", edit(good, [](RasterFormat &f) { f.colourSpace = 1; }), "RGB (1) is not supported"},
        {"kcmy", edit(good, [](RasterFormat &f) { f.colourSpace = 8; }), "KCMY (8)"},
        {"8 bits", edit(good, [](RasterFormat &f) { f.bitsPerColour = 8; f.bitsPerPixel = 32; }),
         "8 bits per colour"},
        {"planar", edit(good, [](RasterFormat &f) { f.colourOrder = 2; }), "planar"},
        {"odd chunked pixel",
         edit(Format(kRasterKcmycm, 2, kOrderChunked), [](RasterFormat &f) { f.bitsPerPixel = 16; }),
         "not supported"},
        {"banded bits", edit(Format(kRasterCmyk, 2, kOrderBanded),
                             [](RasterFormat &f) { f.bitsPerPixel = 8; }), "inconsistent"},
        {"no pixels", edit(good, [](RasterFormat &f) { f.width = 0; f.bytesPerLine = 0; }),
         "has no pixels"},
        {"too wide", Format(kRasterCmyk, 1, kOrderChunked, 40000), "width of 40000"},
        {"too tall", edit(good, [](RasterFormat &f) { f.height = 2'000'000; }), "2000000"},
        {"line size", edit(good, [](RasterFormat &f) { f.bytesPerLine = 7; }), "7 bytes per line"},
    };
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
        ASSERT_EQ(int(c.line.size()), c.format.bytesPerLine);
        EXPECT_EQ(Split(c.format, c.line), c.planes);
    }
}

}  // namespace
}  // namespace inkprint
