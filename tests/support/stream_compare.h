// Reading a printer stream back with the inspector library and comparing
// its pages row by row with the planes that went in.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "inkstream/stream_reader.h"

// Rows of packed pixels per plane: planes[plane][row] holds the row's bytes.
using PlaneRows = std::vector<std::vector<std::vector<uint8_t>>>;

inline inkstream::StreamReport ReadBack(const std::vector<uint8_t> &stream,
                                        bool rotate = false) {
    inkstream::ReadOptions options;
    options.carrySelection = rotate;
    inkstream::StreamReport report = inkstream::ReadStream(stream, options);
    for (const inkstream::Problem &p : report.problems) {
        ADD_FAILURE() << "stream problem at offset " << p.offset << ": " << p.message;
    }
    return report;
}

// Every row of every plane decodes to exactly the bytes that went in: rows
// past the last band sent (trailing blank bands send nothing) must be blank.
inline void ExpectPageHolds(const inkstream::Page &page, const PlaneRows &planes) {
    ASSERT_EQ(page.planeCount, int(planes.size()));
    for (std::size_t p = 0; p < planes.size(); ++p) {
        int mismatches = 0;
        for (std::size_t y = 0; y < planes[p].size(); ++y) {
            const std::vector<uint8_t> &want = planes[p][y];
            const auto line = page.Line(int(p), uint32_t(y));
            EXPECT_LE(line.size(), want.size()) << "plane " << p << " row " << y;
            if (page.Row(int(p), uint32_t(y), want.size()) != want && ++mismatches <= 5) {
                ADD_FAILURE() << "plane " << p << " row " << y << " differs";
            }
        }
        EXPECT_EQ(mismatches, 0) << "rows differing in plane " << p;
        EXPECT_LE(page.Height(), planes[p].size() + page.bandHeight - 1);
    }
}

inline bool HasSkip(const inkstream::StreamReport &report) {
    for (const auto &c : report.commands) {
        if (c.kind == inkstream::CommandKind::Skip) return true;
    }
    return false;
}

// The part of a raster page that is printed: columns x .. x + width - 1 of
// rows y .. y + height - 1 (a negative width or height: to the page's edge).
struct RasterWindow {
    int x = 0, y = 0, width = -1, height = -1;
};

// Expected plane rows of a raster page: colour c of pixel x read from the
// line as written, requantised from the raster's bits to `bits[plane]`, and
// packed first pixel first, for the pixels of `window`. `source[plane]` is the
// raster colour of the plane.
template <class Page>
PlaneRows RasterPlanes(const Page &page, const std::vector<int> &source,
                       const std::vector<int> &bits, RasterWindow window = {}) {
    const int from = page.bitsPerColour;
    const int bpp = page.bitsPerPixel();
    const int pad = page.order == 0 ? bpp - page.colours() * from : 0;
    const int colourBytes = (page.width * from + 7) / 8;
    const bool planar = page.order == 2;
    const int lines = planar ? int(page.lines.size()) / page.colours() : int(page.lines.size());
    const int width = window.width < 0 ? page.width - window.x : window.width;
    const int height = window.height < 0 ? lines - window.y : window.height;
    PlaneRows planes(source.size());
    for (std::size_t p = 0; p < source.size(); ++p) {
        const int to = bits[p];
        for (int y = window.y; y < window.y + height; ++y) {
            const auto &line =
                page.lines[std::size_t(planar ? source[p] * lines + y : y)];
            std::vector<uint8_t> row((width * to + 7) / 8, 0);
            for (int i = 0; i < width; ++i) {
                const int x = window.x + i;
                const long bit = page.order == 0 ? long(x) * bpp + pad + long(source[p]) * from
                                 : planar        ? long(x) * from
                                                 : long(source[p]) * colourBytes * 8 + long(x) * from;
                int v = 0;
                for (int b = 0; b < from; ++b) {
                    v = v * 2 + ((line[(bit + b) / 8] >> (7 - (bit + b) % 8)) & 1);
                }
                const int q = int(std::lround(v * ((1 << to) - 1) / double((1 << from) - 1)));
                row[i * to / 8] |= uint8_t(q << (8 - to - i * to % 8));
            }
            planes[p].push_back(row);
        }
    }
    return planes;
}
