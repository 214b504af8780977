// The extent finder and the run-length encoder step over bytes a word at a
// time. These tests hold them to plain byte-by-byte versions of the same
// rules (kept below as the reference) on many generated and adversarial
// inputs: the results must be identical byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encode/byte_scan.h"
#include "encode/extent.h"
#include "encode/runs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------------ reference
// The straightforward versions: one byte (or pixel) at a time.
namespace reference {

constexpr uint8_t kFirstPixelMask[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
constexpr uint8_t kLastPixelMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

int16_t FindInkedRange(const uint8_t *row, int16_t bitsPerPixel, int16_t *start, int16_t *count) {
    const int b = bitsPerPixel;
    if (row == nullptr || start == nullptr || count == nullptr) return -1;
    if (!(b == 1 || b == 2 || b == 4 || b == 8) || *start < 0 || *count < 0 ||
        *start + *count > 32767) {
        return -1;
    }
    if (*count == 0) return 0;
    const int p = 8 / b;
    const int end = *start + *count;
    int k = *start;
    int first = -1;
    if (k % p != 0) {
        const uint8_t byte = row[k / p];
        unsigned mask = kFirstPixelMask[b] >> (b * (k % p));
        while (k < end && mask != 0) {
            if (byte & mask) {
                first = k;
                break;
            }
            ++k;
            mask >>= b;
        }
        if (first < 0 && k >= end) {
            *count = 0;
            return 0;
        }
    }
    if (first < 0) {
        while (k / p < end / p && row[k / p] == 0) k += p;
        if (k < end) {
            const uint8_t byte = row[k / p];
            for (unsigned mask = kFirstPixelMask[b]; k < end; ++k, mask >>= b) {
                if (byte & mask) {
                    first = k;
                    break;
                }
            }
        }
        if (first < 0) {
            *count = 0;
            return 0;
        }
    }
    int e = end;
    bool found = false;
    if (end % p != 0) {
        const uint8_t byte = row[end / p];
        unsigned mask = kFirstPixelMask[b] >> (b * (end % p - 1));
        while (!(byte & mask)) {
            --e;
            mask = (mask << b) & 0xFF;
            if (mask == 0) break;
        }
        found = mask != 0;
    }
    if (!found) {
        int byteIndex = e / p - 1;
        while (row[byteIndex] == 0) {
            --byteIndex;
            e -= p;
        }
        const uint8_t byte = row[byteIndex];
        for (unsigned mask = kLastPixelMask[b]; !(byte & mask); mask <<= b) --e;
    }
    *start = static_cast<int16_t>(first);
    *count = static_cast<int16_t>(e - first);
    return 0;
}

int16_t TrimToBytes(const uint8_t *row, int16_t bitsPerPixel, int16_t *start, int16_t *count,
                    uint8_t *edge) {
    if (row == nullptr || start == nullptr || count == nullptr || edge == nullptr) return -1;
    edge[0] = edge[1] = 0;
    if (FindInkedRange(row, bitsPerPixel, start, count) != 0) return -1;
    if (*count == 0) {
        *start = 0;
        return 0;
    }
    const int b = bitsPerPixel;
    const int p = 8 / b;
    const int f = *start;
    const int e = f + *count;
    const int firstByte = f / p;
    const int endByte = e / p;
    int between = endByte - firstByte - 1;
    uint8_t head = row[firstByte];
    if (f % p != 0) head &= static_cast<uint8_t>(0xFF >> (b * (f % p)));
    uint8_t tail = 0;
    if (e % p != 0) tail = row[endByte] & static_cast<uint8_t>(0xFF << (8 - b * (e % p)));
    if (between < 0) {
        between = 0;
        head &= tail;
        tail = 0;
    }
    *start = static_cast<int16_t>(firstByte);
    *count = static_cast<int16_t>(between);
    edge[0] = head;
    edge[1] = tail;
    return 0;
}

int16_t ScanLineExtent(const PlaneLine &line, int16_t pixelShift, int32_t *left, int32_t *right) {
    *left = *right = 0;
    const int32_t n = line.pixelCount;
    const int32_t l = line.leftMargin;
    const int32_t r = line.rightMargin;
    if (line.data == nullptr || l == n) return 1;
    if (l < 0 || r < 0) return -1;
    const int32_t firstByte = l >> pixelShift;
    const int32_t lastByte = (n - r - 1) >> pixelShift;
    if (firstByte > lastByte) return 1;
    const uint8_t *row = line.data;
    int32_t i = firstByte;
    while (i <= lastByte && row[i] == 0) ++i;
    if (i > lastByte) return 1;
    int32_t j = lastByte;
    while (row[j] == 0) --j;
    *left = i;
    *right = j;
    int16_t start = static_cast<int16_t>(l);
    int16_t count = static_cast<int16_t>(n - r - l);
    uint8_t edge[2];
    if (TrimToBytes(row, static_cast<int16_t>(8 >> pixelShift), &start, &count, edge) != 0)
        return -1;
    if (edge[0] == 0) {
        *left = *right = 0;
        return 1;
    }
    return 0;
}

Bytes EncodeRuns(const Bytes &in) {
    Bytes out;
    bool open = false;
    std::size_t openAt = 0;
    int openLength = 0;
    auto startLiteral = [&](uint8_t d) {
        openAt = out.size();
        out.push_back(0x00);
        out.push_back(d);
        openLength = 1;
        open = true;
    };
    std::size_t i = 0;
    while (i < in.size()) {
        const uint8_t d = in[i];
        std::size_t c = 1;
        while (i + c < in.size() && in[i + c] == d) ++c;
        i += c;
        if (c == 1) {
            if (!open) {
                startLiteral(d);
            } else {
                out.push_back(d);
                out[openAt] = static_cast<uint8_t>(++openLength - 1);
                if (openLength == 128) open = false;
            }
            continue;
        }
        if (c == 2 && open) {
            if (openLength <= 125) {
                out.push_back(d);
                out.push_back(d);
                openLength += 2;
                out[openAt] = static_cast<uint8_t>(openLength - 1);
            } else {
                openAt = out.size();
                out.push_back(0x01);
                out.push_back(d);
                out.push_back(d);
                openLength = 2;
            }
            continue;
        }
        open = false;
        while (c > 128) {
            out.push_back(0x81);
            out.push_back(d);
            c -= 128;
        }
        if (c >= 2) {
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(c)));
            out.push_back(d);
        } else {
            startLiteral(d);
        }
    }
    return out;
}

}  // namespace reference

