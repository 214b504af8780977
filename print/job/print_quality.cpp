/*
 * Maps each named print quality to a fixed ink set and bit depth, and turns a quality into a page
 * set-up. The quality selects its table row, the row names an ink set-up whose codes are resolved
 * to a plane layout, and the page width then picks the band height.
 */
#include "inkprint/job/print_quality.h"

namespace inkprint {

const std::vector<QualityChoice> &QualityChoices() {
    static const std::vector<QualityChoice> choices{
        {PrintQuality::kDraft, "draft", "Draft (CMYK, 1 bit)", Inks::kCmyk, 1},
        {PrintQuality::kNormal, "normal", "Normal (CMYK, 2 bits)", Inks::kCmyk, 2},
        {PrintQuality::kPhoto, "photo", "Photo (six inks, 2 bits)", Inks::kCmykcm, 2},
        {PrintQuality::kBest, "best", "Best photo (six inks, 4 and 2 bits)", Inks::kCmykcm, 4},
    };
    return choices;
}

std::optional<PrintQuality> FindQuality(std::string_view name) {
    for (const QualityChoice &c : QualityChoices()) {
        if (c.name == name) return c.quality;
    }
    return std::nullopt;
}

const QualityChoice &ChoiceFor(PrintQuality quality) {
    for (const QualityChoice &c : QualityChoices()) {
        if (c.quality == quality) return c;
    }
    // An unknown quality falls back to the first row, draft.
    return QualityChoices().front();
}

PageSetup SetupForQuality(PrintQuality quality, int width) {
    const QualityChoice &choice = ChoiceFor(quality);
    const NamedInkSetup named = *FindNamedInkSetup(choice.inks, choice.depth);
    PageSetup setup;
    setup.codes = named.codes;
    setup.layout = *ResolveInkCodes(named.codes);
    // Bands of 16 lines are kept while a 16-line row can hold the width; wider pages use 8-line
    // bands.
    setup.bandSelect = width <= MaxRowPixels(setup.layout, 16) ? kBandSelect16 : kBandSelect8;
    return setup;
}

}  // namespace inkprint
