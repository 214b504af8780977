#include "stream_file.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "commands.h"

namespace inkband::tool {

std::optional<std::vector<std::uint8_t>> ReadStreamFile(const std::string &path) {
    auto fail = [&path](const std::string &why) {
        std::cerr << "inkband: " << path << ": " << why << "\n";
        return std::nullopt;
    };
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return fail(ec.message());
    if (std::filesystem::is_directory(status)) return fail("is a directory, not a stream file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::strerror(errno));
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) return fail("cannot tell its size");
    if (static_cast<std::uintmax_t>(size) > kMaxStreamFileBytes) {
        return fail("is " + std::to_string(size) + " bytes, more than the limit of " +
                    std::to_string(kMaxStreamFileBytes));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!bytes.empty() && !in.read(reinterpret_cast<char *>(bytes.data()), size)) {
        return fail("read error");
    }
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

std::string Count(std::uint64_t n, const std::string &noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

void ExitWith(int code) {
    if (code != kExitOk) throw CLI::RuntimeError(code);
}

}  // namespace inkband::tool
