// OutputComplete: what each producing call left for its completion, done
// once; the command chain cut back to one empty chunk; the page's buffers
// released after a flush, cleared after a form feed.
#include <gtest/gtest.h>

#include <functional>

#include "support/bytes.h"
#include "unit_job.h"
#include "inkstream/stream_reader.h"
#include "support/fault_memory.h"

namespace inkband::testing {
namespace {


// The bytes of a block that holds no lines; cleared blocks and emptied carries must equal it.
const char *const kEmptyBlock = "1B 28 46 00 00";

// After a completion the command chain is cut back to its first chunk. That chunk stays allocated
// at full capacity with nothing used, ready for the next producing call.
void ExpectCommandChainEmpty(UnitJob &job) {
    const auto chunks = CommandChunks(job.ctx());
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0]->used, 0);
    EXPECT_NE(chunks[0]->dataHandle, nullptr);
    EXPECT_EQ(chunks[0]->capacity, kCommandChunkSize);
}

// Completion makes each plane's previous line state equal its current one. Every plane is checked,
// since any of them could lag behind.
void ExpectPreviousIsCurrent(UnitJob &job) {
    OutputContext &ctx = job.ctx();
    for (int i = 0; i < ctx.planeCount; ++i) {
        EXPECT_TRUE(SameLineState(ctx.planes[i].previous, ctx.planes[i].current)) << "plane " << i;
    }
}

TEST(Completion, AfterLinesOfTheBandInProgress) {
    UnitJob job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit), ResultOk);
    // Rows 2 and 5 lie in the same band, so no band is finished. The completion leaves the blocks
    // as produced and every carry empty.
    for (int32_t row : {2, 5}) {
        SCOPED_TRACE(row);
        ASSERT_EQ(job.Produce(row, InkIn({1, 3})), ResultOk);
        const JobSnapshot produced = JobSnapshot::Of(job);
        ASSERT_EQ(job.Complete(), ResultOk);
        const JobSnapshot completed = JobSnapshot::Of(job);
        ExpectPreviousIsCurrent(job);
        EXPECT_TRUE(completed.blocks == produced.blocks);
        for (const auto &carry : completed.carries) EXPECT_EQ(Hex(carry), kEmptyBlock);
        ExpectCommandChainEmpty(job);  // also after the page header of the first line
    }
    // The last row produced, 5, is now the key plane's previous row within the band.
    EXPECT_EQ(job.ctx().planes[3].previous.rowInBand, 5);
}

// The band change from band 3 to band 7 completes: the emitted blocks are
// cleared and every carry buffer moves into its band chunk.
TEST(Completion, AfterABandChangeTheCarriedLineMovesIn) {
    UnitJob job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit), ResultOk);
    job.Line(24, InkIn({3}));
    job.Line(27, InkIn({0}));
    // Live blocks before the band change. The skip command for the blank bands takes a command
    // chunk, and the completion must give it back.
    const long live = LiveBlocks();
    // Row 58 is row 2 of band 7, so band 3 is finished and bands 4 to 6 are owed as a skip. Planes
    // 0 and 3 carry ink.
    ASSERT_EQ(job.Produce(7 * 8 + 2, InkIn({0, 3}, {0xF0, 0x0F})), ResultOk);
    // More than the four band blocks were handed out, so command segments precede them.
    ASSERT_GT(job.segments().size(), 4u);
    const JobSnapshot produced = JobSnapshot::Of(job);
    // The carry holds band 7 so far: blank rows 0 and 1, then the inked row 2, six bytes in all.
    // Plane 1 has no ink and carries three blank rows.
    EXPECT_EQ(Hex(produced.carries[3]), "1B 28 46 06 00 80 80 01 F0 0F 80");
    EXPECT_EQ(Hex(produced.carries[1]), "1B 28 46 03 00 80 80 80");

    ASSERT_EQ(job.Complete(), ResultOk);
    const JobSnapshot completed = JobSnapshot::Of(job);
    for (int i = 0; i < 4; ++i) {
        // Each band block now holds what its carry held, and the carry is emptied for the next
        // band change.
        EXPECT_EQ(Hex(completed.blocks[i]), Hex(produced.carries[i])) << "plane " << i;
        EXPECT_EQ(Hex(completed.carries[i]), kEmptyBlock) << "plane " << i;
        EXPECT_EQ(job.ctx().planes[i].previous.bandIndex, 7);
    }
    ExpectPreviousIsCurrent(job);
    ExpectCommandChainEmpty(job);
    EXPECT_EQ(LiveBlocks(), live);  // the skip command's chunk is released
}

