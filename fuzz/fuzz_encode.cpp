// The run-length encoder on arbitrary bytes: the encoding decodes back to
// its input, stays within n + ceil(n / 126) bytes (the output buffer has
// exactly that size, so a byte written past it is caught), is as long as
// EncodedRunsSize says, and is the same in a buffer of exactly its size.
// The zero-run writer gets a count taken from the input's size, with the
// same checks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "encode/runs.h"
#include "inkstream/line_decoder.h"

namespace {

[[noreturn]] void Fail(const char *what, std::size_t n) {
    std::fprintf(stderr, "invariant broken: %s (n = %zu)\n", what, n);
    std::abort();
}

#define REQUIRE(cond, n)              \
    do {                              \
        if (!(cond)) Fail(#cond, n);  \
    } while (0)

// The encoded bytes with the end byte behind them, decoded as one line.
inkstream::LineDecode DecodeEncoded(const uint8_t *encoded, std::size_t size, std::size_t n) {
    std::vector<uint8_t> line(encoded, encoded + size);
    line.push_back(inkstream::kLineEnd);
    return inkstream::DecodeLine(line, std::max<std::size_t>(n, 1));
}

void CheckRuns(const uint8_t *data, std::size_t n) {
    const std::size_t bound = n + (n + 125) / 126;
    // Exactly the room the bound promises; new[0] still gives a distinct block.
    std::unique_ptr<uint8_t[]> out(new uint8_t[bound]);
    const uint16_t written = inkband::EncodeRuns(out.get(), bound, data, static_cast<uint16_t>(n));
    REQUIRE(written <= bound, n);
    REQUIRE(inkband::EncodedRunsSize(data, static_cast<uint16_t>(n)) == written, n);
    // With exactly the room the encoding takes, the same bytes.
    std::unique_ptr<uint8_t[]> tight(new uint8_t[written]);
    REQUIRE(inkband::EncodeRuns(tight.get(), written, data, static_cast<uint16_t>(n)) == written, n);
    REQUIRE(std::equal(tight.get(), tight.get() + written, out.get()), n);
    // The encoding never holds an end byte as a count: it is one line.
    const inkstream::LineDecode decoded = DecodeEncoded(out.get(), written, n);
    REQUIRE(!decoded.error.has_value(), n);
    REQUIRE(decoded.complete && decoded.length == std::size_t{written} + 1, n);
    REQUIRE(decoded.bytes.size() == n && std::equal(decoded.bytes.begin(), decoded.bytes.end(), data), n);
}

void CheckZeroRun(std::size_t n) {
    if (n < 1 || n > 32767) return;
    const std::size_t size = 2 * ((n + 127) / 128);
    std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
    const int16_t written = inkband::EncodeZeroRun(out.get(), static_cast<int16_t>(n));
    REQUIRE(written >= 0 && static_cast<std::size_t>(written) == size, n);
    const inkstream::LineDecode decoded = DecodeEncoded(out.get(), size, n);
    REQUIRE(!decoded.error.has_value() && decoded.complete, n);
    REQUIRE(decoded.bytes.size() == n && !decoded.inked, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // EncodeRuns takes up to 65535 bytes; a raster line is at most 16384.
    const std::size_t n = std::min<std::size_t>(size, 65535);
    CheckRuns(data, n);
    CheckZeroRun(n);
    return 0;
}
