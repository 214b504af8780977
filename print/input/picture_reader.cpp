/*
 * Picks a decoder for a picture from its first bytes, and holds the helpers the decoders share:
 * the size check, error messages, laying alpha over white and turning a picture upright.
 * OpenPicture and OpenPictureMemory wrap a file or a block of bytes in a PictureInput and pass it
 * to OpenPictureInput. That function sends JPEG, PNG and TIFF signatures to their own readers,
 * refuses CUPS raster and leaves everything else to OpenOtherPicture. Upright wraps a reader so
 * that rows come out upright for orientations 2 to 8. It either mirrors each row as it is read or
 * decodes the stored picture whole and gathers rows from it.
 */
#include "inkprint/input/picture_reader.h"

#include <algorithm>
#include <cstring>

#include "inkprint/core/errors.h"
#include "inkprint/input/image_load.h"
#include "picture_decoders.h"

namespace inkprint {
namespace {

// False when the head is shorter than the signature, so a very short input matches no signature.
bool StartsWith(std::span<const uint8_t> head, std::initializer_list<uint8_t> magic) {
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
}

// A picture whose rows are stored right to left.
class MirroredReader : public PictureReader {
public:
    explicit MirroredReader(std::unique_ptr<PictureReader> stored) : stored_(std::move(stored)) {}
    int width() const override { return stored_->width(); }
    int height() const override { return stored_->height(); }
    PixelFormat format() const override { return stored_->format(); }
    const EmbeddedProfile &profile() const override { return stored_->profile(); }
    // The stored reader fills the rows first, then they are mirrored in place. The clamp counts
    // only rows the stored reader still had, so a call past the end flips nothing. Each pixel's
    // channels move as one block: a width of 5 swaps pixels 0 and 4, then 1 and 3, and leaves 2.
    void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) override {
        stored_->ReadRows(out, stride, count);
        const int rows = std::clamp(height() - next_, 0, count);
        next_ += rows;
        const int channels = Channels(format());
        for (int n = 0; n < rows; ++n) {
            uint8_t *row = out + n * stride;
            for (int left = 0, right = width() - 1; left < right; ++left, --right) {
                std::swap_ranges(row + left * channels, row + (left + 1) * channels,
                                 row + right * channels);
            }
        }
    }

private:
    std::unique_ptr<PictureReader> stored_;
    int next_ = 0;
};

// A picture that must be turned (orientations 3 to 8): the stored picture is
// decoded whole when the first row is asked for, and each upright row is
// gathered from it.
class TurnedReader : public PictureReader {
public:
    TurnedReader(std::unique_ptr<PictureReader> stored, int orientation)
        : stored_(std::move(stored)), orientation_(orientation) {}
    int width() const override { return across() ? stored_->height() : stored_->width(); }
    int height() const override { return across() ? stored_->width() : stored_->height(); }
    PixelFormat format() const override { return stored_->format(); }
    const EmbeddedProfile &profile() const override { return stored_->profile(); }
    void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) override {
        const int w = stored_->width(), h = stored_->height();
        const int ch = Channels(format());
        // Decoded on the first call that asks for rows. The whole stored picture is needed because
        // one upright row of a turned picture draws on every stored row.
        if (pixels_.empty() && count > 0) {
            std::vector<uint8_t> pixels(std::size_t(w) * h * ch);
            stored_->ReadRows(pixels.data(), std::ptrdiff_t(w) * ch, h);
            pixels_ = std::move(pixels);
        }
        // next_ counts upright rows; once it reaches height() further calls write nothing.
        for (int n = 0; n < count && next_ < height(); ++n, ++next_, out += stride) {
            const int v = next_;
            uint8_t *pixel = out;
            // Upright pixel (u, v) is stored pixel (x, y).
            for (int u = 0; u < width(); ++u, pixel += ch) {
                int x = u, y = v;
                switch (orientation_) {
                // The stored picture, turned upright:
                case 3: x = w - 1 - u; y = h - 1 - v; break;  // half a turn
                case 4: y = h - 1 - v; break;                 // mirrored top to bottom
                case 5: x = v; y = u; break;                  // mirrored on its diagonal
                case 6: x = v; y = h - 1 - u; break;          // a quarter turn clockwise
                case 7: x = w - 1 - v; y = h - 1 - u; break;  // mirrored on the other diagonal
                case 8: x = w - 1 - v; y = u; break;          // a quarter turn anticlockwise
                }
                // pixels_ is laid out with the stored width w, so stored pixel (x, y) starts at
                // byte (y * w + x) * ch.
                std::memcpy(pixel, pixels_.data() + (std::size_t(y) * w + x) * ch, ch);
            }
        }
    }

private:
    // Orientations 5 to 8 swap the two sides: a stored picture 400 wide and 300 high is 300 wide
    // and 400 high upright.
    bool across() const { return orientation_ >= 5; }  // stored rows become columns

