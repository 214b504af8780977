// A scratch directory for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing six X's in place, so the pattern must be a writable buffer
        // that ends in exactly "XXXXXX"; data() on a non-const string gives that buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "inkprint-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        // The path is taken only after mkdtemp has filled in the X's, so it names the directory
        // that was actually created.
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing; a directory that cannot be
        // removed is left behind silently.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // Only forms the path; nothing is created until Write or the code under test makes the file.
    std::string File(const std::string &name) const { return (path_ / name).string(); }

    // The ofstream truncates, so writing a name twice keeps only the second contents; returns the
    // full path for passing to a program.
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
        const std::string path = File(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::string Write(const std::string &name, const std::string &text) const {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    // Names of the files in the directory.
    std::vector<std::string> List() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty vector rather than throwing.
inline std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
