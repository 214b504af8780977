// A call refused by the state machine, or failed by its own checks before its
// work, changes nothing: not the context, not the call state, not a buffer,
// not the segment list, not the caller's out slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "output/chain.h"
#include "unit_job.h"

namespace inkband::testing {
namespace {

// The value every out slot holds before a call. A refused or invalid call must leave it as it is,
// so any write by the call shows up as a mismatch.
constexpr uint64_t kSentinel = 0x5E47u;

// Every byte a job holds.
struct JobImage {
    // The raw bytes of the context and of every block it reaches, joined in a fixed order. A whole
    // image is compared before and after a call.
    std::vector<uint8_t> bytes;

    // Copies size bytes as they lie in memory, padding included, so even a change to a padding
    // byte counts.
    void Add(const void *block, std::size_t size) {
        const auto *p = static_cast<const uint8_t *>(block);
        bytes.insert(bytes.end(), p, p + size);
    }
    // Follows nextHandle from chunk to chunk, using each handle directly as the next chunk's
    // address. The head's own struct is skipped because it lies inside the context, which Of
    // already copied. The struct of every later chunk is added, and so is every data block up to
    // its full capacity, not just up to its used bytes.
    void AddChain(const BufferChunk &head) {
        for (const BufferChunk *chunk = &head; chunk != nullptr;
             chunk = chunk->nextHandle == nullptr
                         ? nullptr
                         : static_cast<const BufferChunk *>(chunk->nextHandle)) {
            if (chunk != &head) Add(chunk, sizeof *chunk);
            // A chunk with no data block adds only its struct bytes, or nothing at all if it is
            // the head.
            if (chunk->dataHandle != nullptr)
                Add(chunk->dataHandle, static_cast<std::size_t>(chunk->capacity));
        }
    }

