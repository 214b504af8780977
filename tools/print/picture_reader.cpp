/*
 * Loads a picture whole through LoadImage and serves it as 3-byte RGB rows, top to bottom, a
 * caller-sized band per ReadRows call.
 */
#include "picture_reader.h"

#include <cstring>

#include "image_load.h"

namespace inkprint {
namespace {

// A picture decoded whole, handed out a band of rows at a time.
class WholePictureReader : public PictureReader {
public:
    explicit WholePictureReader(RgbImage image) : image_(std::move(image)) {}
    int width() const override { return image_.width; }
    int height() const override { return image_.height; }
    PixelFormat format() const override { return PixelFormat::kRgb; }
    void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) override {
        // next_ carries over between calls, so each call resumes where the last stopped; past the
        // last row nothing is copied and out is left as it was.
        for (int n = 0; n < count && next_ < image_.height; ++n, ++next_, out += stride) {
            // Only width * 3 bytes are written per row; any extra bytes in a wider stride stay
            // untouched.
            std::memcpy(out, image_.Row(next_), std::size_t(image_.width) * 3);
        }
    }

private:
    RgbImage image_;
    int next_ = 0;
};

}  // namespace

std::unique_ptr<PictureReader> OpenPicture(const std::string &path) {
    return std::make_unique<WholePictureReader>(LoadImage(path));
}

}  // namespace inkprint
