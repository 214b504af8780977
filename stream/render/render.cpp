#include "inkstream/render.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace inkstream {
namespace {

// An ink as the colour it leaves on white paper at full coverage (linear
// 0..1 per red, green, blue channel) and the share of that coverage its
// largest pixel value gives: light inks print at reduced density.
struct Ink {
    std::array<float, 3> colour;
    float density;
};

constexpr std::array<Ink, kMaxPlanes> kInks = {{
    {{0.00f, 0.68f, 0.94f}, 1.0f},  // C
    {{0.93f, 0.00f, 0.55f}, 1.0f},  // M
    {{1.00f, 0.95f, 0.00f}, 1.0f},  // Y
    {{0.14f, 0.12f, 0.13f}, 1.0f},  // K
    {{0.00f, 0.68f, 0.94f}, 0.4f},  // c
    {{0.93f, 0.00f, 0.55f}, 0.4f},  // m
}};

bool ValidDepth(int bits) { return bits == 1 || bits == 2 || bits == 4; }

// value 0..1 to 0..255, rounded half away from zero (std::lround, without the call).
std::uint8_t ToByte(float value) {
    const float scaled = std::clamp(value, 0.0f, 1.0f) * 255.0f;
    const int whole = static_cast<int>(scaled);
    return static_cast<std::uint8_t>(whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// Linear light to an sRGB value.
std::uint8_t ToSrgbByte(double light) {
    light = std::clamp(light, 0.0, 1.0);
    const double v = light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(v * 255));
}

std::string PlaneName(int plane) { return std::string(1, kPlaneLetters[plane]); }

// The sum of the pixel values a packed byte holds, per depth 1, 2 and 4.
struct ByteSums {
    std::array<std::array<std::uint8_t, 256>, 5> sums{};
    constexpr ByteSums() {
        for (int bits : {1, 2, 4}) {
            for (int v = 0; v < 256; ++v) {
                int sum = 0;
                for (int shift = 0; shift < 8; shift += bits)
                    sum += (v >> shift) & ((1 << bits) - 1);
                sums[bits][v] = static_cast<std::uint8_t>(sum);
            }
        }
    }
};
constexpr ByteSums kByteSums;

// The sum of the pixel values of each byte of `word`, in that byte's place.
constexpr std::uint64_t LaneSums(std::uint64_t word, int bits) {
    constexpr std::uint64_t k55 = 0x5555555555555555ull;
    constexpr std::uint64_t k33 = 0x3333333333333333ull;
    constexpr std::uint64_t k0F = 0x0F0F0F0F0F0F0F0Full;
    if (bits == 1) word = (word & k55) + ((word >> 1) & k55);
    if (bits <= 2) word = (word & k33) + ((word >> 2) & k33);
    return (word & k0F) + ((word >> 4) & k0F);
}

// The same as the byte table, for every byte and depth.
constexpr bool LaneSumsAgree() {
    for (int bits : {1, 2, 4}) {
        for (std::uint64_t v = 0; v < 256; ++v) {
            const std::uint64_t table = kByteSums.sums[bits][v];
            if (LaneSums(v << 40, bits) != table << 40) return false;
        }
    }
    return true;
}
static_assert(LaneSumsAgree());

// Draws a page: each printed row's pixel values are summed per plane into the
// picture row they fall in, and a picture row is made from its sums once the
// last printed row under it has been added. Printed rows come in increasing
// order, from a stream's bands or straight from a job.
class PageDrawer {
public:
    // `inkable`: printed pixels a row may ink (the page's widest row);
    // `height`: printed rows, when the options give none.
    PageDrawer(int planeCount, std::uint64_t inkable, std::uint64_t height,
               const DrawOptions &options, PictureSink &sink)
        : planeCount_(planeCount), inkable_(inkable), height_(height), options_(options),
          sink_(sink) {}

    // Checks the options and starts the picture; false (with the error in
    // Finish's result) when it cannot be drawn.
    bool Start() {
        if (!Plan()) return false;
        if (!sink_.Begin(result_.width, result_.height, channels_)) {
            failed_ = true;
            return false;
        }
        return true;
    }

    // Adds printed row `row`, later than the last; `lineOf(plane)` gives the
    // bytes of the plane's row (empty when it has none). False when no more
    // rows are wanted: the picture is complete, or the sink failed.
    template <class LineOf>
    bool AddPrintedRow(std::uint64_t row, const LineOf &lineOf) {
        if (failed_ || row >= rowLimit_) return false;
        if (!AdvanceTo(row)) {
            failed_ = true;
            return false;
        }
        if (dark_.empty()) {
            for (std::size_t i = 0; i < planes_.size(); ++i) AddLine(i, lineOf(planes_[i]));
        } else {
            AddLight(lineOf);
        }
        ++next_;
        if (next_ == BoxEnd() && !EmitRow()) {
            failed_ = true;
            return false;
        }
        return true;
    }

    // Draws the rows not added (paper white) and ends the picture.
    DrawResult Finish() {
        if (!result_.error.empty()) return result_;
        if (failed_ || !AdvanceTo(rowLimit_) || !sink_.End()) return Fail();
        return result_;
    }

    DrawResult Draw(const BandSource &bands) {
        if (!Start()) return Finish();
        const auto height = static_cast<std::uint64_t>(bandHeight_);
        bands([&](const Band &band) {
            for (std::uint64_t line = 0; line < height; ++line) {
                const bool more = AddPrintedRow(
                    band.index * height + line, [&](int plane) -> std::span<const std::uint8_t> {
                        const auto &lines = band.lines[static_cast<std::size_t>(plane)];
                        if (line >= lines.size()) return {};
                        return lines[line];
                    });
                if (!more) return false;
            }
            return true;
        });
        return Finish();
    }

    void SetBandHeight(int height) { bandHeight_ = height; }

private:
    // Checks the options and sizes the picture.
    bool Plan() {
        const DrawOptions &o = options_;
        if (o.scale < 1 || o.scale > kMaxScale) {
            result_.error = "scale " + std::to_string(o.scale) + ": give 1 to " +
                            std::to_string(kMaxScale) + " printed pixels per picture pixel";
            return false;
        }
        if (o.plane >= planeCount_ || o.plane < -1) {
            result_.error = "the page has no plane " + std::to_string(o.plane);
            return false;
        }
        for (int p = 0; p < planeCount_; ++p) {
            if (!ValidDepth(o.depths[p])) {
                result_.error = "plane " + PlaneName(p) + " has " + std::to_string(o.depths[p]) +
                                " bits per pixel; expected 1, 2 or 4";
                return false;
            }
        }
        if (o.plane >= 0) {
            planes_ = {o.plane};
            channels_ = 1;
        } else {
            for (int p = 0; p < planeCount_; ++p) planes_.push_back(p);
            channels_ = 3;
        }
        scale_ = static_cast<std::uint64_t>(o.scale);
        printedWidth_ = std::max<std::uint64_t>(1, o.width ? o.width : inkable_);
        const std::uint64_t printedHeight = std::max<std::uint64_t>(1, o.height ? o.height : height_);
        const std::uint64_t width = (printedWidth_ + scale_ - 1) / scale_;
        const std::uint64_t fullHeight = (printedHeight + scale_ - 1) / scale_;
        const std::uint64_t maxPixels = std::min(o.maxPixels, kMaxRenderPixels);
        if (width > kMaxRenderSide || width > maxPixels) {
            result_.error = "the page is " + std::to_string(width) +
                            " pixels wide, more than the limit of " +
                            std::to_string(std::min(kMaxRenderSide, maxPixels));
            return false;
        }
        const std::uint64_t height = std::min({fullHeight, kMaxRenderSide, maxPixels / width});
        rowLimit_ = std::min(printedHeight, height * scale_);
        if (height < fullHeight && !o.cut) {
            result_.error = "the page is " + std::to_string(width) + " x " +
                            std::to_string(fullHeight) + " pixels, more than the limit of " +
                            std::to_string(maxPixels) + " pixels and " +
                            std::to_string(kMaxRenderSide) + " on a side";
            return false;
        }
        if (height < fullHeight) {
            result_.leftOut = "drew printed rows 0 to " + std::to_string(rowLimit_ - 1) + " of " +
                              std::to_string(printedHeight) +
                              "; the rest is left out: the picture would be " +
                              std::to_string(width) + " x " + std::to_string(fullHeight) +
                              " pixels, past the limit of " + std::to_string(maxPixels) +
                              " pixels and " + std::to_string(kMaxRenderSide) + " on a side";
        }
        result_.width = static_cast<int>(width);
        result_.height = static_cast<int>(height);

        sums_.assign(planes_.size() * width, 0);
        // A byte's sum is at most 8 / bits * (2^bits - 1), and a picture row
        // of bytes that each fill a column (scale 8 / bits) adds up 8 / bits
        // printed rows: at most 64 in a byte of laneSums_.
        if (std::any_of(planes_.begin(), planes_.end(), [&](int p) {
                return scale_ == 8 / static_cast<std::uint64_t>(o.depths[p]);
            })) {
            laneSums_.assign(planes_.size() * width, 0);
        }
        if (channels_ == 3 && o.absorption) {
            // Per plane and level, what a printed pixel keeps of each channel.
            for (int p : planes_) {
                const int top = (1 << o.depths[p]) - 1;
                auto &levels = keep_[static_cast<std::size_t>(p)];
                levels.assign(static_cast<std::size_t>(top + 1), {});
                for (int l = 0; l <= top; ++l) {
                    for (int c = 0; c < 3; ++c) {
                        levels[static_cast<std::size_t>(l)][static_cast<std::size_t>(c)] =
                            1 - double(l) / top * (*o.absorption)[static_cast<std::size_t>(p)][static_cast<std::size_t>(c)];
                    }
                }
            }
            dark_.assign(width * 3, 0);
            printedLight_.assign(std::min<std::uint64_t>(printedWidth_, inkable_) * 3, 1);
        }
        // Pixels past the page's widest row are never inked: no column for them.
        column_.resize(std::min<std::uint64_t>(printedWidth_, inkable_));
        for (std::size_t x = 0; x < column_.size(); ++x) {
            column_[x] = static_cast<std::uint32_t>(x / scale_);
        }
        out_.assign(width * static_cast<std::uint64_t>(channels_), 0xFF);
        white_.assign(out_.size(), 0xFF);
        return true;
    }

    DrawResult Fail() {
        result_.error = sink_.Error();
        if (result_.error.empty()) result_.error = "the picture could not be written";
        return result_;
    }

    // The printed row that ends the picture row in progress.
    std::uint64_t BoxEnd() const { return std::min((y_ + 1) * scale_, rowLimit_); }

    // Counts the printed rows before `row` that no band drew: paper white.
    bool AdvanceTo(std::uint64_t row) {
        row = std::min(row, rowLimit_);
        while (next_ < row) {
            next_ = std::min(BoxEnd(), row);
            if (next_ == BoxEnd() && !EmitRow()) return false;
        }
        return true;
    }

    // Adds the pixel values of `bytes`, a row of the i-th plane drawn.
    void AddLine(std::size_t i, std::span<const std::uint8_t> bytes) {
        const std::size_t width = static_cast<std::size_t>(result_.width);
        const int bits = options_.depths[planes_[i]];
        const std::uint64_t perByte = 8 / static_cast<std::uint64_t>(bits);
        const std::uint64_t inkable = column_.size();
        const std::uint64_t end =
            std::min<std::uint64_t>(bytes.size(), (inkable + perByte - 1) / perByte);
        std::uint32_t *sums = sums_.data() + i * width;
        const auto &byteSums = kByteSums.sums[static_cast<std::size_t>(bits)];
        const int mask = (1 << bits) - 1;
        std::uint64_t b = 0;
        if (scale_ == perByte) {
            // A byte to a picture column: the bytes' sums go into a byte of
            // laneSums_ each, eight at a time, and into sums_ when the
            // picture row is made.
            std::uint8_t *lanes = laneSums_.data() + i * width;
            const std::uint64_t whole = std::min<std::uint64_t>(end, inkable / perByte);
            for (; b + 8 <= whole; b += 8) {
                std::uint64_t word;
                std::memcpy(&word, bytes.data() + b, 8);
                if (word == 0) continue;
                inked_ = true;
                std::uint64_t kept;
                std::memcpy(&kept, lanes + b, 8);
                kept += LaneSums(word, bits);
                std::memcpy(lanes + b, &kept, 8);
            }
        } else if (scale_ % perByte == 0) {
            // Every whole byte lies in one picture column: eight bytes' sums
            // at a time.
            const std::uint64_t whole = std::min<std::uint64_t>(end, inkable / perByte);
            for (; b + 8 <= whole; b += 8) {
                std::uint64_t word = 0;
                for (unsigned j = 0; j < 8; ++j) word |= std::uint64_t(bytes[b + j]) << (8 * j);
                if (word == 0) continue;
                inked_ = true;
                word = LaneSums(word, bits);
                for (std::uint64_t j = 0; j < 8; ++j, word >>= 8) {
                    sums[column_[(b + j) * perByte]] += static_cast<std::uint32_t>(word & 0xFF);
                }
            }
        }
        for (; b < end; ++b) {
            const int v = bytes[b];
            if (v == 0) continue;
            inked_ = true;
            const std::uint64_t x0 = b * perByte;
            if (x0 + perByte <= inkable && column_[x0] == column_[x0 + perByte - 1]) {
                sums[column_[x0]] += byteSums[static_cast<std::size_t>(v)];
                continue;
            }
            for (std::uint64_t k = 0; k < perByte && x0 + k < inkable; ++k) {
                const int shift = 8 - bits * static_cast<int>(k + 1);
                sums[column_[x0 + k]] += static_cast<std::uint32_t>((v >> shift) & mask);
            }
        }
    }

    // Adds what each printed pixel of a row keeps of the light to the
    // picture row's sums (as the light it takes away: no ink adds nothing).
    template <class LineOf>
    void AddLight(const LineOf &lineOf) {
        bool any = false;
        for (int plane : planes_) {
            const std::span<const std::uint8_t> bytes = lineOf(plane);
            if (bytes.empty()) continue;
            const int bits = options_.depths[plane];
            const std::size_t perByte = 8 / static_cast<std::size_t>(bits);
            const std::size_t end = std::min(bytes.size() * perByte, column_.size());
            const auto &keep = keep_[static_cast<std::size_t>(plane)];
            for (std::size_t x = 0; x < end; ++x) {
                const int shift = 8 - bits * static_cast<int>(x % perByte + 1);
                const int level = (bytes[x / perByte] >> shift) & ((1 << bits) - 1);
                if (level == 0) continue;
                any = true;
                for (std::size_t c = 0; c < 3; ++c) printedLight_[x * 3 + c] *= keep[static_cast<std::size_t>(level)][c];
            }
        }
        if (!any) return;
        inked_ = true;
        for (std::size_t x = 0; x < column_.size(); ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                dark_[std::size_t(column_[x]) * 3 + c] += 1 - printedLight_[x * 3 + c];
                printedLight_[x * 3 + c] = 1;
            }
        }
    }

    // Makes picture row y_ from the sums of the printed rows under it.
    bool EmitRow() {
        const std::uint64_t rows = next_ - y_ * scale_;
        ++y_;
        if (!inked_) return sink_.Row(white_.data());
        inked_ = false;
        const std::size_t width = static_cast<std::size_t>(result_.width);
        if (!laneSums_.empty()) {
            for (std::size_t x = 0; x < laneSums_.size(); ++x) sums_[x] += laneSums_[x];
            std::fill(laneSums_.begin(), laneSums_.end(), 0);
        }
        std::array<int, kMaxPlanes> top{};
        for (std::size_t i = 0; i < planes_.size(); ++i)
            top[i] = (1 << options_.depths[planes_[i]]) - 1;
        if (channels_ == 3 && (!dark_.empty() || options_.appearance)) return EmitAppearance(rows);
        if (channels_ == 3) {
            TableKept(static_cast<std::uint32_t>(rows * std::min(scale_, printedWidth_)), top);
        }
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint64_t columns =
                std::min<std::uint64_t>(scale_, printedWidth_ - x * scale_);
            const auto count = static_cast<std::uint32_t>(rows * columns);
            if (channels_ == 1) {
                const std::uint32_t sum = sums_[x];
                out_[x] = static_cast<std::uint8_t>(
                    255 - sum * 255 / (static_cast<std::uint32_t>(top[0]) * count));
                continue;
            }
            std::array<float, 3> light = {1.0f, 1.0f, 1.0f};
            const bool tabled = count == keptCount_;
            for (std::size_t i = 0; i < planes_.size(); ++i) {
                const std::uint32_t sum = sums_[i * width + x];
                if (sum == 0) continue;
                const std::array<float, 3> kept =
                    tabled ? keptPerSum_[i][sum]
                           : Kept(planes_[i], sum, static_cast<std::uint32_t>(top[i]) * count);
                for (int c = 0; c < 3; ++c) light[c] *= kept[static_cast<std::size_t>(c)];
            }
            for (int c = 0; c < 3; ++c) out_[x * 3 + c] = ToByte(light[c]);
        }
        std::fill(sums_.begin(), sums_.end(), 0);
        return sink_.Row(out_.data());
    }

