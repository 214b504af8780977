/*
 * Writes an output file so that a regular target is replaced whole only once writing succeeds.
 * Data goes to a sibling temporary made with mkstemp, and Commit renames it over the target. When
 * the target exists and lstat shows it is not a plain file (a device, FIFO or symbolic link),
 * AtomicFile and MoveIntoPlace write straight into it instead, because a rename would replace that
 * node itself. An AtomicFile takes Write calls and then either Commit or Discard; the destructor
 * discards, so an object dropped without Commit removes its temporary. Failures throw InputError
 * carrying the path and the system error text.
 */
#include "inkprint/job/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "inkprint/core/errors.h"


namespace inkprint {

namespace {

// True when `path` is there and is not a plain file: written in place, not
// through a file renamed over it.
bool WrittenInPlace(const std::string &path) {
    // lstat does not follow links, so a symbolic link counts as not plain and is written through.
    // A missing path makes lstat fail, which gives false.
    struct stat target;
    return ::lstat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode);
}

}  // namespace

// Moves an already written temporary to path. When the target is absent or a plain file this is a
// rename. Otherwise the bytes are copied into the target, and the temporary is removed only after
// the copy succeeds.
void MoveIntoPlace(const std::string &temp, const std::string &path) {
    if (!WrittenInPlace(path)) {
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            throw InputError(path + ": cannot put the file in place: " + std::strerror(errno));
        }
        return;
    }
    std::FILE *in = std::fopen(temp.c_str(), "rb");
    // The target is opened, and so truncated, only after the temporary has opened.
    std::FILE *out = in ? std::fopen(path.c_str(), "wb") : nullptr;
    bool ok = in && out;
    char buffer[1 << 16];
    while (ok) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, in);
        if (got == 0) {
            ok = !std::ferror(in);
            break;
        }
        ok = std::fwrite(buffer, 1, got, out) == got;
    }
    // errno is taken before any fclose can change it. A close failure on the target is reported
    // only when the copy itself succeeded.
    int error = ok ? 0 : errno;
    if (in) std::fclose(in);
    if (out && std::fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) throw InputError(path + ": cannot write the file: " + std::strerror(error));
    ::unlink(temp.c_str());
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    if (WrittenInPlace(path_)) {
        file_ = std::fopen(path_.c_str(), "wb");
        if (!file_) throw InputError(path_ + ": cannot write the output file: " + std::strerror(errno));
        return;
    }
    std::vector<char> name(path_.begin(), path_.end());
    const char suffix[] = ".partXXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);  // with the terminating zero
    // The temporary sits beside the target, so out.prn becomes out.prn.part with six random
    // characters, and the later rename stays within one directory.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw InputError(path_ + ": cannot create the output file: " + std::strerror(errno));
    tempPath_ = name.data();
    // mkstemp makes the file private; give it the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        // errno is saved before close and unlink can overwrite it.
        const int error = errno;
        ::close(fd);
        ::unlink(tempPath_.c_str());
        throw InputError(path_ + ": cannot write the output file: " + std::strerror(error));
    }
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Write(const uint8_t *data, std::size_t length) {
    if (!file_) throw InputError(path_ + ": output file is already closed");
    if (std::fwrite(data, 1, length, file_) != length) {
        throw InputError(path_ + ": cannot write the output file: " + std::strerror(errno));
    }
}

void AtomicFile::Commit() {
    if (!file_) throw InputError(path_ + ": output file is already closed");
    const bool flushed = std::fflush(file_) == 0;
    // errno is read right after fflush and before fclose. The message uses this value when the
    // flush failed, and the close's errno when only the close failed.
    const int error = errno;
    const bool closed = std::fclose(file_) == 0;
    // Clearing file_ before any throw keeps a later Discard or the destructor from closing the
    // stream a second time.
    file_ = nullptr;
    if (!flushed || !closed) {
        if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
        tempPath_.clear();
        throw InputError(path_ + ": cannot write the output file: " +
                         std::strerror(flushed ? errno : error));
    }
    if (tempPath_.empty()) return;  // written in place
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(tempPath_.c_str());
        throw InputError(path_ + ": cannot put the output file in place: " +
                         std::strerror(renameError));
    }
    tempPath_.clear();
}

// Discard can run any number of times. After Commit, both file_ and tempPath_ are already clear,
// so the destructor does nothing.
void AtomicFile::Discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

}  // namespace inkprint