TEST(Completion, SecondCompletionIsRefusedAndChangesNothing) {
    UnitJob job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit), ResultOk);
    job.Line(3, InkIn({3}));
    // Row 20 lies in a later band than row 3, so this produce leaves real completion work. The
    // second Complete must answer ResultRefused and leave the snapshot exactly as the first left
    // it.
    ASSERT_EQ(job.Produce(20, InkIn({3})), ResultOk);
    ASSERT_EQ(job.Complete(), ResultOk);
    const JobSnapshot once = JobSnapshot::Of(job);
    EXPECT_EQ(job.Complete(), ResultRefused);
    EXPECT_TRUE(JobSnapshot::Of(job) == once);
}

TEST(Completion, AfterAFlushTheBandBuffersAreReleased) {
    UnitJob job;
    ASSERT_EQ(job.SetUp(kSixPlanes2Bit), ResultOk);
    // Row 75 is row 3 of band 9, here with six 2-bit planes.
    job.Line(9 * 8 + 3, InkIn({3}));
    const long live = LiveBlocks();
    ASSERT_EQ(job.Flush(), ResultOk);
    // The flush completed the band in progress and sent it; the band stays
    // the one in progress until the completion.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(job.ctx().planes[i].previous.bandIndex, 9);
        EXPECT_EQ(job.ctx().planes[i].previous.rowInBand, 7);
    }
    ASSERT_EQ(job.Complete(), ResultOk);
    OutputContext &ctx = job.ctx();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ctx.planes[i].band.dataHandle, nullptr);
        EXPECT_EQ(ctx.carry[i].dataHandle, nullptr);
    }
    // Twelve blocks fewer: the band chunk and the carry chunk of each of the six planes.
    EXPECT_EQ(LiveBlocks(), live - 12);
    ExpectCommandChainEmpty(job);
    const JobSnapshot once = JobSnapshot::Of(job);
    // A flush's completion is likewise done only once.
    EXPECT_EQ(job.Complete(), ResultRefused);
    EXPECT_TRUE(JobSnapshot::Of(job) == once);
}

// OutputProduce hands out nothing: the completion after it must not do the
// last producing call's work a second time.
struct RepeatCase {
    const char *name;
    UnitJob::Init init;
    int16_t rotateFlag;
    std::function<void(UnitJob &)> before;
    std::function<void(UnitJob &)> after;  // goes on with the page and checks it
};

void PrintTo(const RepeatCase &c, std::ostream *os) { *os << c.name; }

class ProduceThenComplete : public ::testing::TestWithParam<RepeatCase> {};

// The snapshot is taken before OutputProduce, which is called with no line. The Complete after it
// must find nothing to redo, and `after` then shows the page going on as if neither call had
// happened.
TEST_P(ProduceThenComplete, RepeatsNoRecycling) {
    const RepeatCase &c = GetParam();
    UnitJob job(c.init);
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, kEightLineBands, c.rotateFlag), ResultOk);
    c.before(job);
    const JobSnapshot before = JobSnapshot::Of(job);
    ASSERT_EQ(OutputProduce(job.slot()), ResultOk);
    ASSERT_EQ(job.Complete(), ResultOk);
    EXPECT_TRUE(JobSnapshot::Of(job) == before) << "the completion after OutputProduce changed the job";
    c.after(job);
}

// The rows of band `band` that the stream's last page carries for a plane.
std::vector<std::string> BandRows(const std::vector<uint8_t> &stream, uint32_t band, int plane) {
    // Reads the stream back. If there is no page, it returns an empty vector after the failed
    // check.
    const inkstream::StreamReport report = inkstream::ReadStream(stream);
    EXPECT_TRUE(report.Ok());
    std::vector<std::string> rows;
    if (report.pages.empty()) return rows;
    // Bands here are 8 lines, so band b covers rows 8b to 8b + 7; blank rows give empty strings.
    for (uint32_t r = band * 8; r < band * 8 + 8; ++r) {
        const auto line = report.pages.back().Line(plane, r);
        rows.push_back(Hex(line));
    }
    return rows;
}

