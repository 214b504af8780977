// Reading a stream file for a subcommand, and the wording of its problems.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "inkstream/stream_reader.h"

namespace inkband::tool {

// The largest stream file read: 1 GiB.
inline constexpr std::uintmax_t kMaxStreamFileBytes = std::uintmax_t{1} << 30;

// The file's bytes; on failure prints "inkband: FILE: reason" to stderr and
// returns nothing.
std::optional<std::vector<std::uint8_t>> ReadStreamFile(const std::string &path);

// "FILE: offset 123 (0x7B): message", one line per problem, and a last line
// when more problems were found than kept.
void PrintProblems(std::ostream &out, const std::string &path,
                   const inkstream::StreamReport &report);

// "1 page", "3 pages".
std::string Count(std::uint64_t n, const std::string &noun);

// Ends a subcommand's callback with the given exit code (unless it is 0).
void ExitWith(int code);

}  // namespace inkband::tool
