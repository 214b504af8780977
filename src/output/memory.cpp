/*
 * Wraps the platform allocator. Sizes of zero or less are refused without allocating, and a free
 * empties the caller's slot.
 */
#include "output/memory.h"

#include "platform/platform_memory.h"

namespace inkband {

Handle MemAlloc(int32_t size) {
    if (size <= 0) return nullptr;
    return platform::PlatformAlloc(static_cast<std::size_t>(size));
}

void MemFree(Handle *slot) {
    if (slot == nullptr || *slot == nullptr) return;
    platform::PlatformFree(*slot);
    *slot = nullptr;
}

}  // namespace inkband
