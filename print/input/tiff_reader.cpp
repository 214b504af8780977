// TIFF pictures through libtiff: 8-bit grey, RGB and CMYK a scanline at a
// time; every other kind libtiff knows through its RGBA reader, a strip (or
// a row of tiles) at a time.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "picture_decoders.h"

namespace inkprint {
namespace {

// libtiff's RGBA reader, ended with it.
struct RgbaImage {
    TIFFRGBAImage image{};
    // Set only after TIFFRGBAImageBegin succeeds, so TIFFRGBAImageEnd runs only on an image that
    // was begun.
    bool begun = false;
    RgbaImage() = default;
    RgbaImage(const RgbaImage &) = delete;
    RgbaImage &operator=(const RgbaImage &) = delete;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&image);
    }
};

class TiffReader : public PictureReader {
public:
    explicit TiffReader(std::unique_ptr<PictureInput> input);
    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat format() const override { return format_; }
    void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) override;
    const EmbeddedProfile &profile() const override { return profile_; }

    int orientation() const { return orientation_; }

private:
    // libtiff's callbacks: the file through the PictureInput, messages kept.
    static tmsize_t OnRead(thandle_t self, void *data, tmsize_t length);
    // The file is opened read-only, so every write fails.
    static tmsize_t OnWrite(thandle_t, void *, tmsize_t) { return -1; }
    static toff_t OnSeek(thandle_t self, toff_t offset, int whence);
    // Nothing to close here: the descriptor belongs to the PictureInput.
    static int OnClose(thandle_t) { return 0; }
    static toff_t OnSize(thandle_t self);
    static int OnMap(thandle_t self, void **base, toff_t *size);
    // The mapping belongs to the PictureInput and is released with it.
    static void OnUnmap(thandle_t, void *, toff_t) {}
    static int OnError(TIFF *, void *self, const char *module, const char *format, va_list args);
    // Warnings are dropped.
    static int OnWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

    [[noreturn]] void Fail(const std::string &what);
    void ReadChunk(int first);

    std::unique_ptr<PictureInput> input_;
    // libtiff's read position in the file, kept here because ReadAt takes an explicit offset.
    long long position_ = 0;
    std::string reason_;  // libtiff's first error message
    // Owns the handle and closes it. It is declared before rgba_, so rgba_ is destroyed first and
    // the RGBA reader ends before TIFFClose. input_ is declared earlier still and outlives both,
    // so the callbacks run during close still have their input.
    std::unique_ptr<TIFF, void (*)(TIFF *)> tiffFile_{nullptr, TIFFClose};
    TIFF *tiff_ = nullptr;
    int width_ = 0, height_ = 0;
    PixelFormat format_ = PixelFormat::kRgb;
    int orientation_ = 1;
    EmbeddedProfile profile_;
    int next_ = 0;
    // Scanlines: grey stored with 0 as white is turned round.
    bool scanlines_ = false;
    bool invert_ = false;
    // The RGBA reader: rows [chunkFirst_, chunkFirst_ + chunkRows_) decoded.
    RgbaImage rgba_;
    TIFFRGBAImage &image_ = rgba_.image;
    int chunkRows_ = 0;
    // -1 until the first chunk is decoded.
    int chunkFirst_ = -1;
    // One packed 32-bit pixel per picture pixel, taken apart with TIFFGetR, TIFFGetG, TIFFGetB and
    // TIFFGetA; always sized for a full chunk.
    std::vector<uint32_t> chunk_;
};

tmsize_t TiffReader::OnRead(thandle_t handle, void *data, tmsize_t length) {
    auto *self = static_cast<TiffReader *>(handle);
    // A short read at the end returns fewer bytes, or 0, and advances position_ only by what was
    // read.
    if (length < 0) return -1;
    const long got = self->input_->ReadAt(static_cast<uint8_t *>(data),
                                          static_cast<std::size_t>(length), self->position_);
    if (got < 0) {
        // Only the first error is kept, so a later one does not hide its cause.
        if (self->reason_.empty()) self->reason_ = self->input_->error();
        return -1;
    }
    self->position_ += got;
    return got;
}

