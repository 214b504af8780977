// Scanning a row of bytes many bytes at a time: the length of a run of one
// byte value from either end of a stretch, and which bytes equal the byte
// after them (of the next 64, or of a whole row, 64 to a word). The extent
// finder steps over zero bytes with these; the run-length encoder finds its
// runs and literal stretches.
//
// Two versions with the same results: `words` on 64-bit words (portable),
// `sse2` on 16-byte vectors where the compiler targets SSE2 (every x86-64
// compiler does). The plain names use the vector version when there is one.
// Both read only the n bytes they are given.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkband::scan {

// How many bytes PairBits looks at: bit k for p[k] == p[k + 1], k < 64.
constexpr std::size_t kPairWindow = 64;

// Words EqualNeighbours fills for n bytes: bits 0 .. n, and one word of
// zero bits after them.
constexpr std::size_t NeighbourWords(std::size_t n) { return n / 64 + 2; }

// EqualNeighbours of either version: fills NeighbourWords(n) words, bit k
// of the row set when p[k] == p[k + 1] and k + 1 < n. WindowBits gives the
// PairBits of a whole window whose next byte can be read.
template <uint64_t (*WindowBits)(const uint8_t *), uint64_t (*PairBits)(const uint8_t *, std::size_t)>
inline void FillNeighbourBits(const uint8_t *p, std::size_t n, uint64_t *bits) {
    const uint64_t *const end = bits + NeighbourWords(n);
    std::size_t k = 0;
    for (; k + kPairWindow < n; k += kPairWindow) *bits++ = WindowBits(p + k);
    *bits++ = PairBits(p + k, n - k);
    while (bits < end) *bits++ = 0;
}

namespace words {

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;
constexpr uint64_t kHighBits = 0x8080808080808080;

// Eight bytes from p (no alignment needed), the byte at p in the lowest bits.
inline uint64_t Load(const uint8_t *p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        uint64_t reversed = 0;
        for (int i = 0; i < 8; ++i, word >>= 8) reversed = (reversed << 8) | (word & 0xFF);
        word = reversed;
    }
    return word;
}

// Position (0..7) of the first and of the last non-zero byte of a non-zero word.
inline std::size_t FirstNonZeroByte(uint64_t word) {
    return static_cast<std::size_t>(std::countr_zero(word)) / 8;
}
inline std::size_t LastNonZeroByte(uint64_t word) {
    return 7 - static_cast<std::size_t>(std::countl_zero(word)) / 8;
}

// Bit k set for every zero byte k of the word: the high bit of each zero
// byte is marked (exactly), then the eight marks are gathered.
inline unsigned ZeroBytes(uint64_t word) {
    const uint64_t marks = ~(((word & kLowBits) + kLowBits) | word) & kHighBits;
    return static_cast<unsigned>(((marks >> 7) * 0x0102040810204080) >> 56);
}

// Bytes at the start of p[0 .. n) equal to value.
inline std::size_t LeadingRun(const uint8_t *p, std::size_t n, uint8_t value) {
    const uint64_t pattern = kOnes * value;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t differ = Load(p + i) ^ pattern;
        if (differ != 0) return i + FirstNonZeroByte(differ);
    }
    while (i < n && p[i] == value) ++i;
    return i;
}

// Bytes at the end of p[0 .. n) equal to value.
inline std::size_t TrailingRun(const uint8_t *p, std::size_t n, uint8_t value) {
    const uint64_t pattern = kOnes * value;
    std::size_t i = n;  // p[i .. n) all equal value
    for (; i >= 8; i -= 8) {
        const uint64_t differ = Load(p + i - 8) ^ pattern;
        if (differ != 0) return n - (i - 8) - LastNonZeroByte(differ) - 1;
    }
    while (i > 0 && p[i - 1] == value) --i;
    return n - i;
}

// Bit k (k < 64) set when p[k] == p[k + 1] and k + 1 < n.
inline uint64_t PairBits(const uint8_t *p, std::size_t n) {
    uint64_t bits = 0;
    std::size_t k = 0;
    for (; k < kPairWindow && k + 9 <= n; k += 8) {
        bits |= uint64_t{ZeroBytes(Load(p + k) ^ Load(p + k + 1))} << k;
    }
    for (; k < kPairWindow && k + 1 < n; ++k) {
        if (p[k] == p[k + 1]) bits |= uint64_t{1} << k;
    }
    return bits;
}

