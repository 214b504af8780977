/*
 * Reads a CUPS raster stream from a file descriptor through libcups. The constructor opens the
 * stream, NextPage reads each page header into a RasterFormat and keeps its integers and media
 * type, and ReadLine then reads that page's pixel lines. libcups pulls bytes through ReadCallback,
 * which retries reads interrupted by signals unless the cancel flag is set, and which records when
 * the input has ended.
 */
#include "inkprint/input/cups_reader.h"

#include <cups/raster.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inkprint/core/errors.h"


namespace inkprint {

// Returns the byte count, 0 at the end of input, or -1 for a failed or cancelled read.
long CupsRasterReader::ReadCallback(void *context, unsigned char *buffer, std::size_t length) {
    auto *self = static_cast<CupsRasterReader *>(context);
    for (;;) {
        const ssize_t got = ::read(self->fd_, buffer, length);
        if (got == 0) self->reachedEnd_ = true;
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
        // The flag is looked at only after an interrupted read, so a signal handler that sets it
        // can end a read that was blocked.
        if (self->cancel_ && *self->cancel_) return -1;
    }
}

CupsRasterReader::CupsRasterReader(int fd, std::string name,
                                   const volatile std::sig_atomic_t *cancel)
    : fd_(fd), name_(std::move(name)), cancel_(cancel) {
    raster_ = cupsRasterOpenIO(
        [](void *ctx, unsigned char *buffer, size_t length) -> ssize_t {
            return ReadCallback(ctx, buffer, length);
        },
        this, CUPS_RASTER_READ);
    // Open fails on an empty stream or one without a sync word, so no reader exists without an
    // open raster.
    if (!raster_) {
        throw InputError(name_ + ": not a CUPS raster stream (empty, or no raster sync word)");
    }
}

CupsRasterReader::~CupsRasterReader() {
    if (raster_) cupsRasterClose(raster_);
}

RasterFormat FormatOfHeader(const cups_page_header2_t &header) {
    // Values above INT_MAX become -1 instead of wrapping: 0x80000000 reads as -1.
    const auto toInt = [](unsigned v) { return v > 0x7FFFFFFFu ? -1 : static_cast<int>(v); };
    // The colour space and order are enumerations in the header, but the
    // stream may hold any 32-bit value there: read them as plain numbers.
    static_assert(sizeof header.cupsColorSpace == sizeof(unsigned));
    static_assert(sizeof header.cupsColorOrder == sizeof(unsigned));
    static_assert(sizeof header.Orientation == sizeof(unsigned));
    const auto enumValue = [&](const auto &field) {
        unsigned v = 0;
        // Copying the bytes reads the field as an unsigned number, whatever value the stream put
        // in it.
        std::memcpy(&v, &field, sizeof v);
        return toInt(v);
    };
    RasterFormat format;
    format.colourSpace = enumValue(header.cupsColorSpace);
    format.bitsPerColour = toInt(header.cupsBitsPerColor);
    format.bitsPerPixel = toInt(header.cupsBitsPerPixel);
    format.colourOrder = enumValue(header.cupsColorOrder);
    format.width = toInt(header.cupsWidth);
    format.height = toInt(header.cupsHeight);
    format.bytesPerLine = toInt(header.cupsBytesPerLine);
    format.numColours = toInt(header.cupsNumColors);
    // The resolution kept here is the vertical one; both are in paper.
    format.resolution = toInt(header.HWResolution[1]);
    RasterPaper &paper = format.paper;
    for (int i = 0; i < 2; ++i) {
        paper.pageSize[i] = header.cupsPageSize[i];
        paper.pageSizeWhole[i] = header.PageSize[i];
        paper.margins[i] = header.Margins[i];
    }
    for (int i = 0; i < 4; ++i) {
        paper.imagingBox[i] = header.cupsImagingBBox[i];
        paper.imagingBoxWhole[i] = header.ImagingBoundingBox[i];
    }
    paper.xdpi = toInt(header.HWResolution[0]);
    paper.ydpi = toInt(header.HWResolution[1]);
    paper.orientation = enumValue(header.Orientation);
    return format;
}

bool CupsRasterReader::NextPage(RasterFormat &format) {
    cups_page_header2_t header;
    // The header starts zeroed before libcups fills it.
    std::memset(&header, 0, sizeof header);
    // False at the end of the stream or when no further page header can be read.
    if (!cupsRasterReadHeader2(raster_, &header)) return false;
    format = FormatOfHeader(header);
    for (int i = 0; i < 16; ++i) integers_[i] = header.cupsInteger[i];
    mediaType_ = header.cupsMediaType;
    return true;
}

bool CupsRasterReader::ReadLine(uint8_t *line, int bytes) {
    if (cancel_ && *cancel_) return false;
    // A short read counts as failure, as does a set cancel flag, which is checked before any bytes
    // are asked for.
    return cupsRasterReadPixels(raster_, line, static_cast<unsigned>(bytes)) ==
           static_cast<unsigned>(bytes);
}

int OpenInputFile(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw InputError(path + ": " + std::strerror(errno));
    // A directory can be opened read-only, so it is refused here with its own message; the check
    // applies only when fstat succeeds.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw InputError(path + ": is a directory");
    }
    return fd;
}

}  // namespace inkprint