toff_t TiffReader::OnSeek(thandle_t handle, toff_t offset, int whence) {
    auto *self = static_cast<TiffReader *>(handle);
    // SEEK_SET and any other whence count from 0. As an example, at position 100 a SEEK_CUR of -40
    // moves to 60.
    const long long base = whence == SEEK_CUR   ? self->position_
                           : whence == SEEK_END ? self->input_->Size()
                                                : 0;
    const long long target = base + static_cast<long long>(offset);
    // A target before the start is refused and the position is left unchanged.
    if (target < 0) return static_cast<toff_t>(-1);
    self->position_ = target;
    return static_cast<toff_t>(target);
}

int TiffReader::OnMap(thandle_t handle, void **base, toff_t *size) {
    const std::span<const uint8_t> bytes = static_cast<TiffReader *>(handle)->input_->Map();
    // An empty span means no mapping; returning 0 makes libtiff read through OnRead instead.
    if (bytes.empty()) return 0;
    *base = const_cast<uint8_t *>(bytes.data());  // libtiff only reads it
    *size = bytes.size();
    return 1;
}

toff_t TiffReader::OnSize(thandle_t handle) {
    return static_cast<toff_t>(static_cast<TiffReader *>(handle)->input_->Size());
}

int TiffReader::OnError(TIFF *, void *handle, const char *, const char *format, va_list args) {
    auto *self = static_cast<TiffReader *>(handle);
    if (self->reason_.empty()) {
        char text[512];
        // The message is cut to fit the 512-byte buffer.
        std::vsnprintf(text, sizeof text, format, args);
        self->reason_ = text;
    }
    return 1;  // handled: libtiff's own handler stays quiet
}

void TiffReader::Fail(const std::string &what) {
    // libtiff's first message is appended in brackets when there is one.
    FailPicture(input_->name(), what + (reason_.empty() ? "" : " (" + reason_ + ")"));
}

TiffReader::TiffReader(std::unique_ptr<PictureInput> input) : input_(std::move(input)) {
    // The directory may be anywhere in the file.
    input_->MakeRandomAccess();
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options) FailPicture(input_->name(), "out of memory");
    // Caps every single allocation libtiff makes for this file.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxDecoderMemory);
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, this);
    // The file mapped into memory: libtiff (4.5) cannot read uncompressed
    // tiles through its RGBA reader without.
    tiff_ = TIFFClientOpenExt(input_->name().c_str(), "r", this, OnRead, OnWrite, OnSeek,
                              OnClose, OnSize, OnMap, OnUnmap, options);
    TIFFOpenOptionsFree(options);
    // Owned at once, so any later throw still closes the handle.
    tiffFile_.reset(tiff_);
    if (!tiff_) Fail("corrupt or unsupported TIFF file");

    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &h)) {
        Fail("corrupt TIFF file: no picture size");
    }
    // Checked before anything is sized by the picture's dimensions.
    CheckPictureSize(input_->name(), w, h);
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);

    // These values remain where neither the file nor libtiff's defaults supply one.
    uint16_t orientation = ORIENTATION_TOPLEFT, samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG,
             inks = INKSET_CMYK, photometric = 0;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_INKSET, &inks);
    // Photometric has no default, so a file without the tag always goes through the RGBA reader.
    const bool hasPhotometric = TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric);
    orientation_ = orientation;
    uint32_t profileBytes = 0;
    const void *profile = nullptr;
    // The size is recorded even for a profile above kMaxProfileBytes; only its bytes are left out,
    // so such a profile shows as a size with no bytes.
    if (TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &profileBytes, &profile) && profile &&
        profileBytes > 0) {
        profile_.size = profileBytes;
        if (profileBytes <= kMaxProfileBytes) {
            const auto *bytes = static_cast<const uint8_t *>(profile);
            profile_.bytes.assign(bytes, bytes + profileBytes);
        }
    }

    // The scanline path takes only strips of contiguous 8-bit samples in one of three exact
    // layouts; any other TIFF goes to the RGBA reader.
    if (hasPhotometric && !TIFFIsTiled(tiff_) && planar == PLANARCONFIG_CONTIG && bits == 8) {
        if ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
            samples == 1) {
            scanlines_ = true;
            format_ = PixelFormat::kGrey;
            invert_ = photometric == PHOTOMETRIC_MINISWHITE;
        } else if (photometric == PHOTOMETRIC_RGB && samples == 3) {
            scanlines_ = true;
            format_ = PixelFormat::kRgb;
        } else if (photometric == PHOTOMETRIC_SEPARATED && samples == 4 && inks == INKSET_CMYK) {
            scanlines_ = true;
            format_ = PixelFormat::kCmyk;
        }
    }
    if (scanlines_) {
        // Rows must be exactly one byte per channel per pixel. For RGB 100 pixels wide that is 300
        // bytes, so extra samples per pixel make the file fail here.
        if (TIFFScanlineSize64(tiff_) != uint64_t(width_) * Channels(format_)) {
            Fail("corrupt TIFF file: rows of the wrong size");
        }
        return;
    }

    // Both RGBA calls write their reason here when they refuse the picture.
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tiff_, message) || !TIFFRGBAImageBegin(&image_, tiff_, 1, message)) {
        FailPicture(input_->name(), std::string("unsupported kind of TIFF picture (") + message + ")");
    }
    rgba_.begun = true;
    // Rows in the order they are stored; Upright turns them as the file says.
    image_.orientation = ORIENTATION_TOPLEFT;
    image_.req_orientation = ORIENTATION_TOPLEFT;
    uint32_t rows = 0;
    if (TIFFIsTiled(tiff_)) {
        TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &rows);
    } else {
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rows);
    }
    // One strip or tile row of decoded lines at a time, kept between 1 and the height. A
    // ROWSPERSTRIP of 16 in a picture 100 high gives 16; a value larger than the height becomes
    // the height.
    chunkRows_ = static_cast<int>(std::clamp<uint32_t>(rows, 1, h));
    // The RGBA path always hands out RGB, with alpha laid over white in ReadRows.
    format_ = PixelFormat::kRgb;
}

