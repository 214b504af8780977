/*
 * Records every block PlatformAlloc hands out in a map from start address to size. InsideOneBlock
 * takes the last block starting at or before an address and tests the range against it.
 * PlatformFree aborts unless it erases exactly one entry. FailAllocationAfter arms a countdown
 * that makes one later allocation return null unrecorded.
 */
#include "recording_memory.h"

#include <cstdlib>
#include <iterator>
#include <map>

#include "platform/platform_memory.h"

namespace inkband::fuzzing {
namespace {

// Start address -> size of every live block.
std::map<std::uintptr_t, std::size_t> &LiveBlocks() {
    static std::map<std::uintptr_t, std::size_t> blocks;
    return blocks;
}

long failCountdown = 0;

}  // namespace

bool InsideOneBlock(const void *data, std::size_t length) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const auto &blocks = LiveBlocks();
    auto after = blocks.upper_bound(start);
    if (after == blocks.begin()) return false;
    const auto &[blockStart, blockSize] = *std::prev(after);
    // Subtractions avoid overflowing start + length: a block at 100 of size 10 holds start 105
    // with length 5, but not length 6.
    return start - blockStart <= blockSize && length <= blockSize - (start - blockStart);
}

std::size_t LiveBlockCount() { return LiveBlocks().size(); }

void FailAllocationAfter(long n) { failCountdown = n; }

}  // namespace inkband::fuzzing

namespace inkband::platform {

void *PlatformAlloc(std::size_t size) {
    using namespace inkband::fuzzing;
    // After FailAllocationAfter(2) the first call counts down to 1 and the second returns null;
    // the count then stays 0.
    if (failCountdown > 0 && --failCountdown == 0) return nullptr;
    void *block = std::calloc(1, size);
    if (block != nullptr) LiveBlocks().emplace(reinterpret_cast<std::uintptr_t>(block), size);
    return block;
}

void PlatformFree(void *block) {
    if (block == nullptr) return;
    // A block the module never got, or one freed twice, is a fault.
    if (inkband::fuzzing::LiveBlocks().erase(reinterpret_cast<std::uintptr_t>(block)) != 1) std::abort();
    std::free(block);
}

}  // namespace inkband::platform
