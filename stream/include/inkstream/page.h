// A page rebuilt from a printer stream: the rows of each ink plane, placed
// by band. Planes are C, M, Y, K, c, m (indexes 0 to 5); K, index 3, is the
// key plane, the only one a key-only band carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace inkstream {

inline constexpr int kMaxPlanes = 6;
inline constexpr int kKeyPlane = 3;

inline constexpr std::array<char, kMaxPlanes> kPlaneLetters = {'C', 'M', 'Y', 'K', 'c', 'm'};

// The colour selections, by the number of band blocks each calls for.
enum class Selection : std::uint8_t {
    None = 0,
    Key = 1,         // "K": the key plane's block alone
    FourPlanes = 4,  // "CMYK"
    SixPlanes = 6,   // "CMYKcm"
};

inline constexpr int BlocksOf(Selection s) { return static_cast<int>(s); }
const char *SelectionName(Selection s);  // "K", "CMYK", "CMYKcm" or "none"

struct Band {
    std::uint64_t index = 0;  // band number on the page: row = index * band height + line
    Selection selection = Selection::None;
    // Per plane, the decoded lines of its block in row order: empty when the
    // plane's block was not sent or was the empty block.
    std::array<std::vector<std::vector<std::uint8_t>>, kMaxPlanes> lines;
};

struct Page {
    std::size_t offset = 0;       // of the page header in the stream
    int bandHeight = 0;           // 8 or 16; 0 when the page header gave none
    int planeCount = 4;           // 6 when a six-plane selection was seen on the page
    std::uint64_t bandCount = 0;  // bands accounted on the page: skips and bands sent
    std::vector<Band> bands;      // bands sent, in increasing index (when rows are kept)
    std::array<std::size_t, kMaxPlanes> width{};  // per plane, the longest line's bytes

    std::uint64_t Height() const;  // rows: bandCount * bandHeight

    // The band sent with this index, or nullptr.
    const Band *FindBand(std::uint64_t index) const;

    // The bytes delivered for a row, as they were decoded: empty for a blank
    // or undelivered row, else the row from its first byte to its last inked
    // byte.
    std::span<const std::uint8_t> Line(int plane, std::uint64_t row) const;

    // A row with exactly `bytes` bytes: the line zero-extended (or cut).
    std::vector<std::uint8_t> Row(int plane, std::uint64_t row, std::size_t bytes) const;
    std::vector<std::uint8_t> Row(int plane, std::uint64_t row) const {
        return Row(plane, row, width[plane]);
    }

    // Every row of a plane, each `bytes` long. Takes Height() * bytes bytes:
    // for small pages only (tests); tools draw a band at a time.
    std::vector<std::vector<std::uint8_t>> Rows(int plane, std::size_t bytes) const;
    std::vector<std::vector<std::uint8_t>> Rows(int plane) const {
        return Rows(plane, width[plane]);
    }
};

}  // namespace inkstream
