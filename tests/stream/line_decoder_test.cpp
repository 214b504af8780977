/*
 * Tests the line decoder on single compressed rows (DecodeLine, ScanLine), on runs of rows
 * (DecodeBlockLines) and on headed band blocks (DecodeBandBlock). In the examples, a control byte
 * below 0x80 opens a literal of its value plus one bytes. A control byte above 0x80 repeats the
 * next byte 257 minus its value times, so 0xB9 gives 72 and 0xD5 gives 44. The byte 0x80 ends the
 * row. Each case checks the decoded bytes, the length consumed, the ink flag, and where a fault is
 * reported and in which words.
 */
#include <gtest/gtest.h>

#include <string>

#include "inkstream/line_decoder.h"
#include "support/stream_builder.h"

namespace inkstream {
namespace {

using testing::Alternating;
using testing::Bytes;
using testing::Cat;
using testing::Repeat;

// Pairs a group sequence with the row it must decode to; the name becomes the trace label when a
// case fails.
struct GroupCase {
    std::string name;
    Bytes groups;   // as the encoder writes them, without the end byte
    Bytes decoded;  // the row bytes they stand for
};

// The encoder's own examples: every group sequence it writes decodes back to
// the bytes it was given.
const std::vector<GroupCase> kEncoderExamples = {
    {"single byte literal", {0x00, 0x55}, {0x55}},
    {"pair repeat", {0xFF, 0x55}, {0x55, 0x55}},
    {"repeat of four", {0xFD, 0x00}, {0, 0, 0, 0}},
    {"literal of three", {0x02, 1, 2, 3}, {1, 2, 3}},
    {"pair folded into literal", {0x03, 1, 2, 2, 3}, {1, 2, 2, 3}},
    {"pair then literal", {0xFF, 5, 0x00, 7}, {5, 5, 7}},
    {"run of three closes literal", {0x00, 1, 0xFE, 2, 0x00, 3}, {1, 2, 2, 2, 3}},
    {"pair after repeat", {0xFE, 7, 0xFF, 9}, {7, 7, 7, 9, 9}},
    {"fold extend close", {0x03, 1, 2, 2, 3, 0xFE, 4}, {1, 2, 2, 3, 4, 4, 4}},
    {"longest repeat", {0x81, 0xAA}, Repeat(128, 0xAA)},
    {"repeat and literal of one", {0x81, 0xAA, 0x00, 0xAA}, Repeat(129, 0xAA)},
    {"repeat and pair", {0x81, 0xAA, 0xFF, 0xAA}, Repeat(130, 0xAA)},
    {"two repeats", {0x81, 0xAA, 0x81, 0xAA}, Repeat(256, 0xAA)},
    {"two repeats and one", {0x81, 0xAA, 0x81, 0xAA, 0x00, 0xAA}, Repeat(257, 0xAA)},
    {"longest literal", Cat({{0x7F}, Alternating(128)}), Alternating(128)},
    {"literal closed at 128", Cat({{0x7F}, Alternating(128), {0x00, 0x00}}), Alternating(129)},
    {"pair folded to 127", Cat({{0x7E}, Alternating(125), {7, 7}}),
     Cat({Alternating(125), {7, 7}})},
    {"pair starts new literal after 126", Cat({{0x7D}, Alternating(126), {0x01, 7, 7}}),
     Cat({Alternating(126), {7, 7}})},
    {"pair starts new literal after 127", Cat({{0x7E}, Alternating(127), {0x01, 7, 7}}),
     Cat({Alternating(127), {7, 7}})},
    {"pair after closed literal", Cat({{0x7F}, Alternating(128), {0xFF, 7}}),
     Cat({Alternating(128), {7, 7}})},
    {"no bytes", {}, {}},
    {"zero run 1", {0x00, 0x00}, Repeat(1, 0)},
    {"zero run 2", {0xFF, 0x00}, Repeat(2, 0)},
    {"zero run 127", {0x82, 0x00}, Repeat(127, 0)},
    {"zero run 128", {0x81, 0x00}, Repeat(128, 0)},
    {"zero run 129", {0x81, 0x00, 0x00, 0x00}, Repeat(129, 0)},
    {"zero run 200", {0x81, 0x00, 0xB9, 0x00}, Repeat(200, 0)},
    {"zero run 256", {0x81, 0x00, 0x81, 0x00}, Repeat(256, 0)},
    {"zero run 300", {0x81, 0x00, 0x81, 0x00, 0xD5, 0x00}, Repeat(300, 0)},
    {"margin then ink", {0xFE, 0x00, 0x00, 0x55}, {0, 0, 0, 0x55}},
};

TEST(DecodeLine, EncoderExamplesDecodeToTheirInput) {
    for (const GroupCase &c : kEncoderExamples) {
        SCOPED_TRACE(c.name);
        // Appending 0x80 makes each case a complete line, so length must equal the whole input and
        // no group may be left unread.
        const Bytes line = Cat({c.groups, {0x80}});
        const LineDecode d = DecodeLine(line);
        EXPECT_FALSE(d.error) << d.error->message;
        EXPECT_TRUE(d.complete);
        EXPECT_EQ(d.length, line.size());
        EXPECT_EQ(d.bytes, c.decoded);
        EXPECT_EQ(d.decodedSize, c.decoded.size());
        // A row counts as inked when any decoded byte is nonzero, so the all-zero runs must report
        // inked as false.
        const bool inked =
            std::any_of(c.decoded.begin(), c.decoded.end(), [](std::uint8_t b) { return b != 0; });
        EXPECT_EQ(d.inked, inked);
    }
}

// The bytes 0x00 0x80 form a literal holding 0x80, so the end byte is the second 0x80 at offset 2;
// length 3 shows that the groups after it are never read.
TEST(DecodeLine, StopsAtTheFirstEndByte) {
    const Bytes in = {0x00, 0x80, 0x80, 0x00, 0x66, 0x80};  // a literal of the byte 0x80 is data
    const LineDecode d = DecodeLine(in);
    EXPECT_FALSE(d.error);
    EXPECT_EQ(d.bytes, Bytes({0x80}));
    EXPECT_EQ(d.length, 3u);
}

// Offset is where the failing group or the missing end byte sits, and words is a fragment that
// must appear in the message.
struct LineFault {
    std::string name;
    Bytes in;
    std::size_t offset;
    std::string words;
};

TEST(DecodeLine, FaultsAreReportedAtTheirOffset) {
    const std::vector<LineFault> faults = {
        {"no bytes at all", {}, 0, "no end byte"},
        {"no end byte", {0x00, 0x55}, 2, "no end byte"},
        {"literal past the end", {0x00, 0x55, 0x02, 0x01, 0x02}, 2, "needs 4 bytes, only 3"},
        {"repeat without its byte", {0xFF, 0x55, 0xFF}, 2, "needs 2 bytes, only 1"},
    };
    // In "literal past the end" the group at offset 2 is 0x02, a literal of three, which needs 4
    // bytes with its control byte where only 3 remain; a missing end byte is reported at the end
    // of the input.
    for (const LineFault &f : faults) {
        SCOPED_TRACE(f.name);
        const LineDecode d = DecodeLine(f.in);
        ASSERT_TRUE(d.error);
        EXPECT_EQ(d.error->offset, f.offset);
        EXPECT_NE(d.error->message.find(f.words), std::string::npos) << d.error->message;
        EXPECT_FALSE(d.complete);
    }
}

TEST(DecodeLine, RowPastTheCapIsReportedCutAndReadToItsEnd) {
    // 256 repeats of 128 bytes: 32768 bytes, one more than a row may hold.
    Bytes line;
    // Each 0x81 group repeats 0x11 128 times, so the 256th group starts at offset 255 * 2 = 510
    // and takes the row from 32640 to 32768 bytes.
    for (int i = 0; i < 256; ++i) line.insert(line.end(), {0x81, 0x11});
    line.insert(line.end(), {0x00, 0x22, 0x80});
    const LineDecode d = DecodeLine(line);
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->offset, 255u * 2);
    // The fault is placed at the group that crosses the cap, yet decoding goes on: the line is
    // complete, the kept bytes stop at kMaxRowBytes, and decodedSize still counts the final
    // literal, 32768 + 1.
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(d.length, line.size());
    EXPECT_EQ(d.bytes.size(), kMaxRowBytes);
    EXPECT_EQ(d.decodedSize, 32769u);

