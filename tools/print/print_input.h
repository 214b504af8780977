// The inputs of a print job, each opened once: a picture or a CUPS raster
// stream, told apart by their first bytes, so that standard input ("-"),
// which cannot be read twice or seek, serves for either.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "picture_reader.h"

namespace inkprint {

class PrintInput {
public:
    // Opens `path` ("-": standard input) and reads its first bytes; a picture
    // also its header. Throws InputError naming the input.
    explicit PrintInput(const std::string &path);
    ~PrintInput();
    PrintInput(PrintInput &&other) noexcept;
    PrintInput &operator=(PrintInput &&) = delete;

    // The path, or "standard input".
    const std::string &name() const { return name_; }
    bool isRaster() const { return rasterFd_ >= 0; }
    // A raster stream: a descriptor that reads it from its first byte.
    int rasterFd() const { return rasterFd_; }
    // A picture: its reader.
    PictureReader &picture() { return *picture_; }

private:
    std::string name_;
    int rasterFd_ = -1;
    std::unique_ptr<PictureReader> picture_;
};

// Opens every input of a job; standard input may be among them once.
std::vector<PrintInput> OpenPrintInputs(const std::vector<std::string> &paths);

}  // namespace inkprint
