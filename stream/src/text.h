// Small helpers for the wording of problem messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace inkstream::text {

// "0x1B" for a byte, "0x002C" for digits 4.
std::string Hex(std::uint32_t value, int digits = 2);

// Bytes as "1B 28 4C"; at most `limit` bytes, then "...".
std::string HexBytes(std::span<const std::uint8_t> bytes, std::size_t limit = 16);

// Bytes as a quoted string when they are printable ASCII, else as hex.
std::string Quoted(std::span<const std::uint8_t> bytes);

}  // namespace inkstream::text
