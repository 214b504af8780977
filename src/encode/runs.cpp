#include "encode/runs.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "encode/byte_scan.h"

namespace inkband {
namespace {

constexpr int kLongestGroup = 128;
constexpr int kFoldLimit = 125;  // a pair joins an open literal of at most this many bytes

// N bytes from `from + at` to `to + at`: a copy of fixed size is one move.
template <std::size_t N>
inline void Move(uint8_t *to, const uint8_t *from, std::size_t at) {
    std::memcpy(to + at, from + at, N);
}

// Copies the n bytes (1 to 128) of a literal group with fixed-size moves,
// the last one overlapping the one before: a short copy costs a few
// instructions, not a library call or a string move.
inline void CopyLiteral(uint8_t *to, const uint8_t *from, std::size_t n) {
    if (n >= 16) {
        for (std::size_t at = 0; at + 16 < n; at += 16) Move<16>(to, from, at);
        Move<16>(to, from, n - 16);
    } else if (n >= 8) {
        Move<8>(to, from, 0);
        Move<8>(to, from, n - 8);
    } else if (n >= 4) {
        Move<4>(to, from, 0);
        Move<4>(to, from, n - 4);
    } else if (n >= 2) {
        Move<2>(to, from, 0);
        Move<2>(to, from, n - 2);
    } else {
        to[0] = from[0];
    }
}

// Output that is written.
struct ByteSink {
    uint8_t *start;
    uint8_t *at;
    void Put(uint8_t value) { *at++ = value; }
    void PutBytes(const uint8_t *bytes, std::size_t n) {
        CopyLiteral(at, bytes, n);
        at += n;
    }
    std::size_t Position() const { return static_cast<std::size_t>(at - start); }
};

// Output that is only counted.
struct CountSink {
    std::size_t bytes = 0;
    void Put(uint8_t) { ++bytes; }
    void PutBytes(const uint8_t *, std::size_t n) { bytes += n; }
};

// The bytes of a literal group always stand side by side in the input: runs
// of one and folded pairs. So the open literal is kept as the stretch
// in[literal .. i) of the input (none is open when literal == i) and written,
// count byte and bytes, when it closes; the output is the same as if its
// count byte had been raised in place byte by byte.
template <class Sink>
void Encode(Sink &out, const uint8_t *in, std::size_t n) {
    constexpr auto kLongest = static_cast<std::size_t>(kLongestGroup);
    std::size_t i = 0;
    std::size_t literal = 0;
    auto writeLiteral = [&](std::size_t end) {  // in[literal .. end) as one literal group
        out.Put(static_cast<uint8_t>(end - literal - 1));
        out.PutBytes(in + literal, end - literal);
        literal = end;
    };

    while (i < n) {
        // Equal neighbours among the next 64 bytes: bit k for in[base + k] ==
        // in[base + k + 1].
        const std::size_t base = i;
        const uint64_t pairs = scan::PairBits(in + base, n - base);
        const std::size_t windowEnd = std::min(n, base + scan::kPairWindow);
        // Where runs of three or more start, and a pair at the window's end
        // (its run may go on): every other byte is a run of one or of two.
        const uint64_t longRuns = (pairs & (pairs >> 1)) | (pairs & (uint64_t{1} << 63));
        while (i < windowEnd) {
            // While a literal is open, or when the next byte is a run of one
            // and opens one, runs of one and pairs all join it as long as it
            // stays below 128 bytes: take them in one step.
            if (literal < i || ((pairs >> (i - base)) & 1) == 0) {
                const uint64_t next = longRuns >> (i - base);
                const std::size_t stretchEnd =
                    next == 0 ? windowEnd : i + static_cast<std::size_t>(std::countr_zero(next));
                if (stretchEnd - literal < kLongest) {
                    i = stretchEnd;
                    if (i == windowEnd) break;
                }
            }

            // Every byte before the next pair is a run of one: it joins the
            // open literal (or opens one), which closes at 128 bytes.
            const uint64_t ahead = pairs >> (i - base);
            i = ahead == 0 ? windowEnd : i + static_cast<std::size_t>(std::countr_zero(ahead));
            while (i - literal >= kLongest) writeLiteral(literal + kLongest);
            if (i == windowEnd) break;

            // A run of two or more, taken whole: within the window its bits
            // tell its length, beyond it the bytes are compared on.
            const uint8_t d = in[i];
            std::size_t c = 1 + static_cast<std::size_t>(std::countr_one(pairs >> (i - base)));
            if (i + c > base + scan::kPairWindow) c += scan::LeadingRun(in + i + c, n - i - c, d);
            const bool open = literal < i;
            if (c == 2 && open) {
                // A pair joins a literal of at most 125 bytes; after a longer
                // one it opens a literal of its own.
                if (i - literal > static_cast<std::size_t>(kFoldLimit)) writeLiteral(i);
                i += 2;
                continue;
            }
            // A run of 3 or more, or a pair with no literal open, is a repeat.
            if (open) writeLiteral(i);
            i += c;
            while (c > kLongest) {
                out.Put(0x81);
                out.Put(d);
                c -= kLongest;
            }
            if (c >= 2) {
                out.Put(static_cast<uint8_t>(1 - static_cast<int>(c)));
                out.Put(d);
                literal = i;
            } else {
                literal = i - 1;  // the run's last byte opens a literal
            }
        }
    }
    if (literal < n) writeLiteral(n);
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
