/*
 * Decodes run-length packed lines and splits band block payloads into such lines; each line is a
 * series of groups closed by the end byte 0x80. ReadLine serves both single-line entry points,
 * either copying the decoded bytes or only measuring them. DecodeBlockLines calls it line after
 * line. DecodeBandBlock first checks the ESC ( F header and its length, then hands the payload on.
 * Every error carries a byte offset relative to the span its function was given.
 */
#include "inkstream/line_decoder.h"

#include <algorithm>

#include "text.h"

namespace inkstream {
namespace {

// The number of decoded bytes a count byte stands for (v != 0x80), and the
// size of its group in the input.
struct Group {
    std::size_t count;
    std::size_t inputBytes;
};

// A byte below 0x80 starts a literal group: 0x02 yields the next 3 bytes and takes 4 bytes of
// input. A byte above 0x80 repeats the one byte after it: 0xFE gives 3 copies from 2 input bytes,
// and 0x81 gives 128.
constexpr Group GroupOf(std::uint8_t v) {
    if (v < 0x80) return {std::size_t{v} + 1, std::size_t{v} + 2};
    return {257 - std::size_t{v}, 2};
}

LineDecode ReadLine(std::span<const std::uint8_t> in, std::size_t maxBytes, bool keep) {
    LineDecode r;
    // Only the first error of a line is kept.
    auto fail = [&r](std::size_t at, std::string message) {
        if (!r.error) r.error = DecodeError{at, std::move(message)};
    };
    std::size_t pos = 0;
    while (true) {
        if (pos >= in.size()) {
            fail(pos, "no end byte 0x80 before the bytes end");
            // The length stops where the bytes ran out, and complete stays false, which tells
            // callers that no end byte was found.
            r.length = pos;
            return r;
        }
        const std::uint8_t v = in[pos];
        if (v == kLineEnd) {
            r.complete = true;
            r.length = pos + 1;
            return r;
        }
        const Group g = GroupOf(v);
        if (in.size() - pos < g.inputBytes) {
            fail(pos, "group " + text::Hex(v) + " needs " + std::to_string(g.inputBytes) +
                          " bytes, only " + std::to_string(in.size() - pos) + " remain");
            r.length = in.size();
            return r;
        }
        const auto data = in.subspan(pos + 1, g.inputBytes - 1);
        if (std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b != 0; })) {
            r.inked = true;
        }
        // Decoding goes on past maxBytes so that decodedSize and length stay right; only the kept
        // bytes are capped. With maxBytes 4, decodedSize 3 and a group of 3, room is 1, so the
        // error is set, one byte is kept and decodedSize becomes 6.
        const std::size_t room = r.decodedSize < maxBytes ? maxBytes - r.decodedSize : 0;
        if (g.count > room) {
            fail(pos, "line decodes to more than " + std::to_string(maxBytes) + " bytes");
        }
        if (keep) {
            const std::size_t take = std::min(g.count, room);
            if (v < 0x80) {
                r.bytes.insert(r.bytes.end(), data.begin(), data.begin() + take);
            } else {
                r.bytes.insert(r.bytes.end(), take, data[0]);
            }
        }
        r.decodedSize += g.count;
        pos += g.inputBytes;
    }
}

}  // namespace

LineDecode DecodeLine(std::span<const std::uint8_t> in, std::size_t maxBytes) {
    return ReadLine(in, maxBytes, true);
}

LineDecode ScanLine(std::span<const std::uint8_t> in, std::size_t maxBytes) {
    return ReadLine(in, maxBytes, false);
}

BlockDecode DecodeBlockLines(std::span<const std::uint8_t> data, bool keepLines,
                             std::size_t maxBytes) {
    BlockDecode r;
    std::size_t pos = 0;
    while (pos < data.size()) {
        LineDecode line = ReadLine(data.subspan(pos), maxBytes, keepLines);
        if (line.error) {
            std::string message = line.error->message;
            if (!line.complete) message = "line runs past the end of its block: " + message;
            r.errors.push_back({pos + line.error->offset, std::move(message)});
        }
        // An incomplete line has consumed the rest of the block, so nothing after it can be read.
        if (!line.complete) break;
        ++r.lineCount;
        r.inked = r.inked || line.inked;
        // The width is capped at maxBytes, the most a kept line can hold.
        r.widest = std::max(r.widest, std::min(line.decodedSize, maxBytes));
        if (keepLines) r.lines.push_back(std::move(line.bytes));
        pos += line.length;
    }
    return r;
}

BandBlockDecode DecodeBandBlock(std::span<const std::uint8_t> in, bool keepLines) {
    BandBlockDecode r;
    if (in.size() < kBlockHeaderBytes) {
        r.error = DecodeError{
            0, "band block header needs 5 bytes, only " + std::to_string(in.size()) + " remain"};
        return r;
    }
    if (in[0] != 0x1B || in[1] != 0x28 || in[2] != 0x46) {
        r.error = DecodeError{0, "not a band block: " + text::HexBytes(in.first(3))};
        return r;
    }
    // The length is little-endian: bytes 0x10 0x01 give 272.
    const std::size_t length = in[3] | (std::size_t{in[4]} << 8);
    if (in.size() - kBlockHeaderBytes < length) {
        r.error = DecodeError{0, "band block of " + std::to_string(length) +
                                     " bytes runs past the end: only " +
                                     std::to_string(in.size() - kBlockHeaderBytes) + " remain"};
        return r;
    }
    r.size = kBlockHeaderBytes + length;
    r.block = DecodeBlockLines(in.subspan(kBlockHeaderBytes, length), keepLines);
    // Shifts offsets from payload-relative to block-relative.
    for (DecodeError &e : r.block.errors) e.offset += kBlockHeaderBytes;
    return r;
}

}  // namespace inkstream
