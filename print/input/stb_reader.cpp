// BMP, PNM and TGA pictures through stb_image, decoded whole: no maintained
// library reads them row by row, and they are rare enough in print jobs that
// the size limits are bound enough.
#include <stb/stb_image.h>

#include <cctype>
#include <cstring>
#include <functional>

#include "picture_decoders.h"

namespace inkprint {
namespace {

// stb reads the numbers of a binary PNM header (P5, P6) into an int without
// a bound, and copies the pixels without noticing that the file ends before
// them. Both are checked here first: numbers of at most 9 digits, and a file
// that holds every pixel the header promises.
void CheckPnm(const std::vector<uint8_t> &bytes, const std::string &name) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return;
    std::size_t at = 2;
    long long numbers[3] = {};
    for (long long &number : numbers) {
        // Blanks and comments, then the digits.
        while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#')) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
            } else {
                ++at;
            }
        }
        int digits = 0;
        for (; at < bytes.size() && std::isdigit(bytes[at]); ++at, ++digits) {
            if (digits == 9) FailPicture(name, "corrupt PNM header (a number of more than 9 digits)");
            number = number * 10 + (bytes[at] - '0');
        }
    }
    ++at;  // the one blank after the largest value
    CheckPictureSize(name, numbers[0], numbers[1]);
    const long long channels = bytes[1] == '6' ? 3 : 1, sample = numbers[2] > 255 ? 2 : 1;
    if (static_cast<long long>(bytes.size()) < static_cast<long long>(at) +
                                                   numbers[0] * numbers[1] * channels * sample) {
        FailPicture(name, TruncatedText());
    }
}

// A picture decoded whole by `decode` (into width * height * channels bytes)
// when the first row is asked for, and handed out a band of rows at a time.
class WholePicture : public PictureReader {
public:
    using Decode = std::function<void(std::vector<uint8_t> &pixels)>;
    WholePicture(int width, int height, PixelFormat format, Decode decode)
        : width_(width), height_(height), format_(format), decode_(std::move(decode)) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat format() const override { return format_; }
    void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) override {
        if (pixels_.empty() && count > 0) decode_(pixels_);
        const std::size_t rowBytes = std::size_t(width_) * Channels(format_);
        for (int n = 0; n < count && next_ < height_; ++n, ++next_, out += stride) {
            std::memcpy(out, pixels_.data() + std::size_t(next_) * rowBytes, rowBytes);
        }
    }

private:
    int width_, height_;
    PixelFormat format_;
    Decode decode_;
    std::vector<uint8_t> pixels_;
    int next_ = 0;
};

}  // namespace

std::unique_ptr<PictureReader> OpenOtherPicture(std::unique_ptr<PictureInput> input) {
    const std::string name = input->name();
    auto bytes = std::make_shared<std::vector<uint8_t>>(input->ReadRest());
    if (bytes->size() > static_cast<std::size_t>(INT32_MAX)) FailPicture(name, "file is too large");
    const int length = static_cast<int>(bytes->size());
    CheckPnm(*bytes, name);
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes->data(), length, &w, &h, &channels)) {
        FailPicture(name, "not a readable PNG, JPEG, TIFF, BMP, PNM or TGA picture");
    }
    CheckPictureSize(name, w, h);
    if (channels < 1 || channels > 4) FailPicture(name, "unsupported picture layout");
    const PixelFormat format = channels <= 2 ? PixelFormat::kGrey : PixelFormat::kRgb;
    return std::make_unique<WholePicture>(
        w, h, format, [bytes, name, w, h, channels](std::vector<uint8_t> &pixels) {
            int lw = 0, lh = 0, lc = 0;
            std::unique_ptr<stbi_uc, void (*)(void *)> decoded(
                stbi_load_from_memory(bytes->data(), static_cast<int>(bytes->size()), &lw, &lh,
                                      &lc, channels),
                stbi_image_free);
            if (!decoded) {
                const char *why = stbi_failure_reason();
                FailPicture(name, std::string("corrupt or unsupported picture data (") +
                                      (why ? why : "unknown") + ")");
            }
            if (lw != w || lh != h) FailPicture(name, "picture size changed while decoding");
            const std::size_t rowIn = std::size_t(w) * channels;
            const std::size_t rowOut = std::size_t(w) * (channels <= 2 ? 1 : 3);
            pixels.resize(rowOut * std::size_t(h));
            for (int y = 0; y < h; ++y) {
                uint8_t *row = decoded.get() + rowIn * std::size_t(y);
                if (channels % 2 == 0) OverWhite(row, w, channels);
                std::memcpy(pixels.data() + rowOut * std::size_t(y), row, rowOut);
            }
        });
}

}  // namespace inkprint
