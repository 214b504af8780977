// The stream inspector on arbitrary bytes: reading, checking and decoding
// never fault, and the three ways of judging a stream agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "inkstream/check.h"
#include "inkstream/line_decoder.h"
#include "inkstream/stream_reader.h"
#include "require.h"

namespace {

// Bands decoded afresh from the stream of a report without rows are the
// bands the reader kept.
void CompareBands(std::span<const uint8_t> bytes, const inkstream::StreamReport &kept,
                  const inkstream::StreamReport &light) {
    // The light read keeps no rows, so only the page count and each page's width are compared
    // directly; its bands are rebuilt by decoding the stream again through ForEachBand.
    REQUIRE(kept.pages.size() == light.pages.size());
    for (std::size_t p = 0; p < kept.pages.size(); ++p) {
        const inkstream::Page &page = kept.pages[p];
        REQUIRE(page.width == light.pages[p].width);
        // next walks the kept page's bands in order, so the bands that ForEachBand yields must
        // match them one for one in index and lines, and none may be missing or extra.
        std::size_t next = 0;
        inkstream::ForEachBand(bytes, light, p, [&](const inkstream::Band &band) {
            REQUIRE(next < page.bands.size());
            REQUIRE(band.index == page.bands[next].index);
            REQUIRE(band.index < page.bandCount);
            REQUIRE(band.lines == page.bands[next].lines);
            ++next;
            return true;
        });
        REQUIRE(next == page.bands.size());
    }
}

// Reads what a page offers about its rows, a bounded number of them.
void TouchPage(const inkstream::Page &page) {
    // The cap of 4096 rows keeps a page that claims a huge height from making one input slow.
    const uint64_t rows = std::min<uint64_t>(page.Height(), 4096);
    for (uint64_t row = 0; row < rows; ++row) {
        for (int plane = 0; plane < page.planeCount; ++plane) {
            const std::span<const uint8_t> line = page.Line(plane, row);
            REQUIRE(line.size() <= inkstream::kMaxRowBytes);
            // Row is called on only one row in 64, which keeps its cost small next to Line.
            if (row % 64 == 0) (void)page.Row(plane, row, 16);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);

    // The default read keeps rows; every problem and command it reports must lie within the input,
    // and a problem may sit exactly at its end.
    const inkstream::StreamReport report = inkstream::ReadStream(bytes);
    for (const inkstream::Problem &problem : report.problems) REQUIRE(problem.offset <= size);
    for (const inkstream::CommandRecord &command : report.commands) {
        REQUIRE(command.offset + command.size <= size);
    }
    for (const inkstream::Page &page : report.pages) TouchPage(page);

    // A read that carries the selection must find as many problems as Check with the same option.
    inkstream::ReadOptions carry;
    carry.carrySelection = true;
    carry.keepRows = false;
    const inkstream::StreamReport carried = inkstream::ReadStream(bytes, carry);

    inkstream::CheckOptions options;
    options.carrySelection = true;
    REQUIRE(inkstream::Check(bytes, options).size() == carried.problems.size());
    // The reader, IsWellFormed and a default Check must all reach the same verdict on the stream.
    const bool wellFormed = inkstream::IsWellFormed(bytes);
    REQUIRE(wellFormed == report.Ok());
    REQUIRE(wellFormed == inkstream::Check(bytes).empty());

    inkstream::ReadOptions light;
    light.keepRows = false;
    CompareBands(bytes, report, inkstream::ReadStream(bytes, light));

    (void)inkstream::DecodeLine(bytes);
    (void)inkstream::DecodeBandBlock(bytes);
    return 0;
}
