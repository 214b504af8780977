// Bytes written as hexadecimal text, and the byte patterns the tests build
// their expectations from. Shared by the unit and the API tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace inkband::testing {

// {0x1B, 0x28, 0x46} -> "1B 28 46", for messages and expectations.
inline std::string Hex(std::span<const uint8_t> bytes) {
    std::string text;
    char buffer[4];
    for (uint8_t byte : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", byte);
        if (!text.empty()) text += ' ';
        text += buffer;
    }
    return text;
}

// "1B 28 46" -> {0x1B, 0x28, 0x46}.
inline std::vector<uint8_t> Bytes(const std::string &hex) {
    std::vector<uint8_t> bytes;
    std::istringstream in(hex);
    unsigned value = 0;
    while (in >> std::hex >> value) bytes.push_back(static_cast<uint8_t>(value));
    return bytes;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::vector<uint8_t> Repeat(uint8_t value, std::size_t times) {
    return std::vector<uint8_t>(times, value);
}

// n bytes 00 01 00 01 ...: no two neighbours equal.
inline std::vector<uint8_t> Alternating(std::size_t n) {
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i % 2);
    return bytes;
}

// The skip commands for `bands` blank bands: 1B 28 65 02 00 and a big-endian
// count of at most 32767 each, full counts first.
inline std::vector<uint8_t> Skips(int64_t bands) {
    std::vector<uint8_t> all;
    for (; bands > 0; bands -= 32767) {
        const int32_t count = static_cast<int32_t>(bands > 32767 ? 32767 : bands);
        all.insert(all.end(),
                   {0x1B, 0x28, 0x65, 0x02, 0x00, static_cast<uint8_t>((count >> 8) & 0x7F),
                    static_cast<uint8_t>(count & 0xFF)});
    }
    return all;
}

}  // namespace inkband::testing
