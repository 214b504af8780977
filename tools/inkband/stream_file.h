// Reading a stream file for a subcommand, and the wording of its problems.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "inkstream/stream_reader.h"

namespace inkband::tool {

// The largest stream read: 1 GiB.
inline constexpr std::size_t kMaxStreamFileBytes = std::size_t{1} << 30;

// The name messages give a stream: the path, or "standard input" for "-".
std::string StreamName(const std::string &path);

// The stream's bytes, read to the end: a file, a pipe or FIFO (/dev/stdin),
// or standard input for "-". On failure (also a stream over the size limit)
// prints "inkband: NAME: reason" to stderr and returns nothing.
std::optional<std::vector<std::uint8_t>> ReadStreamFile(const std::string &path);

// "FILE: offset 123 (0x7B): message", one line per problem, and a last line
// when more problems were found than kept.
void PrintProblems(std::ostream &out, const std::string &path,
                   const inkstream::StreamReport &report);

// The longest row of each plane of the page, in bytes: "C 1240 M 1240 Y 1240 K 1240".
// The stream does not carry bits per pixel: at 2 bits a row of 1240 bytes is
// 4960 pixels wide, at 1 bit 9920.
std::string RowBytes(const inkstream::Page &page);

// "1 page", "3 pages".
std::string Count(std::uint64_t n, const std::string &noun);

// Ends a subcommand's callback with the given exit code (unless it is 0).
void ExitWith(int code);

}  // namespace inkband::tool