    // What a picture pixel keeps of each channel's light under plane p's ink
    // when its printed pixels' values add up to `sum` of `most`.
    static std::array<float, 3> Kept(int p, std::uint32_t sum, std::uint32_t most) {
        const Ink &ink = kInks[static_cast<std::size_t>(p)];
        const float coverage = ink.density * static_cast<float>(sum) / static_cast<float>(most);
        std::array<float, 3> kept;
        for (std::size_t c = 0; c < 3; ++c) kept[c] = 1.0f - coverage * (1.0f - ink.colour[c]);
        return kept;
    }

    // Kept() of every sum of `count` printed pixels, per plane drawn, looked
    // up for all but a narrower last column (unless the sums run too far).
    void TableKept(std::uint32_t count, const std::array<int, kMaxPlanes> &top) {
        if (count == keptCount_) return;
        keptCount_ = 0;
        for (std::size_t i = 0; i < planes_.size(); ++i) {
            const std::uint32_t most = static_cast<std::uint32_t>(top[i]) * count;
            if (most >= kMaxKept) return;
        }
        for (std::size_t i = 0; i < planes_.size(); ++i) {
            const std::uint32_t most = static_cast<std::uint32_t>(top[i]) * count;
            keptPerSum_[i].resize(most + 1);
            for (std::uint32_t sum = 0; sum <= most; ++sum) {
                keptPerSum_[i][sum] = Kept(planes_[i], sum, most);
            }
        }
        keptCount_ = count;
    }

