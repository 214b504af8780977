/*
 * Tests the stream checker by building streams command by command with StreamBuilder and passing
 * the bytes to Check, IsWellFormed and ReadStream. A page that uses every kind of command must
 * give no problems. Each entry in a table of single faults must give exactly one problem, at the
 * offset the builder recorded and with the expected words in its message. Further tests cover the
 * order in which several problems are reported, the cap on how many are kept, every truncation of
 * a good stream, and randomly corrupted streams, where offsets and band indices must stay within
 * bounds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "inkstream/check.h"
#include "support/stream_builder.h"

namespace inkstream {
namespace {

using testing::Bytes;
using testing::StreamBuilder;

// Formats each problem as "offset: message" on its own line; it serves only to print diagnostics
// when an expectation fails.
std::string Problems(const std::vector<Problem> &problems) {
    std::string out;
    for (const Problem &p : problems) out += std::to_string(p.offset) + ": " + p.message + "\n";
    return out;
}

// A page as the driver sends it, with every kind of command in its place:
// skips owed before a band, a gap skip after one, empty blocks, a key-only
// band after a four-plane band, and blank lines in blocks.
StreamBuilder &GoodPage(StreamBuilder &s) {
    // The CMYK selection is followed by exactly four blocks, one per plane, two of them empty.
    // Every line index used, such as 15, stays below the band height of 16.
    return s.PageHeader(16)
        .Skip(2)
        .Select("CMYK")
        .BlockRows(16, {{0, {0x40}}})
        .EmptyBlock()
        .EmptyBlock()
        .BlockRows(16, {{15, {0x00, 0x01}}})
        .Skip(300)
        .Select("K")
        .BlockRows(16, {{4, {0xFF, 0xFF}}})
        .BlockRows(16, {{9, {0x10}}});
}

TEST(Check, StreamsAsTheDriverSendsThemPass) {
    StreamBuilder s;
    GoodPage(s);
    GoodPage(s);
    // A page header followed only by a skip, with no selection or block, is accepted as a page of
    // blank lines.
    s.PageHeader(8).Skip(4);  // a page whose lines were all blank
    s.PageHeader(8).Select("CMYKcm");
    for (int plane = 0; plane < 6; ++plane) s.BlockRows(8, {{plane, {0x0F}}});
    EXPECT_TRUE(Check(s.bytes()).empty()) << Problems(Check(s.bytes()));
    EXPECT_TRUE(IsWellFormed(s.bytes()));
    // An empty stream yields no problems at all.
    EXPECT_TRUE(Check({}).empty());
}

// One fault case: the builder writes a stream containing one fault and returns the offset where it
// must be reported, and the message must contain the given words.
struct Fault {
    std::string name;
    // Builds a stream with one fault and returns the offset it must be reported at.
    std::function<std::size_t(StreamBuilder &)> build;
    std::string words;  // part of the message
};

const std::vector<Fault> kFaults = {
    {"unknown command",
     [](StreamBuilder &s) {
         s.PageHeader(16);
         // Here() is the number of bytes written so far, so reading it before the faulty command
         // makes the expected offset that command's first byte.
         const std::size_t at = s.Here();
         s.Command('Z', {1, 2, 3});
         s.Select("K").BlankBlock(16);
         return at;
     },
     "unknown command ESC ( Z"},
    {"stray bytes between commands",
     [](StreamBuilder &s) {
         s.PageHeader(16);
         const std::size_t at = s.Here();
         // The five stray bytes must be reported once, as one run with its length, not once per
         // byte.
         s.Raw({'h', 'e', 'l', 'l', 'o'});
         s.Select("K").BlankBlock(16);
         return at;
     },
     "5 bytes that start no command"},
    {"header cut off",
     [](StreamBuilder &s) {
         s.PageHeader(16);
         const std::size_t at = s.Here();
         // These three bytes begin a command header that needs five bytes, and the stream ends
         // there.
         s.Raw({0x1B, 0x28, 0x46});
         return at;
     },
     "5-byte header has only 3"},
    {"parameters cut off",
     [](StreamBuilder &s) {
         s.PageHeader(16).Select("K");
         const std::size_t at = s.Here();
         // The two bytes after ESC ( F give the parameter length, low byte first, so 0x10 0x00
         // announces 16 bytes while only 0x80 0x80 follow.
         s.Raw({0x1B, 0x28, 0x46, 0x10, 0x00, 0x80, 0x80});
         return at;
     },
     "announces 16 parameter bytes; only 2 remain"},
    {"block with too few lines",
     [](StreamBuilder &s) {
         s.PageHeader(16).Select("K");
         const std::size_t at = s.Here();
         s.BlankBlock(15);
         return at;
     },
     "holds 15 lines; bands on this page are 16"},
    {"block with too many lines for bands of 8",
     [](StreamBuilder &s) {
         s.PageHeader(8).Select("K");
         const std::size_t at = s.Here();
         s.BlankBlock(16);
         return at;
     },
     "holds 16 lines; bands on this page are 8"},
    {"group runs past its block",
     [](StreamBuilder &s) {
         s.PageHeader(16).Select("K");
         const std::size_t at = s.Here();
         std::vector<Bytes> lines(15, testing::kBlankLine);
         lines.push_back({0x05, 0x01, 0x02, 0x80});  // a literal of 6 bytes with 3 left
         s.Block(lines);
         // The offset is that of the bad group itself: the 5-byte block command header plus the 15
         // one-byte blank lines before it.
         return at + 5 + 15;
     },
     "needs 7 bytes, only 4 remain"},
    {"block that does not end on a line end",
     [](StreamBuilder &s) {
         s.PageHeader(16).Select("K");
         const std::size_t at = s.Here();
         std::vector<Bytes> lines(16, testing::kBlankLine);
         lines.push_back({0x00, 0x07});  // a group after the last line, no end byte
         s.Block(lines);
         // 5 header bytes, 16 one-byte blank lines and the 2-byte group put the reported offset at
         // the very end of the block, where the end byte is missing.
         return at + 5 + 16 + 2;
     },
     "no end byte 0x80"},
    {"skip count with its top bit set",
     [](StreamBuilder &s) {
         s.PageHeader(16);
         const std::size_t at = s.Here();
         // Skip counts whose top bit is set are refused; 0x8001 is reported with its value.
         s.Skip(0x8001);
         return at;
     },
     "skip count 0x8001 has its top bit set"},
    {"skip of nothing",
     [](StreamBuilder &s) {
         s.PageHeader(16);
         const std::size_t at = s.Here();
         s.Skip(0);
         return at;
     },
     "skip of 0 bands"},
    {"blocks without a colour selection on the page",
     [](StreamBuilder &s) {
         s.PageHeader(16).Select("K").BlankBlock(16);
         s.PageHeader(16);
         const std::size_t at = s.Here();
         // A selection does not carry over to the next page: the first page selected K, but this
         // page's blocks still lack a selection.
         s.BlankBlock(16).BlankBlock(16);  // reported once
         return at;
     },
     "without a colour selection"},
    {"four-plane selection followed by three blocks",
     [](StreamBuilder &s) {
         s.PageHeader(16).Select("CMYK").BlankBlock(16).EmptyBlock().EmptyBlock();
         const std::size_t at = s.Here();
         // The shortfall is reported where the next command that is not a block begins, the point
         // at which the fourth block was due.
         s.Skip(1);
         return at;
     },
     "\"CMYK\" at offset 12 calls for 4 band blocks; only 3 follow"},
    {"six-plane selection cut short by the end of the stream",
     [](StreamBuilder &s) {
         s.PageHeader(8).Select("CMYKcm").BlankBlock(8).EmptyBlock();
         // When the stream ends too early, the problem is reported at the stream's length.
         return s.Here();
     },
     "calls for 6 band blocks; only 2 follow"},
    {"selection followed by no block",
     [](StreamBuilder &s) {
         s.PageHeader(16).Select("K");
         const std::size_t at = s.Here();
         // The K selection is faulted at the point where the next selection arrives before any
         // block has followed it.
         s.Select("CMYK").EmptyBlock().EmptyBlock().EmptyBlock().BlankBlock(16);
         return at;
     },
     "\"K\" at offset 12 is followed by no band block"},
    {"block before any page header",
     [](StreamBuilder &s) {
         s.BlankBlock(16);
         // The block is the stream's first command, so it is reported at offset 0.
         return std::size_t{0};
     },
     "before any page header"},
    {"skip before any page header",
     [](StreamBuilder &s) {
         s.Skip(3);
         return std::size_t{0};
     },
     "before any page header"},
    {"page header without its band height",
     [](StreamBuilder &s) {
         s.Command('I', {0x01});
         const std::size_t at = s.Here();
         s.Skip(1);
         return at;
     },
     "not followed by its band height"},
    {"band height that is neither 8 nor 16",
     [](StreamBuilder &s) {
         s.Command('I', {0x01});
         const std::size_t at = s.Here();
         // The height 12 is reported at the J command, not at the page header before it.
         s.Command('J', {12});
         return at;
     },
     "band height 12"},
    {"page header with another parameter",
     [](StreamBuilder &s) {
         s.Command('I', {0x02}).Command('J', {16});
         return std::size_t{0};
     },
     "expected the single byte 01"},
    {"unknown colour selection",
     [](StreamBuilder &s) {
         s.PageHeader(16);
         const std::size_t at = s.Here();
         // After an unknown selection the following blocks are not judged, so these three blocks
         // add no further problems.
         s.Select("RGB").BlankBlock(16).BlankBlock(16).BlankBlock(16);  // not judged further
         return at;
     },
     "unknown colour selection \"RGB\""},
    {"six-plane selection on a four-plane page",
     [](StreamBuilder &s) {
         s.PageHeader(8).Select("CMYK");
         for (int i = 0; i < 4; ++i) s.BlankBlock(8);
         const std::size_t at = s.Here();
         // The fault lies at the second selection; the six blocks after it bring no further
         // problems.
         s.Select("CMYKcm");
         for (int i = 0; i < 6; ++i) s.BlankBlock(8);
         return at;
     },
     "on a page that has selected \"CMYK\""},
    {"row longer than the cap",
     [](StreamBuilder &s) {
         s.PageHeader(8).Select("K");
         Bytes line;
         for (int i = 0; i < 256; ++i) line.insert(line.end(), {0x81, 0x11});
         line.push_back(0x80);
         std::vector<Bytes> lines(8, testing::kBlankLine);
         lines[1] = line;
         const std::size_t at = s.Here();
         s.Block(lines);
         return at + 5 + 1 + 255 * 2;
     },
     "more than 32767 bytes"},
};

TEST(Check, EachFaultIsReportedOnceAtItsOffset) {
    for (const Fault &f : kFaults) {
        SCOPED_TRACE(f.name);
        StreamBuilder s;
        const std::size_t offset = f.build(s);
        const std::vector<Problem> problems = Check(s.bytes());
        // Exactly one problem is allowed, so a single fault must not cascade into later reports.
        ASSERT_EQ(problems.size(), 1u) << Problems(problems);
        EXPECT_EQ(problems[0].offset, offset) << problems[0].message;
        EXPECT_NE(problems[0].message.find(f.words), std::string::npos) << problems[0].message;
        // IsWellFormed must agree with Check and reject every faulty stream.
        EXPECT_FALSE(IsWellFormed(s.bytes()));
    }
}

// Checking carries on after each problem, so three faults in one stream are all reported, in the
// order they occur in the bytes.
TEST(Check, ReportsEveryProblemInStreamOrder) {
    StreamBuilder s;
    s.PageHeader(16).Select("K");
    const std::size_t shortBlock = s.Here();
    s.BlankBlock(15);
    const std::size_t badSkip = s.Here();
    // 0x8000 has its top bit set, so this skip is a fault even though its low bits are zero.
    s.Skip(0x8000);
    const std::size_t unknown = s.Here();
    s.Command('q', {});
    const std::vector<Problem> problems = Check(s.bytes());
    ASSERT_EQ(problems.size(), 3u) << Problems(problems);
    EXPECT_EQ(problems[0].offset, shortBlock);
    EXPECT_EQ(problems[1].offset, badSkip);
    EXPECT_EQ(problems[2].offset, unknown);
}

TEST(Check, ProblemsAreCapped) {
    StreamBuilder s;
    for (int i = 0; i < 5000; ++i) s.Command('?', {});
    CheckOptions options;
    options.maxProblems = 100;
    EXPECT_EQ(Check(s.bytes(), options).size(), 100u);
    // Without options the cap is 1000, so 5000 unknown commands give 1000 problems; each '?'
    // command counts separately.
    EXPECT_EQ(Check(s.bytes()).size(), 1000u);
}

TEST(Check, EveryCutOfAGoodStreamIsReadSafely) {
    StreamBuilder s;
    GoodPage(s);
    const Bytes &whole = s.bytes();
    // Where a command ends, the stream may be whole; inside one it never is.
    std::vector<bool> commandEnd(whole.size() + 1, false);
    // Marks each offset at which a parsed command ends; the vector has one more entry than the
    // stream has bytes, so the final end offset still fits.
    for (const CommandRecord &c : ReadStream(whole).commands) commandEnd[c.offset + c.size] = true;
    // Cuts that fall at a command end are not checked either way: the prefix may be a whole
    // stream, or it may leave a selection short of its blocks.
    for (std::size_t n = 1; n < whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        const StreamReport r = ReadStream(cut);
        if (!commandEnd[n]) {
            // A cut inside a command must always be reported as a problem.
            EXPECT_FALSE(r.Ok()) << "cut at " << n;
        }
    }
}

TEST(Check, ArbitraryBytesNeverCrash) {
    std::mt19937 random(12345);
    StreamBuilder s;
    GoodPage(s);
    const Bytes good = s.bytes();
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes = good;
        // Flip a few bytes of a good stream, so that most commands stay commands.
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i)
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        const StreamReport r = ReadStream(bytes);
        // An offset may equal the stream's length, as with a stream cut short, but must never go
        // beyond it.
        for (const Problem &p : r.problems) ASSERT_LE(p.offset, bytes.size());
        for (const Page &page : r.pages) {
            // Even on corrupted input, each band the reader records must have an index below its
            // page's band count.
            for (const Band &band : page.bands) ASSERT_LT(band.index, page.bandCount);
        }
    }
}

}  // namespace
}  // namespace inkstream
