/*
 * Tests ReadStream and ForEachBand on streams written with StreamBuilder. Each test writes page
 * headers, plane selections, band blocks and skips, reads them back, and checks the rebuilt pages,
 * the band list for the whole report, the command records and the problems found. ReadOptions
 * choose between keeping rows and only counting them (keepRows). They also choose between carrying
 * a page's selection over from the page before and requiring a fresh one (carrySelection).
 * ForEachBand is compared against a reader that kept its rows, so decoding on demand must give the
 * same bands.
 */
#include <gtest/gtest.h>

#include "inkstream/stream_reader.h"
#include "support/stream_builder.h"

namespace inkstream {
namespace {

using testing::Bytes;
using testing::StreamBuilder;

// Formats every problem as its offset and message, one per line, so a failed assertion prints the
// whole list.
std::string Problems(const StreamReport &r) {
    std::string out;
    for (const Problem &p : r.problems) out += std::to_string(p.offset) + ": " + p.message + "\n";
    return out;
}

// Two pages as the driver sends them. Page 1, bands of 8 lines, four planes:
// band 0 in C and K, a gap of two bands, band 3 with K only, then blank bands
// owed before band 5 in M. Page 2, bands of 16 lines, six planes: band 1.
StreamReport TwoPages() {
    // Within a band the blocks come one per selected plane in C M Y K order. Band 0's first block
    // therefore fills C, the two empty ones stand for M and Y, and the fourth fills K.
    StreamBuilder s;
    s.PageHeader(8)
        .Select("CMYK")
        .BlockRows(8, {{0, {0x11, 0x22}}, {7, {0x00, 0x33}}})
        .EmptyBlock()
        .EmptyBlock()
        .BlockRows(8, {{2, {0x44}}})
        .Skip(2)  // the gap after band 0, sent right after it
        .Select("K")
        .BlockRows(8, {{5, {0x00, 0x00, 0x00, 0x55}}})
        .Skip(1)  // band 4 was blank: owed before band 5
        .Select("CMYK")
        .EmptyBlock()
        .BlockRows(8, {{1, {0x66}}})
        .EmptyBlock()
        .EmptyBlock();
    // Page 2 opens with a skip of band 0, and its six blocks for band 1 fill planes 0 to 5. Only
    // planes 4 and 5 carry rows, at page rows 16 + 15 = 31 and 16.
    s.PageHeader(16)
        .Skip(1)
        .Select("CMYKcm")
        .EmptyBlock()
        .EmptyBlock()
        .EmptyBlock()
        .EmptyBlock()
        .BlockRows(16, {{15, {0x77, 0x00, 0x88}}})
        .BlockRows(16, {{0, {0x99}}});
    return ReadStream(s.bytes());
}

TEST(ReadStream, RebuildsTheRowsOfEveryPage) {
    const StreamReport r = TwoPages();
    ASSERT_TRUE(r.Ok()) << Problems(r);
    ASSERT_EQ(r.pages.size(), 2u);

    const Page &p1 = r.pages[0];
    EXPECT_EQ(p1.bandHeight, 8);
    EXPECT_EQ(p1.planeCount, 4);
    // Six bands count here: band 0, the two skipped, band 3, the skipped band 4 and band 5. Height
    // is bands times band height, 6 * 8 = 48. Each plane's width is its widest row: 2 bytes for C,
    // and 4 bytes for K at row 29.
    EXPECT_EQ(p1.bandCount, 6u);
    EXPECT_EQ(p1.Height(), 48u);
    EXPECT_EQ(p1.width[0], 2u);
    EXPECT_EQ(p1.width[3], 4u);

    struct Row {
        int plane;
        std::uint32_t row;
        Bytes line;
    };
    // A page row is the band index times 8 plus the row in the band: band 3 row 5 is 29, and band
    // 5 row 1 is 41.
    const std::vector<Row> delivered = {
        {0, 0, {0x11, 0x22}}, {0, 7, {0x00, 0x33}},
        {3, 2, {0x44}},       {3, 29, {0, 0, 0, 0x55}},  // band 3, row 5
        {1, 41, {0x66}},                                 // band 5, row 1
    };
    for (const Row &d : delivered) {
        SCOPED_TRACE("plane " + std::to_string(d.plane) + " row " + std::to_string(d.row));
        EXPECT_EQ(Bytes(p1.Line(d.plane, d.row).begin(), p1.Line(d.plane, d.row).end()), d.line);
    }
    // Everything else is zero, zero-extended to the plane's width.
    const auto key = p1.Rows(3);
    // Rows returns every page row of the plane, each padded with zeros to the plane's width of 4.
    ASSERT_EQ(key.size(), 48u);
    for (std::uint32_t row = 0; row < 48; ++row) {
        const Bytes expected = row == 2    ? Bytes{0x44, 0, 0, 0}
                               : row == 29 ? Bytes{0, 0, 0, 0x55}
                                           : Bytes(4, 0);
        EXPECT_EQ(key[row], expected) << "row " << row;
    }
    // The key-only band carries nothing for the other planes.
    for (int plane : {0, 1, 2}) EXPECT_TRUE(p1.Line(plane, 29).empty());
    // Given a width, Row pads the short line {0x00, 0x33} with zeros to four bytes.
    EXPECT_EQ(p1.Row(0, 7, 4), Bytes({0x00, 0x33, 0, 0}));

    const Page &p2 = r.pages[1];
    EXPECT_EQ(p2.bandHeight, 16);
    EXPECT_EQ(p2.planeCount, 6);
    EXPECT_EQ(p2.bandCount, 2u);
    EXPECT_EQ(p2.Row(4, 31), Bytes({0x77, 0x00, 0x88}));
    EXPECT_EQ(p2.Row(5, 16), Bytes({0x99}));
    // Band 0 of page 2 was skipped, so row 15 of plane 4 holds nothing.
    EXPECT_TRUE(p2.Line(4, 15).empty());
}

TEST(ReadStream, ListsBandsWithTheirIndexesAndInk) {
    const StreamReport r = TwoPages();
    // Only bands that carry blocks are listed, across both pages; skipped bands add none, which
    // gives 4.
    ASSERT_EQ(r.bands.size(), 4u);
    struct Expected {
        int page;
        std::uint32_t index;
        Selection selection;
        std::uint8_t inkMask;
    };
    // inkMask sets bit n when plane n has a nonzero row in the band: band 0 inks C and K (0b1001),
    // and band 5 inks only M.
    const std::vector<Expected> expected = {
        {0, 0, Selection::FourPlanes, 0b1001},
        {0, 3, Selection::Key, 0b1000},
        {0, 5, Selection::FourPlanes, 0b0010},
        {1, 1, Selection::SixPlanes, 0b110000},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.bands[i].page, expected[i].page);
        EXPECT_EQ(r.bands[i].index, expected[i].index);
        EXPECT_EQ(r.bands[i].selection, expected[i].selection);
        EXPECT_EQ(r.bands[i].inkMask, expected[i].inkMask);
    }
    // Each block knows its plane and band.
    const CommandRecord &keyBlock = r.commands[r.bands[1].firstCommand];
    EXPECT_EQ(keyBlock.kind, CommandKind::BandBlock);
    EXPECT_EQ(keyBlock.plane, 3);
    EXPECT_EQ(keyBlock.band, 1);
    // lines counts the lines in the block, one for each row of the 8-row band.
    EXPECT_EQ(keyBlock.lines, 8u);
}

TEST(ReadStream, EmptyStreamHasNoPage) {
    const StreamReport r = ReadStream({});
    EXPECT_TRUE(r.Ok());
    EXPECT_TRUE(r.pages.empty());
}

TEST(ReadStream, PageOfSkipsOnlyHasBlankRows) {
    StreamBuilder s;
    s.PageHeader(16).Skip(3);
    const StreamReport r = ReadStream(s.bytes());
    ASSERT_TRUE(r.Ok()) << Problems(r);
    // Three skipped bands of 16 rows give a height of 48 with no stored band, and Row still
    // returns zeros of the requested width.
    EXPECT_EQ(r.pages[0].Height(), 48u);
    EXPECT_TRUE(r.pages[0].bands.empty());
    EXPECT_EQ(r.pages[0].Row(3, 47, 2), Bytes(2, 0));
}

// A stream's skips, however far they reach, cost nothing: the library may
// skip up to 2^31 - 1 bands on a page, and such a page is sound.
TEST(ReadStream, HugeSkipsAreCountedNotAllocated) {
    // The skip total is 2^31 - 1 bands, which the loop sends in skips of at most 0x7FFF bands
    // each.
    constexpr std::uint64_t kSkipped = (std::uint64_t{1} << 31) - 1;
    StreamBuilder s;
    s.PageHeader(16).Select("K").BlockRows(16, {{0, {0x01}}});
    for (std::uint64_t left = kSkipped; left > 0;) {
        const auto n = static_cast<std::uint16_t>(std::min<std::uint64_t>(left, 0x7FFF));
        s.Skip(n);
        left -= n;
    }
    s.Select("K").BlockRows(16, {{5, {0x00, 0x02}}});

    for (const bool keepRows : {true, false}) {
        SCOPED_TRACE(keepRows);
        ReadOptions options;
        options.keepRows = keepRows;
        const StreamReport r = ReadStream(s.bytes(), options);
        ASSERT_TRUE(r.Ok()) << Problems(r);
        const Page &page = r.pages[0];
        // The count is band 0, the skipped bands and the last band, kSkipped + 2, and the last
        // band's index is kSkipped + 1. Widths are tracked even when rows are not kept.
        EXPECT_EQ(page.bandCount, kSkipped + 2);
        EXPECT_EQ(page.Height(), (kSkipped + 2) * 16);
        EXPECT_EQ(page.width[kKeyPlane], 2u);
        ASSERT_EQ(r.bands.size(), 2u);
        EXPECT_EQ(r.bands[1].index, kSkipped + 1);
        EXPECT_EQ(page.bands.size(), keepRows ? 2u : 0u);
        if (keepRows) {
            // The row index (2^31) * 16 + 5 needs more than 32 bits; it is computed in 64 bits
            // because kSkipped is a uint64_t.
            EXPECT_EQ(page.Row(kKeyPlane, (kSkipped + 1) * 16 + 5), Bytes({0x00, 0x02}));
        }
    }
}

// Bands decoded afresh from the stream are the bands a reader keeps.
TEST(ForEachBand, GivesThePagesBandsOneAtATime) {
    // Page 1 holds one four-plane band; page 2 holds two key bands on either side of a skip of
    // three.
    StreamBuilder s;
    s.PageHeader(8)
        .Select("CMYK")
        .BlockRows(8, {{0, {0x11}}})
        .EmptyBlock()
        .EmptyBlock()
        .BlankBlock(8);
    s.PageHeader(8)
        .Select("K")
        .BlockRows(8, {{1, {0x22}}})
        .Skip(3)
        .Select("K")
        .BlockRows(8, {{7, {0x33}}});
    const StreamReport kept = ReadStream(s.bytes());
    ReadOptions noRows;
    noRows.keepRows = false;
    const StreamReport light = ReadStream(s.bytes(), noRows);
    ASSERT_TRUE(kept.Ok()) << Problems(kept);
    for (std::size_t page = 0; page < kept.pages.size(); ++page) {
        SCOPED_TRACE(page);
        std::vector<Band> bands;
        // ForEachBand decodes the page's bands afresh from the stream bytes using a report that
        // kept no rows; returning true asks for the next band.
        ForEachBand(s.bytes(), light, page, [&](const Band &b) {
            bands.push_back(b);
            return true;
        });
        ASSERT_EQ(bands.size(), kept.pages[page].bands.size());
        for (std::size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].index, kept.pages[page].bands[i].index);
            EXPECT_EQ(bands[i].selection, kept.pages[page].bands[i].selection);
            EXPECT_EQ(bands[i].lines, kept.pages[page].bands[i].lines);
        }
        // Plane widths agree whether rows were kept or not.
        EXPECT_EQ(light.pages[page].width, kept.pages[page].width);
    }
    // The visitor stops it.
    int visits = 0;
    // Returning false after the first band stops the walk. Page 2 does not exist, so the second
    // visitor is never called and visits stays 1.
    ForEachBand(s.bytes(), light, 1, [&](const Band &) { return ++visits < 1; });
    EXPECT_EQ(visits, 1);
    ForEachBand(s.bytes(), light, 2, [&](const Band &) { return ++visits > 0; });  // no such page
    EXPECT_EQ(visits, 1);
}

