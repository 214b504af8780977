// A job's blocks: OutputOpen out of memory at each of its allocations, and
// OutputClose releasing everything in whatever state the job is.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "job_fixture.h"
#include "support/fault_memory.h"

namespace inkband::testing {
namespace {

TEST(OutputOpenOutOfMemory, EachAllocationFailsCleanly) {
    ResetAllocationCounters();
    uint64_t slot = 0;
    ASSERT_EQ(OutputOpen(&slot), ResultOpened);
    const long allocations = Allocations();
    EXPECT_EQ(allocations, 5);  // context, list, segment array, command block, call state
    OutputClose(&slot);
    ASSERT_EQ(LiveBlocks(), 0);

    for (long failAt = 1; failAt <= allocations; ++failAt) {
        ResetAllocationCounters();
        uint64_t failing = 0x5EEDu;
        FailAllocationAfter(failAt);
        EXPECT_EQ(OutputOpen(&failing), ResultOpenFailed) << "allocation " << failAt;
        EXPECT_EQ(failing, 0u) << "allocation " << failAt;
        EXPECT_EQ(LiveBlocks(), 0) << "allocation " << failAt;
    }
    ResetAllocationCounters();
}

struct CloseCase {
    const char *name;
    TestJob::Init init;
    std::function<void(TestJob &)> run;
};

void NormalPage(TestJob &job) { ASSERT_EQ(job.SetUp(SixPlanes()), ResultOk); }
void RotatePage(TestJob &job) { ASSERT_EQ(job.SetUp(SixPlanes(0, 1)), ResultOk); }

const std::vector<CloseCase> kCloseCases = {
    {"opened only", TestJob::kOpenOnly, [](TestJob &) {}},
    {"initialised", TestJob::kNormal, [](TestJob &) {}},
    {"failed initialisation in mode 1", TestJob::kOpenOnly,
     [](TestJob &job) {
         JobInfo info{};
         info.modeFlag = 1;
         ASSERT_EQ(OutputInitTwo(job.slot(), &info, 223), ResultUnsupported);
     }},
    {"page set up", TestJob::kNormal, NormalPage},
    {"line handed out", TestJob::kNormal,
     [](TestJob &job) {
         NormalPage(job);
         ASSERT_EQ(job.Produce(2), ResultOk);
     }},
    {"band change with skips handed out", TestJob::kNormal,
     [](TestJob &job) {
         NormalPage(job);
         job.Line(2);
         ASSERT_EQ(job.Produce(900), ResultOk);
     }},
    {"mid-page", TestJob::kNormal,
     [](TestJob &job) {
         NormalPage(job);
         job.Line(2);
         job.Line(40);
     }},
    {"after a refused call", TestJob::kNormal,
     [](TestJob &job) {
         NormalPage(job);
         ASSERT_EQ(job.Produce(2), ResultOk);
         ASSERT_EQ(job.Produce(3), ResultRefused);
     }},
    {"after an invalid line", TestJob::kNormal,
     [](TestJob &job) {
         NormalPage(job);
         job.Line(20);
         ASSERT_EQ(job.Produce(3), ResultInvalid);
     }},
    {"flush handed out", TestJob::kNormal,
     [](TestJob &job) {
         NormalPage(job);
         job.Line(2);
         ASSERT_EQ(job.Flush(), ResultOk);
     }},
    {"page ended", TestJob::kNormal,
     [](TestJob &job) {
         NormalPage(job);
         job.Line(2);
         ASSERT_EQ(job.Flush(), ResultOk);
         ASSERT_EQ(job.Complete(), ResultOk);
     }},
    {"set-up out of memory", TestJob::kNormal,
     [](TestJob &job) {
         FailAllocationAfter(7);
         ASSERT_EQ(job.SetUp(SixPlanes()), ResultNoMemory);
         FailAllocationAfter(0);
     }},
    {"rotate mode mid-form", TestJob::kRotate,
     [](TestJob &job) {
         RotatePage(job);
         job.Line(1);
         job.Line(30);
     }},
    {"rotate mode form feed handed out", TestJob::kRotate,
     [](TestJob &job) {
         RotatePage(job);
         job.Line(1);
         ASSERT_EQ(job.FormFeed(64), ResultOk);
     }},
    {"rotate mode second form", TestJob::kRotate,
     [](TestJob &job) {
         RotatePage(job);
         job.Line(1);
         ASSERT_EQ(job.FormFeed(64), ResultOk);
         ASSERT_EQ(job.Complete(), ResultOk);
         RotatePage(job);
         job.Line(9);
     }},
    {"rotate mode page in a normal job", TestJob::kNormal,
     [](TestJob &job) {
         RotatePage(job);
         job.Line(1);
         ASSERT_EQ(job.Flush(), ResultOk);
     }},
    {"rotate mode job flushed", TestJob::kRotate,
     [](TestJob &job) {
         RotatePage(job);
         job.Line(1);
         ASSERT_EQ(job.FormFeed(64), ResultOk);
         ASSERT_EQ(job.Complete(), ResultOk);
         ASSERT_EQ(job.Flush(), ResultOk);
     }},
};

TEST(OutputCloseReleasesEverything, InEveryState) {
    for (const CloseCase &c : kCloseCases) {
        SCOPED_TRACE(c.name);
        ResetAllocationCounters();
        {
            TestJob job(c.init);
            c.run(job);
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
