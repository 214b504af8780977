// The band block: one band of one plane as the printer takes it. ESC ( F, a
// 16-bit little-endian count of the bytes that follow, then the band's lines,
// each ended by 0x80 (a blank line is that byte alone). The output layer keeps
// blocks in its chunks; the line writer and the band emitter fill and judge
// them.
#pragma once

#include <array>
#include <cstdint>

#include "output/context.h"

namespace inkband {

constexpr int kBandBlockHeaderSize = 5;
constexpr uint8_t kLineEnd = 0x80;  // ends every line; a blank line is this byte alone

// Band block header with length 0: the empty block.
constexpr std::array<uint8_t, kBandBlockHeaderSize> kEmptyBandBlock{0x1B, 0x28, 0x46, 0x00, 0x00};

// Writes the empty block at the start of a chunk.
inline void WriteEmptyBlock(BufferChunk &chunk) {
    chunk.cursor = chunk.base;
    for (uint8_t byte : kEmptyBandBlock) *chunk.cursor++ = byte;
}

// Empties a chunk that holds a block: length 0, the cursor behind the header.
inline void ClearToEmptyBlock(BufferChunk &chunk) {
    chunk.base[3] = 0;
    chunk.base[4] = 0;
    chunk.cursor = chunk.base + kBandBlockHeaderSize;
}

// The block's length field.
inline uint16_t BlockLength(const BufferChunk &chunk) {
    return static_cast<uint16_t>(chunk.base[3] | (chunk.base[4] << 8));
}

inline void AddToBlockLength(BufferChunk &chunk, int32_t bytes) {
    auto length = static_cast<uint16_t>(BlockLength(chunk) + bytes);
    chunk.base[3] = static_cast<uint8_t>(length & 0xFF);
    chunk.base[4] = static_cast<uint8_t>(length >> 8);
}

}  // namespace inkband