void TiffReader::ReadChunk(int first) {
    // The last chunk may be short: with 16-row chunks and a height of 100, first = 96 decodes 4
    // rows.
    const int rows = std::min(chunkRows_, height_ - first);
    chunk_.resize(std::size_t(width_) * std::size_t(chunkRows_));
    image_.row_offset = first;
    image_.col_offset = 0;
    if (!TIFFRGBAImageGet(&image_, chunk_.data(), static_cast<uint32_t>(width_),
                          static_cast<uint32_t>(rows))) {
        Fail("corrupt TIFF picture data");
    }
    chunkFirst_ = first;
}

void TiffReader::ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) {
    for (int n = 0; n < count && next_ < height_; ++n, ++next_, out += stride) {
        if (scanlines_) {
            // Scanlines are read in order from row 0, since next_ only grows.
            if (TIFFReadScanline(tiff_, out, static_cast<uint32_t>(next_), 0) < 0) {
                // With no message from libtiff, the failure is taken to be the file ending early.
                Fail(reason_.empty() ? TruncatedText() : "corrupt TIFF picture data");
            }
            if (invert_) {
                for (int x = 0; x < width_; ++x) out[x] = uint8_t(255 - out[x]);
            }
            continue;
        }
        if (chunkFirst_ < 0 || next_ >= chunkFirst_ + chunkRows_) {
            // Rows are asked for in order, so chunks start on multiples of chunkRows_: row 37 with
            // 16-row chunks decodes rows 32 to 47.
            ReadChunk(next_ - next_ % chunkRows_);
        }
        // Alpha comes premultiplied: over white, a colour gains what alpha lacks.
        const uint32_t *pixel = chunk_.data() + std::size_t(next_ - chunkFirst_) * width_;
        uint8_t *rgb = out;
        for (int x = 0; x < width_; ++x, ++pixel, rgb += 3) {
            // With alpha 0 every colour becomes 255, paper white. With alpha 255 the colour is
            // kept; the cap keeps a sum above 255 within a byte.
            const unsigned paper = 255 - TIFFGetA(*pixel);
            rgb[0] = uint8_t(std::min(255u, TIFFGetR(*pixel) + paper));
            rgb[1] = uint8_t(std::min(255u, TIFFGetG(*pixel) + paper));
            rgb[2] = uint8_t(std::min(255u, TIFFGetB(*pixel) + paper));
        }
    }
}

}  // namespace

std::unique_ptr<PictureReader> OpenTiff(std::unique_ptr<PictureInput> input) {
    auto reader = std::make_unique<TiffReader>(std::move(input));
    // The orientation is read before the reader is moved into Upright. Both the scanline path and
    // the RGBA path give rows in stored order.
    const int orientation = reader->orientation();
    return Upright(std::move(reader), orientation);
}

}  // namespace inkprint
