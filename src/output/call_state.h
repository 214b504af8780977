// The call-sequence state machine: which export may run in which state, and
// where it leads. The rules are two constant transition tables, one per mode.
#pragma once

#include <cstdint>

#include "inkband/output.h"
#include "output/memory.h"

namespace inkband {

// Operation codes presented by the exports.
enum Operation : int16_t {
    kOpInitTwo = 1,
    kOpInitPart = 3,
    kOpProduce = 4,
    kOpComplete = 5,
    kOpFlush = 6,
    kOpFormFeed = 8,
};

struct CallState {
    int16_t state;  // 0 to 19
    int16_t mode;   // 0 normal, any other value rotate-mode table
};

// Each takes the address of the context's call-state handle slot and answers
// 0, or a negative value (0xFFFF, 0xFF00) when refused or failed.
int16_t CreateCallState(Handle *slot);
int16_t SelectCallMode(Handle *slot, const JobInfo *jobInfo);
int16_t CheckCall(Handle *slot, int16_t operation);
int16_t ApplyCall(Handle *slot, int16_t operation);
int16_t FreeCallState(Handle *slot);

// The state the record holds, or -1 without a record.
int16_t CurrentCallState(Handle *slot);

}  // namespace inkband
