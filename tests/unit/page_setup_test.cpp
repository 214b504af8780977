// Page set-up: the ink tables, band height and rotate mode, the buffers of a
// full set-up, the rotate-mode set-up of later pages, and failures.
#include "output/page_setup.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "output/chain.h"
#include "support/fault_memory.h"
#include "unit_job.h"

namespace inkband::testing {
namespace {

// What a pair of codes selects: layout (0 unsupported, 1 four planes, 2 six
// planes) and the bits per pixel of the six planes.
struct Ink {
    int16_t layout;
    std::array<int16_t, 6> depths;
};
constexpr Ink U{0, {0, 0, 0, 0, 0, 0}};
constexpr Ink F1{1, {1, 1, 1, 1, 0, 0}};
constexpr Ink F2{1, {2, 2, 2, 2, 0, 0}};
constexpr Ink S2{2, {2, 2, 2, 2, 2, 2}};
constexpr Ink SM{2, {4, 4, 2, 2, 4, 4}};

// Column codes: every listed one, then two unlisted ones and a negative one.
constexpr std::array<int16_t, 19> kColumnCodes{7,  8,  1,  18, 15, 22, 24, 16, 27, 26,
                                               28, 29, 31, 32, 36, 37, 0,  3,  -7};

struct RowCase {
    int16_t inkRowCode;
    std::array<Ink, 19> byColumn;  // in the order of kColumnCodes
};

// clang-format off
const std::vector<RowCase> kRows = {
    //       7   8   1   18  15  22  24  16  27  26  28  29  31  32  36  37  0   3   -7
    {0,    {S2, S2, U,  U,  U,  U,  U,  U,  SM, SM, U,  U,  SM, SM, U,  U,  U,  U,  U}},
    {5,    {S2, S2, F2, U,  SM, SM, SM, S2, S2, SM, S2, SM, SM, SM, SM, SM, S2, S2, S2}},
    {10,   {F2, F2, F2, F2, S2, S2, S2, S2, U,  S2, S2, S2, S2, S2, U,  S2, F2, F2, F2}},
    {15,   {U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  F1, F1, F1}},
    {3,    {U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  F1, F1, F1}},
    {-5,   {U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  U,  F1, F1, F1}},
};
// clang-format on

bool Listed(int16_t columnCode) { return columnCode != 0 && columnCode != 3 && columnCode != -7; }

// The flag turns six planes into four only for row code 5 with an unlisted column.
int16_t LayoutWithFlag(const RowCase &row, std::size_t column, int16_t fourInkFlag) {
    if (fourInkFlag != 0 && row.inkRowCode == 5 && !Listed(kColumnCodes[column])) return 1;
    return row.byColumn[column].layout;
}

TEST(InkTables, LayoutAndDepthOfEveryRowAndColumnCode) {
    for (const RowCase &row : kRows) {
        for (std::size_t c = 0; c < kColumnCodes.size(); ++c) {
            const int16_t column = kColumnCodes[c];
            const Ink &ink = row.byColumn[c];
            SCOPED_TRACE(::testing::Message()
                         << "row code " << row.inkRowCode << " column code " << column);
            for (int16_t flag : {int16_t{0}, int16_t{1}, int16_t{-1}}) {
                EXPECT_EQ(LookupInkLayout(row.inkRowCode, column, flag),
                          LayoutWithFlag(row, c, flag))
                    << "flag " << flag;
            }
            for (int plane = 0; plane < 6; ++plane) {
                EXPECT_EQ(LookupPlaneDepth(row.inkRowCode, column, plane), ink.depths[plane])
                    << "plane " << plane;
            }
        }
    }
}

int16_t ShiftFor(int16_t bits) { return bits == 1 ? 3 : bits == 2 ? 2 : 1; }

// The same mapping through OutputInitPart: planes and shifts of a set-up
// page, or ResultInvalid with nothing allocated and the job still at state 2.
TEST(InkTables, FullSetUpOfEveryRowAndColumnCode) {
    for (const RowCase &row : kRows) {
        for (std::size_t c = 0; c < kColumnCodes.size(); ++c) {
            for (int16_t flag : {int16_t{0}, int16_t{1}}) {
                const int16_t column = kColumnCodes[c];
                SCOPED_TRACE(::testing::Message() << "row code " << row.inkRowCode
                                                  << " column code " << column << " flag " << flag);
                ResetAllocationCounters();
                UnitJob job;
                const long opened = LiveBlocks();
                const int16_t layout = LayoutWithFlag(row, c, flag);
                const uint16_t result = job.SetUp(SetupFor(row.inkRowCode, column, flag));
                OutputContext &ctx = job.ctx();
                EXPECT_EQ(ctx.ringDepth, 1);
                EXPECT_EQ(ctx.inkLayout, layout);
                if (layout == 0) {
                    EXPECT_EQ(result, ResultInvalid);
                    EXPECT_EQ(job.state(), 2);
                    EXPECT_EQ(ctx.planeCount, 0);
                    EXPECT_EQ(LiveBlocks(), opened);
                    continue;
                }
                ASSERT_EQ(result, ResultOk);
                EXPECT_EQ(job.state(), 3);
                const int planes = layout == 1 ? 4 : 6;
                EXPECT_EQ(ctx.planeCount, planes);
                EXPECT_EQ(ctx.keyPlane, 3);
                for (int i = 0; i < planes; ++i) {
                    EXPECT_EQ(ctx.planes[i].pixelShift, ShiftFor(row.byColumn[c].depths[i]))
                        << "plane " << i;
                }
                EXPECT_EQ(LiveBlocks(),
                          opened + 2 * planes);  // a band chunk and a carry buffer each
            }
        }
    }
}

TEST(PageSetUp, BandHeightAndRotateMode) {
    struct Case {
        int16_t bandSelect;
        int16_t rotateFlag;
        int16_t bandHeight;
        int16_t rotateMode;
    };
    for (const Case &c :
         {Case{300, 0, 8, 0}, Case{600, 0, 16, 0}, Case{0, 0, 16, 0}, Case{301, 0, 16, 0},
          Case{300, 1, 8, 1}, Case{600, 1, 8, 1}, Case{600, 2, 16, 0}, Case{600, -1, 16, 0}}) {
        SCOPED_TRACE(::testing::Message()
                     << "bandSelect " << c.bandSelect << " rotateFlag " << c.rotateFlag);
        UnitJob job(c.rotateFlag == 1 ? UnitJob::kRotate : UnitJob::kNormal);
        ASSERT_EQ(job.SetUp(kSixPlanes2Bit, c.bandSelect, c.rotateFlag), ResultOk);
        EXPECT_EQ(job.ctx().bandHeight, c.bandHeight);
        EXPECT_EQ(job.ctx().rotateMode, c.rotateMode);
    }
}

void ExpectEmptyBlock(const BufferChunk &chunk) {
    ASSERT_NE(chunk.dataHandle, nullptr);
    EXPECT_EQ(chunk.capacity, kBandChunkSize);
    EXPECT_EQ(chunk.nextHandle, nullptr);
    const uint8_t *data = MemLock(chunk.dataHandle);
    const std::vector<uint8_t> header(data, data + 5);
    EXPECT_EQ(header, (std::vector<uint8_t>{0x1B, 0x28, 0x46, 0x00, 0x00}));
}

void ExpectPageStart(const OutputContext &ctx) {
    EXPECT_EQ(ctx.lastAction, 0);
    EXPECT_EQ(ctx.headerSent, 0);
    EXPECT_EQ(ctx.colourSet, 0);
    EXPECT_EQ(ctx.pendingSkip, 0);
    for (int i = 0; i < ctx.planeCount; ++i) {
        for (const LineState *state : {&ctx.planes[i].previous, &ctx.planes[i].current}) {
            EXPECT_EQ(state->left, 0);
            EXPECT_EQ(state->right, 0);
            EXPECT_EQ(state->rowInBand, -1);
            EXPECT_EQ(state->bandIndex, 0);
            EXPECT_EQ(state->blank, 1);
        }
    }
}

// Every page of a normal job starts from empty blocks and fresh page fields,
// whatever the page before left.
TEST(PageSetUp, FullSetUpStartsEveryPageFromEmptyBlocks) {
    UnitJob job;
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(job.SetUp(kSixPlanes2Bit, kSixteenLineBands), ResultOk);
        const OutputContext &ctx = job.ctx();
        for (int i = 0; i < 6; ++i) {
            ExpectEmptyBlock(ctx.planes[i].band);
            EXPECT_EQ(ctx.planes[i].band.used, 5);
            ExpectEmptyBlock(ctx.carry[i]);
            EXPECT_EQ(ctx.carry[i].base, MemLock(ctx.carry[i].dataHandle));
            EXPECT_EQ(ctx.carry[i].cursor, ctx.carry[i].base + 5);
        }
        ExpectPageStart(ctx);
        // Lines in two bands, a gap of blank bands, the page end.
        job.Line(1);
        job.Line(17);
        job.Line(100);
        ASSERT_EQ(job.Flush(), ResultOk);
        ASSERT_EQ(job.Complete(), ResultOk);
    }
}

// A rotate-mode job sets its first page up in full; every later page keeps
// the planes, buffers and band height, whatever its set-up block says.
TEST(PageSetUp, LaterPagesOfARotateModeJobKeepTheFirstSetUp) {
    ResetAllocationCounters();
    UnitJob job(UnitJob::kRotate);
    ASSERT_EQ(job.SetUp(SetupFor(0, 27, 0, 600, 1)), ResultOk);
    const OutputContext &ctx = job.ctx();
    ASSERT_EQ(ctx.planeCount, 6);
    ASSERT_EQ(ctx.bandHeight, 8);
    std::array<Handle, 6> bands{}, carries{};
    for (int i = 0; i < 6; ++i) {
        bands[i] = ctx.planes[i].band.dataHandle;
        carries[i] = ctx.carry[i].dataHandle;
    }
    const long afterFirst = LiveBlocks();
    job.Line(3);
    job.Line(12);
    ASSERT_EQ(job.FormFeed(40), ResultOk);
    ASSERT_EQ(job.Complete(), ResultOk);

    for (const SetupBlock &next : {SetupFor(kFourPlanes1Bit, kEightLineBands),
                                   SetupFor(10, 27, 0, 600, 0), SetupFor(15, 0, 0, 600, 1)}) {
        ASSERT_EQ(job.state(), 10);
        ASSERT_EQ(job.SetUp(next), ResultOk);
        EXPECT_EQ(job.state(), 11);
        EXPECT_EQ(ctx.rotateMode, 1);
        EXPECT_EQ(ctx.ringDepth, 1);
        EXPECT_EQ(ctx.inkLayout, 2);
        EXPECT_EQ(ctx.planeCount, 6);
        EXPECT_EQ(ctx.keyPlane, 3);
        EXPECT_EQ(ctx.bandHeight, 8);
        const std::array<int16_t, 6> shifts{1, 1, 2, 2, 1, 1};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(ctx.planes[i].pixelShift, shifts[i]) << "plane " << i;
            EXPECT_EQ(ctx.planes[i].band.dataHandle, bands[i]) << "plane " << i;
            EXPECT_EQ(ctx.carry[i].dataHandle, carries[i]) << "plane " << i;
            EXPECT_EQ(ctx.planes[i].previous.rowInBand, -1);
            EXPECT_EQ(ctx.planes[i].current.bandIndex, 0);
        }
        EXPECT_EQ(ctx.pendingSkip, 0);
        EXPECT_EQ(LiveBlocks(), afterFirst);
        job.Line(5);
        ASSERT_EQ(job.FormFeed(40), ResultOk);
        ASSERT_EQ(job.Complete(), ResultOk);
    }
}

