#include "encode/runs.h"

#include <cstddef>

namespace inkband {
namespace {

constexpr int kLongestGroup = 128;
constexpr int kFoldLimit = 125;  // a pair joins an open literal of at most this many bytes

// Output that is written.
struct ByteSink {
    uint8_t *start;
    uint8_t *at;
    void Put(uint8_t value) { *at++ = value; }
    std::size_t Position() const { return static_cast<std::size_t>(at - start); }
    void SetCount(std::size_t position, int length) {
        start[position] = static_cast<uint8_t>(length - 1);
    }
};

// Output that is only counted.
struct CountSink {
    std::size_t bytes = 0;
    void Put(uint8_t) { ++bytes; }
    std::size_t Position() const { return bytes; }
    void SetCount(std::size_t, int) {}
};

// Length of the run of bytes equal to in[0], at most `left` bytes.
inline std::size_t RunLength(const uint8_t *in, std::size_t left) {
    const uint8_t value = in[0];
    std::size_t c = 1;
    while (c < left && in[c] == value) ++c;
    return c;
}

template <class Sink>
void Encode(Sink &out, const uint8_t *in, std::size_t n) {
    bool open = false;       // a literal is open and may still grow
    std::size_t openAt = 0;  // position of its count byte
    int openLength = 0;      // bytes it holds

    auto startLiteral = [&](uint8_t d) {
        openAt = out.Position();
        out.Put(0x00);
        out.Put(d);
        openLength = 1;
        open = true;
    };

    std::size_t i = 0;
    while (i < n) {
        const uint8_t d = in[i];
        std::size_t c = RunLength(in + i, n - i);
        i += c;

        if (c == 1) {
            if (!open) {
                startLiteral(d);
            } else {
                out.Put(d);
                out.SetCount(openAt, ++openLength);
                if (openLength == kLongestGroup) open = false;
            }
            continue;
        }
        if (c == 2 && open) {
            if (openLength <= kFoldLimit) {
                out.Put(d);
                out.Put(d);
                openLength += 2;
                out.SetCount(openAt, openLength);
            } else {
                openAt = out.Position();
                out.Put(0x01);
                out.Put(d);
                out.Put(d);
                openLength = 2;
            }
            continue;
        }
        // A run of 3 or more, or a pair with no literal open, is a repeat.
        open = false;
        while (c > static_cast<std::size_t>(kLongestGroup)) {
            out.Put(0x81);
            out.Put(d);
            c -= kLongestGroup;
        }
        if (c >= 2) {
            out.Put(static_cast<uint8_t>(1 - static_cast<int>(c)));
            out.Put(d);
        } else {
            startLiteral(d);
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
