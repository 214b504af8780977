/*
 * Opens each input of a print job in one of two ways: a CUPS raster stream stays a plain
 * descriptor, and anything else becomes a picture reader. PrintInputs opens every path once at the
 * start, which checks them all and notes whether any is raster. Standard input cannot be opened
 * twice, so that opened input is kept and handed out by Open, while other paths are opened afresh
 * each time.
 */
#include "inkprint/input/print_input.h"

#include <unistd.h>

#include "inkprint/core/errors.h"
#include "picture_decoders.h"

namespace inkprint {

PrintInput::PrintInput(const std::string &path) {
    std::unique_ptr<PictureInput> input = PictureInput::OpenFile(path);
    name_ = input->name();
    if (IsCupsRasterHead(input->head())) {
        rasterFd_ = input->ReleaseDescriptor();
    } else {
        picture_ = OpenPictureInput(std::move(input));
    }
}

PrintInput::PrintInput(PrintInput &&other) noexcept
    : name_(std::move(other.name_)), rasterFd_(other.rasterFd_),
      picture_(std::move(other.picture_)) {
    // The moved-from input gives up the descriptor, so only one destructor closes it.
    other.rasterFd_ = -1;
}

PrintInput::~PrintInput() {
    if (rasterFd_ >= 0) ::close(rasterFd_);
}

PrintInputs::PrintInputs(const std::vector<std::string> &paths) : paths_(paths) {
    for (const std::string &path : paths_) {
        if (path == "-" && standardInput_) {
            throw InputError("-: standard input can be read only once");
        }
        // For an ordinary path, this opening only checks it and is then dropped.
        PrintInput input(path);
        anyRaster_ = anyRaster_ || input.isRaster();
        if (path == "-") standardInput_.emplace(std::move(input));
    }
}

PrintInput PrintInputs::Open(std::size_t index) {
    if (paths_.at(index) != "-") return PrintInput(paths_[index]);
    PrintInput input = std::move(*standardInput_);
    standardInput_.reset();
    return input;
}

}  // namespace inkprint
