// Ink set-ups: which SetupBlock codes give which ink layout and bit depths.
//
// The page set-up of the library picks its layout from two codes through a
// row table and a column table. The tool keeps its own copy of those tables
// (it sees only the public header) so that it can name the combinations a
// user may ask for, check raw codes before a job starts and know the depth of
// every plane it has to halftone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <inkband/output.h>

namespace inkprint {

enum class Inks { kCmyk, kCmykcm };

// Raw codes of the SetupBlock fields that decide a page's ink layout.
struct InkCodes {
    int16_t inkRowCode = 0;
    int16_t inkColumnCode = 0;
    int16_t fourInkFlag = 0;

    bool operator==(const InkCodes &) const = default;
};

// What a set of codes gives: 4 or 6 planes in the order C, M, Y, K, c, m, and
// the bits per pixel of each (1, 2 or 4; 0 for planes the layout has not).
struct InkLayout {
    int planeCount = 0;
    std::array<int, 6> bits{};

    Inks inks() const { return planeCount == 6 ? Inks::kCmykcm : Inks::kCmyk; }
    bool operator==(const InkLayout &) const = default;
};

// The layout the library's tables give for these codes, or nothing when the
// tables refuse them.
std::optional<InkLayout> ResolveInkCodes(const InkCodes &codes);

// One named set-up: --inks and --depth, the codes that give it, the layout.
struct NamedInkSetup {
    Inks inks;
    int depth;  // the depth of C and M; "4" on six inks means 4,4,2,2,4,4
    InkCodes codes;
};

// The named set-ups the tool offers (one per layout the tables can give).
const std::vector<NamedInkSetup> &NamedInkSetups();

// The named set-up for --inks/--depth, or nothing when the tables have no such
// layout.
std::optional<NamedInkSetup> FindNamedInkSetup(Inks inks, int depth);

// "cmyk" or "cmykcm".
std::string_view InksName(Inks inks);
// "C M Y K 2,2,2,2" style description of a layout's planes and depths.
std::string DescribeLayout(const InkLayout &layout);

// A table of the named set-ups for --help and error messages, one per line.
std::string DescribeNamedInkSetups();

// Every raw code combination the tables accept, grouped by layout, for the
// error message on refused raw codes.
std::string DescribeValidRawCodes();

// Band height from the raw band code: 300 selects 8 lines, anything else 16.
constexpr int16_t kBandSelect8 = 300;
constexpr int16_t kBandSelect16 = 600;

// A page's full set-up as the tool passes it to OutputInitPart.
struct PageSetup {
    InkCodes codes;
    InkLayout layout;
    int16_t bandSelect = kBandSelect16;
    bool rotate = false;  // rotate mode (bands are then 8 lines)

    int bandHeight() const { return rotate || bandSelect == kBandSelect8 ? 8 : 16; }
    bool operator==(const PageSetup &) const = default;
};

// The SetupBlock that asks the library for this set-up.
SetupBlock MakeSetupBlock(const PageSetup &setup);

// Longest packed row, in bytes, whose lines always fit a band of this height
// in the library's band buffers.
int MaxRowBytes(int bandHeight);

// Widest row, in pixels, that every plane of the layout can take with this
// band height (never above the 32767 pixels a plane line can describe).
int MaxRowPixels(const InkLayout &layout, int bandHeight);

// Bytes of a packed row of `width` pixels of `bits` bits.
constexpr int PackedRowBytes(int width, int bits) { return (width * bits + 7) / 8; }

// True when some byte of a packed row is not 0 (read eight bytes at a time).
bool RowHasInk(const uint8_t *row, std::size_t bytes);

}  // namespace inkprint