    // ScanLine keeps no bytes but sizes the line and places its fault the same way DecodeLine
    // does.
    const LineDecode scanned = ScanLine(line);
    EXPECT_TRUE(scanned.bytes.empty());
    EXPECT_EQ(scanned.decodedSize, 32769u);
    EXPECT_EQ(scanned.error->offset, d.error->offset);
}

TEST(DecodeBlockLines, ReadsWholeLines) {
    // These are three lines: an end byte alone; 0xFE repeating 0 three times, then a literal 0x55
    // and an end byte; and one more end byte alone. widest is the longest decoded line, 4 bytes.
    const Bytes data = {0x80, 0xFE, 0x00, 0x00, 0x55, 0x80, 0x80};
    const BlockDecode b = DecodeBlockLines(data);
    EXPECT_TRUE(b.errors.empty());
    EXPECT_EQ(b.lineCount, 3u);
    EXPECT_TRUE(b.inked);
    EXPECT_EQ(b.widest, 4u);
    EXPECT_EQ(b.lines, (std::vector<Bytes>{{}, {0, 0, 0, 0x55}, {}}));
}

TEST(DecodeBlockLines, DataThatIsNotWholeLines) {
    // Offsets count from the start of the data.
    const std::vector<LineFault> faults = {
        {"last line without end byte", {0x80, 0x00, 0x55, 0x80, 0x00, 0x66}, 6, "no end byte"},
        {"group runs past the block", {0x80, 0x05, 0x01, 0x02, 0x80}, 1, "needs 7 bytes"},
    };
    for (const LineFault &f : faults) {
        SCOPED_TRACE(f.name);
        // In the second case, the 0x05 at offset 1 opens a literal of six that needs 7 bytes where
        // 4 remain; each bad block yields exactly one error.
        const BlockDecode b = DecodeBlockLines(f.in);
        ASSERT_EQ(b.errors.size(), 1u);
        EXPECT_EQ(b.errors[0].offset, f.offset);
        EXPECT_NE(b.errors[0].message.find(f.words), std::string::npos) << b.errors[0].message;
    }
}

TEST(DecodeBandBlock, HeaderLengthAndLines) {
    // Three header bytes come first, then a two-byte length with the low byte first (4), then that
    // many line bytes; size 9 is header plus data, and the trailing 0xAA lies outside the block.
    const Bytes block = {0x1B, 0x28, 0x46, 0x04, 0x00, 0x00, 0x55, 0x80, 0x80, 0xAA};
    const BandBlockDecode d = DecodeBandBlock(block);
    EXPECT_FALSE(d.error);
    EXPECT_EQ(d.size, 9u);
    EXPECT_EQ(d.block.lines, (std::vector<Bytes>{{0x55}, {}}));

    // A zero length gives a block with no lines, while a length past the data, a different third
    // byte or a cut-off header is an error.
    EXPECT_TRUE(DecodeBandBlock(Bytes{0x1B, 0x28, 0x46, 0x00, 0x00}).block.lines.empty());
    EXPECT_TRUE(DecodeBandBlock(Bytes{0x1B, 0x28, 0x46, 0x05, 0x00, 0x80}).error);
    EXPECT_TRUE(DecodeBandBlock(Bytes{0x1B, 0x28, 0x4C, 0x00, 0x00}).error);
    EXPECT_TRUE(DecodeBandBlock(Bytes{0x1B, 0x28}).error);

    // After 0x80 ends the first line, 0x01 opens a literal needing three bytes where one remains;
    // offset 6 counts from the block start, five header bytes plus one.
    const BandBlockDecode bad = DecodeBandBlock(Bytes{0x1B, 0x28, 0x46, 0x02, 0x00, 0x80, 0x01});
    ASSERT_EQ(bad.block.errors.size(), 1u);
    EXPECT_EQ(bad.block.errors[0].offset, 6u);
}

}  // namespace
}  // namespace inkstream