    std::unique_ptr<PictureReader> stored_;
    int orientation_;
    std::vector<uint8_t> pixels_;
    int next_ = 0;
};

}  // namespace

bool IsCupsRasterHead(std::span<const uint8_t> head) {
    // The CUPS raster sync words of versions 1, 2 and 3, each in both byte orders.
    static constexpr const char *kSyncWords[] = {"RaSt", "tSaR", "RaS2", "2SaR", "RaS3", "3SaR"};
    for (const char *word : kSyncWords) {
        if (head.size() >= 4 && std::memcmp(head.data(), word, 4) == 0) return true;
    }
    return false;
}

void FailPicture(const std::string &name, const std::string &reason) {
    throw InputError(name + ": " + reason);
}

std::string TruncatedText() {
    return "the picture data ends early (the file is truncated or corrupt)";
}

void CheckPictureSize(const std::string &name, long long width, long long height) {
    if (width <= 0 || height <= 0) {
        FailPicture(name, "picture has no pixels (" + std::to_string(width) + " x " +
                              std::to_string(height) + ")");
    }
    // The product is worked out only when both sides are within kMaxImageSide, so it cannot
    // overflow long long.
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
        FailPicture(name, "picture is " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels, too large: the limit is " + std::to_string(kMaxImageSide) +
                              " pixels a side and " + std::to_string(kMaxImagePixels / 1'000'000) +
                              " megapixels");
    }
}

// Lays each pixel over white and drops its alpha, packing the colour bytes down within the same
// row: the row shrinks from width * channels to width * (channels - 1) bytes. Working in place
// holds because out never gets ahead of in. Alpha 0 gives (0 + 65025 + 127) / 255 = 255, white.
// Colour 100 at alpha 255 gives (25500 + 127) / 255 = 100, unchanged.
void OverWhite(uint8_t *row, int width, int channels) {
    const int colours = channels - 1;
    const uint8_t *in = row;
    uint8_t *out = row;
    for (int x = 0; x < width; ++x, in += channels, out += colours) {
        const unsigned a = in[colours];
        for (int c = 0; c < colours; ++c) {
            out[c] = uint8_t((in[c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
}

std::unique_ptr<PictureReader> Upright(std::unique_ptr<PictureReader> stored, int orientation) {
    // Orientation 1, or any number outside 2 to 8, leaves the picture as stored.
    if (orientation < 2 || orientation > 8) return stored;
    if (orientation == 2) return std::make_unique<MirroredReader>(std::move(stored));
    return std::make_unique<TurnedReader>(std::move(stored), orientation);
}

std::unique_ptr<PictureReader> OpenPictureInput(std::unique_ptr<PictureInput> input) {
    const std::span<const uint8_t> head = input->head();
    // Checked in order against the head: JPEG, then PNG, then TIFF in either byte order, classic
    // (42) or BigTIFF (43).
    if (StartsWith(head, {0xFF, 0xD8, 0xFF})) return OpenJpeg(std::move(input));
    if (StartsWith(head, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
        return OpenPng(std::move(input));
    }
    if (StartsWith(head, {'I', 'I', 42, 0}) || StartsWith(head, {'M', 'M', 0, 42}) ||
        StartsWith(head, {'I', 'I', 43, 0}) || StartsWith(head, {'M', 'M', 0, 43})) {
        return OpenTiff(std::move(input));
    }
    // PrintInput sends raster streams elsewhere before it calls this. Here one is refused rather
    // than passed to the general decoder.
    if (IsCupsRasterHead(head)) {
        FailPicture(input->name(), "is a CUPS raster stream, not a picture");
    }
    // Everything else goes to OpenOtherPicture, which reads the rest of the input into memory.
    return OpenOtherPicture(std::move(input));
}

std::unique_ptr<PictureReader> OpenPicture(const std::string &path) {
    return OpenPictureInput(PictureInput::OpenFile(path));
}

std::unique_ptr<PictureReader> OpenPictureMemory(std::vector<uint8_t> bytes,
                                                 const std::string &name) {
    return OpenPictureInput(PictureInput::FromMemory(std::move(bytes), name));
}

}  // namespace inkprint
