// The run-length encoder on hand-worked inputs: which groups it chooses, byte
// for byte. Each output buffer is exactly as long as the output may be, so a
// write past the promised bound lands outside it.
#include "encode/runs.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/bytes.h"

namespace inkband::testing {
namespace {

// One input and the exact bytes expected from encoding it.
struct RunsCase {
    const char *name;
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
};

// Failures name the case, not its bytes.
void PrintTo(const RunsCase &c, std::ostream *os) { *os << c.name; }

// The count byte is the group length minus one for a literal, and one minus the length (read as a
// signed byte) for a repeat. So 00 is a literal of 1, FF a repeat of 2, 81 a repeat of 128 and 7F
// a literal of 128. A pair at the start becomes a repeat ("05 05 07"), while a pair inside an open
// literal is folded into it ("01 02 02 03" becomes a literal of 4). A byte left over after a full
// repeat starts a literal that takes the singles after it (129 copies of AA followed by 01 02 give
// 81 AA 02 AA 01 02).
std::vector<RunsCase> RunsCases() {
    const std::vector<uint8_t> aa = {0xAA};
    return {
        {"Single", Bytes("55"), Bytes("00 55")},
        {"PairIsRepeat", Bytes("55 55"), Bytes("FF 55")},
        {"RepeatOfFour", Bytes("00 00 00 00"), Bytes("FD 00")},
        {"LiteralOfThree", Bytes("01 02 03"), Bytes("02 01 02 03")},
        {"PairFoldedIntoLiteral", Bytes("01 02 02 03"), Bytes("03 01 02 02 03")},
        {"PairThenNewLiteral", Bytes("05 05 07"), Bytes("FF 05 00 07")},
        {"RunOfThreeClosesLiteral", Bytes("01 02 02 02 03"), Bytes("00 01 FE 02 00 03")},
        {"PairAfterRepeat", Bytes("07 07 07 09 09"), Bytes("FE 07 FF 09")},
        {"FoldExtendClose", Bytes("01 02 02 03 04 04 04"), Bytes("03 01 02 02 03 FE 04")},
        {"Repeat128", Repeat(0xAA, 128), Bytes("81 AA")},
        {"Repeat129", Repeat(0xAA, 129), Bytes("81 AA 00 AA")},
        {"Repeat130", Repeat(0xAA, 130), Bytes("81 AA FF AA")},
        {"Repeat256", Repeat(0xAA, 256), Bytes("81 AA 81 AA")},
        {"Repeat257", Repeat(0xAA, 257), Bytes("81 AA 81 AA 00 AA")},
        {"RestOfOneTakesLaterSingles", Concat({Repeat(0xAA, 129), Bytes("01 02")}),
         Bytes("81 AA 02 AA 01 02")},
        {"Literal128", Alternating(128), Concat({Bytes("7F"), Alternating(128)})},
        {"Literal129", Alternating(129), Concat({Bytes("7F"), Alternating(128), Bytes("00 00")})},
        {"Literal125ThenPair", Concat({Alternating(125), Bytes("07 07")}),
         Concat({Bytes("7E"), Alternating(125), Bytes("07 07")})},
        {"Literal126ThenPair", Concat({Alternating(126), Bytes("07 07")}),
         Concat({Bytes("7D"), Alternating(126), Bytes("01 07 07")})},
        {"Literal127ThenPair", Concat({Alternating(127), Bytes("07 07")}),
         Concat({Bytes("7E"), Alternating(127), Bytes("01 07 07")})},
        {"Literal128ThenPair", Concat({Alternating(128), Bytes("07 07")}),
         Concat({Bytes("7F"), Alternating(128), Bytes("FF 07")})},
        {"NewPairLiteralTakesSingles", Concat({Alternating(126), Bytes("07 07 08 09")}),
         Concat({Bytes("7D"), Alternating(126), Bytes("03 07 07 08 09")})},
        {"Empty", {}, {}},
    };
}

class EncodeRunsTable : public ::testing::TestWithParam<RunsCase> {};

TEST_P(EncodeRunsTable, WritesExactGroups) {
    const RunsCase &c = GetParam();
    // The input length is narrowed to the encoder's 16-bit count.
    const auto n = static_cast<uint16_t>(c.input.size());
    std::vector<uint8_t> out(static_cast<std::size_t>(RunsSizeBound(n)));
    const uint16_t written = EncodeRuns(out.data(), out.size(), c.input.data(), n);
    // The encoder must report no more bytes than the bound gave.
    ASSERT_LE(written, out.size());
    // Comparing hex strings makes a failure print both byte sequences.
    EXPECT_EQ(Hex(std::span(out.data(), written)), Hex(c.output));
    // The size-only function must predict the encoder's count without writing anything.
    EXPECT_EQ(EncodedRunsSize(c.input.data(), n), written);
}

INSTANTIATE_TEST_SUITE_P(Inputs, EncodeRunsTable, ::testing::ValuesIn(RunsCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EncodeRuns, BoundIsReachedByLiteralOf126ThenPair) {
    // A literal of 126 does not take in the pair. The pair becomes its own literal instead, so the
    // output is 1+126 bytes, then 1+2, giving 130.
    const std::vector<uint8_t> input = Concat({Alternating(126), Bytes("07 07")});
    std::vector<uint8_t> out(static_cast<std::size_t>(RunsSizeBound(128)));
    ASSERT_EQ(out.size(), 130u);
    EXPECT_EQ(EncodeRuns(out.data(), out.size(), input.data(), 128), 130);
}

struct ZeroRunCase {
    int16_t n;
    const char *output;
};

void PrintTo(const ZeroRunCase &c, std::ostream *os) { *os << c.n; }

class EncodeZeroRunTable : public ::testing::TestWithParam<ZeroRunCase> {};

TEST_P(EncodeZeroRunTable, WritesRepeatsOfZero) {
    const ZeroRunCase &c = GetParam();
    const std::vector<uint8_t> want = Bytes(c.output);
    std::vector<uint8_t> out(static_cast<std::size_t>(ZeroRunSize(c.n)));
    ASSERT_EQ(out.size(), want.size());
    // 200 zeros give 81 00 B9 00: a repeat of 128, then B9 (that is, -71) for the remaining 72.
    // One zero alone becomes a literal, 00 00.
    EXPECT_EQ(EncodeZeroRun(out.data(), c.n), static_cast<int16_t>(want.size()));
    EXPECT_EQ(Hex(out), Hex(want));
}

INSTANTIATE_TEST_SUITE_P(Counts, EncodeZeroRunTable,
                         ::testing::Values(ZeroRunCase{1, "00 00"}, ZeroRunCase{2, "FF 00"},
                                           ZeroRunCase{127, "82 00"}, ZeroRunCase{128, "81 00"},
                                           ZeroRunCase{129, "81 00 00 00"},
                                           ZeroRunCase{200, "81 00 B9 00"},
                                           ZeroRunCase{256, "81 00 81 00"},
                                           ZeroRunCase{300, "81 00 81 00 D5 00"}),
                         [](const auto &info) { return std::to_string(info.param.n); });

}  // namespace
}  // namespace inkband::testing
