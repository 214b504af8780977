/*
 * Runs the stream reader without keeping decoded rows and returns only its problem list. One
 * problem is enough for IsWellFormed to answer no.
 */
#include "inkstream/check.h"

namespace inkstream {

std::vector<Problem> Check(std::span<const std::uint8_t> bytes, const CheckOptions &options) {
    ReadOptions read;
    read.keepRows = false;
    read.carrySelection = options.carrySelection;
    read.maxProblems = options.maxProblems;
    return ReadStream(bytes, read).problems;
}

bool IsWellFormed(std::span<const std::uint8_t> bytes) {
    CheckOptions options;
    options.maxProblems = 1;
    return Check(bytes, options).empty();
}

}  // namespace inkstream