    // A picture row of what the page looks like printed.
    bool EmitAppearance(std::uint64_t rows) {
        const std::size_t width = static_cast<std::size_t>(result_.width);
        if (!dark_.empty()) {
            for (std::size_t x = 0; x < width; ++x) {
                const double count = double(rows * std::min<std::uint64_t>(scale_, printedWidth_ - x * scale_));
                for (std::size_t c = 0; c < 3; ++c) out_[x * 3 + c] = ToSrgbByte(1 - dark_[x * 3 + c] / count);
            }
            std::fill(dark_.begin(), dark_.end(), 0);
            return sink_.Row(out_.data());
        }
        coverage_.assign(width * kMaxPlanes, 0);
        for (std::size_t i = 0; i < planes_.size(); ++i) {
            const double top = (1 << options_.depths[planes_[i]]) - 1;
            for (std::size_t x = 0; x < width; ++x) {
                const double count = double(rows * std::min<std::uint64_t>(scale_, printedWidth_ - x * scale_));
                coverage_[x * kMaxPlanes + static_cast<std::size_t>(planes_[i])] =
                    static_cast<float>(sums_[i * width + x] / (top * count));
            }
        }
        options_.appearance(coverage_.data(), width, out_.data());
        std::fill(sums_.begin(), sums_.end(), 0);
        return sink_.Row(out_.data());
    }


