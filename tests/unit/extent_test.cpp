// The extent finder on hand-worked rows: the inked pixel range, its byte
// form with the two edge bytes, and the byte extent of a plane line between
// its margins. Every row is allocated exactly as long as its pixels need.
#include "encode/extent.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/bytes.h"

namespace inkband::testing {
namespace {

// ------------------------------------------------------------ FindInkedRange

struct RangeCase {
    const char *name;
    const char *row;
    // Pixel depth: the table accepts 1, 2, 4 and 8 bits and expects -1 for 0, 3 and 16.
    int16_t bits;
    int16_t start, count;                  // in
    // On success, wantStart is the first inked pixel in [start, start + count) and wantCount runs
    // to the last inked pixel inclusive. With no ink in range, start stays put and count becomes
    // 0. On a -1 result, both keep the values passed in.
    int16_t result, wantStart, wantCount;  // out
};

// Failures name the case, not its bytes.
void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

class FindInkedRangeTable : public ::testing::TestWithParam<RangeCase> {};

TEST_P(FindInkedRangeTable, NarrowsToFirstAndLastInkedPixel) {
    const RangeCase &c = GetParam();
    const std::vector<uint8_t> row = Bytes(c.row);
    int16_t start = c.start;
    int16_t count = c.count;
    // EXPECT rather than ASSERT, so start and count are still compared when the result is wrong.
    EXPECT_EQ(FindInkedRange(row.data(), c.bits, &start, &count), c.result);
    EXPECT_EQ(start, c.wantStart);
    EXPECT_EQ(count, c.wantCount);
}

// Worked through OneBitPixels12To24: byte 1 (0x0C) holds pixels 12 and 13, and byte 3 (0x80) holds
// pixel 24. The range narrows to start 12, count 24 - 12 + 1 = 13. In LeftMarginPixelIgnored, the
// 0x40 ink at pixel 1 lies before start 4, so only pixel 30 counts.
INSTANTIATE_TEST_SUITE_P(
    Rows, FindInkedRangeTable,
    ::testing::Values(
        RangeCase{"OneBitPixels12To24", "00 0C 00 80", 1, 0, 32, 0, 12, 13},
        RangeCase{"InkOnlyOutsideRange", "80 00 01", 1, 4, 16, 0, 4, 0},
        RangeCase{"TwoBitsRangeInsideBytes", "03 30", 2, 1, 6, 0, 3, 3},
        RangeCase{"LeftMarginPixelIgnored", "40 00 00 02", 1, 4, 28, 0, 30, 1},
        RangeCase{"FourBits", "0F F0", 4, 0, 4, 0, 1, 2},
        RangeCase{"FourBitsInkOnlyAtEnds", "10 00 0F", 4, 1, 4, 0, 1, 0},
        RangeCase{"OneByte", "3C", 1, 0, 8, 0, 2, 4},
        RangeCase{"StartAndEndInOneByte", "FF", 2, 1, 2, 0, 1, 2},
        RangeCase{"CountZero", "FF", 1, 3, 0, 0, 3, 0},
        RangeCase{"EightBits", "00 05 00 07 00", 8, 0, 5, 0, 1, 3},
        RangeCase{"EightBitsNoInk", "00 05 00 07 00", 8, 2, 1, 0, 2, 0},
        RangeCase{"StartPlusCount32768", "FF", 1, 1, 32767, -1, 1, 32767},
        RangeCase{"ThreeBitsPerPixel", "FF", 3, 0, 2, -1, 0, 2},
        RangeCase{"SixteenBitsPerPixel", "FF FF", 16, 0, 1, -1, 0, 1},
        RangeCase{"ZeroBitsPerPixel", "FF", 0, 0, 1, -1, 0, 1},
        RangeCase{"NegativeStart", "FF", 1, -1, 2, -1, -1, 2},
        RangeCase{"NegativeCount", "FF", 1, 2, -1, -1, 2, -1}),
    [](const auto &info) { return std::string(info.param.name); });

// Each of the three pointers, null on its own, gives -1, and the outputs that are still reachable
// keep their values.
TEST(FindInkedRange, NullPointersAreRejectedAndNothingChanges) {
    const std::vector<uint8_t> row = Bytes("FF");
    int16_t start = 1;
    int16_t count = 3;
    EXPECT_EQ(FindInkedRange(nullptr, 1, &start, &count), -1);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(FindInkedRange(row.data(), 1, nullptr, &count), -1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(FindInkedRange(row.data(), 1, &start, nullptr), -1);
    EXPECT_EQ(start, 1);
}

// start + count is 32767 here, the largest int16_t sum and one below the rejected
// StartPlusCount32768 case. The inked pixel sits in the last used bit, so a scan that stops one
// pixel short would miss it.
TEST(FindInkedRange, RangeEndingAtPixel32767IsAccepted) {
    // 32767 pixels of 1 bit: 4096 bytes, the last one holding 7 pixels.
    std::vector<uint8_t> row(4096, 0);
    row[4095] = 0x02;  // pixel 32766, the last one
    int16_t start = 0;
    int16_t count = 32767;
    ASSERT_EQ(FindInkedRange(row.data(), 1, &start, &count), 0);
    EXPECT_EQ(start, 32766);
    EXPECT_EQ(count, 1);
}

// --------------------------------------------------------------- TrimToBytes

struct TrimCase {
    const char *name;
    const char *row;
    int16_t bits;
    int16_t start, count;                  // in
    int16_t result, wantStart, wantCount;  // out
    // head is the byte of the first inked pixel, with pixels before it or from the end onward
    // cleared. tail is the byte of the pixel just past the last inked one, keeping only the pixels
    // before it; it is 0 when that byte is the head's or the end falls on a byte boundary.
    // wantStart is the head's byte index and wantCount the whole bytes strictly between head and
    // tail.
    uint8_t head, tail;
};

// Failures name the case, not its bytes.
void PrintTo(const TrimCase &c, std::ostream *os) { *os << c.name; }

class TrimToBytesTable : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimToBytesTable, ReportsBytesAndEdgeBytes) {
    const TrimCase &c = GetParam();
    const std::vector<uint8_t> row = Bytes(c.row);
    int16_t start = c.start;
    int16_t count = c.count;
    // The 0xAA sentinel tells a written zero from an untouched byte: the invalid-input cases
    // expect both edges zeroed while start and count stay as given.
    uint8_t edge[2] = {0xAA, 0xAA};
    EXPECT_EQ(TrimToBytes(row.data(), c.bits, &start, &count, edge), c.result);
    EXPECT_EQ(start, c.wantStart);
    EXPECT_EQ(count, c.wantCount);
    EXPECT_EQ(edge[0], c.head);
    EXPECT_EQ(edge[1], c.tail);
}

// Worked through OneBitOneByteBetween: the first ink, pixel 12, is in byte 1, and the end, 25, is
// in byte 3. That gives start 1, count 3 - 1 - 1 = 1, head 0x0C, and tail 0x80 for pixel 24. In
// PixelsOutsideRangeCleared, range [3, 13) of FF FF keeps pixels 3 to 7 as 0x1F and pixels 8 to 12
// as 0xF8.
INSTANTIATE_TEST_SUITE_P(
    Rows, TrimToBytesTable,
    ::testing::Values(
        TrimCase{"OneBitOneByteBetween", "00 0C 00 80", 1, 0, 32, 0, 1, 1, 0x0C, 0x80},
        TrimCase{"InkOnlyOutsideRange", "80 00 01", 1, 4, 16, 0, 0, 0, 0x00, 0x00},
        TrimCase{"TwoBitsNeighbourBytes", "03 30", 2, 1, 6, 0, 0, 0, 0x03, 0x30},
        TrimCase{"MarginPixelClearedFromHead", "40 00 00 02", 1, 4, 28, 0, 3, 0, 0x02, 0x00},
        TrimCase{"FirstAndEndInOneByte", "3C", 1, 0, 8, 0, 0, 0, 0x3C, 0x00},
        TrimCase{"OneByteClearedOnBothSides", "FF", 2, 1, 2, 0, 0, 0, 0x3C, 0x00},
        TrimCase{"PixelsOutsideRangeCleared", "FF FF", 1, 3, 10, 0, 0, 0, 0x1F, 0xF8},
        TrimCase{"FourBits", "0F F0", 4, 0, 4, 0, 0, 0, 0x0F, 0xF0},
        TrimCase{"EndStartsAByte", "00 FF 00", 1, 0, 24, 0, 1, 0, 0xFF, 0x00},
        TrimCase{"EightBits", "00 05 00 07 00", 8, 0, 5, 0, 1, 2, 0x05, 0x00},
        TrimCase{"EightBitsOneInkedByte", "00 05 00", 8, 0, 3, 0, 1, 0, 0x05, 0x00},
        TrimCase{"CountZero", "FF", 1, 3, 0, 0, 0, 0, 0x00, 0x00},
        TrimCase{"ThreeBitsPerPixel", "FF", 3, 0, 2, -1, 0, 2, 0x00, 0x00},
        TrimCase{"StartPlusCount32768", "FF", 1, 1, 32767, -1, 1, 32767, 0x00, 0x00},
        TrimCase{"NegativeStart", "FF", 1, -1, 2, -1, -1, 2, 0x00, 0x00},
        TrimCase{"NegativeCount", "FF", 1, 2, -1, -1, 2, -1, 0x00, 0x00}),
    [](const auto &info) { return std::string(info.param.name); });

// Unlike the table's invalid cases, a null row, start or count leaves the edge bytes untouched. A
// null edge pointer returns -1 without moving start or count.
TEST(TrimToBytes, NullPointersWriteNothing) {
    const std::vector<uint8_t> row = Bytes("FF");
    int16_t start = 1;
    int16_t count = 3;
    uint8_t edge[2] = {0xAA, 0xBB};
    EXPECT_EQ(TrimToBytes(nullptr, 1, &start, &count, edge), -1);
    EXPECT_EQ(TrimToBytes(row.data(), 1, nullptr, &count, edge), -1);
    EXPECT_EQ(TrimToBytes(row.data(), 1, &start, nullptr, edge), -1);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(edge[0], 0xAA);
    EXPECT_EQ(edge[1], 0xBB);
    EXPECT_EQ(TrimToBytes(row.data(), 1, &start, &count, nullptr), -1);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(count, 3);
}

// ------------------------------------------------------------ ScanLineExtent

struct ScanCase {
    const char *name;
    const char *row;  // "" for a null row
    // Log2 of pixels per byte: 3 for 1-bit, 2 for 2-bit and 1 for 4-bit pixels.
    int16_t shift;
    int16_t pixels, leftMargin, rightMargin;
    // 0 when a pixel between the margins is inked, 1 when there is nothing to print, and -1 for a
    // negative margin or margins that overlap on a non-zero byte.
    int16_t result;
    // First and last non-zero byte among the bytes from the one holding the left margin's edge to
    // the one holding the right's. Ink in a margin pixel therefore counts when it shares such a
    // byte (MarginPixelKeepsItsByte). They are 0 unless the result is 0 or overlapping margins hit
    // a non-zero byte.
    int32_t left, right;
};

// Failures name the case, not its bytes.
void PrintTo(const ScanCase &c, std::ostream *os) { *os << c.name; }

class ScanLineExtentTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanLineExtentTable, FindsByteExtentBetweenMargins) {
    const ScanCase &c = GetParam();
    const std::vector<uint8_t> row = Bytes(c.row);
    PlaneLine line{};
    line.data = row.empty() ? nullptr : row.data();
    line.pixelCount = c.pixels;
    line.leftMargin = c.leftMargin;
    line.rightMargin = c.rightMargin;
    // The 77 sentinel checks that every case writes left and right, including results 1 and -1.
    int32_t left = 77;
    int32_t right = 77;
    EXPECT_EQ(ScanLineExtent(line, c.shift, &left, &right), c.result);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
}

// In InkOnlyInMargins, bytes 0 and 2 are non-zero but pixels [4, 20) hold no ink, so the result is
// 1 with both reported 0. In MarginsOverlapLaterByte, margins 11 and 6 on 16 pixels leave bytes 1
// to floor(9 / 8) = 1; byte 1 is FF, so the result is -1 with left = right = 1. In
// RightMarginPastRow, the last byte is floor(-2 / 8) = -1, so no byte is scanned.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScanLineExtentTable,
    ::testing::Values(
        ScanCase{"OneBitInked", "00 0C 00 80", 3, 32, 0, 0, 0, 1, 3},
        ScanCase{"InkOnlyInMargins", "80 00 01", 3, 24, 4, 4, 1, 0, 0},
        ScanCase{"TwoBitsMarginsInsideBytes", "03 30", 2, 8, 1, 1, 0, 0, 1},
        ScanCase{"FourBitsInkOnlyInMargins", "10 00 0F", 1, 6, 1, 1, 1, 0, 0},
        ScanCase{"MarginPixelKeepsItsByte", "40 00 00 02", 3, 32, 4, 0, 0, 0, 3},
        ScanCase{"MarginsOverlapOnInkedByte", "FF", 3, 8, 5, 5, -1, 0, 0},
        ScanCase{"MarginsOverlapOnZeroByte", "00", 3, 8, 5, 5, 1, 0, 0},
        ScanCase{"MarginsOverlapLaterByte", "00 FF", 3, 16, 11, 6, -1, 1, 1},
        ScanCase{"MarginsOverlapEmptyWindow", "FF FF", 3, 16, 9, 9, 1, 0, 0},
        ScanCase{"WindowAllZero", "FF 00 FF", 3, 24, 8, 8, 1, 0, 0},
        ScanCase{"LeftMarginIsPixelCount", "FF", 3, 8, 8, 0, 1, 0, 0},
        ScanCase{"NoPixels", "FF", 3, 0, 0, 0, 1, 0, 0},
        ScanCase{"RightMarginPastRow", "FF", 3, 8, 0, 9, 1, 0, 0},
        ScanCase{"NullRow", "", 3, 8, 0, 0, 1, 0, 0},
        ScanCase{"NegativeLeftMargin", "FF", 3, 8, -1, 0, -1, 0, 0},
        ScanCase{"NegativeRightMargin", "FF", 3, 8, 0, -1, -1, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The negative margin is rejected before any byte is read, and both outputs are still reset from 5
// to 0.
TEST(ScanLineExtent, NegativeLeftMarginReadsNoByte) {
    // The row holds one byte while the line claims 32767 pixels: any scan
    // would run past it (and AddressSanitizer would say so).
    const std::vector<uint8_t> row = Bytes("00");
    PlaneLine line{};
    line.data = row.data();
    line.pixelCount = 32767;
    line.leftMargin = -8;
    int32_t left = 5;
    int32_t right = 5;
    EXPECT_EQ(ScanLineExtent(line, 3, &left, &right), -1);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
}

}  // namespace
}  // namespace inkband::testing
