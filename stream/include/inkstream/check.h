// Judging a printer stream: every problem with its byte offset.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "inkstream/stream_reader.h"

namespace inkstream {

struct CheckOptions {
    bool carrySelection = false;  // see ReadOptions: rotate-mode jobs
    std::size_t maxProblems = 1000;
};

// Every problem of the stream, in stream order; empty for a well-formed one.
std::vector<Problem> Check(std::span<const std::uint8_t> bytes, const CheckOptions &options = {});

// True when the stream has no problem. Takes any bytes: the entry point for
// fuzzing.
bool IsWellFormed(std::span<const std::uint8_t> bytes);

}  // namespace inkstream
