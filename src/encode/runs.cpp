#include "encode/runs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "encode/byte_scan.h"

namespace inkband {
namespace {

constexpr std::size_t kLongestGroup = 128;
constexpr std::size_t kFoldLimit = 125;  // a pair joins an open literal of at most this many bytes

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

// Literals are copied in blocks of this many bytes, the last one reaching
// past the literal's end, wherever the input and the output have that room.
constexpr std::size_t kCopyBlock = 64;
// Output room that a literal group copied so never goes beyond: its count
// byte and the blocks that cover up to 128 bytes.
constexpr std::size_t kFastRoom = 1 + kLongestGroup + kCopyBlock;

// Output that is written. Bytes from `at` to `end` may be overwritten; input
// is read up to `inEnd`.
struct ByteSink {
    uint8_t *start;
    uint8_t *at;
    uint8_t *end;
    const uint8_t *inEnd;

    // A literal group of the n bytes (0 to 128) at `from`; nothing for 0.
    void Literal(const uint8_t *from, std::size_t n) {
        if (static_cast<std::size_t>(end - at) >= kFastRoom &&
            static_cast<std::size_t>(inEnd - from) >= n + kCopyBlock) {
            at[0] = static_cast<uint8_t>(n - 1);
            std::size_t k = 0;
            do {
                Move<kCopyBlock>(at + 1, from, k);
                k += kCopyBlock;
            } while (k < n);
            at += n + (n != 0 ? 1 : 0);
        } else if (n != 0) {
            at[0] = static_cast<uint8_t>(n - 1);
            CopyLiteral(at + 1, from, n);
            at += n + 1;
        }
    }
    // A repeat group: `value` c times (2 to 128).
    void Repeat(uint8_t value, std::size_t c) {
        at[0] = static_cast<uint8_t>(257 - c);
        at[1] = value;
        at += 2;
    }
    std::size_t Position() const { return static_cast<std::size_t>(at - start); }
};

// Output that is only counted.
struct CountSink {
    std::size_t bytes = 0;
    void Literal(const uint8_t *, std::size_t n) { bytes += n + (n != 0 ? 1 : 0); }
    void Repeat(uint8_t, std::size_t) { bytes += 2; }
};

// Bits set in a word, on 64-bit words (x86-64 has no count instruction in
// its baseline).
inline std::size_t BitCount(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555);
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<std::size_t>((x * 0x0101010101010101) >> 56);
}

// The input is taken a block of 16 words (1024 bytes) at a time.
constexpr std::size_t kBlockWords = 16;
// Edge positions written for every word, whether it holds them or not.
constexpr std::size_t kEdgesPerWord = 12;

// Where the runs of three or more bytes start and end: the positions of
// their first and last bytes, in order, a block at a time. Runs never
// overlap, so the positions alternate: first, last, first, last...
class RunEdges {
public:
    RunEdges(const uint8_t *in, std::size_t n) : in_(in), n_(n), words_(n / 64 + 1) {}

