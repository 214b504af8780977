// Print qualities as a printer's users choose them, and the ink set-up each
// one prints with. The CUPS driver and the printer application offer these.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "inkprint/core/ink_setup.h"
#include "inkprint/halftone/pipeline.h"

namespace inkprint {

enum class PrintQuality { kDraft, kNormal, kPhoto, kBest };

struct QualityChoice {
    PrintQuality quality;
    std::string_view name;  // "draft", "normal", "photo", "best"
    std::string_view text;  // what a user reads in a menu
    Inks inks;
    int depth;              // as NamedInkSetup::depth
};

// draft: C M Y K at 1 bit; normal: C M Y K at 2 bits; photo: C M Y K c m at
// 2 bits; best: C M Y K c m at 4,4,2,2,4,4 bits.
const std::vector<QualityChoice> &QualityChoices();
std::optional<PrintQuality> FindQuality(std::string_view name);
const QualityChoice &ChoiceFor(PrintQuality quality);

// The page set-up for a quality and a page `width` pixels wide: bands of 16
// lines where the rows fit them, else 8. Monochrome pages keep the quality's
// inks and lay down black alone.
PageSetup SetupForQuality(PrintQuality quality, int width);

}  // namespace inkprint
