// inkband: check, list and preview a printer stream.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <new>

#include "commands.h"

int main(int argc, char **argv) {
    CLI::App app{"inkband: check, list and preview a printer stream"};
    app.require_subcommand(1);

    inkband::tool::RegisterCheckCommand(app);
    inkband::tool::RegisterDumpCommand(app);
    inkband::tool::RegisterDecodeCommand(app);
    inkband::tool::RegisterPrintCommand(app);
    // ---- Further subcommands: one Register...Command(app) line each, here. ----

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
