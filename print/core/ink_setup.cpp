/*
 * Resolves the printer's raw ink codes (a row code, a column code and a four-ink flag) into a
 * plane count and per-plane bit depths. Each code is mapped to a table index, and two parallel
 * tables are read at that cell. The same tables drive the help text: the named setups are resolved
 * and printed, and every accepted code combination is enumerated and grouped by the layout it
 * yields. The rest builds the zeroed setup block from a page setup. It also derives from the fixed
 * band buffer size how many bytes and pixels one row may hold for a given band height.
 */
#include "inkprint/core/ink_setup.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace inkprint {
namespace {

constexpr int kRows = 5;
constexpr int kColumns = 13;

// inkRowCode to table row: 0 -> 4, 5 -> 3, 10 -> 2, 15 -> 1, anything else -> 0.
struct RowCode {
    int16_t code;
    int row;
};
constexpr std::array<RowCode, 4> kRowCodes{{{0, 4}, {5, 3}, {10, 2}, {15, 1}}};
// Not in kRowCodes, so it resolves to row 0 and serves as that row's sample code.
constexpr int16_t kOtherRowCode = 20;  // stands for "any other row code"

// inkColumnCode to table column; unlisted codes go to column 0.
struct ColumnCode {
    int16_t code;
    int column;
};
constexpr std::array<ColumnCode, 16> kColumnCodes{{{7, 1},
                                                   {8, 1},
                                                   {1, 2},
                                                   {18, 3},
                                                   {15, 4},
                                                   {22, 4},
                                                   {24, 4},
                                                   {16, 5},
                                                   {27, 6},
                                                   {26, 7},
                                                   {28, 8},
                                                   {29, 9},
                                                   {31, 10},
                                                   {32, 10},
                                                   {36, 11},
                                                   {37, 12}}};
// 0 is not among kColumnCodes, so it resolves to column 0.
constexpr int16_t kOtherColumnCode = 0;  // stands for "any unlisted column code"

// 0 unsupported, 1 four planes, 2 six planes.
constexpr int kLayoutTable[kRows][kColumns] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 2, 2, 0, 2, 2, 2, 2, 0, 2},
    {2, 2, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 2, 0, 0, 0, 0, 2, 2, 0, 0, 2, 0, 0},
};

// Depth of planes C, M, Y, K, c, m for each cell, as an index into kDepthSets.
constexpr std::array<int, 6> kDepthSets[] = {
    {0, 0, 0, 0, 0, 0},  // 0: unsupported
    {1, 1, 1, 1, 0, 0},  // 1
    {2, 2, 2, 2, 0, 0},  // 2
    {2, 2, 2, 2, 2, 2},  // 3
    {4, 4, 2, 2, 4, 4},  // 4
};
// Indexed like kLayoutTable: four-plane cells pick set 1 or 2, six-plane cells set 3 or 4, and
// unsupported cells set 0.
constexpr int kDepthTable[kRows][kColumns] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 2, 2, 2, 3, 3, 0, 3, 3, 3, 3, 0, 3},
    {3, 3, 2, 0, 4, 3, 3, 4, 3, 4, 4, 4, 4},
    {0, 3, 0, 0, 0, 0, 4, 4, 0, 0, 4, 0, 0},
};

constexpr int RowOf(int16_t code) {
    for (const RowCode &r : kRowCodes) {
        if (r.code == code) return r.row;
    }
    // Unlisted codes fall to row 0, whose only supported cell is column 0.
    return 0;
}

constexpr int ColumnOf(int16_t code) {
    for (const ColumnCode &c : kColumnCodes) {
        if (c.code == code) return c.column;
    }
    return 0;
}

constexpr int LayoutOf(const InkCodes &codes) {
    const int row = RowOf(codes.inkRowCode);
    const int column = ColumnOf(codes.inkColumnCode);
    // Row 3 with an unlisted column offers four inks on request.
    if (row == 3 && column == 0 && codes.fourInkFlag != 0) return 1;
    return kLayoutTable[row][column];
}

// Size of a band buffer and of the block header inside it.
constexpr int kBandBufferBytes = 0xB000;
constexpr int kBlockHeaderBytes = 5;

