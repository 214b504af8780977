// A producing call that cannot get the command chunks it needs answers
// ResultNoMemory and leaves the job as it was; the same call made again
// gives the bytes a run without the failure gives, and nothing leaks.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "unit_job.h"
#include "support/fault_memory.h"

namespace inkband::testing {
namespace {


// One producing call under test: `before` brings a fresh job up to it, and `after` completes it
// and finishes the job, so clean and failing runs can be compared end to end.
struct NoMemoryCase {
    const char *name;
    UnitJob::Init init;
    int16_t rotateFlag;
    std::function<void(UnitJob &)> before;   // the page up to the call
    std::function<uint16_t(UnitJob &)> call;  // the producing call under test
    std::function<void(UnitJob &)> after;    // its completion and the rest of the job
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const NoMemoryCase &c, std::ostream *os) { *os << c.name; }

const std::vector<NoMemoryCase> kCases = {
    {"BandChangeWithALongGap", UnitJob::kNormal, 0, [](UnitJob &job) { job.Line(0, InkIn({3})); },
     [](UnitJob &job) { return job.Produce(8 * 40002, InkIn({0, 3})); },
     [](UnitJob &job) {
         ASSERT_EQ(job.Complete(), ResultOk);
         job.EndPage();
     }},
    {"BandChangeOwingManyBands", UnitJob::kNormal, 0, [](UnitJob &job) { job.Line(INT32_MAX - 15, InkIn({3})); },
     [](UnitJob &job) { return job.Produce(INT32_MAX, InkIn({3})); },
     [](UnitJob &job) {
         ASSERT_EQ(job.Complete(), ResultOk);
         job.EndPage();
     }},
    {"FormFeedSendingTheLastBand", UnitJob::kRotate, 1, [](UnitJob &job) { job.Line(155, InkIn({3})); },
     [](UnitJob &job) { return job.FormFeed(160); },
     [](UnitJob &job) {
         ASSERT_EQ(job.Complete(), ResultOk);
         ASSERT_EQ(job.SetUp(kFourPlanes1Bit, kEightLineBands, 1), ResultOk);
         job.Line(3, InkIn({0}));
         job.EndForm(160);
     }},
    {"FormFeedOwingManyBands", UnitJob::kRotate, 1, [](UnitJob &job) { job.Line(8 * 20000000, InkIn({3})); },
     [](UnitJob &job) { return job.FormFeed(INT32_MAX); },
     [](UnitJob &job) { ASSERT_EQ(job.Complete(), ResultOk); }},
    {"FlushOwingManyBands", UnitJob::kNormal, 0, [](UnitJob &job) { job.Line(INT32_MAX, InkIn({3})); },
     [](UnitJob &job) { return job.Flush(); },
     [](UnitJob &job) { ASSERT_EQ(job.Complete(), ResultOk); }},
};

class NoMemory : public ::testing::TestWithParam<NoMemoryCase> {
protected:
    // Clean and failing runs go through the same set-up and prefix, so each reaches the call in
    // the same state.
    void Start(UnitJob &job) {
        ASSERT_EQ(job.SetUp(kFourPlanes1Bit, kEightLineBands, GetParam().rotateFlag), ResultOk);
        GetParam().before(job);
    }
};

TEST_P(NoMemory, EveryAllocationOfTheCallFailsCleanly) {
    const NoMemoryCase &c = GetParam();
    const long baseline = LiveBlocks();

    // The run without a failure, and the allocations its call makes.
    long allocations = 0;
    std::vector<std::vector<uint8_t>> cleanSegments;
    std::vector<uint8_t> cleanStream;
    {
        UnitJob job(c.init);
        Start(job);
        // Only allocations made during the call itself are counted; that count bounds the failure
        // points tried below.
        const long before = Allocations();
        ASSERT_EQ(c.call(job), ResultOk);
        allocations = Allocations() - before;
        cleanSegments = job.segments();
        c.after(job);
        cleanStream = job.stream();
    }
    ASSERT_EQ(LiveBlocks(), baseline);
    // A call that allocates nothing would leave the loop below with nothing to test.
    ASSERT_GT(allocations, 0) << "the call needs no allocation";

    for (long k = 1; k <= allocations; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations));
        {
            UnitJob job(c.init);
            Start(job);
            const JobSnapshot before = JobSnapshot::Of(job);
            const std::vector<uint8_t> streamBefore = job.stream();
            // A sentinel in the out slot shows whether the failed call wrote it.
            job.SetOutSlot(0x5EED);
            FailAllocationAfter(k);
            const uint16_t failed = c.call(job);
            // Reset before any assertion, so a fatal failure returning early does not leave
            // allocation failure armed while the job is destroyed.
            FailAllocationAfter(0);
            ASSERT_EQ(failed, ResultNoMemory);
            EXPECT_EQ(job.outSlot(), 0x5EEDu);
            EXPECT_TRUE(JobSnapshot::Of(job) == before) << "the failed call changed the job";
            EXPECT_TRUE(job.stream() == streamBefore);

            // The retry must hand out exactly the segments of the clean run, and the finished
            // stream must match it byte for byte.
            ASSERT_EQ(c.call(job), ResultOk);
            EXPECT_TRUE(job.segments() == cleanSegments) << "the call made again hands out other bytes";
            c.after(job);
            EXPECT_TRUE(job.stream() == cleanStream) << "the job's stream differs from a run without failure";
        }
        EXPECT_EQ(LiveBlocks(), baseline);
        {
            // Closed right after the failure.
            UnitJob job(c.init);
            Start(job);
            FailAllocationAfter(k);
            EXPECT_EQ(c.call(job), ResultNoMemory);
            FailAllocationAfter(0);
        }
        EXPECT_EQ(LiveBlocks(), baseline);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, NoMemory, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NoMemoryCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace inkband::testing