TEST(ReadStream, CarriedSelectionAcrossPages) {
    // Rotate-mode jobs keep the selection from the page before.
    StreamBuilder s;
    // The second page has no Select of its own.
    s.PageHeader(8).Select("K").BlockRows(8, {{0, {0x01}}});
    s.PageHeader(8).BlockRows(8, {{3, {0x02}}});

    ReadOptions carry;
    carry.carrySelection = true;
    const StreamReport r = ReadStream(s.bytes(), carry);
    ASSERT_TRUE(r.Ok()) << Problems(r);
    EXPECT_EQ(r.pages[1].Row(3, 3), Bytes({0x02}));

    // Without carrySelection, the block on page 2 has no plane to go to: the reader records one
    // problem and keeps no band.
    const StreamReport strict = ReadStream(s.bytes());
    ASSERT_EQ(strict.problems.size(), 1u);
    EXPECT_TRUE(strict.pages[1].bands.empty());
}

TEST(ReadStream, CheckOnlyKeepsNoRows) {
    ReadOptions options;
    options.keepRows = false;
    StreamBuilder s;
    s.PageHeader(8).Select("K").BlockRows(8, {{0, {0x01}}});
    const StreamReport r = ReadStream(s.bytes(), options);
    EXPECT_TRUE(r.Ok());
    EXPECT_TRUE(r.pages[0].bands.empty());
    EXPECT_EQ(r.pages[0].bandCount, 1u);
    // With keepRows false nothing is stored, but bandCount is still counted and the K bit (bit 3)
    // of the band's inkMask is still set.
    EXPECT_TRUE(r.bands[0].inkMask & 0b1000);
}

}  // namespace
}  // namespace inkstream
