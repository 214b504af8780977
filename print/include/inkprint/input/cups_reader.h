// Reading CUPS raster streams with libcups.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

#include "inkprint/input/raster_format.h"

typedef struct _cups_raster_s cups_raster_t;
typedef struct cups_page_header2_s cups_page_header2_t;

namespace inkprint {

// The fields of a page header that decide how its lines are read. Values
// beyond an int's range come out as -1, which no check accepts.
RasterFormat FormatOfHeader(const cups_page_header2_t &header);

class CupsRasterReader {
public:
    // Reads from an open file descriptor (not closed here). `name` is used in
    // messages. When `cancel` is given and becomes non-zero, a read that a
    // signal interrupts gives up instead of waiting for more data. Throws
    // InputError when the stream does not start like a CUPS raster.
    CupsRasterReader(int fd, std::string name, const volatile std::sig_atomic_t *cancel = nullptr);
    ~CupsRasterReader();
    CupsRasterReader(const CupsRasterReader &) = delete;
    CupsRasterReader &operator=(const CupsRasterReader &) = delete;

    // Reads the next page header; false at the end of the stream.
    bool NextPage(RasterFormat &format);

    // Reads one line of the current page (format.bytesPerLine bytes); false
    // when the stream ends early or the read was cancelled.
    bool ReadLine(uint8_t *line, int bytes);

    const std::string &name() const { return name_; }

    // cupsInteger[index] (0..15) of the current page's header: drivers pass
    // their option choices there.
    unsigned headerInteger(int index) const { return integers_[index & 15]; }
    // cupsMediaType of the current page's header: the PPD's MediaType choice.
    unsigned headerMediaType() const { return mediaType_; }

    // True once a read found the end of the input. When NextPage returns
    // false before that, libcups refused the next page's header.
    bool reachedEnd() const { return reachedEnd_; }

private:
    static long ReadCallback(void *context, unsigned char *buffer, std::size_t length);

    int fd_;
    std::string name_;
    const volatile std::sig_atomic_t *cancel_;
    cups_raster_t *raster_ = nullptr;
    unsigned integers_[16] = {};
    unsigned mediaType_ = 0;
    bool reachedEnd_ = false;
};

// Opens a file for reading; throws InputError naming the file and the reason.
int OpenInputFile(const std::string &path);

}  // namespace inkprint