    int planeCount_;
    std::uint64_t inkable_;
    std::uint64_t height_;
    int bandHeight_ = 0;
    const DrawOptions &options_;
    PictureSink &sink_;
    DrawResult result_;
    bool failed_ = false;  // the sink failed

    std::vector<int> planes_;  // the planes drawn
    int channels_ = 3;
    std::uint64_t scale_ = 1;
    std::uint64_t printedWidth_ = 1;
    std::uint64_t rowLimit_ = 0;  // printed rows drawn

    std::vector<std::uint32_t> sums_;    // per plane drawn, per picture column
    std::vector<std::uint8_t> laneSums_; // the same, not yet in sums_ (see AddLine)
    std::vector<std::uint32_t> column_;  // per inkable printed pixel, its picture column
    bool inked_ = false;                 // some sum of the row in progress is not zero
    std::uint64_t next_ = 0;             // the first printed row not yet counted
    std::uint64_t y_ = 0;                // the picture row in progress
    std::vector<std::uint8_t> out_;
    std::vector<std::uint8_t> white_;
    // Kept() per plane drawn and sum, for picture pixels of keptCount_ printed
    // pixels (0: none tabled).
    static constexpr std::uint32_t kMaxKept = 4096;
    std::array<std::vector<std::array<float, 3>>, kMaxPlanes> keptPerSum_;
    std::uint32_t keptCount_ = 0;
    // Drawing what the page looks like printed:
    std::array<std::vector<std::array<double, 3>>, kMaxPlanes> keep_;  // per plane and level
    std::vector<double> printedLight_;  // per printed pixel of the row: the light it keeps
    std::vector<double> dark_;          // per picture pixel and channel: the light taken
    std::vector<float> coverage_;       // per picture pixel: each plane's mean coverage
};