// A job-level flush of a rotate-mode job leaves lastAction 3 without a
// completion; the next page's set-up must not let a completion release the
// buffers the page writes into.
TEST(PageSetUp, RotateModeSetUpAfterAJobLevelFlushKeepsTheBuffers) {
    UnitJob job(UnitJob::kRotate);
    ASSERT_EQ(job.SetUp(kSixPlanes2Bit, kSixteenLineBands, 1), ResultOk);
    job.Line(0);
    ASSERT_EQ(job.FormFeed(64), ResultOk);
    ASSERT_EQ(job.Complete(), ResultOk);
    ASSERT_EQ(job.Flush(), ResultOk);
    ASSERT_EQ(job.state(), 10);

    ASSERT_EQ(job.SetUp(kSixPlanes2Bit, kSixteenLineBands, 1), ResultOk);
    EXPECT_EQ(job.ctx().lastAction, 0);
    ASSERT_EQ(OutputProduce(job.slot()), ResultOk);
    ASSERT_EQ(job.Complete(), ResultOk);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NE(job.ctx().planes[i].band.dataHandle, nullptr) << "plane " << i;
        EXPECT_NE(job.ctx().carry[i].dataHandle, nullptr) << "plane " << i;
    }
    job.Line(2);
    ASSERT_EQ(job.FormFeed(64), ResultOk);
    ASSERT_EQ(job.Complete(), ResultOk);
}

