/*
 * Checks a PAPPL state file before PAPPL reads it, and keeps only the lines that fit the expected
 * layout. CheckState goes through the text line by line, holding each printer block aside until
 * its "</Printer>" arrives. It keeps a block only when its opening line passed RefusePrinter, and
 * it records each drop with its line number. RepairStateFile runs CheckState on the file on disk.
 * If anything was dropped, it saves a dated copy of the original, then puts the kept text in the
 * file's place. LockStateFile holds an exclusive flock on a side file for the rest of the process.
 */
#include "state_check.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

namespace printerapp {
namespace {

// Printable UTF-8 (and tabs): what PAPPL writes.
bool IsText(std::string_view line) {
    // ASCII control characters other than tab are refused. A lead byte sets the sequence length:
    // 0xC2–0xDF gives 2, 0xE0–0xEF gives 3, 0xF0–0xF4 gives 4. Lead bytes 0x80–0xC1 and anything
    // above 0xF4 are refused. For example, C3 A9 is accepted as two bytes.
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // A sequence that would run past the end of the line is refused.
        if (length == 0 || c > 0xF4 || i + length > line.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            // Each byte after the lead must have the form 10xxxxxx.
            if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// "Key value" or "Key": a key of letters, digits and '-', starting with a letter.
bool IsSetting(std::string_view line) {
    if (line.empty() || !std::isalpha(static_cast<unsigned char>(line[0]))) return false;
    // Only the key, up to the first space, is checked; the value may hold any text that IsText
    // allows.
    for (char c : line.substr(0, line.find(' '))) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    return true;
}

// A positive number that fits an int, or 0.
int PositiveNumber(const char *text) {
    // At most 9 digits, so the largest value is 999999999, which is below INT_MAX. A sign, a space
    // or "0" gives 0, which the callers treat as invalid.
    if (!text || !*text || std::strlen(text) > 9) return 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
    }
    return std::atoi(text);
}

// The reason a printer block's first line is refused, or "".
std::string RefusePrinter(std::string_view line, std::set<int> &ids, std::set<std::string> &names,
                          const std::function<bool(std::string_view)> &knownDriver) {
    // 10 is the 9 characters of "<Printer " plus the closing '>'.
    if (line.size() < 10 || line.back() != '>') return "a printer line that does not end in '>'";
    const std::string inner(line.substr(9, line.size() - 10));  // "<Printer " … ">"
    cups_option_t *options = nullptr;
    const int count = cupsParseOptions(inner.c_str(), 0, &options);
    const char *driver = cupsGetOption("driver", count, options);
    const int id = PositiveNumber(cupsGetOption("id", count, options));
    const char *name = cupsGetOption("name", count, options);
    const char *uri = cupsGetOption("uri", count, options);
    std::string why;
    // The checks run in order, and only the first failure is given as the reason.
    if (!driver || !knownDriver(driver)) {
        why = std::string("a printer with the driver '") + (driver ? driver : "") +
              "', which this program does not have";
    } else if (id <= 0) {
        why = "a printer without a valid id";
    } else if (!name || !*name) {
        why = "a printer without a name";
    } else if (!uri || !*uri) {
        why = std::string("printer '") + name + "' without a device";
    } else if (ids.contains(id) || names.contains(name)) {
        why = std::string("printer '") + name + "', whose name or id another printer has";
    } else {
        // An id and name are recorded only for a printer that passes every check, so a later
        // printer that repeats a refused printer's id is not called a duplicate.
        ids.insert(id);
        names.insert(name);
    }
    cupsFreeOptions(count, options);
    return why;
}

}  // namespace

CheckedState CheckState(std::string_view text,
                        const std::function<bool(std::string_view)> &knownDriver) {
    CheckedState result;
    std::set<int> ids;
    std::set<std::string> names;
    std::string block;        // the open printer block, kept once it ends
    std::size_t blockLine = 0;  // its first line's number (0: none open)
    bool blockBad = false;
    const auto drop = [&](std::size_t number, const std::string &why) {
        result.dropped.push_back("line " + std::to_string(number) + ": " + why);
    };
    const auto dropBlock = [&](const std::string &why) {
        // A block that was refused at its first line has already been reported, so it is not
        // reported a second time.
        if (!blockBad) drop(blockLine, why);
        block.clear();
        blockLine = 0;
        blockBad = false;
    };

    std::size_t number = 0;
    // `number` counts lines from 1, to match the numbers in the drop reasons.
    for (std::size_t at = 0; at < text.size();) {
        ++number;
        const std::size_t end = text.find('\n', at);
        const std::string_view line =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        // A final piece with no '\n' is dropped, so "A\nB" keeps A and drops B. A text that ends
        // in '\n' drops nothing here, because the loop ends at the end of the text.
        if (end == std::string_view::npos) {
            drop(number, "cut short (the file ends inside it)");
            break;
        }
        if (line.size() > kMaxStateLine) {
            drop(number, "longer than " + std::to_string(kMaxStateLine) + " bytes");
            continue;
        }
        if (!IsText(line)) {
            drop(number, "not text");
            continue;
        }
        if (line.starts_with("<Printer ")) {
            // A new printer line while a block is still open drops the open block and every line
            // held in it.
            if (blockLine) dropBlock("a printer block that never ends");
            blockLine = number;
            const std::string why = RefusePrinter(line, ids, names, knownDriver);
            if (!why.empty()) {
                drop(number, why);
                blockBad = true;
            }
            // The lines of a refused block are still collected, but they are never kept.
            block = std::string(line) + "\n";
            continue;
        }
        if (line == "</Printer>") {
            if (!blockLine) {
                drop(number, "the end of a printer block that never began");
            } else {
                // The block is kept only when its closing line arrives; its lines then join `kept`
                // in file order.
                if (!blockBad) result.kept += block + "</Printer>\n";
                block.clear();
                blockLine = 0;
                blockBad = false;
            }
            continue;
        }
        // A line that is not a setting is dropped by itself, and the block around it is still
        // kept.
        if (!IsSetting(line)) {
            drop(number, "not a setting");
            continue;
        }
        if (line.starts_with("Job ") && !blockLine) {
            drop(number, "a job outside any printer");
            continue;
        }
        (blockLine ? block : result.kept) += std::string(line) + "\n";
    }
    // A block still open when the text ends is dropped.
    if (blockLine) dropBlock("a printer block that never ends");
    return result;
}

bool RepairStateFile(const std::string &stateFile,
                     const std::function<bool(std::string_view)> &knownDriver,
                     const std::function<void(const std::string &)> &report) {
    std::ifstream in(stateFile, std::ios::binary);
    if (!in) {
        // errno is the value left by the failed open; a file that does not exist means there is no
        // state yet, and that counts as success.
        if (errno == ENOENT) return true;  // no state yet
        report("cannot read " + stateFile + ": " + std::strerror(errno));
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const CheckedState checked = CheckState(text.str(), knownDriver);
    // When nothing was dropped, the file is left untouched and no copy is made.
    if (checked.dropped.empty()) return true;

    char stamp[32];
    const std::time_t now = std::time(nullptr);
    // The stamp is in local time, for example 20240131-235959.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    const std::string copy = stateFile + ".damaged-" + stamp;
    const std::string fresh = stateFile + ".repaired";
    const auto write = [](const std::string &path, const std::string &data) {
        // O_NOFOLLOW refuses a path that is a symbolic link. The files are created with mode 0600.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        // A single write call must write everything; a short write counts as a failure, and the
        // data is synced before the file is closed.
        const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
                        fsync(fd) == 0;
        return close(fd) == 0 && ok;
    };
    // The copy of the original and the repaired file are both written before the rename. The state
    // file is therefore replaced only after both writes succeed, and a POSIX rename replaces it in
    // one step.
    if (!write(copy, text.str()) || !write(fresh, checked.kept) ||
        std::rename(fresh.c_str(), stateFile.c_str()) != 0) {
        report("cannot repair " + stateFile + ": " + std::strerror(errno));
        return false;
    }
    report(stateFile + " was damaged: starting with what could be read; the file as it was is " +
           copy + ". Dropped:");
    for (const std::string &why : checked.dropped) report("  " + why);
    return true;
}

std::string LockStateFile(const std::string &stateFile) {
    const std::string path = stateFile + ".lock";
    // There is no O_TRUNC here, so a server that already holds the lock still has its process id
    // in the file for the message below.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
    // LOCK_NB makes the call fail at once instead of waiting for the other server.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char pid[32] = {};
        const ssize_t n = pread(fd, pid, sizeof pid - 1, 0);
        close(fd);
        // At most 31 bytes are read; an empty file or a failed read shows the process as "?".
        std::string holder = n > 0 ? std::string(pid, std::size_t(n)) : std::string("?");
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
        return "another server (process " + holder + ") runs with the state file " + stateFile +
               "; stop it first";
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    // The process id is for the message above; the lock holds without it.
    [[maybe_unused]] const bool noted =
        ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
    return {};  // the descriptor stays open, and the lock with it, until the process ends
}

}  // namespace printerapp