// ------------------------------------------------------------------ helpers

// At most the first 400 bytes, as hexadecimal.
std::string Hex(const uint8_t *bytes, std::size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 400) return text + " ...";
        if (i != 0) text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// A copy of `bytes` that ends exactly where its heap block ends and starts
// `shift` bytes into it, so that reads past either end are caught by a
// sanitizer build and word loads meet every alignment.
class PlacedBytes {
public:
    PlacedBytes(const Bytes &bytes, std::size_t shift)
        : block_(new uint8_t[shift + bytes.size() + 1]), shift_(shift), size_(bytes.size()) {
        // One byte more than needed, so that an empty input still has an
        // address; the copy ends at the block's last byte.
        begin_ = block_.get() + shift_ + 1;
        if (size_ != 0) std::memcpy(begin_, bytes.data(), size_);
    }
    const uint8_t *data() const { return begin_; }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> block_;
    std::size_t shift_;
    std::size_t size_;
    uint8_t *begin_;
};

// EncodeRuns and EncodedRunsSize against the reference, with all the room
// the bound promises and with exactly the room the encoding takes; nothing
// may be written past the room. Returns false (after reporting) on the first
// difference, so that a fault gives one message, not thousands.
bool EncodesLikeReference(const Bytes &in, std::size_t shift = 0) {
    constexpr uint8_t kGuard = 0xCD;
    constexpr std::size_t kGuardBytes = 64;
    const Bytes expected = reference::EncodeRuns(in);
    const PlacedBytes placed(in, shift % 16);
    const auto n = static_cast<uint16_t>(in.size());
    const auto counted = inkband::EncodedRunsSize(placed.data(), n);
    for (const std::size_t room :
         {static_cast<std::size_t>(inkband::RunsSizeBound(n)), expected.size()}) {
        Bytes out(room + kGuardBytes, kGuard);
        const std::size_t written = inkband::EncodeRuns(out.data(), room, placed.data(), n);
        const bool same = written == expected.size() &&
                          std::equal(expected.begin(), expected.end(), out.begin()) &&
                          counted == static_cast<int32_t>(expected.size());
        const bool guarded = std::all_of(out.begin() + static_cast<std::ptrdiff_t>(room), out.end(),
                                         [](uint8_t b) { return b == kGuard; });
        if (same && guarded) continue;
        ADD_FAILURE() << "input (" << in.size() << " bytes, shift " << shift % 16 << ", room " << room
                      << "): " << Hex(in.data(), in.size())
                      << "\nexpected: " << Hex(expected.data(), expected.size())
                      << "\nwritten:  " << Hex(out.data(), std::min(written, out.size()))
                      << "\nEncodedRunsSize " << counted
                      << (guarded ? "" : "\nbytes written past the room");
        return false;
    }
    return true;
}

