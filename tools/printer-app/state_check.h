// A state file read with care: what a start keeps of a file that is
// corrupt, cut short or written by another version.
//
// PAPPL reads its state file without checking it (a file cut short inside a
// printer's block makes PAPPL 1.3.1 crash). So before PAPPL reads it, the
// file is checked line by line against the layout PAPPL writes:
//
//   Key value                      system settings
//   <Printer driver="…" id="N" name="…" uri="…" …>
//   Key value                      the printer's settings
//   Job id="N" state="N" …         its jobs
//   </Printer>
//
// and what does not fit is dropped: a line that is not text (control
// characters, bytes that are not UTF-8), longer than kMaxStateLine, of
// another shape, or cut short at the end of the file; a printer block that
// never ends, that names no driver of this program, or whose id or name is
// not a single positive number or is another printer's. The rest is kept
// as it was, in order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace printerapp {

constexpr std::size_t kMaxStateLine = 64 * 1024;

struct CheckedState {
    std::string kept;                  // the lines kept, each ending in '\n'
    std::vector<std::string> dropped;  // what was dropped and why, with line numbers
};

// Checks `text`; `knownDriver` says whether a driver name is one of ours.
CheckedState CheckState(std::string_view text,
                        const std::function<bool(std::string_view)> &knownDriver);

// Before PAPPL reads `stateFile`: when CheckState drops anything, the file
// is kept as it was under STATEFILE.damaged-YYYYMMDD-HHMMSS and replaced by
// what was kept, and every drop is reported through `report`. Returns false
// (and reports why) when the file exists but cannot be read or replaced.
bool RepairStateFile(const std::string &stateFile,
                     const std::function<bool(std::string_view)> &knownDriver,
                     const std::function<void(const std::string &)> &report);

// One running server per state file: takes a lock on STATEFILE.lock (which
// holds the server's process id) for the life of the process. Returns an
// empty string, or why another server has it.
std::string LockStateFile(const std::string &stateFile);

}  // namespace printerapp