// A picture in memory.
class ImageSink : public PictureSink {
public:
    bool Begin(int width, int height, int channels) override {
        image.width = width;
        image.height = height;
        image.channels = channels;
        image.pixels.clear();
        image.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                             static_cast<std::size_t>(channels));
        return true;
    }
    bool Row(const std::uint8_t *pixels) override {
        image.pixels.insert(image.pixels.end(), pixels,
                            pixels + static_cast<std::size_t>(image.width) *
                                         static_cast<std::size_t>(image.channels));
        return true;
    }
    bool End() override { return true; }
    std::string Error() const override { return {}; }

    Image image;
};

RenderResult RenderWhole(const Page &page, const PlaneDepths &depths, int plane,
                         std::uint64_t maxPixels) {
    DrawOptions options;
    options.depths = depths;
    options.plane = plane;
    options.maxPixels = maxPixels;
    options.cut = false;
    ImageSink sink;
    const DrawResult drawn = DrawPage(page, KeptBands(page), options, sink);
    RenderResult r;
    r.error = drawn.error;
    if (r.error.empty()) r.image = std::move(sink.image);
    return r;
}

}  // namespace

int PreviewScale(int dpi, int previewDpi) {
    if (dpi <= 0 || previewDpi <= 0) return 1;
    return std::clamp((dpi + previewDpi / 2) / previewDpi, 1, kMaxScale);
}