    // The order is context, call state, segment list, the whole segment array, the command chain,
    // then each plane's band chain and carry chain. Two images match only when every byte matches
    // at the same position.
    static JobImage Of(const OutputContext &ctx) {
        JobImage image;
        image.Add(&ctx, sizeof ctx);
        image.Add(ctx.callStateHandle, sizeof(CallState));
        image.Add(ctx.segmentListHandle, sizeof(SegmentList));
        // All kMaxSegments entries are copied, not just the counted ones, so a write into an
        // unused entry is caught too.
        image.Add(ctx.segmentArrayHandle, kMaxSegments * sizeof(Segment));
        image.AddChain(ctx.commandChain);
        // Every one of the kMaxPlanes planes is walked, whatever number of planes the job uses.
        for (int i = 0; i < kMaxPlanes; ++i) {
            image.AddChain(ctx.planes[i].band);
            image.AddChain(ctx.carry[i]);
        }
        return image;
    }
};

using Prepare = std::function<void(UnitJob &)>;

// The calls, each with an out slot holding the sentinel.
struct Call {
    const char *name;
    // Receives the sentinel-holding slot. Calls without an out parameter ignore it, and the
    // null-out variants pass nullptr in its place.
    std::function<uint16_t(UnitJob &, uint64_t *out)> invoke;
};

// A zeroed JobInfo is built fresh on each invocation, so no earlier case can leave data in it.
const Call kInitTwo{"OutputInitTwo", [](UnitJob &job, uint64_t *) {
                        JobInfo info{};
                        return OutputInitTwo(job.slot(), &info, OUTPUT_INIT_CHECK);
                    }};
const Call kInitTwoNullInfo{"OutputInitTwo(null JobInfo)", [](UnitJob &job, uint64_t *) {
                                return OutputInitTwo(job.slot(), nullptr, OUTPUT_INIT_CHECK);
                            }};
const Call kInitPart{"OutputInitPart", [](UnitJob &job, uint64_t *) {
                         const SetupBlock setup = SetupFor(kSixPlanes2Bit, kSixteenLineBands);
                         return OutputInitPart(job.slot(), &setup);
                     }};
const Call kInitPartNull{"OutputInitPart(null)", [](UnitJob &job, uint64_t *) {
                             return OutputInitPart(job.slot(), nullptr);
                         }};
const Call kProduce{"OutputProduce",
                    [](UnitJob &job, uint64_t *) { return OutputProduce(job.slot()); }};
const Call kProduceTwo{"OutputProduceTwo", [](UnitJob &job, uint64_t *out) {
                           // The line object lives inside the lambda, so it stays alive for the
                           // whole call.
                           InkedLine line(200);
                           return OutputProduceTwo(job.slot(), line.get(), out);
                       }};
const Call kProduceTwoNullLine{"OutputProduceTwo(null line)", [](UnitJob &job, uint64_t *out) {
                                   return OutputProduceTwo(job.slot(), nullptr, out);
                               }};
const Call kProduceTwoNullOut{"OutputProduceTwo(null out slot)", [](UnitJob &job, uint64_t *) {
                                  InkedLine line(200);
                                  return OutputProduceTwo(job.slot(), line.get(), nullptr);
                              }};
const Call kComplete{"OutputComplete",
                     [](UnitJob &job, uint64_t *) { return OutputComplete(job.slot()); }};
const Call kFlush{"OutputFlush",
                  [](UnitJob &job, uint64_t *out) { return OutputFlush(job.slot(), out); }};
const Call kFlushNullOut{"OutputFlush(null out slot)",
                         [](UnitJob &job, uint64_t *) { return OutputFlush(job.slot(), nullptr); }};
const Call kFormFeed{"OutputFormFeed", [](UnitJob &job, uint64_t *out) {
                         return OutputFormFeed(job.slot(), out, 64);
                     }};
const Call kFormFeedNullOut{"OutputFormFeed(null out slot)", [](UnitJob &job, uint64_t *) {
                                return OutputFormFeed(job.slot(), nullptr, 64);
                            }};

// A job brought to one call state. init picks how the UnitJob constructor opens it, and prepare
// makes the further calls. state is the value job.state() must report both after prepare and after
// each listed call. refused lists the calls that must answer ResultRefused, and invalid lists
// those that must answer ResultInvalid.
struct Situation {
    const char *name;
    UnitJob::Init init;
    Prepare prepare;
    int16_t state;
    std::vector<Call> refused;  // answered ResultRefused
    std::vector<Call> invalid;  // answered ResultInvalid
};

// An assertion failing here returns only from this helper. The test goes on, and the state check
// after prepare is what stops it.
void Page(UnitJob &job) { ASSERT_EQ(job.SetUp(kSixPlanes2Bit, kSixteenLineBands), ResultOk); }
void RotatePage(UnitJob &job) {
    // The same page layout as Page, but with rotateFlag set to 1.
    ASSERT_EQ(job.SetUp(kSixPlanes2Bit, kSixteenLineBands, 1), ResultOk);
}

// Two entries can end in the same state: "rotate-mode form" and "normal page in a rotate-mode job"
// both report 11, yet they refuse different calls.
const std::vector<Situation> kSituations = {
    {"opened",
     UnitJob::kOpenOnly,
     [](UnitJob &) {},
     1,
     {kInitPart, kInitPartNull, kProduce, kProduceTwo, kProduceTwoNullLine, kComplete, kFlush,
      kFormFeed},
     {kInitTwoNullInfo}},
    {"initialised",
     UnitJob::kNormal,
     [](UnitJob &) {},
     2,
     {kInitTwo, kInitTwoNullInfo, kProduce, kProduceTwo, kProduceTwoNullLine, kComplete, kFlush,
      kFlushNullOut, kFormFeed},
     {kInitPartNull}},
    {"page open",
     UnitJob::kNormal,
     [](UnitJob &job) {
         Page(job);
         job.Line(3);
         // Two complete lines leave the page open with rows already written.
         job.Line(40);
     },
     3,
     {kInitTwo, kInitPart, kComplete, kFormFeed, kFormFeedNullOut},
     {kProduceTwoNullLine, kProduceTwoNullOut, kFlushNullOut}},
    {"line handed out",
     UnitJob::kNormal,
     [](UnitJob &job) {
         Page(job);
         job.Line(3);
         // Producing without completing leaves the line's segments handed out and waiting for
         // OutputComplete.
         ASSERT_EQ(job.Produce(40), ResultOk);
     },
     4,
     {kInitTwo, kInitPart, kProduce, kProduceTwo, kProduceTwoNullLine, kFlush, kFormFeed},
     {}},
    {"flush handed out",
     UnitJob::kNormal,
     [](UnitJob &job) {
         Page(job);
         job.Line(3);
         ASSERT_EQ(job.Flush(), ResultOk);
     },
     7,
     {kInitTwo, kInitPart, kProduce, kProduceTwo, kFlush, kFormFeed},
     {}},
    {"failed mode 1 initialisation",
     UnitJob::kOpenOnly,
     [](UnitJob &job) {
         JobInfo info{};
         info.modeFlag = 1;
         // A rotate-mode init with 223 in place of OUTPUT_INIT_CHECK answers ResultUnsupported.
         // The job then stays in a state where both init calls are refused too.
         ASSERT_EQ(OutputInitTwo(job.slot(), &info, 223), ResultUnsupported);
     },
     9,
     {kInitTwo, kInitTwoNullInfo, kInitPart, kInitPartNull, kProduce, kProduceTwo, kComplete,
      kFlush, kFormFeed},
     {}},
    {"rotate-mode job",
     UnitJob::kRotate,
     [](UnitJob &) {},
     10,
     {kInitTwo, kProduce, kProduceTwo, kComplete, kFormFeed},
     {kInitPartNull, kFlushNullOut}},
    {"rotate-mode form",
     UnitJob::kRotate,
     [](UnitJob &job) {
         RotatePage(job);
         job.Line(3);
         job.Line(20);
     },
     11,
     {kInitTwo, kInitPart, kComplete, kFlush, kFlushNullOut},
     {kFormFeedNullOut, kProduceTwoNullLine}},
    {"normal page in a rotate-mode job",
     UnitJob::kRotate,
     [](UnitJob &job) {
         // A plain page, set up without the rotate flag inside a rotate-mode job.
         Page(job);
         job.Line(3);
     },
     11,
     {kFlush},
     {kFormFeed}},
    {"form feed handed out",
     UnitJob::kRotate,
     [](UnitJob &job) {
         RotatePage(job);
         job.Line(3);
         // FormFeed without Complete leaves the feed's segments handed out.
         ASSERT_EQ(job.FormFeed(64), ResultOk);
     },
     15,
     {kInitPart, kProduce, kProduceTwo, kFlush, kFormFeed},
     {}},
    {"rotate-mode job flushed",
     UnitJob::kRotate,
     [](UnitJob &job) {
         // Flush and Complete on a job with no page set up.
         ASSERT_EQ(job.Flush(), ResultOk);
         ASSERT_EQ(job.Complete(), ResultOk);
     },
     19,
     {kInitTwo, kInitPart, kProduce, kProduceTwo, kComplete, kFlush, kFormFeed},
     {}},
};

TEST(RefusedCall, ChangesNothing) {
    for (const Situation &situation : kSituations) {
        for (const auto &[calls, expected] :
             {std::pair{&situation.refused, uint16_t{ResultRefused}},
              std::pair{&situation.invalid, uint16_t{ResultInvalid}}}) {
            for (const Call &call : *calls) {
                SCOPED_TRACE(::testing::Message() << situation.name << ": " << call.name);
                // Each case builds and prepares its own job from scratch, so one call's effects
                // cannot reach the next case.
                UnitJob job(situation.init);
                situation.prepare(job);
                // A failing ASSERT here leaves the whole test, so every later situation and call
                // is skipped.
                ASSERT_EQ(job.state(), situation.state);
                // The image is taken after prepare, so only the call under test can make a
                // difference.
                const JobImage before = JobImage::Of(job.ctx());
                uint64_t out = kSentinel;
                EXPECT_EQ(call.invoke(job, &out), expected);
                EXPECT_EQ(out, kSentinel);
                EXPECT_EQ(job.state(), situation.state);
                // The images are compared as plain byte vectors, so unused capacity and padding
                // count as well.
                EXPECT_TRUE(JobImage::Of(job.ctx()).bytes == before.bytes);
            }
        }
    }
}

// Without a job in the slot, or without a slot at all, every export answers
// its context-missing code.
TEST(RefusedCall, NoJobInTheSlot) {
    // A slot that is opened and then closed is reset to zero, which is what makes it the empty
    // slot used below.
    uint64_t closed = 0;
    ASSERT_EQ(OutputOpen(&closed), ResultOpened);
    OutputClose(&closed);
    ASSERT_EQ(closed, 0u);
    // Both an empty slot and a null slot address must give the same answers.
    for (uint64_t *slot : {&closed, static_cast<uint64_t *>(nullptr)}) {
        SCOPED_TRACE(slot == nullptr ? "null slot address" : "empty slot");
        JobInfo info{};
        const SetupBlock setup = SetupFor(kSixPlanes2Bit, kSixteenLineBands);
        InkedLine line(0);
        uint64_t out = kSentinel;
        // The two init calls answer ResultRefused here, while every other export answers
        // ResultNoMemory.
        EXPECT_EQ(OutputInitTwo(slot, &info, OUTPUT_INIT_CHECK), ResultRefused);
        EXPECT_EQ(OutputInitPart(slot, &setup), ResultRefused);
        EXPECT_EQ(OutputProduce(slot), ResultNoMemory);
        EXPECT_EQ(OutputProduceTwo(slot, line.get(), &out), ResultNoMemory);
        EXPECT_EQ(OutputComplete(slot), ResultNoMemory);
        EXPECT_EQ(OutputFlush(slot, &out), ResultNoMemory);
        EXPECT_EQ(OutputFormFeed(slot, &out, 64), ResultNoMemory);
        EXPECT_EQ(out, kSentinel);
        // Closing an empty slot, or a null address, must leave the slot as it is, which the check
        // below confirms.
        OutputClose(slot);
    }
    EXPECT_EQ(closed, 0u);
}

}  // namespace
}  // namespace inkband::testing