// Bytes one line of W packed bytes may take in a band block at worst.
constexpr int WorstLineBytes(int w) { return w + (w + 125) / 126 + 2; }

// Starts from an even share of the room and steps down until bandHeight worst-case lines fit;
// bandHeight must be positive. For 16 the room is 45051 and the start 2815; 2791 may take
// 2791+23+2 = 2816 bytes a line, 45056 in all, too many, while 2790 gives 2815*16 = 45040.
constexpr int ComputeMaxRowBytes(int bandHeight) {
    const int room = kBandBufferBytes - kBlockHeaderBytes;
    int w = room / bandHeight;
    while (w > 0 && WorstLineBytes(w) * bandHeight > room) --w;
    return w;
}

// Pins the results; for band height 8 the worst line of 5584 bytes is 5631, 45048 in all.
static_assert(ComputeMaxRowBytes(16) == 2790);
static_assert(ComputeMaxRowBytes(8) == 5584);

std::string RowCodeText(int row) {
    for (const RowCode &r : kRowCodes) {
        if (r.row == row) return std::to_string(r.code);
    }
    // Row 0 has no code of its own, so the text names the catch-all.
    return "any other (e.g. " + std::to_string(kOtherRowCode) + ")";
}

// Lists every code sharing the column, e.g. column 4 gives "15,22,24".
std::string ColumnCodesText(int column) {
    if (column == 0) return "any unlisted (e.g. " + std::to_string(kOtherColumnCode) + ")";
    std::string text;
    for (const ColumnCode &c : kColumnCodes) {
        if (c.column != column) continue;
        if (!text.empty()) text += ",";
        text += std::to_string(c.code);
    }
    return text;
}

}  // namespace

std::optional<InkLayout> ResolveInkCodes(const InkCodes &codes) {
    const int layout = LayoutOf(codes);
    if (layout == 0) return std::nullopt;
    InkLayout result;
    // LayoutOf yields only 0, 1 or 2, so any non-zero value other than 1 means six planes.
    result.planeCount = layout == 1 ? 4 : 6;
    const auto &depths =
        kDepthSets[kDepthTable[RowOf(codes.inkRowCode)][ColumnOf(codes.inkColumnCode)]];
    // Only planeCount depths are copied; bits past them stay as InkLayout leaves them.
    for (int i = 0; i < result.planeCount; ++i) result.bits[i] = depths[i];
    return result;
}

const std::vector<NamedInkSetup> &NamedInkSetups() {
    // Built once on first call. Traced: {15,0,0} is row 1, column 0, four 1-bit planes; {10,0,0}
    // gives four 2-bit planes; {5,0,0} six 2-bit planes; {5,15,0} reaches column 4 and set 4, so
    // C, M, c, m take 4 bits and Y, K 2.
    static const std::vector<NamedInkSetup> setups = {
        {Inks::kCmyk, 1, {15, 0, 0}},
        {Inks::kCmyk, 2, {10, 0, 0}},
        {Inks::kCmykcm, 2, {5, 0, 0}},
        {Inks::kCmykcm, 4, {5, 15, 0}},
    };
    return setups;
}

std::optional<NamedInkSetup> FindNamedInkSetup(Inks inks, int depth) {
    for (const NamedInkSetup &s : NamedInkSetups()) {
        if (s.inks == inks && s.depth == depth) return s;
    }
    return std::nullopt;
}

std::string_view InksName(Inks inks) { return inks == Inks::kCmyk ? "cmyk" : "cmykcm"; }

std::string DescribeLayout(const InkLayout &layout) {
    static constexpr char kNames[] = "CMYKcm";
    std::string text;
    for (int i = 0; i < layout.planeCount; ++i) {
        if (i) text += ' ';
        text += kNames[i];
        text += ':';
        text += std::to_string(layout.bits[i]);
    }
    return text;
}

