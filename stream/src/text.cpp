/*
 * Formats bytes for problem messages, either as fixed-width upper-case hex or, when every byte is
 * printable, as a quoted string.
 */
#include "text.h"

namespace inkstream::text {

std::string Hex(std::uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "0x";
    // Only the low 4*digits bits show: Hex(0x12C) gives "0x2C".
    for (int i = digits - 1; i >= 0; --i) {
        out += kDigits[(value >> (4 * i)) & 0xF];
    }
    return out;
}

std::string HexBytes(std::span<const std::uint8_t> bytes, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        if (i > 0) out += ' ';
        out += Hex(bytes[i]).substr(2);
    }
    if (bytes.size() > limit) out += " ...";
    return out;
}

std::string Quoted(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        // A space, a quote or a backslash also forces hex; an empty span gives two quote
        // characters.
        if (b < 0x21 || b > 0x7E || b == '"' || b == '\\') return HexBytes(bytes);
    }
    return '"' + std::string(bytes.begin(), bytes.end()) + '"';
}

}  // namespace inkstream::text
