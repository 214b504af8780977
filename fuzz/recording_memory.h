// The fuzz targets' allocator behind the module's memory primitives: it
// records every live block, so that a target can tell whether an address
// range lies inside one of the module's blocks, and it can fail a chosen
// allocation. A fuzz target runs on one thread, so plain globals do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inkband::fuzzing {

// True when [data, data + length) lies inside one live block.
bool InsideOneBlock(const void *data, std::size_t length);

// Blocks allocated and not yet freed.
std::size_t LiveBlockCount();

// Makes the n-th allocation from now fail (1: the next one); 0 fails none.
void FailAllocationAfter(long n);

}  // namespace inkband::fuzzing
