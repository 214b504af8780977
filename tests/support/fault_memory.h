// The unit tests' allocator behind the module's memory primitives. It counts
// the blocks the module holds and can make a chosen allocation fail. The
// counters belong to the calling thread, so jobs on other threads don't
// disturb them.
#pragma once

namespace inkband::testing {

// Makes the n-th allocation from now fail (n = 1: the next one); 0 fails none.
void FailAllocationAfter(long n);

// Allocations made since the last reset, and blocks allocated but not freed.
long Allocations();
long LiveBlocks();
void ResetAllocationCounters();

}  // namespace inkband::testing
