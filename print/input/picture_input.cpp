/*
 * PictureInput serves a picture's bytes from one of three kinds of source: a regular file read in
 * place, a pipe or other stream read once in order, or a vector in memory. Each factory checks the
 * input, then ReadHead fills head_ with its first bytes; a stream keeps those bytes and serves
 * them again before reading on from the descriptor. Read moves position_ forward for every kind
 * and ReadAt reads at any offset of a file or memory. ReleaseDescriptor hands the bytes over as a
 * descriptor and MakeRandomAccess turns a stream into memory, both only while position_ is 0.
 */
#include "picture_input.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "inkprint/core/errors.h"
#include "inkprint/input/image_load.h"

namespace inkprint {
namespace {

[[noreturn]] void Fail(const std::string &name, const std::string &reason) {
    throw InputError(name + ": " + reason);
}

std::string TooLargeText() {
    return "file is larger than the limit of " + std::to_string(kMaxImageFileBytes >> 20) + " MiB";
}

const char kEmptyText[] = "file is empty (0 bytes)";

// Loops over partial writes and retries interrupted ones; a write error or a zero-byte write gives
// false.
bool WriteAll(int fd, const uint8_t *data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies `head` and then everything `source` gives into `sink`, and closes
// both. A reader that closes its end early only ends the copy: SIGPIPE is
// blocked in this thread, so the write fails instead.
void FeedPipe(std::vector<uint8_t> head, int source, int sink) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Blocked only in this thread, leaving the rest of the process's handling of SIGPIPE as it
    // was.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    if (WriteAll(sink, head.data(), head.size())) {
        std::vector<uint8_t> buffer(65536);
        for (;;) {
            const ssize_t n = ::read(source, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            // Ends at the end of input, on a read error, or when the pipe's reader has gone.
            if (n <= 0 || !WriteAll(sink, buffer.data(), static_cast<std::size_t>(n))) break;
        }
    }
    ::close(source);
    ::close(sink);
}

}  // namespace

std::unique_ptr<PictureInput> PictureInput::OpenFile(const std::string &path) {
    if (path == "-") {
        // A duplicate, so closing this input later leaves standard input itself open;
        // F_DUPFD_CLOEXEC keeps it from child processes.
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) Fail("standard input", std::strerror(errno));
        return FromDescriptor(fd, "standard input", {});
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(path, std::strerror(errno));
    return FromDescriptor(fd, path, {});
}

std::unique_ptr<PictureInput> PictureInput::FromDescriptor(int fd, std::string name,
                                                           std::vector<uint8_t> head) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        Fail(name, std::strerror(error));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        Fail(name, "is a directory, not a picture");
    }
    std::unique_ptr<PictureInput> input;
    // Only a regular file is read in place; lseek gives where its reader stands, past any head
    // bytes already taken from it.
    const off_t offset = S_ISREG(st.st_mode) ? ::lseek(fd, 0, SEEK_CUR) : off_t(-1);
    // In place only when the head bytes can have come from this file just before the offset;
    // otherwise, as for a pipe, the held head is served first.
    if (offset >= 0 && static_cast<std::size_t>(offset) >= head.size()) {
        // A regular file: read it in place, from where the head began.
        input.reset(new PictureInput(std::move(name), Kind::kFile, fd));
        // A reader at offset 4 with a 4-byte head gives base_ 0, so the file is read from its
        // start and size_ counts the head too.
        input->base_ = offset - static_cast<long long>(head.size());
        input->size_ = st.st_size - input->base_;
        if (input->size_ == 0) Fail(input->name_, kEmptyText);
        if (input->size_ > kMaxImageFileBytes) Fail(input->name_, TooLargeText());
    } else {
        input.reset(new PictureInput(std::move(name), Kind::kStream, fd));
        input->head_ = std::move(head);
    }
    input->ReadHead();
    return input;
}

std::unique_ptr<PictureInput> PictureInput::FromMemory(std::vector<uint8_t> bytes,
                                                       std::string name) {
    // The -1 descriptor leaves nothing for the destructor to close.
    std::unique_ptr<PictureInput> input(new PictureInput(std::move(name), Kind::kMemory, -1));
    if (bytes.empty()) Fail(input->name_, kEmptyText);
    if (static_cast<long long>(bytes.size()) > kMaxImageFileBytes) {
        Fail(input->name_, TooLargeText());
    }
    input->size_ = static_cast<long long>(bytes.size());
    input->memory_ = std::move(bytes);
    input->ReadHead();
    return input;
}

PictureInput::~PictureInput() {
    // The mapping starts at file offset 0, so its length includes base_.
    if (mapping_) ::munmap(mapping_, static_cast<std::size_t>(base_ + size_));
    if (fd_ >= 0) ::close(fd_);
}

std::span<const uint8_t> PictureInput::Map() noexcept {
    if (kind_ == Kind::kMemory) return memory_;
    if (kind_ != Kind::kFile) return {};
    if (!mapping_) {
        // Mapping from offset 0 keeps mmap's page-aligned offset rule out of the way; base_ is
        // added to the pointer instead.
        void *m = ::mmap(nullptr, static_cast<std::size_t>(base_ + size_), PROT_READ, MAP_PRIVATE, fd_, 0);
        // A failed map gives an empty span and is tried again on the next call.
        if (m == MAP_FAILED) return {};
        mapping_ = m;
    }
    return {static_cast<const uint8_t *>(mapping_) + base_, static_cast<std::size_t>(size_)};
}

