/*
 * Helpers shared by the inkband subcommands: ReadStreamFile loads a whole stream from a path, or
 * from standard input for "-", and on failure reports on stderr under StreamName's wording and
 * returns nothing. The other functions only format text: problems with decimal and hexadecimal
 * offsets, each plane's row length in bytes, and a count with its noun. ExitWith carries a
 * non-zero exit code out of a subcommand's callback by throwing CLI11's RuntimeError.
 */
#include "stream_file.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "commands.h"

namespace inkband::tool {

std::string StreamName(const std::string &path) { return path == "-" ? "standard input" : path; }

std::optional<std::vector<std::uint8_t>> ReadStreamFile(const std::string &path) {
    const std::string name = StreamName(path);
    auto fail = [&name](const std::string &why) {
        std::cerr << "inkband: " << name << ": " << why << "\n";
        return std::nullopt;
    };
    std::FILE *in = stdin;
    // Only a file opened here is owned, and it is closed by fclose on every return path; standard
    // input is left open.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> owned(nullptr, std::fclose);
    if (path != "-") {
        std::error_code dirError;
        // The error_code overload does not throw; if the check itself fails it yields false, and
        // fopen below reports the real error.
        if (std::filesystem::is_directory(path, dirError)) {
            return fail("is a directory, not a stream file");
        }
        owned.reset(std::fopen(path.c_str(), "rb"));
        if (!owned) return fail(std::strerror(errno));
        in = owned.get();
    }
    // Read to the end, whatever the file is (a pipe or a terminal has no
    // size to go by), and stop one byte past the limit. A regular file's
    // size only saves growing the buffer on the way.
    std::vector<std::uint8_t> bytes;
    std::error_code ec;
    if (path != "-" && std::filesystem::is_regular_file(path, ec)) {
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (!ec)
            bytes.reserve(
                static_cast<std::size_t>(std::min<std::uintmax_t>(size, kMaxStreamFileBytes)) + 1);
    }
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    while (true) {
        const std::size_t have = bytes.size();
        if (have > kMaxStreamFileBytes) {
            return fail("holds more than the limit of " + std::to_string(kMaxStreamFileBytes) +
                        " bytes (1 GiB) for a stream");
        }
        const std::size_t room = bytes.capacity() - have;
        // Right after the reserve, the first read asks for all the reserved room, up to a chunk. A
        // 10-byte file reserves 11, asks for 11, gets 10 and stops at once. With no room left, a
        // fresh 1 MiB chunk is asked for.
        const std::size_t want = room > 0 ? std::min(room, kChunk) : kChunk;
        bytes.resize(have + want);
        const std::size_t got = std::fread(bytes.data() + have, 1, want, in);
        bytes.resize(have + got);
        if (got < want) break;
    }
    // fread comes up short both at end of file and on error, so the stream's error flag tells the
    // two apart.
    if (std::ferror(in)) return fail(std::string("read error: ") + std::strerror(errno));
    return bytes;
}

void PrintProblems(std::ostream &out, const std::string &path,
                   const inkstream::StreamReport &report) {
    for (const inkstream::Problem &p : report.problems) {
        out << path << ": offset " << p.offset << " (0x" << std::hex << std::uppercase << p.offset
            << std::dec << "): " << p.message << "\n";
    }
    if (report.problemsTruncated) {
        out << path << ": more problems follow; only the first " << report.problems.size()
            << " are shown\n";
    }
}

std::string RowBytes(const inkstream::Page &page) {
    std::string out;
    for (int p = 0; p < page.planeCount; ++p) {
        if (p > 0) out += ' ';
        out += inkstream::kPlaneLetters[p];
        out += ' ';
        out += std::to_string(page.width[p]);
    }
    return out;
}

// Only exactly 1 takes the singular: Count(0, "page") gives "0 pages".
std::string Count(std::uint64_t n, const std::string &noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

void ExitWith(int code) {
    if (code != kExitOk) throw CLI::RuntimeError(code);
}

}  // namespace inkband::tool