const std::vector<RepeatCase> kRepeatCases = {
    {"AfterABandChange", UnitJob::kNormal, 0,
     [](UnitJob &job) {
         job.Line(2, InkIn({3}));
         // The before-work ends with a band change from band 0 to band 7, the work that a repeated
         // completion would redo.
         job.Line(7 * 8 + 2, InkIn({3}, {0xF0, 0x0F}));
     },
     [](UnitJob &job) {
         job.Line(7 * 8 + 5, InkIn({3}, {0x0C}));
         job.EndPage();
         // Band 7 must hold rows 2 and 5 exactly once each, and nothing else.
         EXPECT_EQ(BandRows(job.stream(), 7, 3),
                   (std::vector<std::string>{"", "", "F0 0F", "", "", "0C", "", ""}));
     }},
    {"AfterAFirstLineBelowBandZero", UnitJob::kNormal, 0, [](UnitJob &job) { job.Line(19, InkIn({3})); },
     [](UnitJob &job) {
         job.EndPage();
         // Row 19 is row 3 of band 2, so the band's fourth row holds the line's ink.
         EXPECT_EQ(BandRows(job.stream(), 2, 3), (std::vector<std::string>{"", "", "", "FF", "", "", "", ""}));
     }},
    {"AfterARotateModeFlushOnAPageThatGoesOn", UnitJob::kNormal, 1,
     [](UnitJob &job) {
         job.Line(2, InkIn({3}));
         ASSERT_EQ(job.Flush(), ResultOk);
         // In rotate mode this flush hands out no segments, and the page goes on afterwards.
         EXPECT_EQ(job.list().count, 0);
     },
     [](UnitJob &job) {
         // The band chunks must still be allocated after the flush and the empty completion.
         for (int i = 0; i < 4; ++i) ASSERT_NE(job.ctx().planes[i].band.dataHandle, nullptr);
         job.Line(4, InkIn({3}));
         job.Line(9, InkIn({3}));
         // Row 9 starts band 1, so band 0's block is the last segment. It must hold the line of
         // row 2 from before the flush as well as row 4.
         EXPECT_EQ(Hex(job.segments().back()), "1B 28 46 0C 00 80 80 00 FF 80 80 00 FF 80 80 80 80");
     }},
    {"AfterARotateModePageSetUp", UnitJob::kRotate, 1,
     [](UnitJob &job) {
         // Row 155 lies in band 19 of a form of 160 lines. EndForm and the new SetUp then start
         // the next form.
         job.Line(155, InkIn({3}));
         job.EndForm(160);
         ASSERT_EQ(job.SetUp(kFourPlanes1Bit, kEightLineBands, 1), ResultOk);
     },
     [](UnitJob &job) {
         // The bands above the form's first line are still owed.
         job.Line(19, InkIn({3}));
         // Row 19 lies in band 2, so bands 0 and 1 are owed as a skip of 2, and band 2 is the band
         // in progress.
         EXPECT_EQ(job.ctx().pendingSkip, 2);
         EXPECT_EQ(job.ctx().planes[3].previous.bandIndex, 2);
         job.EndForm(160);
         ASSERT_EQ(job.segments().size(), 3u);
         EXPECT_EQ(Hex(job.segments()[1]), "1B 28 65 02 00 00 02");
     }},
};

INSTANTIATE_TEST_SUITE_P(Calls, ProduceThenComplete, ::testing::ValuesIn(kRepeatCases),
                         [](const ::testing::TestParamInfo<RepeatCase> &info) {
                             return std::string(info.param.name);
                         });

// Form feeds with a form of 20 bands (form length 160, bands of 8 lines) and
// shorter ones.
struct FormEndCase {
    const char *name;
    // A row of the form's last band; the form feed finishes that band.
    int32_t lastRow;
    int32_t formLength;
    // previous.bandIndex after the form feed, in every case the band of lastRow.
    int32_t bandAfterCall;
    // After the completion the band moves one further while that next band still lies inside the
    // form. In a form of 20 bands, 12 and 19 move on; 20, 31 and the forms with no whole band stay
    // put.
    int32_t bandAfterCompletion;
};

void PrintTo(const FormEndCase &c, std::ostream *os) { *os << c.name; }

class FormFeedCompletion : public ::testing::TestWithParam<FormEndCase> {};

