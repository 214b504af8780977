/*
 * Replaces the platform allocation primitives for the unit tests with calloc and free. Each call
 * updates counters local to the calling thread, which the testing functions read, arm and reset.
 */
#include "support/fault_memory.h"

#include <cstdlib>

#include "platform/platform_memory.h"

namespace inkband::testing {
namespace {

thread_local long failCountdown = 0;
thread_local long allocations = 0;
thread_local long liveBlocks = 0;

}  // namespace

void FailAllocationAfter(long n) { failCountdown = n; }
long Allocations() { return allocations; }
long LiveBlocks() { return liveBlocks; }
void ResetAllocationCounters() {
    allocations = 0;
    liveBlocks = 0;
    failCountdown = 0;
}

}  // namespace inkband::testing

namespace inkband::platform {

using namespace inkband::testing;

void *PlatformAlloc(std::size_t size) {
    ++allocations;
    // With n armed, the n-th call fails: n = 2 lets one call through and returns nullptr on the
    // next. A failed call still counts in allocations but never in liveBlocks.
    if (failCountdown > 0 && --failCountdown == 0) return nullptr;
    void *block = std::calloc(1, size);
    if (block != nullptr) ++liveBlocks;
    return block;
}

void PlatformFree(void *block) {
    if (block == nullptr) return;
    --liveBlocks;
    std::free(block);
}

}  // namespace inkband::platform
