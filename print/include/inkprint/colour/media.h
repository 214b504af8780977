// Media types: the paper a job prints on, and how much ink it takes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkprint {

// kAuto: photo paper's ink limit, glossy for the six-ink qualities (photo,
// best), matte for the four-ink ones (draft, normal). Plain paper takes less
// ink and is chosen as such.
enum class MediaType { kAuto, kPlain, kMatte, kGlossy };

// The paper a printer prints on unless a job says otherwise, the same by
// every route to the printer: the PPD's DefaultMediaType (ppd/inkband.drv)
// and the printer application's media-type default. Plain paper, as office
// printers come set up: the least ink, which no paper bleeds under; photo
// paper is chosen as such. (inkband print keeps kAuto, its picture tool's
// default: see --media.)
constexpr MediaType kDefaultMedia = MediaType::kPlain;

struct MediaChoice {
    MediaType type;
    std::string_view name;  // inkband print --media: "plain", "matte", "glossy"
    std::string_view ipp;   // IPP media-type keyword
    std::string_view ppd;   // PPD MediaType choice
    std::string_view text;  // what a user reads in a menu
    // The most ink the paper takes at one pixel: the sum of every plane's
    // coverage (1 is one ink at full coverage).
    double totalInk;
    // The most of each ink, in plane order C, M, Y, K, c, m.
    std::array<double, 6> inkLimit;
};

// auto, then plain paper 200 %, matte 240 %, glossy photo paper 280 %.
const std::vector<MediaChoice> &MediaChoices();
// The paper a job prints on: kAuto resolved by its inks.
const MediaChoice &ChoiceFor(MediaType type, bool sixInks);

// By --media name, IPP keyword or PPD choice, in any case.
std::optional<MediaType> FindMedia(std::string_view name);

// "auto, plain, matte, glossy" for help texts and messages.
std::string MediaNames();

}  // namespace inkprint