std::optional<PlaneDepths> ParseDepths(std::string_view text, std::string &error, int *count) {
    PlaneDepths depths = kDefaultDepths;
    int n = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string_view item = text.substr(pos, comma - pos);
        int bits = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), bits);
        if (ec != std::errc() || end != item.data() + item.size() || !ValidDepth(bits)) {
            error = "depth \"" + std::string(item) + "\" is not 1, 2 or 4";
            return std::nullopt;
        }
        if (n == kMaxPlanes) {
            error = "more than 6 depths";
            return std::nullopt;
        }
        depths[n++] = bits;
        if (comma == text.size()) break;
        pos = comma + 1;
    }
    if (n != 4 && n != 6) {
        error = "give 4 or 6 depths, one per plane (C,M,Y,K[,c,m]), not " + std::to_string(n);
        return std::nullopt;
    }
    if (count != nullptr) *count = n;
    return depths;
}

std::string DepthsText(const PlaneDepths &depths, int planes) {
    std::string out;
    for (int p = 0; p < planes && p < kMaxPlanes; ++p) {
        if (p > 0) out += ',';
        out += std::to_string(depths[p]);
    }
    return out;
}

std::size_t PixelWidth(const Page &page, const PlaneDepths &depths) {
    std::size_t width = 0;
    for (int p = 0; p < page.planeCount; ++p) {
        if (ValidDepth(depths[p])) {
            width = std::max(width, page.width[p] * 8 / static_cast<std::size_t>(depths[p]));
        }
    }
    return width;
}

