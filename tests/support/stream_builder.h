// Hand-made printer streams for the tests of the stream reader and the tool.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace inkstream::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Repeat(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

// n bytes 00 01 00 01 ...
inline Bytes Alternating(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i & 1);
    return out;
}

// An encoded line holding `row` as one or more literal groups, with its end byte.
inline Bytes LiteralLine(const Bytes &row) {
    Bytes out;
    for (std::size_t i = 0; i < row.size(); i += 128) {
        const std::size_t n = std::min<std::size_t>(128, row.size() - i);
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(i),
                   row.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(0x80);
    return out;
}

inline const Bytes kBlankLine = {0x80};

class StreamBuilder {
public:
    // Offset of the next command: take it before adding the command.
    std::size_t Here() const { return bytes_.size(); }
    const Bytes &bytes() const { return bytes_; }

    StreamBuilder &Raw(const Bytes &b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    StreamBuilder &Command(std::uint8_t letter, const Bytes &params) {
        Raw({0x1B, 0x28, letter, static_cast<std::uint8_t>(params.size() & 0xFF),
             static_cast<std::uint8_t>(params.size() >> 8)});
        return Raw(params);
    }
    StreamBuilder &PageHeader(std::uint8_t bandHeight) {
        return Command('I', {0x01}).Command('J', {bandHeight});
    }
    StreamBuilder &Select(std::string_view letters) {
        return Command('L', Bytes(letters.begin(), letters.end()));
    }
    StreamBuilder &Skip(std::uint16_t count) {
        return Command(
            'e', {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF)});
    }
    // A block of encoded lines, each with its end byte.
    StreamBuilder &Block(const std::vector<Bytes> &lines) {
        Bytes data;
        for (const Bytes &l : lines) data.insert(data.end(), l.begin(), l.end());
        return Command('F', data);
    }
    StreamBuilder &EmptyBlock() { return Command('F', {}); }
    // A block of `height` lines, blank but for the given rows (stored as literals).
    StreamBuilder &BlockRows(int height, const std::vector<std::pair<int, Bytes>> &rows) {
        std::vector<Bytes> lines(static_cast<std::size_t>(height), kBlankLine);
        for (const auto &[row, bytes] : rows)
            lines[static_cast<std::size_t>(row)] = LiteralLine(bytes);
        return Block(lines);
    }
    StreamBuilder &BlankBlock(int height) { return BlockRows(height, {}); }

private:
    Bytes bytes_;
};

}  // namespace inkstream::testing