TEST_P(FormFeedCompletion, ClearsEveryBlockAndTheNextFormStartsEmpty) {
    const FormEndCase &c = GetParam();
    UnitJob job(UnitJob::kRotate);
    ASSERT_EQ(job.SetUp(kSixPlanes2Bit, kEightLineBands, 1), ResultOk);
    job.Line(c.lastRow, InkIn({0, 3}));
    ASSERT_EQ(job.FormFeed(c.formLength), ResultOk);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(job.ctx().planes[i].previous.bandIndex, c.bandAfterCall);
        // Row 7 in the band: the form feed finished the band down to its last row.
        EXPECT_EQ(job.ctx().planes[i].previous.rowInBand, 7);
    }
    EXPECT_EQ(job.ctx().formLength, c.formLength);
    const LineState current = job.ctx().planes[3].current;
    ASSERT_EQ(job.Complete(), ResultOk);
    const JobSnapshot completed = JobSnapshot::Of(job);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Hex(completed.blocks[i]), kEmptyBlock) << "plane " << i;
        EXPECT_EQ(Hex(completed.carries[i]), kEmptyBlock) << "plane " << i;
        EXPECT_EQ(job.ctx().planes[i].previous.bandIndex, c.bandAfterCompletion);
    }
    // The completion leaves the key plane's current line state as the form feed left it.
    EXPECT_TRUE(SameLineState(job.ctx().planes[3].current, current));
    ExpectCommandChainEmpty(job);

    // The next form's band holds its own lines only.
    ASSERT_EQ(job.SetUp(kSixPlanes2Bit, kEightLineBands, 1), ResultOk);
    job.Line(1, InkIn({3}));
    ASSERT_EQ(job.FormFeed(160), ResultOk);
    ASSERT_FALSE(job.segments().empty());
    EXPECT_EQ(Hex(job.segments().back()), "1B 28 46 0A 00 80 00 FF 80 80 80 80 80 80 80");
    ASSERT_EQ(job.Complete(), ResultOk);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FormFeedCompletion,
    ::testing::Values(FormEndCase{"LastBand12", 12 * 8 + 3, 160, 12, 13},
                      FormEndCase{"LastBand19", 19 * 8 + 3, 160, 19, 20},
                      FormEndCase{"LastBand20", 20 * 8 + 3, 160, 20, 20},
                      FormEndCase{"LastBandBeyondTheForm", 31 * 8, 160, 31, 31},
                      FormEndCase{"FormShorterThanABand", 3, 7, 0, 0},
                      FormEndCase{"FormOfLengthZero", 3, 0, 0, 0},
                      FormEndCase{"NegativeFormLength", 3, -8, 0, 0}),
    [](const ::testing::TestParamInfo<FormEndCase> &info) { return std::string(info.param.name); });

// A form feed before any line of the form: the band is blank and owed, and
// the page header goes out alone.
TEST(FormFeedCompletion, RightAfterARotateModePageSetUp) {
    UnitJob job(UnitJob::kRotate);
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, kEightLineBands, 1), ResultOk);
    job.Line(2, InkIn({3}));
    job.EndForm(160);
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, kEightLineBands, 1), ResultOk);
    // Nothing is owed right after the set-up.
    EXPECT_EQ(job.ctx().pendingSkip, 0);
    ASSERT_EQ(job.FormFeed(160), ResultOk);
    ASSERT_EQ(job.segments().size(), 1u);
    // With no line in the form, the only segment is the page header, and band 0 becomes owed as a
    // skip of 1.
    EXPECT_EQ(Hex(job.segments()[0]), "1B 28 49 01 00 01 1B 28 4A 01 00 08");
    EXPECT_EQ(job.ctx().pendingSkip, 1);
    ASSERT_EQ(job.Complete(), ResultOk);
    for (int i = 0; i < 4; ++i) {
        // The completion clears each band chunk to an empty block and moves on to band 1.
        EXPECT_EQ(Hex(ChunkContent(job.ctx().planes[i].band)), kEmptyBlock);
        EXPECT_EQ(job.ctx().planes[i].previous.bandIndex, 1);
    }
}

// The turn of the band chains after a form feed allocates a chunk of its
// own; when it cannot, the completion still succeeds and nothing leaks.
TEST(FormFeedCompletion, TurnWithoutMemoryIsSkipped) {
    // Live blocks after a form-feed completion whose allocations all succeed; the failing runs
    // must end at the same count.
    long liveAfterClean = 0;
    {
        UnitJob job(UnitJob::kRotate);
        ASSERT_EQ(job.SetUp(kFourPlanes1Bit, kEightLineBands, 1), ResultOk);
        job.Line(20, InkIn({3}));
        ASSERT_EQ(job.FormFeed(160), ResultOk);
        ASSERT_EQ(job.Complete(), ResultOk);
        liveAfterClean = LiveBlocks();
    }
    for (long k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const long baseline = LiveBlocks();
        {
            UnitJob job(UnitJob::kRotate);
            ASSERT_EQ(job.SetUp(kFourPlanes1Bit, kEightLineBands, 1), ResultOk);
            job.Line(20, InkIn({3}));
            ASSERT_EQ(job.FormFeed(160), ResultOk);
            // With allocations failing after one or two more, the chunk for turning the band
            // chains cannot be had. Complete must still answer ResultOk, leak nothing, and leave
            // every band chunk an empty block.
            FailAllocationAfter(k);
            EXPECT_EQ(job.Complete(), ResultOk);
            FailAllocationAfter(0);
            EXPECT_EQ(LiveBlocks(), liveAfterClean);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(Hex(ChunkContent(job.ctx().planes[i].band)), kEmptyBlock);
            // The job must still take a new form and a line after the skipped turn.
            ASSERT_EQ(job.SetUp(kFourPlanes1Bit, kEightLineBands, 1), ResultOk);
            job.Line(0, InkIn({3}));
        }
        // Leaving the scope must free everything the job held.
        EXPECT_EQ(LiveBlocks(), baseline);
    }
}

}  // namespace
}  // namespace inkband::testing
