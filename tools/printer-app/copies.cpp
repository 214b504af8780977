/*
 * Checks and normalises job copy counts. JobCopies reads a job's count, and ParseCopies accepts
 * only a whole number from 1 to kMaxCopies. RewriteSubmitCopies turns submit's -n and -c into -o
 * copies= and checks each copies value through ParseCopies, with the message from CopiesError.
 */
#include "copies.h"

#include <cups/cups.h>

#include <algorithm>
#include <charconv>

namespace printerapp {

int JobCopies(const pappl_pr_options_t *options) {
    // A null options pointer, or a count of zero or less, gives 1.
    return options ? std::max(1, options->copies) : 1;
}

std::optional<int> ParseCopies(std::string_view value) {
    int n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    // from_chars must use the whole string, so "3x", " 3" and "+3" are refused, as are 0 and 100.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || n < 1 ||
        n > kMaxCopies) {
        return std::nullopt;
    }
    return n;
}

std::string CopiesError(std::string_view value) {
    return "copies=" + std::string(value) + ": the number of copies is a whole number from 1 to " +
           std::to_string(kMaxCopies);
}

std::optional<std::string> RewriteSubmitCopies(std::vector<std::string> &args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // -c is what PAPPL's `options` listing names; -n what its help does.
        if ((args[i] == "-n" || args[i] == "-c") && i + 1 < args.size()) {
            // The rewritten pair then falls through to the -o check below at the same index.
            args[i] = "-o";
            args[i + 1] = "copies=" + args[i + 1];
        }
        if (args[i] != "-o" || i + 1 >= args.size()) continue;
        // Steps onto the value so the loop does not take it for a flag.
        ++i;
        cups_option_t *options = nullptr;
        const int count = cupsParseOptions(args[i].c_str(), 0, &options);
        const char *copies = cupsGetOption("copies", count, options);
        std::optional<std::string> error;
        if (copies && !ParseCopies(copies)) error = CopiesError(copies);
        cupsFreeOptions(count, options);
        if (error) return error;
    }
    return std::nullopt;
}

}  // namespace printerapp
