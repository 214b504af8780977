// PNG pictures through libpng, a row at a time (interlaced ones whole).
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "picture_decoders.h"

namespace inkprint {
namespace {

// The most an ancillary chunk may take once decompressed: a colour profile
// (iCCP) may be as large as any profile read, and no larger, so a
// decompression bomb in it stops there. Text and the like are not read at
// all (below).
constexpr png_alloc_size_t kMaxChunkBytes = kMaxProfileBytes;

// Chunks that change nothing on paper here, skipped unread: among them the
// compressed text ones a decompression bomb hides in.
constexpr png_byte kIgnoredChunks[] = {
    'i', 'T', 'X', 't', 0, 't', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0,
    's', 'P', 'L', 'T', 0, 'e', 'X', 'I', 'f', 0, 'h', 'I', 'S', 'T', 0, 't', 'I', 'M', 'E', 0,
};

uint32_t BigEndian32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// libpng's two records, released together.
struct PngHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngHandles() = default;
    PngHandles(const PngHandles &) = delete;
    PngHandles &operator=(const PngHandles &) = delete;
    ~PngHandles() {
        if (png) png_destroy_read_struct(&png, &info, nullptr);
    }
};

class PngReader : public PictureReader {
public:
    explicit PngReader(std::unique_ptr<PictureInput> input);
    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat format() const override { return format_; }
    void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) override;
    const EmbeddedProfile &profile() const override { return profile_; }

private:
    static void OnError(png_structp png, png_const_charp message);
    static void OnWarning(png_structp, png_const_charp) {}
    static void OnRead(png_structp png, png_bytep data, png_size_t length);

    // Runs `step` with libpng's errors caught; throws InputError for one.
    template <class Step>
    void Guarded(Step &&step);
    template <class Step>
    bool Jumped(Step &&step);

    std::unique_ptr<PictureInput> input_;
    std::string reason_;
    bool failed_ = false;
    PngHandles handles_;
    png_structp &png_ = handles_.png;
    png_infop &info_ = handles_.info;
    int width_ = 0, height_ = 0;
    int channels_ = 0;          // of the decoded rows: grey, grey+alpha, RGB or RGBA
    PixelFormat format_ = PixelFormat::kRgb;
    bool interlaced_ = false;
    std::vector<uint8_t> rows_;  // a row with alpha; an interlaced picture whole
    int next_ = 0;
    EmbeddedProfile profile_;
};

void PngReader::OnError(png_structp png, png_const_charp message) {
    auto *self = static_cast<PngReader *>(png_get_error_ptr(png));
    if (self->reason_.empty()) {
        self->reason_ = std::string("corrupt or unsupported PNG data (") + message + ")";
    }
    png_longjmp(png, 1);
}

void PngReader::OnRead(png_structp png, png_bytep data, png_size_t length) {
    auto *self = static_cast<PngReader *>(png_get_io_ptr(png));
    while (length > 0) {
        const long got = self->input_->Read(data, length);
        if (got <= 0) {
            self->reason_ = got < 0 ? self->input_->error() : TruncatedText();
            png_error(png, "read");
        }
        data += got;
        length -= static_cast<png_size_t>(got);
    }
}

template <class Step>
bool PngReader::Jumped(Step &&step) {
    // Nothing in this frame or the ones libpng jumps over needs destroying.
    if (setjmp(png_jmpbuf(png_))) return true;
    step();
    return false;
}

template <class Step>
void PngReader::Guarded(Step &&step) {
    // After an error libpng's state is spent: every later call fails the same way.
    if (failed_ || Jumped(step)) {
        failed_ = true;
        FailPicture(input_->name(), reason_);
    }
}

PngReader::PngReader(std::unique_ptr<PictureInput> input) : input_(std::move(input)) {
    const std::string &name = input_->name();
    // The size is in the header, IHDR, first thing after the signature.
    const std::span<const uint8_t> head = input_->head();
    if (head.size() >= 24 && std::memcmp(head.data() + 12, "IHDR", 4) == 0) {
        CheckPictureSize(name, BigEndian32(head.data() + 16), BigEndian32(head.data() + 20));
    }

    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (png_) info_ = png_create_info_struct(png_);
    if (!info_) FailPicture(name, "out of memory");
    png_set_read_fn(png_, this, OnRead);
    png_set_user_limits(png_, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png_, kMaxChunkBytes);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                sizeof kIgnoredChunks / 5);

    Guarded([&] { png_read_info(png_, info_); });
    // A profile libpng found sound (it drops one that is not, or that is
    // larger than kMaxChunkBytes, with a warning).
    png_charp profileName = nullptr;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    int compression = 0;
    if (png_get_iCCP(png_, info_, &profileName, &compression, &profile, &profileBytes) &&
        profile && profileBytes > 0) {
        profile_.bytes.assign(profile, profile + profileBytes);
        profile_.size = profileBytes;
    }
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png_, info_, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    CheckPictureSize(name, w, h);
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    interlaced_ = interlace != PNG_INTERLACE_NONE;

    Guarded([&] {
        if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
        if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
        if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
        if (depth == 16) png_set_scale_16(png_);
        png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
    });
    channels_ = png_get_channels(png_, info_);
    if (channels_ < 1 || channels_ > 4 || png_get_bit_depth(png_, info_) != 8 ||
        png_get_rowbytes(png_, info_) != std::size_t(width_) * channels_) {
        FailPicture(name, "unsupported PNG layout");
    }
    format_ = channels_ <= 2 ? PixelFormat::kGrey : PixelFormat::kRgb;
    if (channels_ % 2 == 0 && !interlaced_) rows_.resize(std::size_t(width_) * channels_);
}

void PngReader::ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) {
    if (failed_) FailPicture(input_->name(), reason_);
    const std::size_t rowBytes = std::size_t(width_) * channels_;
    const std::size_t outBytes = std::size_t(width_) * Channels(format_);
    const bool alpha = channels_ % 2 == 0;
    if (interlaced_) {
        if (rows_.empty() && count > 0) {
            // The passes of an interlaced picture each cover the whole of it:
            // decode it whole (the size limits bound it).
            rows_.resize(rowBytes * std::size_t(height_));
            std::vector<png_bytep> pointers(static_cast<std::size_t>(height_));
            for (int y = 0; y < height_; ++y) pointers[y] = rows_.data() + rowBytes * y;
            Guarded([&] { png_read_image(png_, pointers.data()); });
            if (alpha) {
                for (int y = 0; y < height_; ++y) {
                    OverWhite(pointers[y], width_, channels_);
                }
            }
        }
        for (int n = 0; n < count && next_ < height_; ++n, ++next_, out += stride) {
            std::memcpy(out, rows_.data() + rowBytes * std::size_t(next_), outBytes);
        }
        return;
    }
    uint8_t *row = out;
    int done = 0;
    Guarded([&] {
        for (; done < count && next_ < height_; ++done, ++next_, row += stride) {
            png_read_row(png_, alpha ? rows_.data() : row, nullptr);
            if (alpha) {
                OverWhite(rows_.data(), width_, channels_);
                std::memcpy(row, rows_.data(), outBytes);
            }
        }
    });
}

}  // namespace

std::unique_ptr<PictureReader> OpenPng(std::unique_ptr<PictureInput> input) {
    return std::make_unique<PngReader>(std::move(input));
}

}  // namespace inkprint
