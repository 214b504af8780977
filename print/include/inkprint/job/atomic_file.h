// An output file that appears only when it is complete: bytes go to a
// temporary file beside it, which is renamed over the target on Commit and
// removed if the writer gives up (or is destroyed before committing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace inkprint {

class AtomicFile {
public:
    // Creates the temporary file; throws InputError naming the target on failure.
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Throws InputError when the bytes cannot be written (disk full, ...).
    void Write(const uint8_t *data, std::size_t length);
    // Flushes, closes and renames the file into place; throws InputError on failure.
    void Commit();
    // Closes and removes the temporary file.
    void Discard();

    const std::string &path() const { return path_; }
    const std::string &tempPath() const { return tempPath_; }

private:
    std::string path_;
    std::string tempPath_;
    std::FILE *file_ = nullptr;
};

}  // namespace inkprint
