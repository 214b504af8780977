// The call-sequence state machine: both transition tables row by row, the
// answers for states without a row, the mode switch, and the states the
// exports move a job through.
#include "output/call_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/fault_memory.h"
#include "unit_job.h"

namespace inkband::testing {
namespace {

// What CheckCall answers for most calls that have no row; kFailedAnswer is what ApplyCall answers
// for every refused call, and what every call answers when there is no record.
constexpr int16_t kRefusedAnswer = static_cast<int16_t>(0xFF00);
constexpr int16_t kFailedAnswer = static_cast<int16_t>(0xFFFF);

// One table row. Mode 0 picks the normal table and any non-zero mode picks the rotate table; the
// row takes `from` to `to` on `operation`.
struct Transition {
    int16_t mode;
    int16_t operation;
    int16_t from;
    int16_t to;
};

// Every ordinary row of the two tables.
const std::vector<Transition> kTransitions = {
    {0, 0, 0, 1},   {0, 1, 1, 2},   {0, 3, 2, 3},   {0, 4, 3, 4},   {0, 5, 4, 3},   {0, 5, 5, 6},
    {0, 5, 7, 2},   {0, 6, 3, 7},   {0, 6, 6, 7},   {0, 7, 3, 5},   {0, 7, 6, 5},   {0, 10, 2, 0},
    {1, 0, 8, 9},   {1, 1, 9, 10},  {1, 3, 10, 11}, {1, 4, 11, 12}, {1, 5, 12, 11}, {1, 5, 13, 14},
    {1, 5, 15, 10}, {1, 5, 17, 18}, {1, 5, 16, 19}, {1, 6, 10, 16}, {1, 6, 18, 16}, {1, 7, 10, 17},
    {1, 7, 18, 17}, {1, 8, 11, 15}, {1, 8, 14, 15}, {1, 9, 11, 13}, {1, 9, 14, 13}, {1, 10, 9, 8},
    {1, 10, 19, 8},
};

// A call-state record on its own, put into any state and mode.
class CallStateRecord : public ::testing::Test {
protected:
    // The counters are reset first, so LiveBlocks counts only this record: 1 while it lives and 0
    // after FreeCallState.
    void SetUp() override {
        ResetAllocationCounters();
        ASSERT_EQ(CreateCallState(&slot_), 0);
    }
    void TearDown() override {
        EXPECT_EQ(FreeCallState(&slot_), 0);
        EXPECT_EQ(slot_, nullptr);
        EXPECT_EQ(LiveBlocks(), 0);
    }
    // The slot holds the record's address directly.
    CallState &record() { return *reinterpret_cast<CallState *>(slot_); }
    // Writes state and mode directly, bypassing the tables, so every row and every state without a
    // row can be reached.
    void Put(int16_t state, int16_t mode) {
        record().state = state;
        record().mode = mode;
    }
    Handle slot_ = nullptr;
};

TEST_F(CallStateRecord, StartsInStateOneOfModeZero) {
    EXPECT_EQ(record().state, 1);
    EXPECT_EQ(record().mode, 0);
    EXPECT_EQ(LiveBlocks(), 1);
}

// CheckCall only answers and must leave the state alone; ApplyCall then moves it. For example, row
// {0, 0, 0, 1} takes state 0 to 1 with the mode unchanged.
TEST_F(CallStateRecord, EveryRowAllowsItsCallAndLeadsToItsState) {
    for (const Transition &row : kTransitions) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << row.mode << " op " << row.operation << " from " << row.from);
        Put(row.from, row.mode);
        EXPECT_EQ(CheckCall(&slot_, row.operation), 0);
        EXPECT_EQ(record().state, row.from);
        EXPECT_EQ(ApplyCall(&slot_, row.operation), 0);
        EXPECT_EQ(record().state, row.to);
        EXPECT_EQ(record().mode, row.mode);
    }
}

// Any mode value other than 0 reads the rotate-mode table.
TEST_F(CallStateRecord, AnyNonZeroModeReadsTheRotateTable) {
    // From 11 to 15 is a rotate-table row and mode 0 has no row from 11. Produce has a mode-0 row
    // from 3 but no rotate row, so it is refused.
    for (int16_t mode : {int16_t{2}, int16_t{-1}}) {
        Put(11, mode);
        EXPECT_EQ(CheckCall(&slot_, kOpFormFeed), 0);
        EXPECT_EQ(ApplyCall(&slot_, kOpFormFeed), 0);
        EXPECT_EQ(record().state, 15);
        Put(3, mode);
        EXPECT_EQ(CheckCall(&slot_, kOpProduce), kRefusedAnswer);
    }
}

