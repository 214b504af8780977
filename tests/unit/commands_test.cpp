// The printer commands, byte for byte: the empty band block, the page header,
// the colour selections and the skip command with its count split.
#include "band/commands.h"
#include "output/band_block.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/bytes.h"
#include "unit_job.h"

namespace inkband::testing {
namespace {

template <class Range>
std::string HexOf(const Range &bytes) {
    return Hex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The expectation is also the bytes of kEmptyBlock in the completion tests, where cleared blocks
// and carries are compared against it.
TEST(Commands, EmptyBandBlock) { EXPECT_EQ(HexOf(kEmptyBandBlock), "1B 28 46 00 00"); }

// Only the last byte differs between the two headers: band height 8 gives 08 and 16 gives 10, the
// band height written in hex.
TEST(Commands, PageHeaderCarriesBandHeight) {
    EXPECT_EQ(HexOf(PageHeader(8)), "1B 28 49 01 00 01 1B 28 4A 01 00 08");
    EXPECT_EQ(HexOf(PageHeader(16)), "1B 28 49 01 00 01 1B 28 4A 01 00 10");
}

// The second argument changes nothing for the key-only selection. For the all-planes selection it
// turns four listed bytes into six, and the length byte before them follows from 04 to 06.
TEST(Commands, ColourSelections) {
    EXPECT_EQ(HexOf(ColourSelection(kSelectKeyOnly, 1)), "1B 28 4C 01 00 4B");
    EXPECT_EQ(HexOf(ColourSelection(kSelectKeyOnly, 2)), "1B 28 4C 01 00 4B");
    EXPECT_EQ(HexOf(ColourSelection(kSelectAllPlanes, 1)), "1B 28 4C 04 00 43 4D 59 4B");
    EXPECT_EQ(HexOf(ColourSelection(kSelectAllPlanes, 2)), "1B 28 4C 06 00 43 4D 59 4B 63 6D");
}

struct SkipCase {
    int32_t bands;
    const char *bytes;
};

// Failures name the case, not its bytes.
void PrintTo(const SkipCase &c, std::ostream *os) { *os << c.bands; }

class SkipCommandTable : public ::testing::TestWithParam<SkipCase> {};

// 300 is 256 + 44, so its count bytes are 01 2C with the high byte first. The length 02 00 before
// them puts its low byte first.
TEST_P(SkipCommandTable, CountIsBigEndianAfterLittleEndianLength) {
    EXPECT_EQ(HexOf(SkipCommand(GetParam().bands)), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Counts, SkipCommandTable,
                         ::testing::Values(SkipCase{1, "1B 28 65 02 00 00 01"},
                                           SkipCase{255, "1B 28 65 02 00 00 FF"},
                                           SkipCase{256, "1B 28 65 02 00 01 00"},
                                           SkipCase{300, "1B 28 65 02 00 01 2C"},
                                           SkipCase{32767, "1B 28 65 02 00 7F FF"}),
                         [](const auto &info) { return std::to_string(info.param.bands); });

// One skip command carries at most 32767 bands, so the count is a ceiling division. 65534 is
// exactly two full commands, 65535 needs a third carrying 1, 70000 is 32767 + 32767 + 4466, and
// zero bands need no command.
TEST(Commands, SkipCommandCountSplitsAt32767) {
    EXPECT_EQ(SkipCommandCount(0), 0);
    EXPECT_EQ(SkipCommandCount(1), 1);
    EXPECT_EQ(SkipCommandCount(32767), 1);
    EXPECT_EQ(SkipCommandCount(32768), 2);
    EXPECT_EQ(SkipCommandCount(65534), 2);
    EXPECT_EQ(SkipCommandCount(65535), 3);
    EXPECT_EQ(SkipCommandCount(70000), 3);
}

// A page whose first line lies `bands` bands down: the blank bands above it
// go out before its band as skip commands, counts of 32767 first.
struct SkipSplitCase {
    int32_t bands;
    const char *skips;
};

// Failures name the case, not its bytes.
void PrintTo(const SkipSplitCase &c, std::ostream *os) { *os << c.bands; }

class SkipSplitInStream : public ::testing::TestWithParam<SkipSplitCase> {};

TEST_P(SkipSplitInStream, BlankBandsAboveFirstLine) {
    UnitJob job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, kEightLineBands), ResultOk);
    const std::vector<uint8_t> key = Bytes("80");
    RasterLine line{};
    // Bands are 8 lines here, so row bands * 8 is the first row of band `bands`, with that many
    // blank bands above it.
    line.row = GetParam().bands * 8;
    line.planeLines[3].data = key.data();
    line.planeLines[3].pixelCount = 8;
    job.Line(line);
    job.EndPage();
    // The expected stream is the page header for 8-line bands, then the skips, the key-only
    // selection, and the band's block, whose length field 0A counts the ten bytes after it.
    const std::string want = std::string("1B 28 49 01 00 01 1B 28 4A 01 00 08 ") + GetParam().skips +
                             " 1B 28 4C 01 00 4B 1B 28 46 0A 00 00 80 80 80 80 80 80 80 80 80";
    EXPECT_EQ(Hex(job.stream()), want);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, SkipSplitInStream,
    ::testing::Values(SkipSplitCase{32767, "1B 28 65 02 00 7F FF"},
                      SkipSplitCase{32768, "1B 28 65 02 00 7F FF 1B 28 65 02 00 00 01"},
                      SkipSplitCase{65535,
                                    "1B 28 65 02 00 7F FF 1B 28 65 02 00 7F FF 1B 28 65 02 00 00 01"}),
    [](const auto &info) { return std::to_string(info.param.bands); });

}  // namespace
}  // namespace inkband::testing
