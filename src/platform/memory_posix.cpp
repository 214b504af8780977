// Memory blocks on POSIX systems: calloc gives zero-filled blocks that never move.
#include "platform/platform_memory.h"

#include <cstdlib>

namespace inkband::platform {

void *PlatformAlloc(std::size_t size) { return std::calloc(1, size); }

void PlatformFree(void *block) { std::free(block); }

}  // namespace inkband::platform
