// JPEG pictures through libjpeg(-turbo), a row at a time.
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "picture_decoders.h"

namespace inkprint {
namespace {

// A progressive picture of more scans than this is refused: each scan makes
// the decoder pass over the whole coefficient buffer again.
constexpr int kMaxScans = 1000;

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the guarded call, which then throws.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    std::string reason;  // set before the jump
};

struct Source {
    jpeg_source_mgr pub;
    PictureInput *input;
    JOCTET buffer[65536];
};

// libjpeg's decompressor, released with its memory.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    Decompressor() = default;
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

class JpegReader : public PictureReader {
public:
    explicit JpegReader(std::unique_ptr<PictureInput> input);
    int width() const override { return static_cast<int>(cinfo_.image_width); }
    int height() const override { return static_cast<int>(cinfo_.image_height); }
    PixelFormat format() const override { return format_; }
    void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) override;
    const EmbeddedProfile &profile() const override { return profile_; }

    int orientation() const { return orientation_; }

private:
    // Runs `step` with libjpeg's errors caught; throws InputError for one.
    template <class Step>
    void Guarded(Step &&step);
    template <class Step>
    bool Jumped(Step &&step);
    void ReadProfile();

    std::unique_ptr<PictureInput> input_;
    ErrorManager errors_{};
    Source source_{};
    jpeg_progress_mgr progress_{};
    Decompressor decompressor_;
    jpeg_decompress_struct &cinfo_ = decompressor_.cinfo;
    PixelFormat format_ = PixelFormat::kRgb;
    bool inverted_ = false;  // Adobe CMYK: 255 is no ink
    bool started_ = false;
    bool failed_ = false;
    int orientation_ = 1;
    EmbeddedProfile profile_;
};

void ErrorExit(j_common_ptr cinfo) {
    auto *errors = reinterpret_cast<ErrorManager *>(cinfo->err);
    if (errors->reason.empty()) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        switch (cinfo->err->msg_code) {
        case JERR_INPUT_EOF:
            errors->reason = TruncatedText();
            break;
        case JERR_NO_BACKING_STORE:
        case JERR_OUT_OF_MEMORY:
            errors->reason = "decoding it would take more than the limit of " +
                             std::to_string(kMaxDecoderMemory >> 20) + " MiB of memory";
            break;
        default:
            errors->reason = std::string("corrupt or unsupported JPEG data (") + text + ")";
        }
    }
    std::longjmp(errors->jump, 1);
}

// Warnings (damaged data the decoder works around) and trace messages are
// not shown.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
    auto *source = reinterpret_cast<Source *>(cinfo->src);
    const long got = source->input->Read(source->buffer, sizeof source->buffer);
    if (got <= 0) {
        auto *errors = reinterpret_cast<ErrorManager *>(cinfo->err);
        // The picture ends early; libjpeg's own answer would be to make up an
        // end marker and print grey.
        errors->reason = got < 0 ? source->input->error() : TruncatedText();
        ErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr *source = cinfo->src;
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        FillInput(cinfo);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

void CountScans(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto *dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) {
        reinterpret_cast<ErrorManager *>(cinfo->err)->reason =
            "corrupt JPEG data (more than " + std::to_string(kMaxScans) + " scans)";
        ErrorExit(cinfo);
    }
}

template <class Step>
bool JpegReader::Jumped(Step &&step) {
    // Nothing in this frame or the ones libjpeg jumps over needs destroying.
    if (setjmp(errors_.jump)) return true;
    step();
    return false;
}

template <class Step>
void JpegReader::Guarded(Step &&step) {
    // After an error libjpeg's state is spent: every later call fails the same way.
    if (failed_ || Jumped(step)) {
        failed_ = true;
        FailPicture(input_->name(), errors_.reason);
    }
}