// Every (mode, operation, state) without a row: the terminator's answer,
// 0xFFFF for operations 8 and 9 in mode 0 and 0xFF00 everywhere else, and
// ApplyCall fails without moving the state.
TEST_F(CallStateRecord, StatesWithoutARowAreRefused) {
    // Of the 2 × 11 × 20 = 440 triples, the 31 rows are skipped and the other 409 are checked.
    for (int16_t mode = 0; mode <= 1; ++mode) {
        for (int16_t operation = 0; operation <= 10; ++operation) {
            for (int16_t state = 0; state <= 19; ++state) {
                const bool hasRow =
                    std::any_of(kTransitions.begin(), kTransitions.end(), [&](const Transition &t) {
                        return t.mode == mode && t.operation == operation && t.from == state;
                    });
                if (hasRow) continue;
                SCOPED_TRACE(::testing::Message()
                             << "mode " << mode << " op " << operation << " state " << state);
                const int16_t terminator = mode == 0 && (operation == 8 || operation == 9)
                                               ? kFailedAnswer
                                               : kRefusedAnswer;
                // Each case starts from a freshly planted state, so the last two checks prove that
                // the refused ApplyCall wrote nothing.
                Put(state, mode);
                EXPECT_EQ(CheckCall(&slot_, operation), terminator);
                EXPECT_EQ(ApplyCall(&slot_, operation), kFailedAnswer);
                EXPECT_EQ(record().state, state);
                EXPECT_EQ(record().mode, mode);
            }
        }
    }
}

// These codes lie past both tables, so CheckCall also answers kFailedAnswer rather than
// kRefusedAnswer.
TEST_F(CallStateRecord, CodesAboveTenFailInEveryState) {
    for (int16_t mode = 0; mode <= 1; ++mode) {
        for (int16_t state = 0; state <= 19; ++state) {
            for (int16_t operation : {int16_t{11}, int16_t{12}, int16_t{0x7FFF}}) {
                Put(state, mode);
                EXPECT_EQ(CheckCall(&slot_, operation), kFailedAnswer) << operation;
                EXPECT_EQ(ApplyCall(&slot_, operation), kFailedAnswer) << operation;
                EXPECT_EQ(record().state, state);
            }
        }
    }
}

// All five calls succeed. Only modeFlag 1 moves state 1 to 9, which plays state 1's part in the
// rotate table, since {1, 1, 9, 10} mirrors {0, 1, 1, 2}.
TEST_F(CallStateRecord, SelectCallModeSwitchesOnlyForModeFlagOne) {
    struct Case {
        int16_t modeFlag;
        int16_t state;
        int16_t mode;
    };
    for (const Case &c :
         {Case{1, 9, 1}, Case{0, 1, 0}, Case{2, 1, 0}, Case{-1, 1, 0}, Case{257, 1, 0}}) {
        Put(1, 0);
        JobInfo info{};
        info.modeFlag = c.modeFlag;
        EXPECT_EQ(SelectCallMode(&slot_, &info), 0) << c.modeFlag;
        EXPECT_EQ(record().state, c.state) << c.modeFlag;
        EXPECT_EQ(record().mode, c.mode) << c.modeFlag;
    }
}

// Outside state 1 the JobInfo is not read, so a null address is harmless.
TEST_F(CallStateRecord, SelectCallModeOutsideStateOneFailsWithoutReadingTheJobInfo) {
    for (int16_t mode = 0; mode <= 1; ++mode) {
        for (int16_t state = 0; state <= 19; ++state) {
            if (state == 1) continue;
            Put(state, mode);
            EXPECT_EQ(SelectCallMode(&slot_, nullptr), kFailedAnswer) << state;
            EXPECT_EQ(record().state, state);
            EXPECT_EQ(record().mode, mode);
        }
    }
}

// With an empty slot there is no record to read: CurrentCallState answers -1, and freeing leaves
// the slot null.
TEST(CallStateWithoutRecord, EveryOperationFailsAndFreeDoesNothing) {
    Handle slot = nullptr;
    JobInfo info{};
    EXPECT_EQ(CheckCall(&slot, kOpInitTwo), kFailedAnswer);
    EXPECT_EQ(ApplyCall(&slot, kOpInitTwo), kFailedAnswer);
    EXPECT_EQ(SelectCallMode(&slot, &info), kFailedAnswer);
    EXPECT_EQ(CurrentCallState(&slot), -1);
    EXPECT_EQ(FreeCallState(&slot), 0);
    EXPECT_EQ(slot, nullptr);
}

