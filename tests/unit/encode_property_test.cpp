// The extent finder and the run-length encoder on random rows, against
// references worked out pixel by pixel and against the stream decoder.
// Rows end exactly where their pixels (or the searched range) end and output
// buffers are exactly as long as promised, so a read or write past either
// shows up under AddressSanitizer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encode/extent.h"
#include "encode/runs.h"
#include "encode_reference.h"
#include "inkstream/line_decoder.h"
#include "support/bytes.h"

namespace inkband::testing {
namespace {

constexpr double kCoverages[] = {0.0, 0.01, 0.1, 0.5, 1.0};

// A random pixel range [start, end) for every pair of alignments of its ends
// within a byte, and a row that ends with the byte of its last pixel.
struct RangeRow {
    int start;
    int end;
    std::vector<uint8_t> row;
};

template <class Check>
void ForRandomRanges(int bits, uint32_t seed, int rounds, Check check) {
    std::mt19937 random(seed);
    const int perByte = 8 / bits;
    std::uniform_int_distribution<int> firstByte(0, 6);
    std::uniform_int_distribution<int> spanBytes(0, 40);
    std::uniform_int_distribution<int> coverage(0, std::size(kCoverages) - 1);
    for (int round = 0; round < rounds; ++round) {
        for (int startOffset = 0; startOffset < perByte; ++startOffset) {
            for (int endOffset = 0; endOffset < perByte; ++endOffset) {
                RangeRow r;
                r.start = firstByte(random) * perByte + startOffset;
                r.end = (r.start / perByte + spanBytes(random)) * perByte + endOffset;
                if (r.end < r.start) continue;
                // Pixels outside the range carry ink too: none of it may count.
                const int pixels = std::max(r.end, 1);
                r.row = RandomRow(random, pixels, bits, kCoverages[coverage(random)]);
                SCOPED_TRACE(::testing::Message() << "bits " << bits << " range [" << r.start << ", "
                                                  << r.end << ") row " << Hex(r.row));
                check(r);
            }
        }
    }
}

class PerDepth : public ::testing::TestWithParam<int> {};

TEST_P(PerDepth, FindInkedRangeFindsFirstAndLastInkedPixel) {
    const int bits = GetParam();
    ForRandomRanges(bits, 11u + static_cast<uint32_t>(bits), 150, [&](const RangeRow &r) {
        auto start = static_cast<int16_t>(r.start);
        auto count = static_cast<int16_t>(r.end - r.start);
        ASSERT_EQ(FindInkedRange(r.row.data(), static_cast<int16_t>(bits), &start, &count), 0);
        const InkedPixels want = FindInkedPixels(r.row.data(), bits, r.start, r.end);
        if (!want.any) {
            EXPECT_EQ(start, r.start);
            EXPECT_EQ(count, 0);
        } else {
            EXPECT_EQ(start, want.first);
            EXPECT_EQ(count, want.last - want.first + 1);
        }
    });
}

TEST_P(PerDepth, TrimToBytesReportsBytesAndEdgeBytes) {
    const int bits = GetParam();
    const int perByte = 8 / bits;
    ForRandomRanges(bits, 23u + static_cast<uint32_t>(bits), 150, [&](const RangeRow &r) {
        auto start = static_cast<int16_t>(r.start);
        auto count = static_cast<int16_t>(r.end - r.start);
        uint8_t edge[2] = {0xAA, 0xAA};
        ASSERT_EQ(TrimToBytes(r.row.data(), static_cast<int16_t>(bits), &start, &count, edge), 0);
        const InkedPixels ink = FindInkedPixels(r.row.data(), bits, r.start, r.end);
        if (!ink.any) {
            EXPECT_EQ(start, 0);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(edge[0], 0);
            EXPECT_EQ(edge[1], 0);
            return;
        }
        // The head byte keeps the pixels of the first byte from f to before
        // e; the tail byte, when e lies in a later byte, those before e.
        const int f = ink.first;
        const int e = ink.last + 1;
        const int fByte = f / perByte;
        const int eByte = e / perByte;
        std::vector<uint8_t> head(1, 0);
        std::vector<uint8_t> tail(1, 0);
        for (int k = f; k < e; ++k) {
            const int value = Pixel(r.row.data(), bits, k);
            if (k / perByte == fByte) SetPixel(head.data(), bits, k % perByte, value);
            if (k / perByte == eByte && eByte != fByte) SetPixel(tail.data(), bits, k % perByte, value);
        }
        EXPECT_EQ(start, fByte);
        EXPECT_EQ(count, std::max(0, eByte - fByte - 1));
        EXPECT_EQ(edge[0], head[0]);
        EXPECT_EQ(edge[1], tail[0]);
        EXPECT_NE(edge[0], 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Bits, PerDepth, ::testing::Values(1, 2, 4, 8),
                         [](const auto &info) { return std::to_string(info.param) + "bits"; });

class PlaneDepth : public ::testing::TestWithParam<int> {};

TEST_P(PlaneDepth, ScanLineExtentMatchesPixelReference) {
    const int bits = GetParam();
    const auto shift = static_cast<int16_t>(bits == 1 ? 3 : bits == 2 ? 2 : 1);
    std::mt19937 random(37u + static_cast<uint32_t>(bits));
    std::uniform_int_distribution<int> coverage(0, std::size(kCoverages) - 1);
    int results[3] = {0, 0, 0};
    for (int round = 0; round < 20000; ++round) {
        const int pixels = round % 50 == 0 ? static_cast<int>(random() % 32768)
                                           : static_cast<int>(random() % 200);
        std::vector<uint8_t> row = RandomRow(random, pixels, bits, kCoverages[coverage(random)]);
        PlaneLine line{};
        line.data = row.empty() ? nullptr : row.data();
        line.pixelCount = static_cast<int16_t>(pixels);
        // Margins mostly within the row, now and then overlapping, past it or
        // negative.
        const int reach = pixels + 9;
        const uint32_t kind = random() % 8;
        int left = static_cast<int>(random() % (kind == 0 ? reach : pixels / 2 + 1));
        int right = static_cast<int>(random() % (kind == 1 ? reach : pixels / 2 + 1));
        if (kind == 2) right = std::max(0, pixels - left - static_cast<int>(random() % 9) + 4);
        if (kind == 3) left = pixels;
        if (kind == 5) (random() % 2 == 0 ? left : right) = -1 - static_cast<int>(random() % 300);
        line.leftMargin = static_cast<int16_t>(left);
        line.rightMargin = static_cast<int16_t>(right);
        if (kind == 4 && pixels > 0) {
            // Ink in the margins only.
            for (int k = left; k < pixels - right; ++k) SetPixel(row.data(), bits, k, 0);
        }
        const Extent want = ReferenceExtent(line, bits);
        int32_t gotLeft = -5;
        int32_t gotRight = -5;
        const int16_t got = ScanLineExtent(line, shift, &gotLeft, &gotRight);
        ASSERT_EQ(got, want.result) << "pixels " << pixels << " margins " << left << ", " << right
                                    << " row " << Hex(row);
        ASSERT_EQ(gotLeft, want.left) << "pixels " << pixels << " margins " << left << ", " << right;
        ASSERT_EQ(gotRight, want.right) << "pixels " << pixels << " margins " << left << ", " << right;
        ++results[got + 1];
    }
    // Every answer came up often enough to mean something.
    EXPECT_GT(results[0], 100);
    EXPECT_GT(results[1], 1000);
    EXPECT_GT(results[2], 1000);
}

INSTANTIATE_TEST_SUITE_P(Bits, PlaneDepth, ::testing::Values(1, 2, 4),
                         [](const auto &info) { return std::to_string(info.param) + "bits"; });

// ------------------------------------------------------------------ encoder

// Random input: runs of 1 to 300 equal bytes and literal stretches, some of
// them from a small alphabet so that chance pairs and triples turn up.
std::vector<uint8_t> RandomRunsInput(std::mt19937 &random, std::size_t length) {
    std::vector<uint8_t> input;
    while (input.size() < length) {
        const uint32_t kind = random() % 3;
        const uint32_t alphabet = random() % 2 == 0 ? 3 : 256;
        if (kind == 0) {
            input.insert(input.end(), 1 + random() % 300, static_cast<uint8_t>(random() % alphabet));
        } else {
            const std::size_t stretch = 1 + random() % (kind == 1 ? 140 : 400);
            for (std::size_t i = 0; i < stretch; ++i) input.push_back(static_cast<uint8_t>(random() % alphabet));
        }
    }
    input.resize(length);
    return input;
}

// The groups of an encoding, walked: no count byte 0x80, and the groups end
// exactly at the end of the output.
::testing::AssertionResult GroupsAreWellFormed(const std::vector<uint8_t> &out, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        const uint8_t count = out[at];
        if (count == 0x80) return ::testing::AssertionFailure() << "count byte 0x80 at " << at;
        at += count < 0x80 ? 2u + count : 2u;
    }
    if (at != size) return ::testing::AssertionFailure() << "last group runs past the output";
    return ::testing::AssertionSuccess();
}

// The line an encoding makes once the end byte is put behind it.
inkstream::LineDecode DecodeWithLineEnd(const std::vector<uint8_t> &groups, std::size_t size) {
    std::vector<uint8_t> line(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(size));
    line.push_back(0x80);
    return inkstream::DecodeLine(line);
}

TEST(EncodeRunsProperty, RandomInputsDecodeBackWithinTheBound) {
    std::mt19937 random(4242);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t n = round < 200 ? static_cast<std::size_t>(round) : random() % 5001;
        const std::vector<uint8_t> input = RandomRunsInput(random, n);
        const int32_t bound = RunsSizeBound(static_cast<int32_t>(n));
        ASSERT_EQ(bound, static_cast<int32_t>(n + (n + 125) / 126));
        std::vector<uint8_t> out(static_cast<std::size_t>(bound));
        const auto size = EncodeRuns(out.data(), out.size(), input.data(), static_cast<uint16_t>(n));
        ASSERT_LE(size, bound) << "round " << round;
        ASSERT_GE(size, n > 0 ? 2 : 0) << "round " << round;
        ASSERT_EQ(EncodedRunsSize(input.data(), static_cast<uint16_t>(n)), size) << "round " << round;
        ASSERT_TRUE(GroupsAreWellFormed(out, size)) << "round " << round << " input " << Hex(input);
        const inkstream::LineDecode decoded = DecodeWithLineEnd(out, size);
        ASSERT_FALSE(decoded.error.has_value()) << decoded.error->message;
        ASSERT_TRUE(decoded.complete);
        ASSERT_EQ(decoded.length, size + 1u);
        ASSERT_TRUE(decoded.bytes == input) << "round " << round << " input " << Hex(input)
                                            << "\ndecoded " << Hex(decoded.bytes);
    }
}

TEST(EncodeZeroRunProperty, DecodesToTheZeroBytes) {
    std::vector<int> counts;
    for (int n = 1; n <= 1100; ++n) counts.push_back(n);
    for (int n : {4095, 4096, 4097, 32639, 32640, 32641, 32767}) counts.push_back(n);
    for (int n : counts) {
        std::vector<uint8_t> out(static_cast<std::size_t>(2 * ((n + 127) / 128)));
        const int16_t size = EncodeZeroRun(out.data(), static_cast<int16_t>(n));
        ASSERT_EQ(size, static_cast<int16_t>(out.size())) << n;
        ASSERT_EQ(ZeroRunSize(n), size) << n;
        ASSERT_TRUE(GroupsAreWellFormed(out, out.size())) << n;
        const inkstream::LineDecode decoded = DecodeWithLineEnd(out, out.size());
        ASSERT_TRUE(decoded.complete) << n;
        ASSERT_TRUE(decoded.bytes == std::vector<uint8_t>(static_cast<std::size_t>(n), 0)) << n;
    }
}

}  // namespace
}  // namespace inkband::testing
