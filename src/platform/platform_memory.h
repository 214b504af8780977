// The platform's source of memory blocks. Every block is zero-filled and
// stays at one address until it is freed; its address serves as its handle.
// The shared library links one implementation per platform; the unit tests
// link their own, which can be told to fail a chosen allocation.
#pragma once

#include <cstddef>

namespace inkband::platform {

// A new zero-filled block of `size` bytes (size > 0), or nullptr.
void *PlatformAlloc(std::size_t size);

// Frees a block that PlatformAlloc returned; nullptr does nothing.
void PlatformFree(void *block);

}  // namespace inkband::platform
