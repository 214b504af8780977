// The PNG writer: libpng, one row at a time, set for speed. libpng reports
// its errors by a long jump back to the setjmp in the function that called
// it; those functions hold no objects with destructors.
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>

#include "inkstream/render.h"

namespace inkstream {
namespace {
constexpr std::size_t kErrorBytes = 200;
}  // namespace

struct PngFile::State {
    std::string path;
    std::FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool done = false;
    bool removable = false;  // a picture that fails is removed (a plain file only)
    char error[kErrorBytes] = {};
};

namespace {

// The error pointer is the State's error buffer.
void OnError(png_structp png, png_const_charp message) {
    std::snprintf(static_cast<char *>(png_get_error_ptr(png)), kErrorBytes, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Whether a picture that fails may be removed: a new or a plain file may;
// a name that is there and is not a plain file (/dev/null, a pipe, a link)
// is written in place and left as it was found.
bool Removable(const std::string &path) {
    struct stat st;
#ifdef _WIN32
    return ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
#else
    return ::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
#endif
}

}  // namespace

PngFile::PngFile(std::string path) : state_(std::make_unique<State>()) {
    state_->path = std::move(path);
}

PngFile::~PngFile() {
    State &s = *state_;
    if (s.png != nullptr) png_destroy_write_struct(&s.png, &s.info);
    if (s.file != nullptr) std::fclose(s.file);
    if (!s.done && s.file != nullptr && s.removable) std::remove(s.path.c_str());
}

bool PngFile::Begin(int width, int height, int channels) {
    State &s = *state_;
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3)) {
        std::snprintf(s.error, sizeof s.error, "no picture to write");
        return false;
    }
    s.removable = Removable(s.path);
    s.file = std::fopen(s.path.c_str(), "wb");
    if (s.file == nullptr) {
        std::snprintf(s.error, sizeof s.error, "cannot write the PNG file");
        return false;
    }
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s.error, OnError, OnWarning);
    if (s.png != nullptr) s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) {
        std::snprintf(s.error, sizeof s.error, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_init_io(s.png, s.file);
    // libpng's own limit of a million rows or columns is below ours.
    png_set_user_limits(s.png, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height));
    // Speed before size: zlib's fastest level, runs only, and no row filter.
    // On drawn halftones the filters cost time and make the file larger, not
    // smaller (the test page at 600 dpi: Sub +14 %, Up +52 %, Paeth +64 %).
    // Runs only: a photograph's default preview drawn beside its print adds
    // +33 ms to it instead of +48 ms (of 210 ms on all cores), in a file 1.6
    // times as large.
    png_set_compression_level(s.png, 1);
    png_set_compression_strategy(s.png, Z_RLE);
    png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 8, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(s.png, s.info);
    return true;
}

bool PngFile::Row(const std::uint8_t *pixels) {
    State &s = *state_;
    if (s.png == nullptr || s.info == nullptr) return false;
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_write_row(s.png, pixels);
    return true;
}

bool PngFile::End() {
    State &s = *state_;
    if (s.png == nullptr || s.info == nullptr) return false;
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_write_end(s.png, s.info);
    const bool flushed = std::fflush(s.file) == 0 && !std::ferror(s.file);
    const bool closed = std::fclose(s.file) == 0;
    s.file = nullptr;
    if (!flushed || !closed) {
        if (s.removable) std::remove(s.path.c_str());
        std::snprintf(s.error, sizeof s.error, "cannot write the PNG file");
        return false;
    }
    s.done = true;
    return true;
}

std::string PngFile::Error() const { return state_->error; }

bool WritePng(const std::string &path, const Image &image) {
    if (image.width <= 0 || image.height <= 0 || (image.channels != 1 && image.channels != 3) ||
        image.pixels.size() != static_cast<std::size_t>(image.width) *
                                   static_cast<std::size_t>(image.height) *
                                   static_cast<std::size_t>(image.channels)) {
        return false;
    }
    PngFile file(path);
    if (!file.Begin(image.width, image.height, image.channels)) return false;
    const std::size_t stride =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    for (int y = 0; y < image.height; ++y) {
        if (!file.Row(image.pixels.data() + static_cast<std::size_t>(y) * stride)) return false;
    }
    return file.End();
}

}  // namespace inkstream
