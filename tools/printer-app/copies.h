// Copies: how many a job may ask for, and the submit sub-command's -n.
//
// Every document format prints its copies from what the job already holds:
// a picture's decoded pixels are laid on the page again (PAPPL's image
// filter), a raster document is read again from its spooled file, and a
// printer stream is written again from the one buffer it is checked in. No
// copy costs memory of its own.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace printerapp {

// The most copies a job may ask for (copies-supported is 1 to this).
constexpr int kMaxCopies = 99;

// The copies a job prints: its print options' (at least one).
int JobCopies(const pappl_pr_options_t *options);

// The number of copies `value` asks for, or nothing when it is not a whole
// number from 1 to kMaxCopies.
std::optional<int> ParseCopies(std::string_view value);

// What a user reads for a bad number of copies `value`.
std::string CopiesError(std::string_view value);

// The submit sub-command's arguments (after the program's name and
// "submit") with every "-n N" or "-c N" turned into "-o copies=N" (PAPPL
// 1.3.1 reads -n into an option it never sends, and its `options` listing
// names a -c that submit does not take), and every number of copies, from
// -n, -c or -o, checked. Nothing when they are sound, else the message for the first
// bad one.
std::optional<std::string> RewriteSubmitCopies(std::vector<std::string> &args);

}  // namespace printerapp
