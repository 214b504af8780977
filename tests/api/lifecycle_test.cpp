// The job lifecycle through the public interface: opening, initialising,
// the order of calls and the precedence of checks, closing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "job_driver.h"
#include "support/bytes.h"

namespace inkband::testing {
namespace {

// Out slots start with this value, so a test can see that a refused or failed call never wrote
// through its out pointer.
constexpr uint64_t kSentinel = 0x5E47u;

// Builds one 96-pixel line for every plane of the layout, about 30% inked, at each plane's own
// depth. The per-plane seed is seed * 7 + i, so seed 1 uses seeds 7 to 12 across six planes and
// seed 2 uses 14 to 19. Equal seeds give equal rows, so two jobs fed the same rows can be compared
// byte for byte.
std::vector<PlaneRow> Row(uint32_t seed, const Layout &layout = kSixPlanes2Bit) {
    std::vector<PlaneRow> planes;
    for (int i = 0; i < layout.planes; ++i) {
        PlaneRow plane;
        plane.pixelCount = 96;
        plane.data = RandomRow(seed * 7 + static_cast<uint32_t>(i), 96, layout.depths[i], 0.3);
        planes.push_back(plane);
    }
    return planes;
}

// Calls OutputInitTwo directly, not through Job, with a zeroed JobInfo that carries only the mode
// flag. This lets a test pass any check value and retry on the same slot.
uint16_t InitTwo(uint64_t *slot, int16_t modeFlag, uint16_t check = OUTPUT_INIT_CHECK) {
    JobInfo info{};
    info.modeFlag = modeFlag;
    return OutputInitTwo(slot, &info, check);
}

// A null slot fails; two opens give two distinct non-zero handles, and each is closed.
TEST(OutputOpen, NullSlotFailsAndAValidSlotGetsAHandle) {
    EXPECT_EQ(OutputOpen(nullptr), ResultOpenFailed);
    uint64_t first = 0, second = 0;
    EXPECT_EQ(OutputOpen(&first), ResultOpened);
    EXPECT_EQ(OutputOpen(&second), ResultOpened);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    OutputClose(&first);
    OutputClose(&second);
}

// OutputInit reports unsupported before, during and after a job, and a running job is unaffected
// by the call.
TEST(OutputInit, IsNeverSupported) {
    EXPECT_EQ(OutputInit(), ResultUnsupported);
    {
        Job job;
        ASSERT_EQ(job.SetUp(kFourPlanes1Bit), ResultOk);
        EXPECT_EQ(OutputInit(), ResultUnsupported);
        job.Line(0, Row(1, kFourPlanes1Bit));  // the job goes on as before
        job.EndPage();
    }
    EXPECT_EQ(OutputInit(), ResultUnsupported);
}

// Once a job is initialised, a second initialisation is refused whatever its mode flag. A page
// set-up with the job's own mode flag is still accepted afterwards.
TEST(OutputInitTwo, SucceedsOncePerJob) {
    for (int16_t modeFlag : {int16_t{0}, int16_t{1}}) {
        uint64_t slot = 0;
        ASSERT_EQ(OutputOpen(&slot), ResultOpened);
        EXPECT_EQ(InitTwo(&slot, modeFlag), ResultOk) << modeFlag;
        EXPECT_EQ(InitTwo(&slot, modeFlag), ResultRefused) << modeFlag;
        EXPECT_EQ(InitTwo(&slot, 1 - modeFlag), ResultRefused) << modeFlag;
        const SetupBlock setup = SetupFor(5, 0, 0, 0, modeFlag);
        EXPECT_EQ(OutputInitPart(&slot, &setup), ResultOk) << modeFlag;
        OutputClose(&slot);
    }
}

// A wrong check value is unsupported. In mode 0 nothing has changed and the
// right value then succeeds; with modeFlag 1 the switch to mode 1 has
// happened, and the job accepts nothing any more.
TEST(OutputInitTwo, WrongCheckValue) {
    // Each wrong value is tried in two fresh jobs, first in mode 0 and then with modeFlag 1.
    for (uint16_t check : {uint16_t{223}, uint16_t{225}, uint16_t{0}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(check);
        uint64_t slot = 0;
        ASSERT_EQ(OutputOpen(&slot), ResultOpened);
        EXPECT_EQ(InitTwo(&slot, 0, check), ResultUnsupported);
        EXPECT_EQ(InitTwo(&slot, 0), ResultOk);
        OutputClose(&slot);

        ASSERT_EQ(OutputOpen(&slot), ResultOpened);
        EXPECT_EQ(InitTwo(&slot, 1, check), ResultUnsupported);
        // After the failed mode-1 attempt even a correct initialisation is refused, as is every
        // later call. The out slot stays at the sentinel, yet OutputClose still zeroes the slot.
        EXPECT_EQ(InitTwo(&slot, 1), ResultRefused);
        EXPECT_EQ(InitTwo(&slot, 0), ResultRefused);
        const SetupBlock setup = SetupFor(5, 0, 0, 0, 1);
        uint64_t out = kSentinel;
        EXPECT_EQ(OutputInitPart(&slot, &setup), ResultRefused);
        EXPECT_EQ(OutputFlush(&slot, &out), ResultRefused);
        EXPECT_EQ(OutputProduce(&slot), ResultRefused);
        EXPECT_EQ(out, kSentinel);
        OutputClose(&slot);
        EXPECT_EQ(slot, 0u);
    }
}

// Between OutputInitTwo and the first page only OutputInitPart is accepted,
// and in a rotate-mode job OutputFlush, which ends the job.
TEST(CallOrder, NothingButAPageSetUpDirectlyAfterInitialisation) {
    // Each call's expected result in a mode-0 job and in a mode-1 job, made before any page is set
    // up.
    struct Case {
        const char *name;
        std::function<uint16_t(Job &)> call;
        uint16_t mode0;
        uint16_t mode1;
    };
    const Case cases[] = {
        {"OutputProduceTwo", [](Job &job) { return job.Produce(0, Row(1)); }, ResultRefused,
         ResultRefused},
        {"OutputProduce", [](Job &job) { return OutputProduce(job.slot()); }, ResultRefused,
         ResultRefused},
        {"OutputComplete", [](Job &job) { return job.Complete(); }, ResultRefused, ResultRefused},
        {"OutputFormFeed", [](Job &job) { return job.FormFeed(64); }, ResultRefused, ResultRefused},
        {"OutputFlush", [](Job &job) { return job.Flush(); }, ResultRefused, ResultOk},
    };
    // Every case gets fresh jobs, so the accepted flush of a mode-1 job cannot change what the
    // next case sees.
    for (const Case &c : cases) {
        Job normal(0);
        EXPECT_EQ(c.call(normal), c.mode0) << c.name << " in mode 0";
        Job rotate(1);
        EXPECT_EQ(c.call(rotate), c.mode1) << c.name << " in mode 1";
    }
    // The one accepted call, a rotate-mode flush with no page, hands out a list with zero
    // segments.
    Job rotate(1);
    ASSERT_EQ(rotate.Flush(), ResultOk);
    EXPECT_EQ(rotate.lastList()->count, 0);
}

// A second producing call before the completion is refused; the segments of
// the first stay as they were handed out, and the out slot is not written.
TEST(CallOrder, SecondProducingCallBeforeTheCompletion) {
    Job job;
    ASSERT_EQ(job.SetUp(kSixPlanes2Bit), ResultOk);
    ASSERT_EQ(job.Produce(0, Row(1)), ResultOk);
    const SegmentList *list = job.lastList();
    const std::vector<std::vector<uint8_t>> handedOut = job.lastSegments();
    ASSERT_FALSE(handedOut.empty());

    // The second line is built by hand because the refused calls must go straight to the library
    // with the test's own out slot. `second` keeps the bytes that the plane pointers refer to
    // alive, and the margins stay zero from value-initialisation.
    const std::vector<PlaneRow> second = Row(2);
    RasterLine line{};
    line.row = 1;
    for (int i = 0; i < 6; ++i) {
        line.planeLines[i].data = second[static_cast<std::size_t>(i)].data.data();
        line.planeLines[i].pixelCount = 96;
    }
    uint64_t out = kSentinel;
    EXPECT_EQ(OutputProduceTwo(job.slot(), &line, &out), ResultRefused);
    EXPECT_EQ(OutputFlush(job.slot(), &out), ResultRefused);
    EXPECT_EQ(OutputProduce(job.slot()), ResultRefused);
    EXPECT_EQ(out, kSentinel);

    // The list pointer kept from the first call must still show the same segment count and the
    // same bytes, so the refused calls did not rebuild or free it.
    ASSERT_EQ(list->count, static_cast<int16_t>(handedOut.size()));
    for (std::size_t k = 0; k < handedOut.size(); ++k) {
        const Segment &segment = list->segments[k];
        EXPECT_EQ(Hex(std::vector<uint8_t>(segment.data, segment.data + segment.length)),
                  Hex(handedOut[k]))
            << "segment " << k;
    }
    // After the delayed completion, the second line goes through as usual.
    ASSERT_EQ(job.Complete(), ResultOk);
    job.Line(1, second);
    job.EndPage();
}

// A completed line puts the job where a page-ending call could come. Both the real out slot and a
// null one get refused, so the normal-job refusal is decided before the out slot is looked at.
TEST(CallOrder, FormFeedInANormalJobIsRefusedBeforeItsOwnCheck) {
    for (int16_t rotateFlag : {int16_t{0}, int16_t{1}}) {
        Job job;
        ASSERT_EQ(job.SetUp(kSixPlanes2Bit, 0, rotateFlag), ResultOk);
        job.Line(0, Row(1));
        uint64_t out = kSentinel;
        EXPECT_EQ(OutputFormFeed(job.slot(), &out, 64), ResultRefused)
            << "rotateFlag " << rotateFlag;
        EXPECT_EQ(OutputFormFeed(job.slot(), nullptr, 64), ResultRefused)
            << "rotateFlag " << rotateFlag;
        EXPECT_EQ(out, kSentinel);
    }
}

TEST(OutputClose, EndsTheJobForEveryLaterCall) {
    Job job;
    ASSERT_EQ(job.SetUp(kSixPlanes2Bit), ResultOk);
    job.Line(0, Row(1));
    // Closing zeroes the slot. Every later producing or ending call then reports ResultNoMemory,
    // while the initialising calls report ResultRefused.
    OutputClose(job.slot());
    EXPECT_EQ(*job.slot(), 0u);

    uint64_t out = kSentinel;
    EXPECT_EQ(job.Produce(1, Row(2)), ResultNoMemory);
    const SetupBlock setup = SetupFor(5, 0);
    EXPECT_EQ(OutputInitPart(job.slot(), &setup), ResultRefused);
    EXPECT_EQ(InitTwo(job.slot(), 0), ResultRefused);
    EXPECT_EQ(OutputProduce(job.slot()), ResultNoMemory);
    EXPECT_EQ(OutputComplete(job.slot()), ResultNoMemory);
    EXPECT_EQ(OutputFlush(job.slot(), &out), ResultNoMemory);
    EXPECT_EQ(OutputFormFeed(job.slot(), &out, 64), ResultNoMemory);
    EXPECT_EQ(OutputInit(), ResultUnsupported);
    EXPECT_EQ(out, kSentinel);
    OutputClose(job.slot());
    EXPECT_EQ(*job.slot(), 0u);
    // A second close and a close on a null slot must both return without harm.
    OutputClose(nullptr);
}

// Refused calls and calls failed on a null record, made at every step of a
// job, leave its stream exactly as a job without them.
TEST(CallOrder, FailedCallsLeaveTheStreamAsItWas) {
    // The rows have gaps of varying size, so the failed calls are tried both within one band and
    // across band boundaries.
    const int32_t rows[] = {0, 1, 5, 17, 18, 60, 61};
    // The reference job gets the same rows with no failed calls in between.
    Job clean;
    ASSERT_EQ(clean.SetUp(kSixPlanes2Bit), ResultOk);
    for (int32_t row : rows) clean.Line(row, Row(static_cast<uint32_t>(row)));
    clean.EndPage();

    Job job;
    const SetupBlock setup = SetupFor(5, 0);
    uint64_t out = kSentinel;
    // With a line handed out and not yet completed, producing and flushing are refused even with
    // null arguments. Between lines, the completion is refused, and a null record or a null out
    // slot gives ResultInvalid instead.
    auto tryEverythingWrong = [&](bool lineHandedOut) {
        EXPECT_EQ(InitTwo(job.slot(), 0), ResultRefused);
        EXPECT_EQ(OutputInitPart(job.slot(), &setup), ResultRefused);
        EXPECT_EQ(OutputFormFeed(job.slot(), &out, 64), ResultRefused);
        if (lineHandedOut) {
            EXPECT_EQ(OutputProduceTwo(job.slot(), nullptr, &out), ResultRefused);
            EXPECT_EQ(OutputFlush(job.slot(), nullptr), ResultRefused);
        } else {
            EXPECT_EQ(OutputComplete(job.slot()), ResultRefused);
            EXPECT_EQ(OutputProduceTwo(job.slot(), nullptr, &out), ResultInvalid);
            EXPECT_EQ(OutputFlush(job.slot(), nullptr), ResultInvalid);
        }
        EXPECT_EQ(out, kSentinel);
    };
    // Before the page set-up, a null set-up block is invalid and a completion is refused. Neither
    // may disturb the set-up that follows.
    EXPECT_EQ(OutputInitPart(job.slot(), nullptr), ResultInvalid);
    EXPECT_EQ(OutputComplete(job.slot()), ResultRefused);
    ASSERT_EQ(job.SetUp(kSixPlanes2Bit), ResultOk);
    for (int32_t row : rows) {
        tryEverythingWrong(false);
        ASSERT_EQ(job.Produce(row, Row(static_cast<uint32_t>(row))), ResultOk);
        tryEverythingWrong(true);
        ASSERT_EQ(job.Complete(), ResultOk);
    }
    job.EndPage();
    // Equal streams show that no failed call changed the page's state or bytes.
    EXPECT_EQ(Hex(job.stream()), Hex(clean.stream()));
}

}  // namespace
}  // namespace inkband::testing