JpegReader::JpegReader(std::unique_ptr<PictureInput> input) : input_(std::move(input)) {
    cinfo_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = ErrorExit;
    errors_.pub.emit_message = EmitMessage;
    errors_.pub.output_message = OutputMessage;
    Guarded([&] { jpeg_create_decompress(&cinfo_); });
    cinfo_.mem->max_memory_to_use = kMaxDecoderMemory;
    source_.input = input_.get();
    source_.pub.init_source = InitSource;
    source_.pub.fill_input_buffer = FillInput;
    source_.pub.skip_input_data = SkipInput;
    source_.pub.resync_to_restart = jpeg_resync_to_restart;
    source_.pub.term_source = TermSource;
    cinfo_.src = &source_.pub;
    progress_.progress_monitor = CountScans;
    cinfo_.progress = &progress_;

    Guarded([&] {
        jpeg_save_markers(&cinfo_, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&cinfo_, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&cinfo_, TRUE);
    });
    ReadProfile();
    CheckPictureSize(input_->name(), cinfo_.image_width, cinfo_.image_height);
    for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            orientation_ = ExifOrientation(m->data, m->data_length);
            break;
        }
    }
    switch (cinfo_.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo_.out_color_space = JCS_GRAYSCALE;
        format_ = PixelFormat::kGrey;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo_.out_color_space = JCS_CMYK;
        format_ = PixelFormat::kCmyk;
        // Adobe's programs, which write nearly every CMYK JPEG, store the
        // channels inverted and say so with their APP14 marker.
        inverted_ = cinfo_.saw_Adobe_marker;
        break;
    default:
        cinfo_.out_color_space = JCS_RGB;
        format_ = PixelFormat::kRgb;
    }
}

void JpegReader::ReadProfile() {
    // The profile comes in pieces of up to 65519 bytes, each in an APP2
    // marker that starts "ICC_PROFILE\0" and numbers its piece.
    constexpr std::size_t kHead = 14;
    for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 2 && m->data_length >= kHead &&
            std::memcmp(m->data, "ICC_PROFILE", 12) == 0) {
            profile_.size += m->data_length - kHead;
        }
    }
    if (profile_.size == 0 || profile_.size > kMaxProfileBytes) return;
    JOCTET *bytes = nullptr;
    unsigned int length = 0;
    // Pieces missing or numbered wrongly: no profile (libjpeg says so in a
    // warning, which is not an error here).
    Guarded([&] {
        if (!jpeg_read_icc_profile(&cinfo_, &bytes, &length)) length = 0;
    });
    if (bytes) {
        profile_.bytes.assign(bytes, bytes + length);
        std::free(bytes);
    }
    if (profile_.bytes.empty()) profile_.size = 0;
}

void JpegReader::ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) {
    if (!started_) {
        // A progressive picture reads all its scans here.
        Guarded([&] { jpeg_start_decompress(&cinfo_); });
        started_ = true;
        if (cinfo_.output_width != cinfo_.image_width ||
            cinfo_.output_height != cinfo_.image_height ||
            cinfo_.output_components != Channels(format_)) {
            FailPicture(input_->name(), "unsupported JPEG layout");
        }
    }
    uint8_t *row = out;
    Guarded([&] {
        for (int n = 0; n < count && cinfo_.output_scanline < cinfo_.output_height; ++n) {
            JSAMPROW rows[1] = {row};
            jpeg_read_scanlines(&cinfo_, rows, 1);
            row += stride;
        }
    });
    if (inverted_) {
        const std::size_t bytes = std::size_t(width()) * 4;
        for (uint8_t *r = out; r != row; r += stride) {
            for (std::size_t i = 0; i < bytes; ++i) r[i] = uint8_t(255 - r[i]);
        }
    }
}

}  // namespace

std::unique_ptr<PictureReader> OpenJpeg(std::unique_ptr<PictureInput> input) {
    auto reader = std::make_unique<JpegReader>(std::move(input));
    const int orientation = reader->orientation();
    return Upright(std::move(reader), orientation);
}

}  // namespace inkprint
