// What a stream does not carry, worked out from what it does: each page's
// plane depths and the resolution it was printed at, with the reasons.
//
// The stream gives each page's planes (its colour selections), each plane's
// longest row in bytes and the page's rows. The ink set-ups are four planes
// of 1 or 2 bits, six of 2, or six of 4,4,2,2,4,4: on six planes, the longest
// C, M, c or m row twice as long as the longest Y row (yellow goes with the
// other colours almost everywhere; black is often text alone) tells 4-bit
// planes beside 2-bit ones, as long tells 2 bits everywhere, to a sixteenth. Four planes of 1 and of 2 bits
// give rows of the same lengths; only a row too wide for any paper at 1 bit
// tells 2. The resolution is the lowest of the printer's (300, 600, 1200 dpi)
// at which the page's rows and widest row fit the largest paper it takes
// (A3: 291 x 414 mm printable); 300 dpi, `inkband print`'s default, unless
// the page is too large for it.
#pragma once

#include <string>
#include <vector>

#include "inkstream/render.h"
#include "inkstream/stream_reader.h"

namespace inkband::tool {

struct PageGuess {
    inkstream::PlaneDepths depths = inkstream::kDefaultDepths;
    std::string why;  // why these depths, for the user
};

struct StreamGuess {
    std::vector<PageGuess> pages;
    int dpi = 300;
    std::string dpiWhy;
};

// `dpi` given (> 0) is taken as it is; else it is worked out.
StreamGuess GuessStream(const inkstream::StreamReport &report, int dpi = 0);

}  // namespace inkband::tool
