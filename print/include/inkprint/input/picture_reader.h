// Pictures read a band of rows at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inkprint/core/pixels.h"

namespace inkprint {

// The largest colour profile read from a picture or a file: 4 MiB (a large
// printer profile is a few hundred KiB).
constexpr std::size_t kMaxProfileBytes = 4u << 20;

// A colour profile a picture carries: its bytes, or only its size when it is
// larger than kMaxProfileBytes (and then left unread).
struct EmbeddedProfile {
    std::vector<uint8_t> bytes;
    std::size_t size = 0;  // 0: the picture carries none
};

// A decoded picture, upright (any orientation the file records already
// applied), transparency already laid over white paper.
class PictureReader {
public:
    virtual ~PictureReader() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual PixelFormat format() const = 0;
    // Reads the next `count` rows, top to bottom, into `out`: each row
    // width() * Channels(format()) bytes, `stride` bytes after the one before.
    // Throws InputError naming the file for corrupt or truncated data.
    virtual void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) = 0;
    // The ICC profile the file carries (JPEG APP2 markers, a PNG iCCP chunk,
    // the TIFF tag), known once the header is read.
    virtual const EmbeddedProfile &profile() const {
        static const EmbeddedProfile none;
        return none;
    }
};

// Opens a picture file ("-" for standard input) and reads its header. Throws
// InputError naming the file and the reason: cannot open, empty, too large,
// not a picture in a supported format.
std::unique_ptr<PictureReader> OpenPicture(const std::string &path);

// The same for a picture in memory; `name` names it in messages.
std::unique_ptr<PictureReader> OpenPictureMemory(std::vector<uint8_t> bytes,
                                                 const std::string &name);

}  // namespace inkprint
