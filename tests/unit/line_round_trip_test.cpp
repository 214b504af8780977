// Whole raster lines through OutputProduceTwo, read back from the stream with
// the stream reader: every plane line decodes to zero bytes up to its first
// non-zero byte between the margins, then its bytes up to the last one. Lines
// at the edges: ink at pixel 0, long runs of leading zero bytes, ink in the
// last byte, rows of 32767 pixels, ink hidden by margins or kept beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "encode_reference.h"
#include "inkstream/stream_reader.h"
#include "unit_job.h"

namespace inkband::testing {
namespace {

// One plane's input row with its width and margins; Line() turns it into the PlaneLine handed both
// to the encoder and to ExpectedDecodedLine, so the same description drives the job and the
// expectation.
struct PlaneRow {
    std::vector<uint8_t> bytes;
    // When set, Line() gives a null data pointer but keeps pixelCount and the margins, so a null
    // plane still claims a width.
    bool null = false;
    int16_t pixels = 0;
    int16_t leftMargin = 0;
    int16_t rightMargin = 0;

    PlaneLine Line() const {
        PlaneLine line{};
        // The pointer refers into `bytes`; it stays valid only while this PlaneRow lives and its
        // vector is not reallocated.
        line.data = null ? nullptr : bytes.data();
        line.pixelCount = pixels;
        line.leftMargin = leftMargin;
        line.rightMargin = rightMargin;
        return line;
    }
};

// Every bit of one pixel set: 1 bit gives 1, 2 bits give 3, 4 bits give 15, so each inked pixel is
// non-zero at any depth.
int MaxValue(int bits) { return (1 << bits) - 1; }

// A row of `pixels` pixels inked exactly at `inked`.
PlaneRow InkedAt(int pixels, int bits, std::initializer_list<int> inked, int left = 0, int right = 0) {
    PlaneRow row;
    row.bytes.assign(static_cast<std::size_t>(RowBytes(pixels, bits)), 0);
    // Each listed pixel gets the full value; an empty list leaves the row all zero, as AllZero
    // uses.
    for (int k : inked) SetPixel(row.bytes.data(), bits, k, MaxValue(bits));
    row.pixels = static_cast<int16_t>(pixels);
    row.leftMargin = static_cast<int16_t>(left);
    row.rightMargin = static_cast<int16_t>(right);
    return row;
}

// `zeros` zero bytes, then a non-zero byte and random ink behind it.
PlaneRow AfterZeroBytes(int zeros, int bits, std::mt19937 &random) {
    // Pixels per byte: 8 at 1 bit, 4 at 2 bits, 2 at 4 bits. The width is the zero bytes, the
    // marked byte and up to 299 more bytes, capped at 32767; at 1 bit with 3900 zeros, (3901 +
    // 299) * 8 = 33600 is cut to 32767.
    const int perByte = 8 / bits;
    const int pixels = std::min(32767, (zeros + 1 + static_cast<int>(random() % 300)) * perByte);
    PlaneRow row;
    row.bytes = RandomRow(random, pixels, bits, 0.3);
    // Clearing the leading bytes and then forcing bit 0 of byte `zeros` makes that byte the first
    // non-zero one, whatever RandomRow drew there.
    std::fill_n(row.bytes.begin(), zeros, 0);
    row.bytes[static_cast<std::size_t>(zeros)] |= 0x01;
    row.pixels = static_cast<int16_t>(pixels);
    return row;
}

// Margins stay 0 here; RandomWithMargins adds them.
PlaneRow Random(int pixels, int bits, double coverage, std::mt19937 &random) {
    PlaneRow row;
    row.bytes = RandomRow(random, pixels, bits, coverage);
    row.pixels = static_cast<int16_t>(pixels);
    return row;
}

// `make` is called once per plane with that plane's bit depth, so the planes of one raster line
// can differ in depth and content.
struct LineKind {
    const char *name;
    std::function<PlaneRow(int bits, std::mt19937 &random)> make;
};

// Built once and kept; its order fixes which row each kind gets. LastPixelOfPartialByte at 2 bits
// is 41 pixels inked at pixel 40, alone in an eleventh byte. The zero-byte counts sit on either
// side of 128 and 256. The margin kinds use 400-pixel rows with ink near the margin edges (left 9
// with pixels 8 and 9, right 10 with pixels 389 and 390).
const std::vector<LineKind> &LineKinds() {
    static const std::vector<LineKind> kinds = {
        {"InkAtPixelZero", [](int b, std::mt19937 &) { return InkedAt(100, b, {0}); }},
        {"InkAtPixelZeroAndLast", [](int b, std::mt19937 &) { return InkedAt(100, b, {0, 99}); }},
        {"OneZeroByte", [](int b, std::mt19937 &r) { return AfterZeroBytes(1, b, r); }},
        {"127ZeroBytes", [](int b, std::mt19937 &r) { return AfterZeroBytes(127, b, r); }},
        {"128ZeroBytes", [](int b, std::mt19937 &r) { return AfterZeroBytes(128, b, r); }},
        {"129ZeroBytes", [](int b, std::mt19937 &r) { return AfterZeroBytes(129, b, r); }},
        {"256ZeroBytes", [](int b, std::mt19937 &r) { return AfterZeroBytes(256, b, r); }},
        {"257ZeroBytes", [](int b, std::mt19937 &r) { return AfterZeroBytes(257, b, r); }},
        {"300ZeroBytes", [](int b, std::mt19937 &r) { return AfterZeroBytes(300, b, r); }},
        {"3900ZeroBytes", [](int b, std::mt19937 &r) { return AfterZeroBytes(3900, b, r); }},
        {"LastPixelOfPartialByte",
         [](int b, std::mt19937 &) { return InkedAt(10 * (8 / b) + 1, b, {10 * (8 / b)}); }},
        {"LastPixelOf32767", [](int b, std::mt19937 &) { return InkedAt(32767, b, {32766}); }},
        {"FirstAndLastPixelOf32767", [](int b, std::mt19937 &) { return InkedAt(32767, b, {0, 32766}); }},
        {"Dense32767", [](int b, std::mt19937 &r) { return Random(32767, b, 0.9, r); }},
        {"Sparse32767", [](int b, std::mt19937 &r) { return Random(32767, b, 0.001, r); }},
        {"LeftMarginHidesInk", [](int b, std::mt19937 &) { return InkedAt(400, b, {3, 200}, 50, 0); }},
        {"RightMarginHidesInk", [](int b, std::mt19937 &) { return InkedAt(400, b, {10, 398}, 0, 20); }},
        {"MarginPixelsBesideInkKept",
         [](int b, std::mt19937 &) { return InkedAt(400, b, {8, 9, 389, 390}, 9, 10); }},
        {"InkOnlyInMargins", [](int b, std::mt19937 &) { return InkedAt(400, b, {8, 390}, 9, 10); }},
        {"LeftMarginIsPixelCount", [](int b, std::mt19937 &) { return InkedAt(64, b, {5}, 64, 0); }},
        {"NoPixels",
         [](int, std::mt19937 &) {
             // One 0xFF byte with a width of 0 pixels: the buffer holds ink, but the row declares
             // no pixels; the depth is ignored.
             PlaneRow p;
             p.bytes = {0xFF};
             return p;
         }},
        {"NullPlane", [](int b, std::mt19937 &) { PlaneRow p = InkedAt(64, b, {5}); p.null = true; return p; }},
        {"AllZero", [](int b, std::mt19937 &) { return InkedAt(200, b, {}); }},
    };
    return kinds;
}

// Random widths, coverages and margins that do not overlap.
PlaneRow RandomWithMargins(int bits, std::mt19937 &random) {
    constexpr double kCoverages[] = {0.0005, 0.01, 0.1, 0.6};
    // One row in four spans 1 to 32767 pixels, the rest 1 to 3000, so most rows are short and some
    // reach the widest size.
    const int pixels = random() % 4 == 0 ? 1 + static_cast<int>(random() % 32767)
                                         : 1 + static_cast<int>(random() % 3000);
    PlaneRow row = Random(pixels, bits, kCoverages[random() % 4], random);
    if (random() % 2 == 0) {
        // Each margin is at most pixels / 2, so the two never sum past the width: 7 pixels allow
        // at most 3 + 3, and 1 pixel allows only 0 + 0.
        row.leftMargin = static_cast<int16_t>(random() % (pixels / 2 + 1));
        row.rightMargin = static_cast<int16_t>(random() % (pixels / 2 + 1));
    }
    // One row in ten is a null plane, independent of the margins drawn above.
    if (random() % 10 == 0) row.null = true;
    return row;
}

// Keeps every plane's bytes alive until the stream has been read back, since the PlaneLines built
// from them are used after encoding too.
struct Delivered {
    std::string name;
    int32_t row;
    std::vector<PlaneRow> planes;
};

// The first difference of two byte rows, for messages about long rows.
std::string FirstDifference(std::span<const uint8_t> got, const std::vector<uint8_t> &want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return "lengths " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
           ", first difference at byte " + std::to_string(i);
}

class LineRoundTrip : public ::testing::TestWithParam<Layout> {};

TEST_P(LineRoundTrip, EveryPlaneLineDecodesToItsBytes) {
    const Layout &ink = GetParam();
    // The seed follows the ink row code, so each set-up draws its own rows, yet every run repeats
    // them.
    std::mt19937 random(900 + static_cast<uint32_t>(ink.inkRowCode));
    std::vector<Delivered> lines;
    // One line per band, at a different row of each band.
    auto rowOf = [](std::size_t k) { return static_cast<int32_t>(k * 8 + k % 8); };
    // With bands of 8 lines, rowOf puts line k in band k at row k % 8 within it: k = 9 gives row
    // 73, row 1 of band 9. Rows grow with k, so lines arrive in order.
    for (const LineKind &kind : LineKinds()) {
        Delivered line{kind.name, rowOf(lines.size()), {}};
        for (int i = 0; i < ink.planes; ++i) line.planes.push_back(kind.make(ink.depths[i], random));
        lines.push_back(std::move(line));
    }
    // Sixty random lines follow the fixed kinds; lines.size() carries the row numbering on past
    // them.
    for (int k = 0; k < 60; ++k) {
        Delivered line{"Random" + std::to_string(k), rowOf(lines.size()), {}};
        for (int i = 0; i < ink.planes; ++i) line.planes.push_back(RandomWithMargins(ink.depths[i], random));
        lines.push_back(std::move(line));
    }

    UnitJob job;
    ASSERT_EQ(job.SetUp(ink, kEightLineBands), ResultOk);
    for (const Delivered &line : lines) {
        RasterLine raster{};
        raster.row = line.row;
        for (int i = 0; i < ink.planes; ++i) raster.planeLines[i] = line.planes[i].Line();
        // A fatal failure inside job.Line only returns from that helper; this check stops the loop
        // and names the kind that failed.
        job.Line(raster);
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << line.name;
    }
    job.EndPage();

    const inkstream::StreamReport report = inkstream::ReadStream(job.stream());
    // Every problem the reader found is reported with its offset, not only the first one.
    for (const inkstream::Problem &problem : report.problems) {
        ADD_FAILURE() << "offset " << problem.offset << ": " << problem.message;
    }
    ASSERT_EQ(report.pages.size(), 1u);
    const inkstream::Page &page = report.pages[0];
    ASSERT_EQ(page.bandHeight, 8);
    for (const Delivered &line : lines) {
        for (int i = 0; i < ink.planes; ++i) {
            // The four-iterator std::equal also fails when the lengths differ, which
            // FirstDifference then reports.
            const std::vector<uint8_t> want = ExpectedDecodedLine(line.planes[i].Line(), ink.depths[i]);
            const std::span<const uint8_t> got = page.Line(i, static_cast<uint32_t>(line.row));
            EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()))
                << line.name << " plane " << i << ": " << FirstDifference(got, want);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Setups, LineRoundTrip,
                         ::testing::Values(kFourPlanes1Bit, kFourPlanes2Bit, kSixPlanesMixed),
                         [](const auto &info) {
                             // The name is chosen by plane count first, then by plane 0's depth,
                             // so each of the three set-ups gets a distinct name.
                             return std::string(info.param.planes == 6 ? "SixPlanes4And2Bits"
                                                : info.param.depths[0] == 1 ? "FourPlanes1Bit"
                                                                            : "FourPlanes2Bits");
                         });

}  // namespace
}  // namespace inkband::testing
