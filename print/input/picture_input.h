// The bytes of one picture — a file, standard input or a block of memory —
// as the decoders read them: front to back, with the first bytes kept to
// tell the format by, and at random places for the formats that need it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace inkprint {

class PictureInput {
public:
    // Opens a file, or standard input for "-", and reads its first bytes.
    // Throws InputError naming the file: cannot open, a directory, empty,
    // larger than the file limit.
    static std::unique_ptr<PictureInput> OpenFile(const std::string &path);
    // Takes over `fd`, open for reading; `head` holds the bytes already read
    // from it, which come first. Throws InputError as OpenFile.
    static std::unique_ptr<PictureInput> FromDescriptor(int fd, std::string name,
                                                        std::vector<uint8_t> head);
    // Throws InputError for no bytes or more than the file limit.
    static std::unique_ptr<PictureInput> FromMemory(std::vector<uint8_t> bytes, std::string name);

    ~PictureInput();
    PictureInput(const PictureInput &) = delete;
    PictureInput &operator=(const PictureInput &) = delete;

    const std::string &name() const { return name_; }

    // The first bytes: kHeadBytes of them, fewer only when the input is shorter.
    static constexpr std::size_t kHeadBytes = 32;
    std::span<const uint8_t> head() const { return head_; }

    // Reads up to `length` bytes from the current place; returns how many, 0
    // at the end, -1 on a read error or past the file limit (error() says
    // which). The decoders call it from C callbacks, so it does not throw.
    long Read(uint8_t *out, std::size_t length) noexcept;
    const std::string &error() const { return error_; }

    // Random access: a regular file, or bytes in memory. MakeRandomAccess
    // reads a stream that cannot seek into memory (within the file limit),
    // before anything past the head was read; throws InputError.
    void MakeRandomAccess();
    long long Size() const { return size_; }
    // Reads up to `length` bytes at `offset`; returns how many, -1 on error.
    long ReadAt(uint8_t *out, std::size_t length, long long offset) noexcept;
    // All the bytes at once: memory, or the file mapped into memory (pages
    // are read as they are touched); empty when the file cannot be mapped.
    std::span<const uint8_t> Map() noexcept;

    // Everything from the current place to the end, within the file limit.
    // Throws InputError.
    std::vector<uint8_t> ReadRest();

    // Hands the input over to a reader that wants a plain descriptor: one
    // that reads it from its first byte, the caller's to close. A stream
    // that cannot seek comes through a pipe, which a thread fills with the
    // head and then the rest of the stream. The input is left empty. Throws
    // InputError.
    int ReleaseDescriptor();

private:
    enum class Kind { kMemory, kFile, kStream };
    PictureInput(std::string name, Kind kind, int fd)
        : name_(std::move(name)), kind_(kind), fd_(fd) {}
    void ReadHead();

    std::string name_;
    Kind kind_;
    int fd_ = -1;                  // closed with the input
    long long base_ = 0;           // kFile: the descriptor's offset of byte 0
    long long size_ = -1;          // kFile, kMemory: the input's size
    std::vector<uint8_t> head_;
    std::vector<uint8_t> memory_;  // kMemory: all the bytes
    void *mapping_ = nullptr;      // kFile, once mapped: bytes 0 .. base_ + size_
    long long position_ = 0;       // of the next byte Read gives
    std::string error_;
};

}  // namespace inkprint
