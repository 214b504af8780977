// The subcommands of the inkband tool. Each lives in its own file and adds
// itself to the application with one Register...Command call from main.cpp.
#pragma once

namespace CLI {
class App;
}

namespace inkband::tool {

// Exit codes of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // the stream has problems
inline constexpr int kExitFailure = 2;   // a file that cannot be read or written, bad options

void RegisterCheckCommand(CLI::App &app);   // check_command.cpp
void RegisterDumpCommand(CLI::App &app);    // dump_command.cpp
void RegisterDecodeCommand(CLI::App &app);  // decode_command.cpp
void RegisterPrintCommand(CLI::App &app);   // print_command.cpp

}  // namespace inkband::tool
