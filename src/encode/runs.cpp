#include "encode/runs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "encode/byte_scan.h"

namespace inkband {
namespace {

constexpr int kLongestGroup = 128;
constexpr int kFoldLimit = 125;  // a pair joins an open literal of at most this many bytes

// Output that is written.
struct ByteSink {
    uint8_t *start;
    uint8_t *at;
    void Put(uint8_t value) { *at++ = value; }
    void PutBytes(const uint8_t *bytes, std::size_t n) {
        std::memcpy(at, bytes, n);
        at += n;
    }
    std::size_t Position() const { return static_cast<std::size_t>(at - start); }
    void SetCount(std::size_t position, int length) {
        start[position] = static_cast<uint8_t>(length - 1);
    }
};

// Output that is only counted.
struct CountSink {
    std::size_t bytes = 0;
    void Put(uint8_t) { ++bytes; }
    void PutBytes(const uint8_t *, std::size_t n) { bytes += n; }
    std::size_t Position() const { return bytes; }
    void SetCount(std::size_t, int) {}
};

// The literal that may still grow: the position of its count byte and the
// bytes it holds.
struct OpenLiteral {
    bool open = false;
    std::size_t at = 0;
    int length = 0;

    template <class Sink>
    void Start(Sink &out, uint8_t d) {
        at = out.Position();
        out.Put(0x00);
        out.Put(d);
        length = 1;
        open = true;
    }
};

// Runs of one byte each: every byte joins the open literal, which closes
// when it holds 128 bytes; with none open, the next byte starts one.
template <class Sink>
void AppendSingles(Sink &out, OpenLiteral &literal, const uint8_t *bytes, std::size_t n) {
    while (n > 0) {
        if (!literal.open) {
            literal.Start(out, *bytes++);
            --n;
            continue;
        }
        const auto take = std::min(n, static_cast<std::size_t>(kLongestGroup - literal.length));
        out.PutBytes(bytes, take);
        literal.length += static_cast<int>(take);
        out.SetCount(literal.at, literal.length);
        if (literal.length == kLongestGroup) literal.open = false;
        bytes += take;
        n -= take;
    }
}

template <class Sink>
void Encode(Sink &out, const uint8_t *in, std::size_t n) {
    OpenLiteral literal;
    std::size_t i = 0;
    while (i < n) {
        // Every byte before the next pair of equal bytes is a run of one.
        const std::size_t singles = scan::FirstPair(in + i, n - i);
        AppendSingles(out, literal, in + i, singles);
        i += singles;
        if (i == n) break;

        // A run of two or more, taken whole.
        const uint8_t d = in[i];
        std::size_t c = 2 + scan::LeadingRun(in + i + 2, n - i - 2, d);
        i += c;
        if (c == 2 && literal.open) {
            if (literal.length <= kFoldLimit) {
                out.Put(d);
                out.Put(d);
                literal.length += 2;
                out.SetCount(literal.at, literal.length);
            } else {
                literal.at = out.Position();
                out.Put(0x01);
                out.Put(d);
                out.Put(d);
                literal.length = 2;
            }
            continue;
        }
        // A run of 3 or more, or a pair with no literal open, is a repeat.
        literal.open = false;
        while (c > static_cast<std::size_t>(kLongestGroup)) {
            out.Put(0x81);
            out.Put(d);
            c -= kLongestGroup;
        }
        if (c >= 2) {
            out.Put(static_cast<uint8_t>(1 - static_cast<int>(c)));
            out.Put(d);
        } else {
            literal.Start(out, d);
        }
    }
}

}  // namespace

int16_t EncodeZeroRun(uint8_t *out, int16_t n) {
    int left = n;
    uint8_t *at = out;
    while (left > kLongestGroup) {
        *at++ = 0x81;
        *at++ = 0x00;
        left -= kLongestGroup;
    }
    *at++ = static_cast<uint8_t>(1 - left);
    *at++ = 0x00;
    return static_cast<int16_t>(at - out);
}

uint16_t EncodeRuns(uint8_t *out, const uint8_t *in, uint16_t n) {
    ByteSink sink{out, out};
    Encode(sink, in, n);
    return static_cast<uint16_t>(sink.Position());
}

int32_t EncodedRunsSize(const uint8_t *in, uint16_t n) {
    CountSink sink;
    Encode(sink, in, n);
    return static_cast<int32_t>(sink.bytes);
}

}  // namespace inkband