    // The next run of three or more bytes: its first and last byte. False
    // when there is none.
    bool NextRun(std::size_t *first, std::size_t *last) {
        while (taken_ + 1 >= count_) {
            if (!NextBlock()) return false;
        }
        *first = edges_[taken_];
        *last = edges_[taken_ + 1];
        taken_ += 2;
        return true;
    }

private:
    // Takes the edges of the next block, after any one carried over from the
    // block before; false once every block was taken.
    bool NextBlock() {
        if (w0_ >= words_) return false;
        // Equal-neighbour bits of the block and of one word after it; the
        // word before it is the last one of the block before.
        equal_[0] = equal_[kBlockWords];
        const std::size_t from = w0_ * 64;
        scan::EqualNeighbours(in_ + from, std::min(n_ - from, (kBlockWords + 1) * 64 + 1), equal_.data() + 1);
        const std::size_t w1 = std::min(words_, w0_ + kBlockWords);
        std::size_t count = count_ - taken_;
        if (count != 0) edges_[0] = edges_[taken_];
        for (std::size_t w = w0_; w < w1; ++w) count += Flatten(w - w0_ + 1, w * 64, edges_.data() + count);
        w0_ = w1;
        count_ = count;
        taken_ = 0;
        return true;
    }
    // Bits of word j of the block where a run of three or more starts or ends.
    uint64_t EdgeWord(std::size_t j) const {
        const uint64_t here = equal_[j];
        const uint64_t next1 = (here >> 1) | (equal_[j + 1] << 63);
        const uint64_t previous1 = (here << 1) | (equal_[j - 1] >> 63);
        const uint64_t previous2 = (here << 2) | (equal_[j - 1] >> 62);
        const uint64_t firsts = here & next1 & ~previous1;
        const uint64_t lasts = ~here & previous1 & previous2;
        return firsts | lasts;
    }
    // Writes the positions of word j's edges (plus a few that do not count)
    // at `to`; returns how many count. Words inside long runs have none.
    std::size_t Flatten(std::size_t j, std::size_t base, uint32_t *to) const {
        uint64_t m = EdgeWord(j);
        if (m == 0) return 0;
        const std::size_t count = BitCount(m);
        for (std::size_t k = 0; k < kEdgesPerWord; ++k, m &= m - 1) to[k] = Position(base, m);
        if (count > kEdgesPerWord) {
            for (to += kEdgesPerWord; m != 0; m &= m - 1) *to++ = Position(base, m);
        }
        return count;
    }
    // The position of the lowest set bit of a word of edges whose bit 0 is
    // byte `base`; any position for a word without edges, so that there is
    // no test for it.
    static uint32_t Position(std::size_t base, uint64_t m) {
        return static_cast<uint32_t>(base + static_cast<std::size_t>(std::countr_zero(m | (uint64_t{1} << 63))));
    }

    const uint8_t *in_;
    std::size_t n_;
    std::size_t words_;  // words that hold bits 0 .. n
    std::size_t w0_ = 0;  // the next block's first word
    // The word before the block, the block's words, the word after it and
    // the zero word EqualNeighbours ends with.
    std::array<uint64_t, scan::NeighbourWords(kBlockWords * 64 + 64 + 1) + 1> equal_{};
    // One edge carried over from the block before, at most one edge per
    // byte, and the positions written beyond the count.
    std::array<uint32_t, 1 + kBlockWords * 64 + kEdgesPerWord> edges_;
    std::size_t count_ = 0;
    std::size_t taken_ = 0;
};

// Finds the pairs of equal bytes in in[.. end), 64 bytes at a time, going
// forward.
class PairFinder {
public:
    PairFinder(const uint8_t *in, std::size_t from, std::size_t end)
        : in_(in), end_(end), base_(from), bits_(scan::PairBits(in + from, end - from)) {}

