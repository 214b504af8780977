// rastertoinkband: a CUPS filter. Reads CUPS raster from the file named by
// its sixth argument or from standard input, and writes the printer stream to
// standard output: 8-bit continuous-tone pages (grey, RGB or CMYK) are
// separated and halftoned for the print quality the job asks for;
// already-halftoned CMYK or KCMYcm pages (1, 2 or 4 bits per colour, chunked
// or banded) are printed as they are.
//
//   rastertoinkband job user title copies options [file]
//   rastertoinkband --version
//
// Copies are left to CUPS. On SIGTERM the page in progress is ended with the
// lines read so far and the job is closed cleanly.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "inkband_version.h"
#include "inkprint/core/errors.h"
#include "inkprint/input/cups_reader.h"
#include "raster_filter.h"

namespace {

volatile std::sig_atomic_t gCancel = 0;

extern "C" void OnTerminate(int) { gCancel = 1; }

// Buffered writes to a file descriptor that carry on when a signal
// interrupts them (SIGTERM is caught without restarting system calls).
class FdWriter {
public:
    explicit FdWriter(int fd) : fd_(fd) { buffer_.reserve(kSize); }

    void Write(const uint8_t *data, std::size_t length) {
        if (buffer_.size() + length > kSize) Flush();
        if (length >= kSize) {
            WriteAll(data, length);
        } else {
            buffer_.insert(buffer_.end(), data, data + length);
        }
    }

    void Flush() {
        WriteAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    static constexpr std::size_t kSize = 64 * 1024;

    void WriteAll(const uint8_t *data, std::size_t length) {
        while (length > 0) {
            const ssize_t n = ::write(fd_, data, length);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                throw inkprint::InputError(std::string("cannot write the printer stream: ") +
                                           std::strerror(errno));
            }
            data += n;
            length -= std::size_t(n);
        }
    }

    int fd_;
    std::vector<uint8_t> buffer_;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "rastertoinkband " INKBAND_VERSION "\n";
        return 0;
    }
    if (argc != 6 && argc != 7) {
        std::cerr << "Usage: rastertoinkband job-id user title copies options [file]\n";
        return 1;
    }
    // No SA_RESTART: a read waiting for more raster returns, and the filter
    // finishes the page it has.
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    inkprint::FilterOptions options;
    try {
        options = inkprint::ParseFilterOptions(argv[5]);
    } catch (const inkprint::InputError &e) {
        std::cerr << "ERROR: " << e.what() << "\n";
        return 1;
    }
    // The printer's profile, where the PPD names one for the job's choices.
    const char *ppd = std::getenv("PPD");
    if (options.profile.empty() && ppd && *ppd) options.profile = inkprint::PpdProfile(ppd, argv[5]);

    int fd = STDIN_FILENO;
    if (argc == 7) {
        try {
            fd = inkprint::OpenInputFile(argv[6]);
        } catch (const inkprint::InputError &e) {
            std::cerr << "ERROR: " << e.what() << "\n";
            return 1;
        }
    }
    FdWriter out(STDOUT_FILENO);
    const inkprint::ByteSink sink = [&out](const uint8_t *data, std::size_t length) {
        out.Write(data, length);
    };
    const std::string name = argc == 7 ? argv[6] : "standard input";
    int status = inkprint::RunRasterFilter(fd, name, sink, std::cerr, &gCancel, options);
    try {
        out.Flush();
    } catch (const inkprint::InputError &e) {
        std::cerr << "ERROR: " << e.what() << "\n";
        status = 1;
    }
    if (fd != STDIN_FILENO) ::close(fd);
    return status;
}
