// An output file that appears only when it is complete: bytes go to a
// temporary file beside it, which is renamed over the target on Commit and
// removed if the writer gives up (or is destroyed before committing).
//
// A target that is there and is not a plain file (a device such as
// /dev/null, a pipe, a link) is written in place instead: renaming over it
// would replace the device or the link with a file (as root, /dev/null
// itself), and what went down a pipe cannot be taken back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace inkprint {

// Puts the finished file `temp` in place as `path`: renamed over it, or,
// where `path` is not a plain file, its bytes written into it and `temp`
// removed. Throws InputError naming `path` on failure (`temp` is then left
// for the caller to remove).
void MoveIntoPlace(const std::string &temp, const std::string &path);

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
    // Closes and removes the temporary file (a target written in place is
    // only closed).
    void Discard();

    const std::string &path() const { return path_; }
    // Empty when the target is written in place.
    const std::string &tempPath() const { return tempPath_; }

private:
    std::string path_;
    std::string tempPath_;
    std::FILE *file_ = nullptr;
};

}  // namespace inkprint