    // Where the next pair starts at or after `from` (a run's first byte, not
    // before the last one asked for), or end.
    std::size_t Next(std::size_t from) {
        for (;;) {
            if (from - base_ < scan::kPairWindow) {
                const uint64_t ahead = bits_ >> (from - base_);
                if (ahead != 0) return from + static_cast<std::size_t>(std::countr_zero(ahead));
                from = base_ + scan::kPairWindow;
            }
            if (from >= end_) return end_;
            base_ = from;
            bits_ = scan::PairBits(in_ + base_, end_ - base_);
        }
    }

private:
    const uint8_t *in_;
    std::size_t end_;
    std::size_t base_;
    uint64_t bits_;  // bit k: in[base + k] == in[base + k + 1], both before end
};

// A stretch in[i .. end) of runs of one and of pairs, with no literal open at
// i and too long for one literal group. The open literal is the stretch
// in[literal .. j) of the input (none is open when literal == j), written when
// it closes: the output is the same as if its count byte had been raised in
// place byte by byte. Within a stretch no two pairs touch, so a pair starts
// wherever a byte equals the next one.
template <class Sink>
Sink EncodeLongStretch(Sink out, const uint8_t *in, std::size_t i, std::size_t end) {
    PairFinder pairs(in, i, end);
    std::size_t literal = i;
    std::size_t j = i;  // a run starts here
    for (;;) {
        if (literal == j) {
            // No literal open: a pair is a repeat, a run of one opens one.
            if (j == end) break;
            if (pairs.Next(j) == j) {
                out.Repeat(in[j], 2);
                j += 2;
                literal = j;
                continue;
            }
        }
        // Pairs that start within 125 bytes of the literal's start fold in:
        // they are passed over in one step (the search from there finds no
        // pair in the second byte of one that straddles that point).
        const std::size_t fold = literal + kFoldLimit + 1;
        if (fold >= end) break;
        j = std::max(j, fold);
        // A later pair closes the literal and opens the next; runs of one
        // close it at 128 bytes.
        const std::size_t pair = pairs.Next(j);
        const std::size_t full = literal + kLongestGroup;
        if (pair < full && pair < end) {
            out.Literal(in + literal, pair - literal);
            literal = pair;
            j = pair + 2;
        } else if (full <= end) {
            out.Literal(in + literal, kLongestGroup);
            literal = j = full;
        } else {
            break;
        }
    }
    out.Literal(in + literal, end - literal);
    return out;
}

// The run in[first .. end) of three or more bytes as repeat groups of 128
// and the rest; answers where the next stretch starts: at the end, or at the
// run's last byte when that one is left over (it opens the next literal).
template <class Sink>
std::size_t PutLongRun(Sink &out, uint8_t value, std::size_t first, std::size_t end) {
    std::size_t c = end - first;
    for (; c > kLongestGroup; c -= kLongestGroup) out.Repeat(value, kLongestGroup);
    if (c == 1) return end - 1;
    out.Repeat(value, c);
    return end;
}

// The groups go from one run of three or more to the next. Each such run
// becomes repeat groups. The bytes before it (or before the end), from where
// no literal is open, are runs of one and pairs: pairs that open them are
// repeats, and the rest is one literal group when it is shorter than 128
// bytes, since a pair can then always fold in. A row of one byte value (a
// solid plane row, a rule, a bar) is one run, measured at once.
//
// The sink goes by value, so that the output position stays in a register:
// the bytes written through it could otherwise be the sink's own.
template <class Sink>
Sink Encode(Sink out, const uint8_t *in, std::size_t n) {
    if (n >= 3 && scan::LeadingRun(in, n, in[0]) == n) {
        if (PutLongRun(out, in[0], 0, n) < n) out.Literal(in + n - 1, 1);
        return out;
    }
    RunEdges runs(in, n);
    std::size_t i = 0;  // a run starts here, and no literal is open
    for (;;) {
        std::size_t first = n;
        std::size_t last = n;
        const bool run = runs.NextRun(&first, &last);
        // A pair starts before the run's first byte, or before the input's
        // last byte.
        const std::size_t pairsEnd = run ? first : std::max<std::size_t>(n, 1) - 1;
        while (i < pairsEnd && in[i] == in[i + 1]) {
            out.Repeat(in[i], 2);
            i += 2;
        }
        if (first - i < kLongestGroup) {
            out.Literal(in + i, first - i);
        } else {
            out = EncodeLongStretch(out, in, i, first);
        }
        if (!run) return out;
        i = PutLongRun(out, in[first], first, last + 1);
    }
}

}  // namespace

int16_t EncodeZeroRun(uint8_t *out, int16_t n) {
    int left = n;
    uint8_t *at = out;
    while (left > static_cast<int>(kLongestGroup)) {
        *at++ = 0x81;
        *at++ = 0x00;
        left -= static_cast<int>(kLongestGroup);
    }
    *at++ = static_cast<uint8_t>(1 - left);
    *at++ = 0x00;
    return static_cast<int16_t>(at - out);
}

uint16_t EncodeRuns(uint8_t *out, std::size_t room, const uint8_t *in, uint16_t n) {
    return static_cast<uint16_t>(Encode(ByteSink{out, out, out + room, in + n}, in, n).Position());
}

int32_t EncodedRunsSize(const uint8_t *in, uint16_t n) {
    return static_cast<int32_t>(Encode(CountSink{}, in, n).bytes);
}

}  // namespace inkband