// Bytes in which no byte equals its neighbour (a pure literal stretch),
// avoiding `avoid` at both ends so that it does not join runs placed beside it.
Bytes Literal(std::size_t n, std::mt19937 &rng, int avoid = -1) {
    Bytes bytes;
    std::uniform_int_distribution<int> value(0, 255);
    while (bytes.size() < n) {
        const int v = value(rng);
        if (!bytes.empty() && v == bytes.back()) continue;
        if ((bytes.empty() || bytes.size() + 1 == n) && v == avoid) continue;
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }
void AppendRun(Bytes &to, std::size_t n, uint8_t value) { to.insert(to.end(), n, value); }

// ------------------------------------------------------------------ byte scans

// The word version is what builds without SSE2 (and what the vector version
// finishes with); both are held to plain loops.
struct ScanVersion {
    const char *name;
    std::size_t (*leadingRun)(const uint8_t *, std::size_t, uint8_t);
    std::size_t (*trailingRun)(const uint8_t *, std::size_t, uint8_t);
    uint64_t (*pairBits)(const uint8_t *, std::size_t);
    void (*equalNeighbours)(const uint8_t *, std::size_t, uint64_t *);
};

constexpr ScanVersion kScanVersions[] = {
    {"words", inkband::scan::words::LeadingRun, inkband::scan::words::TrailingRun,
     inkband::scan::words::PairBits, inkband::scan::words::EqualNeighbours},
#if defined(__SSE2__)
    {"sse2", inkband::scan::sse2::LeadingRun, inkband::scan::sse2::TrailingRun,
     inkband::scan::sse2::PairBits, inkband::scan::sse2::EqualNeighbours},
#endif
};

// Runs of every length up to 160 ended by a byte at every position (or by
// the end), from either side.
TEST(FastPathByteScan, RunsMatchPlainLoopsAtEveryPosition) {
    for (const ScanVersion &version : kScanVersions) {
        SCOPED_TRACE(version.name);
        for (std::size_t n = 0; n <= 160; ++n) {
            for (std::size_t at = 0; at <= n; ++at) {
                for (const uint8_t value : {0x00, 0x80, 0xFF}) {
                    Bytes run(n, value);
                    if (at < n) run[at] = static_cast<uint8_t>(value ^ (at % 2 ? 0x01 : 0x80));
                    const PlacedBytes placed(run, at);
                    ASSERT_EQ(version.leadingRun(placed.data(), n, value), at) << n << " bytes";
                    const std::size_t trailing = at < n ? n - 1 - at : n;
                    ASSERT_EQ(version.trailingRun(placed.data(), n, value), trailing)
                        << n << " bytes";
                }
            }
        }
    }
}

// Equal neighbours in random bytes from small alphabets (every pattern of
// pairs in a word shows up), for every length up to 300: the first window,
// and the words of the whole row the encoder reads (the last ones zero).
TEST(FastPathByteScan, EqualNeighbourBitsMatchAPlainLoop) {
    std::mt19937 rng(19);
    for (const ScanVersion &version : kScanVersions) {
        SCOPED_TRACE(version.name);
        for (std::size_t n = 0; n <= 300; ++n) {
            for (int trial = 0; trial < 60; ++trial) {
                std::uniform_int_distribution<int> value(0, trial % 3 + 1);
                Bytes bytes(n);
                for (auto &b : bytes) b = static_cast<uint8_t>(0x7F * value(rng));
                const PlacedBytes placed(bytes, static_cast<std::size_t>(trial));
                const std::size_t words = inkband::scan::NeighbourWords(n);
                std::vector<uint64_t> expected(words + 1, 0), bits(words + 1, 0x5A5A5A5A5A5A5A5A);
                expected[words] = bits[words];  // not to be written
                for (std::size_t k = 0; k + 1 < n; ++k) {
                    if (bytes[k] == bytes[k + 1]) expected[k / 64] |= uint64_t{1} << (k % 64);
                }
                ASSERT_EQ(version.pairBits(placed.data(), n), expected[0]) << Hex(bytes.data(), bytes.size());
                version.equalNeighbours(placed.data(), n, bits.data());
                ASSERT_EQ(bits, expected) << Hex(bytes.data(), bytes.size());
            }
        }
    }
}

// ------------------------------------------------------------------ EncodeRuns

// Random inputs of every length from 0 to 300, drawn so that runs of every
// length (and the equal-neighbour pairs the literal rules hinge on) are common.
struct Generator {
    const char *name;
    Bytes (*make)(std::size_t n, std::mt19937 &rng);
};

Bytes FromAlphabet(std::size_t n, std::mt19937 &rng, int size) {
    std::uniform_int_distribution<int> pick(0, size - 1);
    Bytes bytes(n);
    for (auto &b : bytes) b = static_cast<uint8_t>(size == 256 ? pick(rng) : 0x11 * pick(rng));
    return bytes;
}

// Runs with lengths drawn from a table that favours 1, 2 and 3 and includes
// the group limits, each run's byte differing from the one before.
Bytes RunMix(std::size_t n, std::mt19937 &rng) {
    static constexpr std::size_t kLengths[] = {
        1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 4, 5, 9, 17, 33, 126, 127, 128, 129, 130, 255, 256, 257};
    std::uniform_int_distribution<std::size_t> length(0, std::size(kLengths) - 1);
    std::uniform_int_distribution<int> value(0, 3);
    Bytes bytes;
    int last = -1;
    while (bytes.size() < n) {
        int v = value(rng);
        if (v == last) v = (v + 1) % 4;
        AppendRun(bytes, std::min(kLengths[length(rng)], n - bytes.size()),
                  static_cast<uint8_t>(v));
        last = v;
    }
    return bytes;
}

// Pairs, triples and singles of alternating bytes: AA AA 55 55 55 AA ...
Bytes ShortRuns(std::size_t n, std::mt19937 &rng) {
    std::uniform_int_distribution<std::size_t> length(1, 3);
    Bytes bytes;
    uint8_t v = 0xAA;
    while (bytes.size() < n) {
        AppendRun(bytes, std::min(length(rng), n - bytes.size()), v);
        v ^= 0xFF;
    }
    return bytes;
}

constexpr Generator kGenerators[] = {
    {"any byte", [](std::size_t n, std::mt19937 &rng) { return FromAlphabet(n, rng, 256); }},
    {"two values", [](std::size_t n, std::mt19937 &rng) { return FromAlphabet(n, rng, 2); }},
    {"three values", [](std::size_t n, std::mt19937 &rng) { return FromAlphabet(n, rng, 3); }},
    {"run mix", RunMix},
    {"short runs", ShortRuns},
    {"literal", [](std::size_t n, std::mt19937 &rng) { return Literal(n, rng); }},
    {"one value", [](std::size_t n, std::mt19937 &) { return Bytes(n, 0x00); }},
};

TEST(FastPathEncodeRuns, RandomInputsOfEveryLengthUpTo300) {
    for (const Generator &generator : kGenerators) {
        SCOPED_TRACE(generator.name);
        std::mt19937 rng(7);
        for (std::size_t n = 0; n <= 300; ++n) {
            for (std::size_t trial = 0; trial < 8; ++trial) {
                if (!EncodesLikeReference(generator.make(n, rng), trial + n)) return;
            }
        }
    }
}

// Long inputs, up to where the output still fits the 16-bit result.
TEST(FastPathEncodeRuns, LongInputs) {
    std::mt19937 rng(11);
    for (const std::size_t n : {1000u, 4096u, 20000u, 64000u}) {
        for (const Generator &generator : kGenerators) {
            SCOPED_TRACE(generator.name);
            if (!EncodesLikeReference(generator.make(n, rng), n)) return;
        }
    }
}

// A run of each length that matters, at every position of a literal
// background, followed by 0 to 5 more literal bytes.
TEST(FastPathEncodeRuns, RunsAtEveryPosition) {
    std::mt19937 rng(3);
    for (const std::size_t run :
         {1u,  2u,  3u,  4u,   7u,   8u,   9u,   15u,  16u,  17u,  31u,  32u, 33u,
          63u, 64u, 65u, 126u, 127u, 128u, 129u, 130u, 255u, 256u, 257u, 258u}) {
        for (std::size_t before = 0; before + run <= 300; ++before) {
            for (const std::size_t after : {0u, 1u, 2u, 5u}) {
                const uint8_t value = before % 2 ? 0x00 : 0x5A;
                Bytes in = Literal(before, rng, value);
                AppendRun(in, run, value);
                Append(in, Literal(after, rng, value));
                if (!EncodesLikeReference(in, before)) return;
            }
        }
    }
}

// A literal of every length up to 260 (so 124..129 and the second group's
// limits too), opened in each way the encoder can open one, and closed in
// each way it can end.
TEST(FastPathEncodeRuns, LiteralLengthsAroundTheGroupAndFoldingLimits) {
    struct Ending {
        const char *name;
        std::vector<std::size_t> runs;  // run lengths after the literal, bytes alternating
    };
    const Ending endings[] = {
        {"nothing", {}},          {"pair", {2}},          {"triple", {3}},
        {"pair, single", {2, 1}}, {"pair, pair", {2, 2}}, {"pair, literal", {2, 1, 1, 1}},
        {"run of 129", {129}},    {"run of 130", {130}},
    };
    const struct {
        const char *name;
        std::size_t run;  // a run of this many 0x77 before the literal (0: none)
    } openings[] = {{"at the start", 0},
                    {"after a run of 3", 3},
                    {"after a run of 129", 129},
                    {"after a pair", 2}};
    std::mt19937 rng(5);
    for (const auto &opening : openings) {
        for (const Ending &ending : endings) {
            SCOPED_TRACE(std::string(opening.name) + ", then " + ending.name);
            for (std::size_t length = 1; length <= 260; ++length) {
                Bytes in;
                AppendRun(in, opening.run, 0x77);
                Append(in, Literal(length, rng, 0x77));
                const int last = in.back();
                uint8_t value = static_cast<uint8_t>(last ^ 0x81);
                for (const std::size_t run : ending.runs) {
                    AppendRun(in, run, value);
                    value ^= 0x3C;
                }
                if (!EncodesLikeReference(in, length)) return;
            }
        }
    }
}

// ------------------------------------------------------------------ extent

Bytes SparseRow(std::size_t n, std::mt19937 &rng, double density) {
    std::bernoulli_distribution inked(density);
    std::uniform_int_distribution<int> value(1, 255);
    Bytes row(n, 0);
    for (auto &b : row) {
        if (inked(rng)) b = static_cast<uint8_t>(value(rng));
    }
    return row;
}

// Every pixel range of sparse 40-byte rows, at every depth.
TEST(FastPathExtent, FindInkedRangeAndTrimToBytesOnEveryRange) {
    std::mt19937 rng(13);
    for (const int16_t b : {1, 2, 4, 8}) {
        const int pixels = 40 * (8 / b);
        for (int trial = 0; trial < 24; ++trial) {
            const Bytes bytes = SparseRow(40, rng, trial < 4 ? 0.0 : 0.02 * (trial % 6 + 1));
            const PlacedBytes row(bytes, static_cast<std::size_t>(trial));
            for (int start = 0; start <= pixels; ++start) {
                for (int count = 0; start + count <= pixels; ++count) {
                    int16_t s0 = static_cast<int16_t>(start), c0 = static_cast<int16_t>(count);
                    int16_t s1 = s0, c1 = c0;
                    const int16_t r0 = reference::FindInkedRange(row.data(), b, &s0, &c0);
                    const int16_t r1 = inkband::FindInkedRange(row.data(), b, &s1, &c1);
                    uint8_t e0[2] = {9, 9}, e1[2] = {9, 9};
                    int16_t ts0 = static_cast<int16_t>(start), tc0 = static_cast<int16_t>(count);
                    int16_t ts1 = ts0, tc1 = tc0;
                    const int16_t t0 = reference::TrimToBytes(row.data(), b, &ts0, &tc0, e0);
                    const int16_t t1 = inkband::TrimToBytes(row.data(), b, &ts1, &tc1, e1);
                    if (r0 != r1 || s0 != s1 || c0 != c1 || t0 != t1 || ts0 != ts1 || tc0 != tc1 ||
                        e0[0] != e1[0] || e0[1] != e1[1]) {
                        FAIL() << b << " bits, range (" << start << ", " << count << "), row "
                               << Hex(bytes.data(), bytes.size());
                    }
                }
            }
        }
    }
}

TEST(FastPathExtent, FindInkedRangeRejectsLikeTheReference) {
    const uint8_t row[4] = {0, 0x10, 0, 1};
    const struct {
        int16_t b, start, count;
    } cases[] = {{3, 0, 8}, {0, 0, 8}, {1, -1, 8}, {1, 0, -1}, {1, 32767, 1}, {1, 32760, 8}};
    for (const auto &c : cases) {
        int16_t s0 = c.start, c0 = c.count, s1 = c.start, c1 = c.count;
        EXPECT_EQ(inkband::FindInkedRange(row, c.b, &s1, &c1),
                  reference::FindInkedRange(row, c.b, &s0, &c0));
        EXPECT_EQ(s1, s0);
        EXPECT_EQ(c1, c0);
    }
}

struct Margins {
    int left, right;  // in pixels; negative: that many pixels per byte
};

// ScanLineExtent on rows of every length from 0 to 300 bytes, each ending
// where its heap block ends, against the reference.
bool ScansLikeReference(const Bytes &bytes, int16_t shift, int16_t pixels, int16_t left,
                        int16_t right) {
    const PlacedBytes row(bytes, static_cast<std::size_t>(pixels % 16));
    const PlaneLine line{row.data(), pixels, left, right, {}};
    int32_t l0 = -7, r0 = -7, l1 = -7, r1 = -7;
    const int16_t a = reference::ScanLineExtent(line, shift, &l0, &r0);
    const int16_t b = inkband::ScanLineExtent(line, shift, &l1, &r1);
    if (a == b && l0 == l1 && r0 == r1) return true;
    ADD_FAILURE() << "shift " << shift << ", " << pixels << " pixels, margins " << left << ", "
                  << right << ": expected " << a << " (" << l0 << ", " << r0 << "), got " << b
                  << " (" << l1 << ", " << r1 << ")\nrow " << Hex(bytes.data(), bytes.size());
    return false;
}

TEST(FastPathExtent, ScanLineExtentOnEveryRowLength) {
    const Margins margins[] = {{0, 0},  {1, 0},   {0, 1},  {-1, -1},
                               {-3, 2}, {13, 70}, {-1, 0}, {0, -2}};
    std::mt19937 rng(17);
    for (const int16_t shift : {1, 2, 3}) {
        const int p = 1 << shift;
        for (int n = 0; n <= 300; ++n) {
            for (const int pad : {0, 1}) {  // unused pixels at the end of the last byte
                const int pixels = std::max(0, n * p - pad);
                for (int trial = 0; trial < 6; ++trial) {
                    // Trial 0: a row without ink; then one or two inked bytes
                    // anywhere, with ink in any pixel of them.
                    Bytes bytes(static_cast<std::size_t>(n), 0);
                    std::uniform_int_distribution<int> at(0, std::max(0, n - 1));
                    std::uniform_int_distribution<int> value(1, 255);
                    for (int k = 0; n > 0 && k < (trial + 1) / 2; ++k) {
                        bytes[static_cast<std::size_t>(at(rng))] = static_cast<uint8_t>(value(rng));
                    }
                    for (const Margins &m : margins) {
                        const int l = m.left < 0 ? -m.left * p : m.left;
                        const int r = m.right < 0 ? -m.right * p : m.right;
                        if (!ScansLikeReference(bytes, shift, static_cast<int16_t>(pixels),
                                                static_cast<int16_t>(std::min(l, pixels)),
                                                static_cast<int16_t>(r))) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

// One inked byte at every position of rows up to 80 bytes, with ink in its
// first pixel, its last pixel or all of it, and margins that cut into it.
TEST(FastPathExtent, ScanLineExtentWithInkAtEveryPosition) {
    for (const int16_t shift : {1, 2, 3}) {
        const int p = 1 << shift;
        for (int n = 1; n <= 80; ++n) {
            for (int at = 0; at < n; ++at) {
                for (const uint8_t value : {0x80, 0x01, 0xFF}) {
                    Bytes bytes(static_cast<std::size_t>(n), 0);
                    bytes[static_cast<std::size_t>(at)] = value;
                    for (const int margin : {0, 1, p - 1, p + 1, 17 * p}) {
                        const int pixels = n * p;
                        if (!ScansLikeReference(bytes, shift, static_cast<int16_t>(pixels),
                                                static_cast<int16_t>(std::min(margin, pixels)),
                                                static_cast<int16_t>(margin))) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

TEST(FastPathExtent, ScanLineExtentRejectsLikeTheReference) {
    const Bytes bytes = {0, 0xFF, 0, 0};
    const struct {
        int16_t pixels, left, right;
    } cases[] = {{32, -1, 0}, {32, 0, -1}, {8, 5, 5}, {32, 20, 20}, {32, 32, 0}, {32, 0, 32}};
    for (const auto &c : cases) {
        if (!ScansLikeReference(bytes, 3, c.pixels, c.left, c.right)) return;
    }
}

}  // namespace
