// Page set-up: the ink layout and bit depths from two constant tables, and
// every plane's band buffers.
#pragma once

#include <cstdint>

namespace inkband {

// 0 unsupported, 1 four planes C M Y K, 2 six planes C M Y K c m.
int16_t LookupInkLayout(int16_t inkRowCode, int16_t inkColumnCode, int16_t fourInkFlag);

// Bits per pixel (0, 1, 2 or 4) of plane 0..5 (C, M, Y, K, c, m).
int16_t LookupPlaneDepth(int16_t inkRowCode, int16_t inkColumnCode, int plane);

}  // namespace inkband
