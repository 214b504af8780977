// A job's blocks: OutputOpen out of memory at each of its allocations, and
// OutputClose releasing everything in whatever state the job is.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/fault_memory.h"
#include "unit_job.h"

namespace inkband::testing {
namespace {

// Counts the allocations of a successful OutputOpen, then makes each of them fail in turn. Each
// failure must report ResultOpenFailed, write 0 into the slot and leave no live block.
TEST(OutputOpenOutOfMemory, EachAllocationFailsCleanly) {
    ResetAllocationCounters();
    uint64_t slot = 0;
    ASSERT_EQ(OutputOpen(&slot), ResultOpened);
    const long allocations = Allocations();
    EXPECT_EQ(allocations, 5);  // context, list, segment array, command block, call state
    // A plain open and close must balance first, so any block still live in the sweep comes from
    // the failing path.
    OutputClose(&slot);
    ASSERT_EQ(LiveBlocks(), 0);

    for (long failAt = 1; failAt <= allocations; ++failAt) {
        ResetAllocationCounters();
        // Starts nonzero so the check below proves OutputOpen writes 0 into the slot when it
        // fails, rather than leaving it as it was.
        uint64_t failing = 0x5EEDu;
        FailAllocationAfter(failAt);
        EXPECT_EQ(OutputOpen(&failing), ResultOpenFailed) << "allocation " << failAt;
        EXPECT_EQ(failing, 0u) << "allocation " << failAt;
        EXPECT_EQ(LiveBlocks(), 0) << "allocation " << failAt;
    }
    ResetAllocationCounters();
}

// One state a job can be in when OutputClose runs. init picks how UnitJob opens the job, run
// drives it further, and name labels failures through SCOPED_TRACE.
struct CloseCase {
    const char *name;
    UnitJob::Init init;
    std::function<void(UnitJob &)> run;
};

void NormalPage(UnitJob &job) { ASSERT_EQ(job.SetUp(kSixPlanes2Bit, kSixteenLineBands), ResultOk); }
// Same page as NormalPage but with a third argument of 1. It is used by the rotate-mode cases,
// including one in a job built with kNormal.
void RotatePage(UnitJob &job) {
    ASSERT_EQ(job.SetUp(kSixPlanes2Bit, kSixteenLineBands, 1), ResultOk);
}

const std::vector<CloseCase> kCloseCases = {
    {"opened only", UnitJob::kOpenOnly, [](UnitJob &) {}},
    {"initialised", UnitJob::kNormal, [](UnitJob &) {}},
    {"failed initialisation in mode 1", UnitJob::kOpenOnly,
     [](UnitJob &job) {
         // modeFlag 1 with 223 is refused with ResultUnsupported, so the job stays opened but
         // uninitialised and close must still free what OutputOpen allocated.
         JobInfo info{};
         info.modeFlag = 1;
         ASSERT_EQ(OutputInitTwo(job.slot(), &info, 223), ResultUnsupported);
     }},
    {"page set up", UnitJob::kNormal, NormalPage},
    {"line handed out", UnitJob::kNormal,
     [](UnitJob &job) {
         NormalPage(job);
         ASSERT_EQ(job.Produce(2), ResultOk);
     }},
    {"band change with skips handed out", UnitJob::kNormal,
     [](UnitJob &job) {
         NormalPage(job);
         job.Line(2);
         ASSERT_EQ(job.Produce(900), ResultOk);
     }},
    {"mid-page", UnitJob::kNormal,
     [](UnitJob &job) {
         NormalPage(job);
         job.Line(2);
         job.Line(40);
     }},
    {"after a refused call", UnitJob::kNormal,
     [](UnitJob &job) {
         NormalPage(job);
         ASSERT_EQ(job.Produce(2), ResultOk);
         ASSERT_EQ(job.Produce(3), ResultRefused);
     }},
    {"after an invalid line", UnitJob::kNormal,
     [](UnitJob &job) {
         NormalPage(job);
         job.Line(20);
         ASSERT_EQ(job.Produce(3), ResultInvalid);
     }},
    {"flush handed out", UnitJob::kNormal,
     [](UnitJob &job) {
         NormalPage(job);
         job.Line(2);
         ASSERT_EQ(job.Flush(), ResultOk);
     }},
    {"page ended", UnitJob::kNormal,
     [](UnitJob &job) {
         NormalPage(job);
         job.Line(2);
         ASSERT_EQ(job.Flush(), ResultOk);
         ASSERT_EQ(job.Complete(), ResultOk);
     }},
    {"set-up out of memory", UnitJob::kNormal,
     [](UnitJob &job) {
         // An allocation made during SetUp fails, so SetUp returns ResultNoMemory. The call with 0
         // comes before OutputClose, so the close runs with no failure set.
         FailAllocationAfter(7);
         ASSERT_EQ(job.SetUp(kSixPlanes2Bit, kSixteenLineBands), ResultNoMemory);
         FailAllocationAfter(0);
     }},
    {"rotate mode mid-form", UnitJob::kRotate,
     [](UnitJob &job) {
         RotatePage(job);
         job.Line(1);
         job.Line(30);
     }},
    {"rotate mode form feed handed out", UnitJob::kRotate,
     [](UnitJob &job) {
         RotatePage(job);
         job.Line(1);
         ASSERT_EQ(job.FormFeed(64), ResultOk);
     }},
    {"rotate mode second form", UnitJob::kRotate,
     [](UnitJob &job) {
         RotatePage(job);
         job.Line(1);
         ASSERT_EQ(job.FormFeed(64), ResultOk);
         ASSERT_EQ(job.Complete(), ResultOk);
         RotatePage(job);
         job.Line(9);
     }},
    {"rotate mode page in a normal job", UnitJob::kNormal,
     [](UnitJob &job) {
         RotatePage(job);
         job.Line(1);
         ASSERT_EQ(job.Flush(), ResultOk);
     }},
    {"rotate mode job flushed", UnitJob::kRotate,
     [](UnitJob &job) {
         RotatePage(job);
         job.Line(1);
         ASSERT_EQ(job.FormFeed(64), ResultOk);
         ASSERT_EQ(job.Complete(), ResultOk);
         ASSERT_EQ(job.Flush(), ResultOk);
     }},
};

// Each case builds a fresh job in its own scope and closes it. A second close and the UnitJob's
// destruction must leave the slot at 0 and free nothing more.
TEST(OutputCloseReleasesEverything, InEveryState) {
    for (const CloseCase &c : kCloseCases) {
        SCOPED_TRACE(c.name);
        ResetAllocationCounters();
        {
            UnitJob job(c.init);
            // An ASSERT that fails inside run returns only from that function, so the case still
            // reaches the close and its block checks.
            c.run(job);
            // Proves the state owns blocks, so a zero count after the close shows OutputClose
            // freed them.
            ASSERT_GT(LiveBlocks(), 0);
            OutputClose(job.slot());
            EXPECT_EQ(*job.slot(), 0u);
            EXPECT_EQ(LiveBlocks(), 0);
            OutputClose(job.slot());  // a second close does nothing
            EXPECT_EQ(*job.slot(), 0u);
        }
        EXPECT_EQ(LiveBlocks(), 0);
    }
    ResetAllocationCounters();
}

}  // namespace
}  // namespace inkband::testing
