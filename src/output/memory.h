// Memory primitives of the module. Every block is zero-filled and stays at one
// address; its handle is that address. Records keep handles and take
// addresses from them with MemLock for the length of a call.
#pragma once

#include <cstdint>

namespace inkband {

using Handle = void *;

// A new zero-filled block, or nullptr when size <= 0 or there is no memory.
Handle MemAlloc(int32_t size);

// Frees the block whose handle *slot holds and sets *slot to nullptr. A null
// slot address or an empty slot does nothing.
void MemFree(Handle *slot);

// The address of a block (fixed blocks: the handle itself), and the end of its use.
inline uint8_t *MemLock(Handle handle) { return static_cast<uint8_t *>(handle); }
inline void MemUnlock(Handle) {}

}  // namespace inkband
