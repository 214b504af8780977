// The printer command set. Every command is ESC ( letter, a 16-bit
// little-endian count of parameter bytes, then the parameters. The band
// block (ESC ( F) is in output/band_block.h, where the buffers that hold
// blocks are.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace inkband {

constexpr int kPageHeaderSize = 12;
constexpr int kSkipCommandSize = 7;
constexpr int32_t kMaxSkipCount = 32767;  // a skip count never has its top bit set
// ESC ( I with its one parameter 01, then ESC ( J with the band height.
constexpr std::array<uint8_t, kPageHeaderSize> kPageHeaderTemplate{
    0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x00};

// ESC ( e with a big-endian count of bands.
constexpr std::array<uint8_t, kSkipCommandSize> kSkipTemplate{0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x00};

// Colour selections: the letters name the planes whose blocks follow.
constexpr std::array<uint8_t, 6> kSelectKey{0x1B, 0x28, 0x4C, 0x01, 0x00, 'K'};
constexpr std::array<uint8_t, 9> kSelectCmyk{0x1B, 0x28, 0x4C, 0x04, 0x00, 'C', 'M', 'Y', 'K'};
constexpr std::array<uint8_t, 11> kSelectCmykcm{0x1B, 0x28, 0x4C, 0x06, 0x00,
                                                'C',  'M',  'Y',  'K',  'c',  'm'};

// Band selections.
enum Selection : int16_t { kSelectNone = 0, kSelectKeyOnly = 1, kSelectAllPlanes = 2 };

using Command = std::span<const uint8_t>;

// The 12-byte page header for a band height of 8 or 16.
std::array<uint8_t, kPageHeaderSize> PageHeader(int16_t bandHeight);

// A skip command for 1 to 32767 bands.
std::array<uint8_t, kSkipCommandSize> SkipCommand(int32_t bands);

// The colour selection of selection 1 or 2 in an ink layout (1 four, 2 six planes).
Command ColourSelection(int16_t selection, int16_t inkLayout);

// Skip commands needed for a count of bands: ceil(n / 32767), 0 for n <= 0.
inline int32_t SkipCommandCount(int64_t bands) {
    return bands <= 0 ? 0 : static_cast<int32_t>((bands + kMaxSkipCount - 1) / kMaxSkipCount);
}

}  // namespace inkband