inline uint64_t WindowBits(const uint8_t *p) { return PairBits(p, kPairWindow + 1); }

inline void EqualNeighbours(const uint8_t *p, std::size_t n, uint64_t *bits) {
    FillNeighbourBits<WindowBits, PairBits>(p, n, bits);
}

}  // namespace words

#if defined(__SSE2__)
namespace sse2 {

inline __m128i Load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Bit k set where byte k of a equals byte k of b.
inline unsigned EqualBytes(__m128i a, __m128i b) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}
constexpr unsigned kAllEqual = 0xFFFF;

// Whether all 64 bytes from p equal the pattern: the long runs of zero bytes
// in blank stretches go four vectors at a time.
inline bool AllEqual64(const uint8_t *p, __m128i pattern) {
    const __m128i differ = _mm_or_si128(
        _mm_or_si128(_mm_xor_si128(Load(p), pattern), _mm_xor_si128(Load(p + 16), pattern)),
        _mm_or_si128(_mm_xor_si128(Load(p + 32), pattern), _mm_xor_si128(Load(p + 48), pattern)));
    return EqualBytes(differ, _mm_setzero_si128()) == kAllEqual;
}

// Most runs end within their first 16 bytes: that block is looked at first,
// before the long runs are taken 64 bytes at a time.
inline std::size_t LeadingRun(const uint8_t *p, std::size_t n, uint8_t value) {
    if (n < 16) return words::LeadingRun(p, n, value);
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(value));
    const unsigned first = EqualBytes(Load(p), pattern);
    if (first != kAllEqual) return static_cast<std::size_t>(std::countr_one(first));
    std::size_t i = 16;
    while (i + 64 <= n && AllEqual64(p + i, pattern)) i += 64;
    for (; i + 16 <= n; i += 16) {
        const unsigned equal = EqualBytes(Load(p + i), pattern);
        if (equal != kAllEqual) return i + static_cast<std::size_t>(std::countr_one(equal));
    }
    return i + words::LeadingRun(p + i, n - i, value);
}

// Equal bytes at the end of a 16-byte block: the leading ones of its mask.
inline std::size_t TrailingEqual(unsigned equal) {
    return static_cast<std::size_t>(std::countl_one(static_cast<uint16_t>(equal)));
}

inline std::size_t TrailingRun(const uint8_t *p, std::size_t n, uint8_t value) {
    if (n < 16) return words::TrailingRun(p, n, value);
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(value));
    const unsigned last = EqualBytes(Load(p + n - 16), pattern);
    if (last != kAllEqual) return TrailingEqual(last);
    std::size_t i = n - 16;  // p[i .. n) all equal value
    while (i >= 64 && AllEqual64(p + i - 64, pattern)) i -= 64;
    for (; i >= 16; i -= 16) {
        const unsigned equal = EqualBytes(Load(p + i - 16), pattern);
        if (equal != kAllEqual) return n - i + TrailingEqual(equal);
    }
    return n - i + words::TrailingRun(p, i, value);
}

inline uint64_t PairBits(const uint8_t *p, std::size_t n) {
    uint64_t bits = 0;
    std::size_t k = 0;
    for (; k < kPairWindow && k + 17 <= n; k += 16) {
        bits |= uint64_t{EqualBytes(Load(p + k), Load(p + k + 1))} << k;
    }
    if (k < kPairWindow) bits |= words::PairBits(p + k, n - k) << k;  // fewer than 17 bytes left
    return bits;
}

inline uint64_t WindowBits(const uint8_t *p) {
    uint64_t bits = 0;
    for (std::size_t k = 0; k < kPairWindow; k += 16) {
        bits |= uint64_t{EqualBytes(Load(p + k), Load(p + k + 1))} << k;
    }
    return bits;
}

inline void EqualNeighbours(const uint8_t *p, std::size_t n, uint64_t *bits) {
    FillNeighbourBits<WindowBits, PairBits>(p, n, bits);
}

}  // namespace sse2

using sse2::EqualNeighbours;
using sse2::LeadingRun;
using sse2::PairBits;
using sse2::TrailingRun;
#else
using words::EqualNeighbours;
using words::LeadingRun;
using words::PairBits;
using words::TrailingRun;
#endif

}  // namespace inkband::scan
