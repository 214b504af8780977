// inkband: print to a printer stream; check, list and preview one.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "commands.h"
#include "inkband_version.h"

namespace {

// `inkband --help` lists the subcommands with one line each (a new
// subcommand adds its line here); a subcommand's own --help gives its whole
// description.
class SubcommandList : public CLI::Formatter {
public:
    SubcommandList() { column_width(14); }

    std::string make_subcommand(const CLI::App *sub) const override {
        static const std::map<std::string, std::string> kSummaries = {
            {"check", "Check that a stream is well formed, or list its problems"},
            {"dump", "List a stream's commands and bands"},
            {"decode", "Draw a stream's pages as PNG pictures, or write their rows"},
            {"print", "Print pictures or CUPS raster files to a printer stream"},
        };
        const auto summary = kSummaries.find(sub->get_name());
        std::ostringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true),
                                 summary != kSummaries.end() ? summary->second : sub->get_description(),
                                 column_width_);
        return out.str();
    }
};

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"inkband: print to a printer stream; check, list and preview one"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "inkband " INKBAND_VERSION);

    inkband::tool::RegisterCheckCommand(app);
    inkband::tool::RegisterDumpCommand(app);
    inkband::tool::RegisterDecodeCommand(app);
    inkband::tool::RegisterPrintCommand(app);
    // ---- Further subcommands: one Register...Command(app) line each, here. ----

    // Only for the top level: the subcommands made their own copy of the
    // standard formatter when they were added.
    app.formatter(std::make_shared<SubcommandList>());

    try {
        app.parse(argc, argv);
    } catch (const CLI::Error &e) {
        // Usage errors, --help, and the exit code a subcommand ends with.
        return app.exit(e);
    } catch (const std::bad_alloc &) {
        std::cerr << "inkband: out of memory\n";
        return inkband::tool::kExitFailure;
    } catch (const std::exception &e) {
        std::cerr << "inkband: " << e.what() << "\n";
        return inkband::tool::kExitFailure;
    }
    return inkband::tool::kExitOk;
}
