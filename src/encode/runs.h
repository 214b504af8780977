// Run-length line encoding. A line is a row of groups, each opened by a count
// byte v: 0x00..0x7F a literal of v + 1 bytes; 0x81..0xFF one byte repeated
// 257 - v times; 0x80 ends the line (written by the band line writer only).
#pragma once

#include <cstddef>
#include <cstdint>

namespace inkband {

// Writes the groups for n zero bytes (1 to 32767); returns the bytes written,
// 2 * ceil(n / 128). No bound is checked: the caller provides the room.
int16_t EncodeZeroRun(uint8_t *out, int16_t n);

// Encodes n bytes of input into the `room` bytes at out, which must hold the
// encoding (EncodedRunsSize, at most RunsSizeBound); returns the bytes
// written. Bytes after them within the room may be overwritten: literals are
// copied in whole blocks where there is room to spare.
uint16_t EncodeRuns(uint8_t *out, std::size_t room, const uint8_t *in, uint16_t n);

// What EncodeRuns would write for the same input, without writing it.
int32_t EncodedRunsSize(const uint8_t *in, uint16_t n);

// Sizes without looking at the bytes.
constexpr int32_t ZeroRunSize(int32_t n) { return n <= 0 ? 0 : 2 * ((n + 127) / 128); }
constexpr int32_t RunsSizeBound(int32_t n) { return n + (n + 125) / 126; }

}  // namespace inkband
