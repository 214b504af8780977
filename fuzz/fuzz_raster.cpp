// The CUPS filter's raster path on arbitrary bytes: whatever the raster
// holds, the filter never faults, and the stream it writes — complete or
// ended early for a page it refuses — is always well formed.
//
// The first byte picks the job's options (print quality and colour mode);
// the rest is the raster stream.
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "inkprint/input/cups_reader.h"
#include "inkstream/check.h"
#include "raster_filter.h"

namespace {

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// A file descriptor reading `size` bytes from `data`.
int MemoryFile(const uint8_t *data, size_t size) {
    const int fd = memfd_create("raster", MFD_CLOEXEC);
    if (fd < 0) Fail("memfd_create");
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) Fail("write to memfd");
        done += size_t(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Pixels the raster's pages claim, all pages together (the raster's lines
// are skipped, not printed). Compressed rasters repeat lines cheaply, so a
// small input can describe a page that would take long to halftone.
long long ClaimedPixels(const uint8_t *data, size_t size) {
    const int fd = MemoryFile(data, size);
    long long pixels = 0;
    try {
        inkprint::CupsRasterReader reader(fd, "raster");
        inkprint::RasterFormat format;
        while (reader.NextPage(format) && pixels < (1LL << 40)) {
            pixels += (long long)std::max(format.width, 0) * std::max(format.height, 0);
        }
    } catch (const std::exception &) {
    }
    close(fd);
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    ++data;
    --size;
    if (ClaimedPixels(data, size) > 4'000'000) return -1;  // not worth the time

    static const char *const kQualities[] = {"", "InkQuality=Draft ", "InkQuality=Normal ",
                                             "InkQuality=Photo ", "InkQuality=Best ",
                                             "print-quality=5 ", "InkQuality=Bogus ", ""};
    std::string options = kQualities[choice & 7];
    if (choice & 8) options += "print-color-mode=monochrome";
    inkprint::FilterOptions filterOptions;
    try {
        filterOptions = inkprint::ParseFilterOptions(options);
    } catch (const std::exception &) {
        if ((choice & 7) != 6) Fail("a known option value was refused");
        return 0;
    }
    filterOptions.threads = 1;

    std::vector<uint8_t> stream;
    std::ostringstream log;
    const int fd = MemoryFile(data, size);
    const int status = inkprint::RunRasterFilter(
        fd, "raster",
        [&](const uint8_t *bytes, size_t length) { stream.insert(stream.end(), bytes, bytes + length); },
        log, nullptr, filterOptions);
    close(fd);
    if (status != 0 && status != 1) Fail("exit status other than 0 or 1");
    if (status == 1 && log.str().find("ERROR: ") == std::string::npos) Fail("failure without ERROR:");
    if (!inkstream::Check(stream).empty()) Fail("the stream written is not well formed");
    return 0;
}
