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

// Expected plane rows of a raster page: colour c of pixel x read from the
// line as written, requantised from the raster's bits to `bits[plane]`, and
// packed first pixel first. `source[plane]` is the raster colour of the plane.
template <class Page>
PlaneRows RasterPlanes(const Page &page, const std::vector<int> &source,
                       const std::vector<int> &bits) {
    const int from = page.bitsPerColour;
    const int bpp = page.bitsPerPixel();
    const int pad = page.order == 0 ? bpp - page.colours() * from : 0;
    const int colourBytes = (page.width * from + 7) / 8;
    const bool planar = page.order == 2;
    const std::size_t rows = planar ? page.lines.size() / page.colours() : page.lines.size();
    PlaneRows planes(source.size());
    for (std::size_t p = 0; p < source.size(); ++p) {
        const int to = bits[p];
        for (std::size_t y = 0; y < rows; ++y) {
            const auto &line = planar ? page.lines[std::size_t(source[p]) * rows + y] : page.lines[y];
            std::vector<uint8_t> row((page.width * to + 7) / 8, 0);
            for (int x = 0; x < page.width; ++x) {
                const long bit = page.order == 0 ? long(x) * bpp + pad + long(source[p]) * from
                                 : planar        ? long(x) * from
                                                 : long(source[p]) * colourBytes * 8 + long(x) * from;
                int v = 0;
                for (int i = 0; i < from; ++i) {
                    v = v * 2 + ((line[(bit + i) / 8] >> (7 - (bit + i) % 8)) & 1);
                }
                const int q = int(std::lround(v * ((1 << to) - 1) / double((1 << from) - 1)));
                row[x * to / 8] |= uint8_t(q << (8 - to - x * to % 8));
            }
            planes[p].push_back(row);
        }
    }
    return planes;
}
