// The fuzz targets' invariants: a broken one stops the target with its text,
// which libFuzzer reports as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void FuzzInvariantBroken(const char *what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

#define REQUIRE(cond)                              \
    do {                                           \
        if (!(cond)) FuzzInvariantBroken(#cond);   \
    } while (0)