// Rejected codes with rotateFlag 1 do not put the job in rotate mode: the
// next set-up is a full one again and reads its own block.
TEST(PageSetUp, RejectedSetUpDoesNotEnterRotateMode) {
    ResetAllocationCounters();
    UnitJob job(UnitJob::kRotate);
    const long opened = LiveBlocks();
    EXPECT_EQ(job.SetUp(SetupFor(10, 27, 0, 300, 1)), ResultInvalid);
    EXPECT_EQ(job.ctx().rotateMode, 0);
    EXPECT_EQ(job.ctx().inkLayout, 0);
    EXPECT_EQ(job.ctx().planeCount, 0);
    EXPECT_EQ(job.state(), 10);
    EXPECT_EQ(LiveBlocks(), opened);

    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 600), ResultOk);
    EXPECT_EQ(job.ctx().rotateMode, 0);
    EXPECT_EQ(job.ctx().planeCount, 4);
    EXPECT_EQ(job.ctx().bandHeight, 16);
    EXPECT_EQ(job.state(), 11);
}

struct NoMemoryCase {
    const char *name;
    UnitJob::Init init;
    SetupBlock setup;
    int pagesBefore;
};

// Every allocation of a full set-up in turn fails: ResultNoMemory, nothing
// left allocated, no plane set up, call state and page fields as they were;
// the same set-up then succeeds.
TEST(PageSetUp, EachFailedAllocationLeavesNothingAndARetrySucceeds) {
    const NoMemoryCase cases[] = {
        {"six planes, first page", UnitJob::kNormal, SetupFor(kSixPlanes2Bit, kEightLineBands), 0},
        {"four planes, third page", UnitJob::kNormal, SetupFor(kFourPlanes1Bit, kSixteenLineBands),
         2},
        {"rotate mode, first page", UnitJob::kRotate, SetupFor(0, 27, 0, 600, 1), 0},
    };
    for (const NoMemoryCase &c : cases) {
        const int planes =
            LookupInkLayout(c.setup.inkRowCode, c.setup.inkColumnCode, 0) == 1 ? 4 : 6;
        for (long failAt = 1; failAt <= 2 * planes; ++failAt) {
            SCOPED_TRACE(::testing::Message() << c.name << ", allocation " << failAt);
            ResetAllocationCounters();
            UnitJob job(c.init);
            for (int page = 0; page < c.pagesBefore; ++page) {
                ASSERT_EQ(job.SetUp(c.setup), ResultOk);
                job.Line(4);
                ASSERT_EQ(job.Flush(), ResultOk);
                ASSERT_EQ(job.Complete(), ResultOk);
            }
            OutputContext &ctx = job.ctx();
            const int16_t state = job.state();
            const int16_t bandHeight = ctx.bandHeight;
            const int16_t headerSent = ctx.headerSent;
            const long before = LiveBlocks();

            FailAllocationAfter(failAt);
            EXPECT_EQ(job.SetUp(c.setup), ResultNoMemory);
            FailAllocationAfter(0);
            EXPECT_EQ(LiveBlocks(), before);
            EXPECT_EQ(ctx.planeCount, 0);
            EXPECT_EQ(job.state(), state);
            EXPECT_EQ(ctx.rotateMode, 0);
            EXPECT_EQ(ctx.bandHeight, bandHeight);
            EXPECT_EQ(ctx.headerSent, headerSent);
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(ctx.planes[i].band.dataHandle, nullptr);
                EXPECT_EQ(ctx.carry[i].dataHandle, nullptr);
            }
            // The page did not open.
            EXPECT_EQ(job.Produce(0), ResultRefused);

            ASSERT_EQ(job.SetUp(c.setup), ResultOk);
            EXPECT_EQ(ctx.planeCount, planes);
            EXPECT_EQ(LiveBlocks(), before + 2 * planes);
            job.Line(4);
        }
    }
}

TEST(PageSetUp, NullSetupBlockIsInvalidOnlyAfterTheStateCheck) {
    UnitJob fresh(UnitJob::kOpenOnly);
    EXPECT_EQ(OutputInitPart(fresh.slot(), nullptr), ResultRefused);
    UnitJob job;
    EXPECT_EQ(OutputInitPart(job.slot(), nullptr), ResultInvalid);
    EXPECT_EQ(job.state(), 2);
    EXPECT_EQ(job.ctx().planeCount, 0);
    EXPECT_EQ(job.SetUp(kSixPlanes2Bit, kSixteenLineBands), ResultOk);
}

}  // namespace
}  // namespace inkband::testing
