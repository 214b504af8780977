/*
 * Opens each job input once and keeps it in one of two forms: a descriptor for a CUPS raster
 * stream, recognised by its first bytes, or a picture reader built from the same opened input.
 */
#include "print_input.h"

#include <unistd.h>

#include "image.h"
#include "picture_decoders.h"

namespace inkprint {

PrintInput::PrintInput(const std::string &path) {
    std::unique_ptr<PictureInput> input = PictureInput::OpenFile(path);
    name_ = input->name();
    if (IsCupsRasterHead(input->head())) {
        // The input is taken over rather than reopened, so standard input can serve as a raster
        // stream too.
        rasterFd_ = input->ReleaseDescriptor();
    } else {
        picture_ = OpenPictureInput(std::move(input));
    }
}

PrintInput::PrintInput(PrintInput &&other) noexcept
    : name_(std::move(other.name_)), rasterFd_(other.rasterFd_),
      picture_(std::move(other.picture_)) {
    // The moved-from object gives up the descriptor, so its destructor leaves it open.
    other.rasterFd_ = -1;
}

PrintInput::~PrintInput() {
    if (rasterFd_ >= 0) ::close(rasterFd_);
}

std::vector<PrintInput> OpenPrintInputs(const std::vector<std::string> &paths) {
    std::vector<PrintInput> inputs;
    bool standardInput = false;
    for (const std::string &path : paths) {
        if (path == "-") {
            // The check comes before opening, so a second "-" never reaches PrintInput.
            if (standardInput) throw InputError("-: standard input can be read only once");
            standardInput = true;
        }
        inputs.emplace_back(path);
    }
    return inputs;
}

}  // namespace inkprint