BandSource KeptBands(const Page &page) {
    return [&page](const std::function<bool(const Band &)> &visit) {
        for (const Band &band : page.bands) {
            if (!visit(band)) return;
        }
    };
}

BandSource StreamBands(std::span<const std::uint8_t> stream, const StreamReport &report,
                       std::size_t page) {
    return [stream, &report, page](const std::function<bool(const Band &)> &visit) {
        ForEachBand(stream, report, page, visit);
    };
}

DrawResult DrawPage(const Page &page, const BandSource &bands, const DrawOptions &options,
                    PictureSink &sink) {
    PageDrawer drawer(page.planeCount, PixelWidth(page, options.depths), page.Height(), options,
                      sink);
    drawer.SetBandHeight(page.bandHeight);
    return drawer.Draw(bands);
}

struct RowDrawer::State {
    DrawOptions options;
    PageDrawer drawer;
    DrawResult early;  // the result when the picture could not start
    bool started;

    State(int planeCount, const DrawOptions &o, PictureSink &sink)
        : options(o), drawer(planeCount, o.width, o.height, options, sink) {
        if (options.width == 0 || options.height == 0) {
            early.error = "a page drawn from its rows needs its width and height";
            started = false;
        } else {
            started = drawer.Start();
        }
    }
};

RowDrawer::RowDrawer(int planeCount, const DrawOptions &options, PictureSink &sink)
    : state_(std::make_unique<State>(planeCount, options, sink)) {}

RowDrawer::~RowDrawer() = default;

bool RowDrawer::Row(std::uint64_t row, const std::uint8_t *const planes[],
                    const std::size_t bytes[]) {
    if (!state_->started) return false;
    return state_->drawer.AddPrintedRow(row, [&](int plane) -> std::span<const std::uint8_t> {
        const std::uint8_t *line = planes[plane];
        if (!line) return {};
        return {line, bytes[plane]};
    });
}

DrawResult RowDrawer::Finish() {
    if (!state_->early.error.empty()) return state_->early;
    return state_->drawer.Finish();
}

RenderResult RenderComposite(const Page &page, const PlaneDepths &depths, std::uint64_t maxPixels) {
    return RenderWhole(page, depths, -1, maxPixels);
}

RenderResult RenderPlane(const Page &page, int plane, const PlaneDepths &depths,
                         std::uint64_t maxPixels) {
    if (plane < 0) return {{}, "the page has no plane " + std::to_string(plane)};
    return RenderWhole(page, depths, plane, maxPixels);
}

DrawResult WritePagePng(const std::string &path, std::span<const std::uint8_t> stream,
                        const StreamReport &report, std::size_t page, const DrawOptions &options) {
    PngFile file(path);
    return DrawPage(report.pages.at(page), StreamBands(stream, report, page), options, file);
}

PreviewResult WritePreviewPngs(
    std::span<const std::uint8_t> stream,
    const std::function<std::string(std::size_t page, std::size_t pages)> &pathOf,
    const PreviewOptions &options) {
    PreviewResult result;
    ReadOptions read;
    read.keepRows = false;
    read.carrySelection = options.carrySelection;
    const StreamReport report = ReadStream(stream, read);
    if (!report.Ok()) {
        result.error = "the stream does not read back: offset " +
                       std::to_string(report.problems.front().offset) + ": " +
                       report.problems.front().message;
        return result;
    }
    const std::size_t pages = report.pages.size();
    for (std::size_t i = 0; i < pages; ++i) {
        DrawOptions draw;
        draw.scale = options.scale;
        if (!options.depths.empty())
            draw.depths = options.depths[std::min(i, options.depths.size() - 1)];
        if (options.sizes.size() == pages) {
            draw.width = options.sizes[i][0];
            draw.height = options.sizes[i][1];
        }
        const std::string path = pathOf(i, pages);
        const DrawResult drawn = WritePagePng(path, stream, report, i, draw);
        if (!drawn.error.empty()) {
            result.error = path + ": " + drawn.error;
            return result;
        }
        result.written.push_back(path);
        if (!drawn.leftOut.empty()) {
            result.leftOut.push_back("page " + std::to_string(i + 1) + ": " + drawn.leftOut);
        }
    }
    return result;
}

}  // namespace inkstream
