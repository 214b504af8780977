// Finding the inked extent of a packed pixel row. Pixels of b bits (b divides
// 8), the first pixel of a byte in its most significant bits; a pixel whose
// value is not zero is inked.
#pragma once

#include <array>
#include <cstdint>

#include "inkband/output.h"

namespace inkband {

// Indexed by bits per pixel: selects pixel 0 of a byte / the last pixel of a byte.
constexpr std::array<uint8_t, 9> kFirstPixelMask{0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
constexpr std::array<uint8_t, 9> kLastPixelMask{0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

// Searches pixels start .. start + count - 1 of a row. Answers 0 with start
// and count narrowed to the first .. last inked pixel (count 0, start as it
// was, when there is none), or -1 for invalid arguments (nothing changed).
int16_t FindInkedRange(const uint8_t *row, int16_t bitsPerPixel, int16_t *start, int16_t *count);

// Like FindInkedRange, but reports bytes: start = the byte of the first inked
// pixel, count = whole bytes strictly between it and the byte of the pixel
// after the last inked one, edge[0] the head byte and edge[1] the tail byte
// with the pixels outside the range cleared. Without ink: 0, 0 and 0, 0.
int16_t TrimToBytes(const uint8_t *row, int16_t bitsPerPixel, int16_t *start, int16_t *count,
                    uint8_t *edge);

// One plane line: the first and last non-zero byte of the byte window between
// the margins. Answers 0 inked, 1 blank (left = right = 0), -1 invalid
// margins.
int16_t ScanLineExtent(const PlaneLine &line, int16_t pixelShift, int32_t *left, int32_t *right);

}  // namespace inkband
