// Page set-ups of the unit and the API tests: set-up blocks, and the ink
// layouts the tests use, named by what they give.
#pragma once

#include <cstdint>
#include <ostream>

#include "inkband/output.h"

namespace inkband::testing {

inline constexpr int16_t kEightLineBands = 300;  // bandSelect for bands of 8 lines
inline constexpr int16_t kSixteenLineBands = 0;  // and of 16 lines

inline SetupBlock SetupFor(int16_t inkRowCode, int16_t inkColumnCode, int16_t fourInkFlag = 0,
                           int16_t bandSelect = 0, int16_t rotateFlag = 0) {
    SetupBlock setup{};
    setup.inkRowCode = inkRowCode;
    setup.inkColumnCode = inkColumnCode;
    setup.fourInkFlag = fourInkFlag;
    setup.bandSelect = bandSelect;
    setup.rotateFlag = rotateFlag;
    return setup;
}

// Ink table codes and what they select: planes and bits per pixel.
struct Layout {
    const char *name;
    int16_t inkRowCode;
    int16_t inkColumnCode;
    int16_t fourInkFlag;
    int planes;
    int depths[6];
};
inline constexpr Layout kFourPlanes1Bit{"CMYK 1 bit", 15, 0, 0, 4, {1, 1, 1, 1, 0, 0}};
inline constexpr Layout kFourPlanes2Bit{"CMYK 2 bits", 10, 0, 0, 4, {2, 2, 2, 2, 0, 0}};
inline constexpr Layout kSixPlanes2Bit{"CMYKcm 2 bits", 5, 0, 0, 6, {2, 2, 2, 2, 2, 2}};
inline constexpr Layout kSixPlanesMixed{"CMYKcm 4/2 bits", 0, 27, 0, 6, {4, 4, 2, 2, 4, 4}};

inline SetupBlock SetupFor(const Layout &layout, int16_t bandSelect, int16_t rotateFlag = 0) {
    return SetupFor(layout.inkRowCode, layout.inkColumnCode, layout.fourInkFlag, bandSelect,
                    rotateFlag);
}

inline void PrintTo(const Layout &layout, std::ostream *os) {
    *os << layout.planes << " planes of " << layout.depths[0] << "/" << layout.depths[2] << " bits";
}

}  // namespace inkband::testing
