/*
 * Keeps one record per job, a state and a mode, in its own block, and answers for each export's
 * operation code whether it may run now and which state it leads to. CreateCallState starts the
 * record in state 1, mode 0. SelectCallMode may switch it to mode 1, entering at state 9, but only
 * while it is still in state 1. CheckCall reads the matching row without changing anything, and
 * ApplyCall moves to that row's toState, so an export checks first and applies once its own work
 * has succeeded.
 */
#include "output/call_state.h"

#include <array>

#include "inkband/output.h"

namespace inkband {
namespace {

// A row lets an operation move from fromState to toState. A row whose fromState is 0xFFFF ends the
// operation's rows and refuses the operation in any state not matched above it.
struct TransitionEntry {
    uint16_t fromState;  // 0xFFFF: terminator
    uint16_t toState;
    uint16_t result;     // CheckCall's answer for this row
    uint16_t reserved;
};

// Operation codes run from 0 to 10, one firstRow entry each. KnownOperation rejects any other code
// before a table is indexed.
constexpr int kOperationCount = 11;
constexpr uint16_t kEnd = 0xFFFF;

// Matching rows answer 0, so CheckCall lets the call proceed. Refuse rows answer 0xFF00, which is
// negative once returned as int16_t.
constexpr TransitionEntry Row(uint16_t from, uint16_t to) { return {from, to, 0, 0}; }
constexpr TransitionEntry Refuse() { return {kEnd, kEnd, 0xFF00, 0}; }

template <std::size_t N>
struct TransitionTable {
    // The row where the scan for an operation begins; it runs on to the next terminator. For
    // example, in mode 0 operation 5 starts at row 9: state 4 goes to 3, 5 to 6, 7 to 2, and any
    // other state reaches the terminator at row 12.
    std::array<uint16_t, kOperationCount> firstRow;  // per operation code
    std::array<TransitionEntry, N> rows;
};

// Mode 0: normal jobs. Operations 8 and 9 share the last row, a terminator
// answering 0xFFFF.
constexpr TransitionTable<22> kMode0Table{
    {0, 2, 4, 5, 7, 9, 13, 16, 21, 21, 19},
    {{
        Row(0, 1), Refuse(),                        // 0
        Row(1, 2), Refuse(),                        // 1
        Refuse(),                                   // 2
        Row(2, 3), Refuse(),                        // 3
        Row(3, 4), Refuse(),                        // 4
        Row(4, 3), Row(5, 6), Row(7, 2), Refuse(),  // 5
        Row(3, 7), Row(6, 7), Refuse(),             // 6
        Row(3, 5), Row(6, 5), Refuse(),             // 7
        Row(2, 0), Refuse(),                        // 10
        {kEnd, kEnd, 0xFFFF, 0},                    // 8 and 9
    }},
};

// Mode 1: rotate-mode jobs.
constexpr TransitionTable<30> kMode1Table{
    {0, 2, 4, 5, 7, 9, 15, 18, 21, 24, 27},
    {{
        Row(8, 9), Refuse(),                                                  // 0
        Row(9, 10), Refuse(),                                                 // 1
        Refuse(),                                                             // 2
        Row(10, 11), Refuse(),                                                // 3
        Row(11, 12), Refuse(),                                                // 4
        Row(12, 11), Row(13, 14), Row(15, 10), Row(17, 18), Row(16, 19), Refuse(),  // 5
        Row(10, 16), Row(18, 16), Refuse(),                                   // 6
        Row(10, 17), Row(18, 17), Refuse(),                                   // 7
        Row(11, 15), Row(14, 15), Refuse(),                                   // 8
        Row(11, 13), Row(14, 13), Refuse(),                                   // 9
        Row(9, 8), Row(19, 8), Refuse(),                                      // 10
    }},
};

// Every operation's rows start the table or follow a terminator, and the
// table ends with a terminator.
template <std::size_t N>
constexpr bool WellFormed(const TransitionTable<N> &table) {
    // Each first row must lie inside the table and be row 0 or follow a terminator. With the last
    // row a terminator, Lookup's unbounded scan always stops inside the array.
    for (uint16_t first : table.firstRow) {
        if (first >= N) return false;
        if (first != 0 && table.rows[first - 1].fromState != kEnd) return false;
    }
    return table.rows[N - 1].fromState == kEnd;
}
// A table edit that breaks these rules fails to compile rather than letting Lookup run past the
// rows.
static_assert(WellFormed(kMode0Table));
static_assert(WellFormed(kMode1Table));

// The row that matches `state` for `operation`, or the terminator that ends
// the operation's rows.
template <std::size_t N>
const TransitionEntry &Lookup(const TransitionTable<N> &table, int16_t operation, int16_t state) {
    // No bound on i is needed, because WellFormed guarantees a terminator at or after every start.
    // The operation must already be known to be 0 to 10.
    for (std::size_t i = table.firstRow[static_cast<std::size_t>(operation)];; ++i) {
        const TransitionEntry &row = table.rows[i];
        if (row.fromState == kEnd || row.fromState == static_cast<uint16_t>(state)) return row;
    }
}

// Mode 0 uses the normal table; any other mode value uses the rotate-mode table.
const TransitionEntry *Find(CallState &record, int16_t operation) {
    return record.mode == 0 ? &Lookup(kMode0Table, operation, record.state)
                            : &Lookup(kMode1Table, operation, record.state);
}

// A null slot address and an empty slot both give nullptr, so every call below answers -1 for a
// job without a record.
CallState *Record(Handle *slot) {
    if (slot == nullptr || *slot == nullptr) return nullptr;
    return reinterpret_cast<CallState *>(MemLock(*slot));
}

bool KnownOperation(int16_t operation) { return operation >= 0 && operation < kOperationCount; }

}  // namespace

// The slot is written only on success. A failed allocation returns -1 and leaves *slot as it was.
int16_t CreateCallState(Handle *slot) {
    Handle handle = MemAlloc(static_cast<int32_t>(sizeof(CallState)));
    if (handle == nullptr) return -1;
    auto *record = reinterpret_cast<CallState *>(MemLock(handle));
    record->state = 1;
    record->mode = 0;
    MemUnlock(handle);
    *slot = handle;
    return 0;
}

// jobInfo must not be null. modeFlag 1 switches to the rotate-mode table at its entry state 9,
// where operation 1 leads to 10. Any other flag keeps mode 0 and state 1, where operation 1 leads
// to 2. A second call after switching fails, because the state is no longer 1.
int16_t SelectCallMode(Handle *slot, const JobInfo *jobInfo) {
    CallState *record = Record(slot);
    if (record == nullptr || record->state != 1) return -1;
    if (jobInfo->modeFlag == 1) {
        record->mode = 1;
        record->state = 9;
    }
    return 0;
}

// Changes nothing. For example, mode 0 in state 3 with operation 4 matches Row(3, 4) and answers
// 0. Terminators answer 0xFF00 or, for mode 0's operations 8 and 9, 0xFFFF, both negative.
int16_t CheckCall(Handle *slot, int16_t operation) {
    CallState *record = Record(slot);
    if (record == nullptr || !KnownOperation(operation)) return -1;
    return static_cast<int16_t>(Find(*record, operation)->result);
}

// A terminator leaves the state as it was and returns -1. For example, mode 0 in state 4 with
// operation 5 moves to state 3.
int16_t ApplyCall(Handle *slot, int16_t operation) {
    CallState *record = Record(slot);
    if (record == nullptr || !KnownOperation(operation)) return -1;
    const TransitionEntry *row = Find(*record, operation);
    if (row->fromState == kEnd) return -1;
    record->state = static_cast<int16_t>(row->toState);
    return 0;
}

// MemFree empties the slot, so later calls find no record and a second free does nothing.
int16_t FreeCallState(Handle *slot) {
    MemFree(slot);
    return 0;
}

int16_t CurrentCallState(Handle *slot) {
    CallState *record = Record(slot);
    return record == nullptr ? -1 : record->state;
}

}  // namespace inkband
