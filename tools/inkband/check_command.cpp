// inkband check FILE: is the stream well formed? Keeps no rows, so a stream
// of any height is judged in the memory of its bytes.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "commands.h"
#include "stream_file.h"
#include "stream_guess.h"

namespace inkband::tool {
namespace {

// Holds the parsed command line for check: the positional stream file and whether --rotate was
// given.
struct CheckArgs {
    std::string file;
    bool rotate = false;
};

// Reads the whole stream into memory and parses it once with keepRows off, so only the report is
// kept. It returns kExitFailure when the file cannot be read, kExitProblems when the report has
// problems, and kExitOk otherwise.
int RunCheck(const CheckArgs &args) {
    const auto bytes = ReadStreamFile(args.file);
    if (!bytes) return kExitFailure;
    inkstream::ReadOptions options;
    options.keepRows = false;
    // With --rotate, a colour selection stays in force across page headers instead of ending at
    // each one.
    options.carrySelection = args.rotate;
    const inkstream::StreamReport report = inkstream::ReadStream(*bytes, options);
    const std::string name = StreamName(args.file);
    if (!report.Ok()) {
        PrintProblems(std::cout, name, report);
        // Only when --rotate was not given, the stream is parsed a second time with carrySelection
        // on. If that reading is clean, the user is pointed at --rotate, but the exit status is
        // still kExitProblems.
        if (!args.rotate &&
            inkstream::ReadStream(*bytes, {.keepRows = false, .carrySelection = true}).Ok()) {
            std::cout << name
                      << ": read as a rotate-mode stream, whose colour selection carries across "
                         "page headers, it is well formed: check it with --rotate\n";
        }
        return kExitProblems;
    }
    std::cout << name << ": well formed: " << Count(bytes->size(), "byte") << ", "
              << Count(report.pages.size(), "page") << ", " << Count(report.bands.size(), "band")
              << "\n";
    // The stream carries neither depths nor resolution, so both come from GuessStream. Its pages
    // are read by the same index as report.pages.
    const StreamGuess guess = GuessStream(report);
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
        const inkstream::Page &page = report.pages[i];
        std::cout << "page " << i + 1 << ": " << Count(page.Height(), "row") << " ("
                  << Count(page.bandCount, "band") << " of " << page.bandHeight << " lines), "
                  << page.planeCount << " planes, longest row in bytes: " << RowBytes(page) << "\n"
                  << "page " << i + 1 << ": depths "
                  << inkstream::DepthsText(guess.pages[i].depths, page.planeCount) << ": "
                  << guess.pages[i].why << "\n";
    }
    std::cout << "resolution: " << guess.dpi << " dpi: " << guess.dpiWhy << "\n";
    return kExitOk;
}

}  // namespace

// The arguments sit in a shared_ptr that the callback captures, so the values CLI11 stores while
// parsing are still alive when the callback runs afterwards.
void RegisterCheckCommand(CLI::App &app) {
    auto args = std::make_shared<CheckArgs>();
    CLI::App *sub = app.add_subcommand(
        "check",
        "Check that a stream is well formed; print every problem with its byte offset "
        "(exit 1 when there is one), else each page's rows and the bytes of its longest row "
        "per plane");
    sub->add_option("file", args->file, "Stream file ('-': standard input)")->required();
    sub->add_flag("--rotate", args->rotate,
                  "The stream is from a rotate-mode job: a colour selection stays in force "
                  "across page headers");
    // RunCheck's exit code is handed to ExitWith.
    sub->callback([args] { ExitWith(RunCheck(*args)); });
}

}  // namespace inkband::tool
