// Turning the user's ink and band options into a page set-up.
#pragma once

#include <optional>
#include <string>

#include "inkprint/core/ink_setup.h"

namespace inkprint {

struct SetupRequest {
    std::optional<std::string> inks;  // "cmyk" or "cmykcm"
    std::optional<int> depth;         // 1, 2 or 4
    std::optional<int> band;          // 8 or 16
    bool rotate = false;
    // Raw SetupBlock codes, for driver developers; they replace inks/depth/band.
    std::optional<int> inkRow;
    std::optional<int> inkColumn;
    std::optional<int> fourInk;
    std::optional<int> bandSelect;
};

// The set-up for a request. Named set-ups default to six inks of 2 bits and
// bands of 16 lines (8 in rotate mode); a depth given alone picks the inks
// that have it. Throws InputError, listing the valid choices, for requests the
// ink tables refuse and for conflicting options.
PageSetup ChooseSetup(const SetupRequest &request);

}  // namespace inkprint
