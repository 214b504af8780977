/*
 * Holds a fixed table of paper types with their total-ink and per-ink limits. Entries are looked
 * up by type or by name.
 */
#include "inkprint/colour/media.h"

#include <algorithm>
#include <cctype>

namespace inkprint {

// Built once, on first use. FindMedia and MediaNames walk it in this order.
const std::vector<MediaChoice> &MediaChoices() {
    // Plain paper bleeds where light inks pile up: they stop at 80 % there.
    static const std::vector<MediaChoice> choices{
        {MediaType::kAuto, "auto", "auto", "Auto", "Automatic (by print quality)", 0, {}},
        {MediaType::kPlain, "plain", "stationery", "Plain", "Plain paper", 2.0,
         {1, 1, 1, 1, 0.8, 0.8}},
        {MediaType::kMatte, "matte", "photographic-matte", "Matte", "Matte photo paper", 2.4,
         {1, 1, 1, 1, 1, 1}},
        {MediaType::kGlossy, "glossy", "photographic-glossy", "Glossy", "Glossy photo paper", 2.8,
         {1, 1, 1, 1, 1, 1}},
    };
    return choices;
}

const MediaChoice &ChoiceFor(MediaType type, bool sixInks) {
    // Auto is resolved before the search, so the auto entry itself is never returned.
    if (type == MediaType::kAuto) type = sixInks ? MediaType::kGlossy : MediaType::kMatte;
    for (const MediaChoice &c : MediaChoices()) {
        if (c.type == type) return c;
    }
    return MediaChoices().back();
}

std::optional<MediaType> FindMedia(std::string_view name) {
    const auto same = [&](std::string_view known) {
        // Both ranges are given, so a name must match in full, ignoring case: "GLOSSY" matches,
        // "gloss" does not.
        return std::equal(name.begin(), name.end(), known.begin(), known.end(),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    };
    for (const MediaChoice &c : MediaChoices()) {
        // The first entry with any matching name wins.
        if (same(c.name) || same(c.ipp) || same(c.ppd)) return c.type;
    }
    return std::nullopt;
}

std::string MediaNames() {
    std::string names;
    for (const MediaChoice &c : MediaChoices()) {
        // Gives the names in table order: "auto, plain, matte, glossy".
        if (!names.empty()) names += ", ";
        names += c.name;
    }
    return names;
}

}  // namespace inkprint