void PictureInput::ReadHead() {
    switch (kind_) {
    case Kind::kMemory:
        head_.assign(memory_.begin(),
                     memory_.begin() + std::min(memory_.size(), kHeadBytes));
        break;
    case Kind::kFile: {
        head_.resize(static_cast<std::size_t>(std::min<long long>(size_, kHeadBytes)));
        // Offsets are relative to base_, so 0 is where the head begins; a short read fails even
        // without a read error.
        if (ReadAt(head_.data(), head_.size(), 0) != static_cast<long>(head_.size())) {
            Fail(name_, error_.empty() ? "the file ended while it was read" : error_);
        }
        break;
    }
    case Kind::kStream: {
        // A pipe may hand out fewer bytes than asked for: read until the head
        // is whole or the stream ends.
        std::size_t got = head_.size();
        // A head already longer than kHeadBytes is kept whole and nothing is read.
        head_.resize(std::max(got, kHeadBytes));
        while (got < kHeadBytes) {
            const ssize_t n = ::read(fd_, head_.data() + got, kHeadBytes - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail(name_, std::string("read error: ") + std::strerror(errno));
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        head_.resize(got);
        if (head_.empty()) Fail(name_, kEmptyText);
        break;
    }
    }
}

long PictureInput::Read(uint8_t *out, std::size_t length) noexcept {
    long got = 0;
    if (kind_ == Kind::kStream) {
        // Head bytes come on their own from one call, even when more are asked for; the next call
        // goes on to the descriptor.
        if (position_ < static_cast<long long>(head_.size())) {
            const std::size_t n =
                std::min(length, head_.size() - static_cast<std::size_t>(position_));
            std::memcpy(out, head_.data() + position_, n);
            got = static_cast<long>(n);
        } else {
            // position_ counts the head bytes too, so the limit bounds the whole stream.
            if (position_ >= kMaxImageFileBytes) {
                // One byte more tells a stream that ends at the limit from one that goes on.
                uint8_t probe;
                ssize_t n;
                do n = ::read(fd_, &probe, 1); while (n < 0 && errno == EINTR);
                if (n == 0) return 0;
                error_ = n < 0 ? std::string("read error: ") + std::strerror(errno) : TooLargeText();
                return -1;
            }
            // Asks for no more than is left below the limit.
            length = static_cast<std::size_t>(
                std::min<long long>(static_cast<long long>(length), kMaxImageFileBytes - position_));
            ssize_t n;
            do n = ::read(fd_, out, length); while (n < 0 && errno == EINTR);
            if (n < 0) {
                error_ = std::string("read error: ") + std::strerror(errno);
                return -1;
            }
            got = static_cast<long>(n);
        }
    } else {
        // File and memory reads start at position_, counted from base_.
        got = ReadAt(out, length, position_);
        if (got < 0) return -1;
    }
    position_ += got;
    return got;
}

long PictureInput::ReadAt(uint8_t *out, std::size_t length, long long offset) noexcept {
    // Offsets outside [0, size_) read nothing rather than fail.
    if (offset < 0 || offset >= size_) return 0;
    length = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(length), size_ - offset));
    if (kind_ == Kind::kMemory) {
        std::memcpy(out, memory_.data() + offset, length);
        return static_cast<long>(length);
    }
    if (kind_ != Kind::kFile) {
        error_ = "cannot be read out of order";
        return -1;
    }
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd_, out + got, length - got, base_ + offset + static_cast<long long>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = std::string("read error: ") + std::strerror(errno);
            return -1;
        }
        if (n == 0) break;  // the file shrank
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

int PictureInput::ReleaseDescriptor() {
    // Only before any Read, so the new owner gets every byte from the start of the head.
    if (kind_ == Kind::kMemory || position_ != 0) Fail(name_, "cannot be handed over");
    const int fd = fd_;
    if (kind_ == Kind::kFile) {
        // Rewinding to base_ hands the file over from its head; clearing fd_ stops the destructor
        // from closing it.
        if (::lseek(fd, base_, SEEK_SET) != base_) Fail(name_, std::strerror(errno));
        fd_ = -1;
        return fd;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) Fail(name_, std::strerror(errno));
    try {
        // The detached thread owns the stream descriptor and the write end and closes both when
        // done; the caller gets the read end, which gives the head bytes and then the rest.
        std::thread(FeedPipe, std::move(head_), fd, fds[1]).detach();
    } catch (const std::system_error &e) {
        ::close(fds[0]);
        ::close(fds[1]);
        // fd_ still holds the stream here, so it is closed with this input.
        Fail(name_, e.what());
    }
    fd_ = -1;
    return fds[0];
}

void PictureInput::MakeRandomAccess() {
    if (kind_ != Kind::kStream) return;
    if (position_ != 0) Fail(name_, "cannot be read out of order");
    // At position 0 ReadRest starts with the held head bytes, so memory_ gets the whole stream, up
    // to the size limit.
    std::vector<uint8_t> bytes = ReadRest();
    // fd_ stays open until the destructor; later reads come from memory_.
    kind_ = Kind::kMemory;
    size_ = static_cast<long long>(bytes.size());
    memory_ = std::move(bytes);
    position_ = 0;
}

std::vector<uint8_t> PictureInput::ReadRest() {
    std::vector<uint8_t> bytes;
    if (kind_ != Kind::kStream) {
        // A file or memory input knows how much is left, so the buffer is sized once; a stream
        // grows it as it reads.
        bytes.resize(static_cast<std::size_t>(std::max<long long>(0, size_ - position_)));
    }
    std::size_t got = 0;
    for (;;) {
        // A stream always keeps at least 64 KiB free, so only Read returning 0 ends its loop.
        if (bytes.size() - got < 65536 && kind_ == Kind::kStream) bytes.resize(got + 65536);
        if (got == bytes.size()) break;
        const long n = Read(bytes.data() + got, bytes.size() - got);
        // A read error, including a stream over the size limit, throws InputError with the reason
        // Read left in error_.
        if (n < 0) Fail(name_, error_);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace inkprint