// The marker checks that the slot is not overwritten. FailAllocationAfter(1) fails the first
// allocation, and the counters are reset again so that later tests allocate normally.
TEST(CreateCallState, FailedAllocationLeavesTheSlotUntouched) {
    ResetAllocationCounters();
    int marker = 0;
    Handle slot = &marker;
    FailAllocationAfter(1);
    EXPECT_EQ(CreateCallState(&slot), kFailedAnswer);
    EXPECT_EQ(slot, &marker);
    EXPECT_EQ(LiveBlocks(), 0);
    ResetAllocationCounters();
}

// The states the exports move a job through, observed after each call.
TEST(CallStateThroughExports, NormalJob) {
    // Each page runs 3 → 4 → 3 twice, once for a line and once for OutputProduce without one, then
    // 3 → 7 on Flush. Completion brings it back to 2, where a second page can be set up.
    UnitJob job(UnitJob::kOpenOnly);
    EXPECT_EQ(job.state(), 1);
    JobInfo info{};
    ASSERT_EQ(OutputInitTwo(job.slot(), &info, OUTPUT_INIT_CHECK), ResultOk);
    EXPECT_EQ(job.state(), 2);
    EXPECT_EQ(job.mode(), 0);
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(job.SetUp(kSixPlanes2Bit, kSixteenLineBands), ResultOk);
        EXPECT_EQ(job.state(), 3);
        ASSERT_EQ(job.Produce(0), ResultOk);
        EXPECT_EQ(job.state(), 4);
        ASSERT_EQ(job.Complete(), ResultOk);
        EXPECT_EQ(job.state(), 3);
        ASSERT_EQ(OutputProduce(job.slot()), ResultOk);
        EXPECT_EQ(job.state(), 4);
        ASSERT_EQ(job.Complete(), ResultOk);
        EXPECT_EQ(job.state(), 3);
        ASSERT_EQ(job.Flush(), ResultOk);
        EXPECT_EQ(job.state(), 7);
        ASSERT_EQ(job.Complete(), ResultOk);
        EXPECT_EQ(job.state(), 2);
    }
}

// The rotate table's counterpart: 10 → 11 on set-up, 12 and back to 11 for a line, then 15 on a
// form feed and 10 on its completion.
TEST(CallStateThroughExports, RotateModeJob) {
    UnitJob job(UnitJob::kOpenOnly);
    JobInfo info{};
    info.modeFlag = 1;
    ASSERT_EQ(OutputInitTwo(job.slot(), &info, OUTPUT_INIT_CHECK), ResultOk);
    EXPECT_EQ(job.state(), 10);
    EXPECT_EQ(job.mode(), 1);
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(job.SetUp(kSixPlanes2Bit, kSixteenLineBands, 1), ResultOk);
        EXPECT_EQ(job.state(), 11);
        ASSERT_EQ(job.Produce(0), ResultOk);
        EXPECT_EQ(job.state(), 12);
        ASSERT_EQ(job.Complete(), ResultOk);
        EXPECT_EQ(job.state(), 11);
        ASSERT_EQ(job.FormFeed(64), ResultOk);
        EXPECT_EQ(job.state(), 15);
        ASSERT_EQ(job.Complete(), ResultOk);
        EXPECT_EQ(job.state(), 10);
    }
}

// Before any page, a rotate-mode job accepts OutputFlush at job level; its
// completion leads to the state that only OutputClose leaves.
TEST(CallStateThroughExports, RotateModeJobFlushedBeforeAnyPage) {
    // Flush takes 10 to 16 by row {1, 6, 10, 16} and hands out no segments. Completion takes 16 to
    // 19 by row {1, 5, 16, 19}. Both later calls are refused and leave the state at 19.
    UnitJob job(UnitJob::kRotate);
    ASSERT_EQ(job.Flush(), ResultOk);
    EXPECT_EQ(job.list().count, 0);
    EXPECT_EQ(job.state(), 16);
    ASSERT_EQ(job.Complete(), ResultOk);
    EXPECT_EQ(job.state(), 19);
    EXPECT_EQ(job.SetUp(kSixPlanes2Bit, kSixteenLineBands, 1), ResultRefused);
    EXPECT_EQ(job.Flush(), ResultRefused);
    EXPECT_EQ(job.state(), 19);
}

}  // namespace
}  // namespace inkband::testing
