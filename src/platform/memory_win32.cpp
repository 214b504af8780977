// Memory blocks on Windows: fixed, zero-filled global memory. The handle of a
// fixed block is its address.
#include "platform/platform_memory.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace inkband::platform {

void *PlatformAlloc(std::size_t size) {
    return reinterpret_cast<void *>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
}

void PlatformFree(void *block) {
    if (block != nullptr) GlobalFree(reinterpret_cast<HGLOBAL>(block));
}

}  // namespace inkband::platform
