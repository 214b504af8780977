// The inputs of a print job, each opened once: a picture or a CUPS raster
// stream, told apart by their first bytes, so that standard input ("-"),
// which cannot be read twice or seek, serves for either.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inkprint/input/picture_reader.h"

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

// The inputs of one job. Each is opened, and a picture's header read, up
// front, so that a bad input stops the job before it starts; then all but
// standard input are closed again, so that a job of many files does not
// hold them all open, and opened again in turn.
class PrintInputs {
public:
    // Throws InputError for the first input that does not open, and for
    // standard input given twice.
    explicit PrintInputs(const std::vector<std::string> &paths);
    std::size_t size() const { return paths_.size(); }
    bool anyRaster() const { return anyRaster_; }
    // Input `index`: opened again, or standard input as opened already.
    PrintInput Open(std::size_t index);

private:
    std::vector<std::string> paths_;
    bool anyRaster_ = false;
    std::optional<PrintInput> standardInput_;
};

}  // namespace inkprint
