// Decoding the run-length groups of a band line and of a band block.
//
// A band line is a row of groups, each opened by a count byte v:
//   0x00..0x7F  literal: the next v + 1 bytes as they are (1 to 128 bytes)
//   0x81..0xFF  repeat: the next byte, 257 - v times (2 to 128 times)
//   0x80        end of the line
// A blank line is the single byte 0x80. A band block is ESC ( F, a 16-bit
// little-endian length L, and L bytes that are a whole number of lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace inkstream {

inline constexpr std::uint8_t kLineEnd = 0x80;

// The longest row kept: decoded bytes past it are reported and dropped.
inline constexpr std::size_t kMaxRowBytes = 32767;

// Bytes of a band block header: ESC ( F Ll Lh.
inline constexpr std::size_t kBlockHeaderBytes = 5;

struct DecodeError {
    std::size_t offset = 0;  // into the bytes handed to the decoder
    std::string message;
};

struct LineDecode {
    std::vector<std::uint8_t> bytes;   // decoded bytes, at most the cap (empty when not kept)
    std::size_t decodedSize = 0;       // bytes the groups stand for, also past the cap
    std::size_t length = 0;            // input bytes read, end byte included
    bool complete = false;             // the end byte 0x80 was found
    bool inked = false;                // some decoded byte is non-zero
    std::optional<DecodeError> error;  // the first fault
};

// Decodes the line that starts at in[0]: its groups up to and including the
// end byte 0x80. Faults: a group whose bytes run past the input, no end byte
// before the input ends, more than maxBytes decoded bytes. A line that is too
// long is still read to its end byte, so `length` lets a caller go on.
LineDecode DecodeLine(std::span<const std::uint8_t> in, std::size_t maxBytes = kMaxRowBytes);

// The same reading without keeping the decoded bytes.
LineDecode ScanLine(std::span<const std::uint8_t> in, std::size_t maxBytes = kMaxRowBytes);

struct BlockDecode {
    std::vector<std::vector<std::uint8_t>> lines;  // decoded lines, when kept
    std::size_t lineCount = 0;                     // whole lines read
    bool inked = false;                            // some line has ink
    std::size_t widest = 0;                        // longest decoded line (capped)
    std::vector<DecodeError> errors;
};

// Decodes the lines of a block's data (the L bytes after its header); the
// data must be exactly whole lines. Error offsets count from data[0].
BlockDecode DecodeBlockLines(std::span<const std::uint8_t> data, bool keepLines = true,
                             std::size_t maxBytes = kMaxRowBytes);

struct BandBlockDecode {
    std::size_t size = 0;  // header and data, when the whole block is there
    BlockDecode block;
    std::optional<DecodeError> error;  // header not ESC ( F, or block past the input
};

// Decodes the band block that starts at in[0] (ESC ( F Ll Lh, then the
// lines). Error offsets, also those in `block`, count from in[0].
BandBlockDecode DecodeBandBlock(std::span<const std::uint8_t> in, bool keepLines = true);

}  // namespace inkstream
