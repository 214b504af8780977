/*
 * Reads an image file whole into memory, refusing directories and files over kMaxImageFileBytes,
 * then has stb_image read only the header so that the pixel limits are checked before anything is
 * decoded. Only then is the image decoded to four channels and each pixel blended over white into
 * an RgbImage of three bytes a pixel. Every failure throws InputError with the path and a reason.
 * LooksLikeCupsRaster stands apart: it reads just a file's first four bytes and compares them with
 * the CUPS raster sync words.
 */
#include "image_load.h"

#include <stb/stb_image.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace inkprint {
namespace {

[[noreturn]] void Fail(const std::string &path, const std::string &reason) {
    throw InputError(path + ": " + reason);
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) Fail(path, std::strerror(errno));
    // stat comes first so that a directory gets its own message.
    if (S_ISDIR(st.st_mode)) Fail(path, "is a directory, not an image");
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) Fail(path, std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        if (got == 0) break;
        // The limit is checked before each chunk is appended, so reading stops at the first chunk
        // that passes it instead of running to the end of the file.
        if (static_cast<long long>(bytes.size() + got) > kMaxImageFileBytes) {
            Fail(path, "file is larger than the limit of " +
                           std::to_string(kMaxImageFileBytes >> 20) + " MiB");
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread giving 0 ends the loop both at end of file and on a read error; ferror tells the two
    // apart.
    if (std::ferror(file.get())) Fail(path, std::string("read error: ") + std::strerror(errno));
    return bytes;
}

std::string SizeLimitText() {
    return "the limit is " + std::to_string(kMaxImageSide) + " pixels a side and " +
           std::to_string(kMaxImagePixels / 1'000'000) + " megapixels";
}

}  // namespace

RgbImage LoadImage(const std::string &path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    if (bytes.empty()) Fail(path, "file is empty (0 bytes)");
    // stb_image takes the buffer length as an int.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) Fail(path, "file is too large");
    const int length = static_cast<int>(bytes.size());

    int w = 0, h = 0, channels = 0;
    // Reads only the header (width, height and channel count), so oversized pictures are refused
    // before any pixel memory is allocated.
    if (!stbi_info_from_memory(bytes.data(), length, &w, &h, &channels)) {
        const char *why = stbi_failure_reason();
        Fail(path, std::string("not a readable PNG, JPEG, BMP, PNM or TGA image (") +
                       (why ? why : "unknown format") + ")");
    }
    if (w <= 0 || h <= 0) {
        Fail(path, "image has no pixels (" + std::to_string(w) + " x " + std::to_string(h) + ")");
    }
    if (w > kMaxImageSide || h > kMaxImageSide ||
        static_cast<long long>(w) * h > kMaxImagePixels) {
        Fail(path, "image is " + std::to_string(w) + " x " + std::to_string(h) +
                       " pixels, too large: " + SizeLimitText());
    }

    int lw = 0, lh = 0, lc = 0;
    std::unique_ptr<stbi_uc, void (*)(void *)> rgba(
        stbi_load_from_memory(bytes.data(), length, &lw, &lh, &lc, 4), stbi_image_free);
    if (!rgba) {
        const char *why = stbi_failure_reason();
        Fail(path, std::string("corrupt or unsupported image data (") + (why ? why : "unknown") +
                       ")");
    }
    if (lw != w || lh != h) Fail(path, "image size changed while decoding");

    RgbImage image(w, h);
    const stbi_uc *src = rgba.get();
    uint8_t *dst = image.pixels.data();
    const std::size_t count = std::size_t(w) * std::size_t(h);
    for (std::size_t i = 0; i < count; ++i, src += 4, dst += 3) {
        // Lay the pixel over white paper.
        const unsigned a = src[3];
        // Rounded blend over white: alpha 255 keeps the colour, and alpha 0 gives (0 + 255 * 255 +
        // 127) / 255 = 255.
        for (int c = 0; c < 3; ++c) dst[c] = uint8_t((src[c] * a + 255 * (255 - a) + 127) / 255);
    }
    return image;
}

bool LooksLikeCupsRaster(const std::string &path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    char sync[4];
    if (std::fread(sync, 1, 4, file.get()) != 4) return false;
    // Each sync word appears as written and byte-reversed.
    static constexpr const char *kSyncWords[] = {"RaSt", "tSaR", "RaS2", "2SaR", "RaS3", "3SaR"};
    for (const char *word : kSyncWords) {
        if (std::memcmp(sync, word, 4) == 0) return true;
    }
    return false;
}

}  // namespace inkprint