std::string DescribeNamedInkSetups() {
    std::ostringstream out;
    for (const NamedInkSetup &s : NamedInkSetups()) {
        // Dereferenced without a check; each of the four named entries resolves, as traced in
        // NamedInkSetups.
        const InkLayout layout = *ResolveInkCodes(s.codes);
        out << "  --inks " << InksName(s.inks) << " --depth " << s.depth << "  ->  "
            << DescribeLayout(layout) << " bits  (ink-row " << s.codes.inkRowCode
            << ", ink-column " << s.codes.inkColumnCode << ", four-ink "
            << s.codes.fourInkFlag << ")\n";
    }
    // Holds for the tables: four-plane cells use sets 1 or 2, six-plane cells sets 3 or 4.
    out << "  (no layout has 1-bit planes with six inks, nor 4-bit planes with four inks)\n";
    return out.str();
}

std::string DescribeValidRawCodes() {
    // Group every accepted (row, column, flag) by the layout it gives.
    std::map<std::string, std::vector<std::string>> groups;
    for (int row = 0; row < kRows; ++row) {
        // Sample code for the row, the same one RowCodeText names.
        const int16_t rowCode = [&] {
            for (const RowCode &r : kRowCodes) {
                if (r.row == row) return r.code;
            }
            return kOtherRowCode;
        }();
        std::vector<int> columns;
        for (int column = 0; column < kColumns; ++column) {
            // The first listed code stands for its column; the entry text still lists them all.
            const int16_t columnCode = [&] {
                for (const ColumnCode &c : kColumnCodes) {
                    if (c.column == column) return c.code;
                }
                return kOtherColumnCode;
            }();
            for (int16_t flag : {int16_t{0}, int16_t{1}}) {
                const auto layout = ResolveInkCodes({rowCode, columnCode, flag});
                if (!layout) continue;
                // The flag matters only where it changes the layout.
                const auto other = ResolveInkCodes({rowCode, columnCode, int16_t(1 - flag)});
                std::string entry = "ink-row " + RowCodeText(row) + ", ink-column " +
                                    ColumnCodesText(column);
                // Only row 3, column 0 resolves differently by flag; elsewhere both flags agree
                // and the flag-1 pass is dropped.
                if (!(other && *other == *layout)) {
                    entry += flag ? ", four-ink non-zero" : ", four-ink 0";
                } else if (flag) {
                    continue;  // already listed with flag 0
                }
                // The map orders groups by layout text, not by table position.
                groups[DescribeLayout(*layout)].push_back(entry);
            }
        }
    }
    std::ostringstream out;
    for (const auto &[layout, entries] : groups) {
        out << "  " << layout << " bits:\n";
        for (const std::string &e : entries) out << "    " << e << "\n";
    }
    return out.str();
}

SetupBlock MakeSetupBlock(const PageSetup &setup) {
    SetupBlock block;
    // Zeroes every field not set below, padding included.
    std::memset(&block, 0, sizeof block);
    block.inkRowCode = setup.codes.inkRowCode;
    block.inkColumnCode = setup.codes.inkColumnCode;
    block.fourInkFlag = setup.codes.fourInkFlag;
    block.bandSelect = setup.bandSelect;
    block.rotateFlag = setup.rotate ? 1 : 0;
    return block;
}

int MaxRowBytes(int bandHeight) { return ComputeMaxRowBytes(bandHeight); }

bool RowHasInk(const uint8_t *row, std::size_t bytes) {
    // The whole row is or-ed without stopping early, so the loop runs on
    // wide words; a row is a few kilobytes at most.
    uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        // memcpy reads a word from any alignment; leftover bytes are or-ed one at a time, and an
        // empty row gives false.
        std::memcpy(&word, row + i, 8);
        any |= word;
    }
    for (; i < bytes; ++i) any |= row[i];
    return any != 0;
}

int MaxRowPixels(const InkLayout &layout, int bandHeight) {
    // Caps the result even where the byte limit allows more: band height 8 with 1-bit planes
    // allows 5584*8 = 44672, cut to 32767.
    int pixels = 32767;
    const int bytes = MaxRowBytes(bandHeight);
    for (int i = 0; i < layout.planeCount; ++i) {
        // The deepest plane sets the limit; at band height 16 with 4-bit planes that is 2790*8/4 =
        // 5580 pixels.
        pixels = std::min(pixels, bytes * 8 / layout.bits[i]);
    }
    return pixels;
}

}  // namespace inkprint
