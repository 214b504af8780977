// The stream inspector on arbitrary bytes: reading, checking and decoding
// never fault, and the three ways of judging a stream agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "inkstream/check.h"
#include "inkstream/line_decoder.h"
#include "inkstream/stream_reader.h"

namespace {

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

#define REQUIRE(cond)            \
    do {                         \
        if (!(cond)) Fail(#cond); \
    } while (0)

// Reads what a page offers about its rows, a bounded number of them.
void TouchPage(const inkstream::Page &page) {
    const uint32_t rows = std::min<uint32_t>(page.Height(), 4096);
    for (uint32_t row = 0; row < rows; ++row) {
        for (int plane = 0; plane < page.planeCount; ++plane) {
            const std::span<const uint8_t> line = page.Line(plane, row);
            REQUIRE(line.size() <= inkstream::kMaxRowBytes);
            if (row % 64 == 0) (void)page.Row(plane, row, 16);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);

    const inkstream::StreamReport report = inkstream::ReadStream(bytes);
    for (const inkstream::Problem &problem : report.problems) REQUIRE(problem.offset <= size);
    for (const inkstream::CommandRecord &command : report.commands) {
        REQUIRE(command.offset + command.size <= size);
    }
    for (const inkstream::Page &page : report.pages) TouchPage(page);

    inkstream::ReadOptions carry;
    carry.carrySelection = true;
    carry.keepRows = false;
    const inkstream::StreamReport carried = inkstream::ReadStream(bytes, carry);

    inkstream::CheckOptions options;
    options.carrySelection = true;
    REQUIRE(inkstream::Check(bytes, options).size() == carried.problems.size());
    const bool wellFormed = inkstream::IsWellFormed(bytes);
    REQUIRE(wellFormed == report.Ok());
    REQUIRE(wellFormed == inkstream::Check(bytes).empty());

    (void)inkstream::DecodeLine(bytes);
    (void)inkstream::DecodeBandBlock(bytes);
    return 0;
}
