/*
 * Turns command-line set-up options into a page set-up, and throws InputError for conflicting or
 * out-of-range ones. Band height comes from --band or a raw --band-select code. Inks come either
 * from the raw ink-row, ink-column and four-ink codes, which must have a layout in the ink tables,
 * or from a named ink set and depth.
 */
#include "inkprint/job/setup_choice.h"

#include <cstdint>

#include "inkprint/core/errors.h"


namespace inkprint {
namespace {

// An absent option becomes 0. A value outside the int16_t range is refused rather than truncated
// by the cast, so 40000 throws.
int16_t RawCode(const std::optional<int> &value, const char *option) {
    if (!value) return 0;
    if (*value < INT16_MIN || *value > INT16_MAX) {
        throw InputError(std::string("--") + option + " " + std::to_string(*value) +
                         " does not fit a 16-bit SetupBlock field (-32768..32767)");
    }
    return static_cast<int16_t>(*value);
}

}  // namespace

PageSetup ChooseSetup(const SetupRequest &r) {
    PageSetup setup;
    setup.rotate = r.rotate;

    // Band height.
    if (r.band && *r.band != 8 && *r.band != 16) {
        throw InputError("--band " + std::to_string(*r.band) + ": bands are 8 or 16 lines");
    }
    if (r.band && r.bandSelect) throw InputError("use either --band or --band-select, not both");
    // Rotated pages print in bands of 8 lines, so an explicit --band 16 is refused.
    if (r.rotate && r.band && *r.band == 16) {
        throw InputError("--rotate prints bands of 8 lines; --band 16 cannot be used with it");
    }
    if (r.bandSelect) {
        setup.bandSelect = RawCode(r.bandSelect, "band-select");
    } else {
        // With neither band option given, bands default to 16 lines.
        setup.bandSelect = r.band.value_or(16) == 8 ? kBandSelect8 : kBandSelect16;
    }

    // Inks and depths.
    const bool raw = r.inkRow || r.inkColumn || r.fourInk;
    // Giving any one raw code selects raw mode, and the raw codes left out count as 0. The set-up
    // is returned only if ResolveInkCodes finds a layout for the three codes.
    if (raw) {
        if (r.inks || r.depth) {
            throw InputError(
                "use either --inks/--depth or the raw codes --ink-row/--ink-column/--four-ink");
        }
        setup.codes = {RawCode(r.inkRow, "ink-row"), RawCode(r.inkColumn, "ink-column"),
                       RawCode(r.fourInk, "four-ink")};
        const auto layout = ResolveInkCodes(setup.codes);
        if (!layout) {
            throw InputError("ink-row " + std::to_string(setup.codes.inkRowCode) +
                             ", ink-column " + std::to_string(setup.codes.inkColumnCode) +
                             ", four-ink " + std::to_string(setup.codes.fourInkFlag) +
                             ": the ink tables have no layout for these codes. Valid codes:\n" +
                             DescribeValidRawCodes());
        }
        setup.layout = *layout;
        return setup;
    }

    std::optional<Inks> inks;
    if (r.inks) {
        if (*r.inks == "cmyk") {
            inks = Inks::kCmyk;
        } else if (*r.inks == "cmykcm") {
            inks = Inks::kCmykcm;
        } else {
            throw InputError("--inks " + *r.inks + ": use cmyk or cmykcm");
        }
    }
    if (r.depth && *r.depth != 1 && *r.depth != 2 && *r.depth != 4) {
        throw InputError("--depth " + std::to_string(*r.depth) + ": use 1, 2 or 4 bits");
    }
    std::optional<NamedInkSetup> named;
    // A named ink set without --depth uses 2 bits. A depth given alone tries six inks first and
    // then CMYK. With neither option given, six inks at 2 bits are used.
    if (inks) {
        named = FindNamedInkSetup(*inks, r.depth.value_or(2));
    } else if (r.depth) {
        named = FindNamedInkSetup(Inks::kCmykcm, *r.depth);
        if (!named) named = FindNamedInkSetup(Inks::kCmyk, *r.depth);
    } else {
        named = FindNamedInkSetup(Inks::kCmykcm, 2);
    }
    if (!named) {
        throw InputError("no ink set-up gives --inks " + std::string(InksName(*inks)) +
                         " --depth " + std::to_string(r.depth.value_or(2)) +
                         ": the ink tables offer only\n" + DescribeNamedInkSetups());
    }
    setup.codes = named->codes;
    setup.layout = *ResolveInkCodes(setup.codes);
    return setup;
}

}  // namespace inkprint
