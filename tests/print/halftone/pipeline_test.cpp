// The colour pipeline: the same stream at any number of threads, rows in
// order, inks where the colour asks for them, and the resampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "inkprint/colour/colour_transform.h"
#include "inkprint/colour/resample.h"
#include "inkprint/core/errors.h"
#include "inkprint/halftone/error_diffusion.h"
#include "inkprint/halftone/pipeline.h"
#include "inkprint/job/print_job.h"
#include "inkprint/job/setup_choice.h"
#include "inkprint/page/test_page.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace inkprint {
namespace {

const InkLayout kFourOne{4, {1, 1, 1, 1, 0, 0}};
const InkLayout kFourTwo{4, {2, 2, 2, 2, 0, 0}};
const InkLayout kSixTwo{6, {2, 2, 2, 2, 2, 2}};
const InkLayout kSixMixed{6, {4, 4, 2, 2, 4, 4}};

// Packed plane rows as the sink received them, row after row.
struct Halftoned {
    std::vector<std::vector<uint8_t>> planes;  // every row of a plane, one after another
    int rows = 0;
    bool inOrder = true;

    // Mean coverage of a plane, 0..1.
    double Coverage(int plane, int width, int bits) const {
        double sum = 0;
        const int bytes = PackedRowBytes(width, bits);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < width; ++x) {
                sum += PackedPixel(planes[plane].data() + std::size_t(y) * bytes, x, bits);
            }
        }
        return sum / (double(width) * rows * ((1 << bits) - 1));
    }
    bool Inked(int plane) const {
        return std::any_of(planes[plane].begin(), planes[plane].end(), [](uint8_t b) { return b; });
    }
};

// Pushes `pixels` (rows of `width` pixels) `chunk` rows at a time; with
// `finishEachChunk`, Finish after each chunk must deliver every row so far.
Halftoned Halftone(const std::vector<uint8_t> &pixels, int width, PixelFormat format,
              const InkLayout &layout, PipelineOptions options, int chunk = 1000,
              bool finishEachChunk = false) {
    Halftoned out;
    out.planes.resize(std::size_t(layout.planeCount));
    HalftonePipeline pipeline(width, format, layout, options,
                              [&](int row, const uint8_t *const planes[6]) {
                                  out.inOrder = out.inOrder && row == out.rows;
                                  for (int i = 0; i < layout.planeCount; ++i) {
                                      const int bytes = PackedRowBytes(width, layout.bits[i]);
                                      if (planes[i]) {
                                          EXPECT_TRUE(RowHasInk(planes[i], std::size_t(bytes)));
                                          out.planes[i].insert(out.planes[i].end(), planes[i],
                                                               planes[i] + bytes);
                                      } else {
                                          out.planes[i].resize(out.planes[i].size() + bytes, 0);
                                      }
                                  }
                                  ++out.rows;
                              });
    const std::size_t rowBytes = std::size_t(width) * Channels(format);
    const int height = int(pixels.size() / rowBytes);
    for (int y = 0; y < height; y += chunk) {
        const int rows = std::min(chunk, height - y);
        pipeline.PushRows(pixels.data() + y * rowBytes, std::ptrdiff_t(rowBytes), rows);
        if (finishEachChunk) {
            pipeline.Finish();
            EXPECT_EQ(out.rows, y + rows);
        }
    }
    pipeline.Finish();  // with finishEachChunk, nothing is left: nothing happens
    EXPECT_EQ(pipeline.rowsDelivered(), out.rows);
    return out;
}

// A picture of every kind of content: smooth ramps, noise and flat patches.
std::vector<uint8_t> Varied(int width, int height, PixelFormat format) {
    const int channels = Channels(format);
    std::vector<uint8_t> pixels(std::size_t(width) * height * channels);
    uint32_t seed = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const int ramp = (x * 255 / std::max(1, width - 1) + c * 60 + y) % 256;
                const int value = (y / 20) % 3 == 0 ? ramp : (y / 20) % 3 == 1 ? int(seed >> 24) : 40 * c;
                pixels[(std::size_t(y) * width + x) * channels + c] = uint8_t(value);
            }
        }
    }
    return pixels;
}

std::vector<uint8_t> Flat(int width, int height, std::vector<uint8_t> pixel) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), pixel.begin(), pixel.end());
    return pixels;
}

TEST(HalftonePipeline, SameRowsWhateverTheThreadsAndTheChunks) {
    struct Case {
        const char *name;
        InkLayout layout;
        PixelFormat format;
        ColourMode mode;
    };
    const Case cases[] = {
        {"cmyk 1 bit, grey", kFourOne, PixelFormat::kGrey, ColourMode::kColour},
        {"cmyk 2 bits, rgb", kFourTwo, PixelFormat::kRgb, ColourMode::kColour},
        {"cmyk 2 bits, cmyk", kFourTwo, PixelFormat::kCmyk, ColourMode::kColour},
        {"cmykcm 2 bits, rgb", kSixTwo, PixelFormat::kRgb, ColourMode::kColour},
        {"cmykcm 2 bits, cmyk", kSixTwo, PixelFormat::kCmyk, ColourMode::kColour},
        {"cmykcm 4,4,2,2,4,4, rgb", kSixMixed, PixelFormat::kRgb, ColourMode::kColour},
        {"cmykcm 4,4,2,2,4,4, grey", kSixMixed, PixelFormat::kGrey, ColourMode::kColour},
        {"cmyk 1 bit, rgb, monochrome", kFourOne, PixelFormat::kRgb, ColourMode::kMonochrome},
        {"cmykcm 2 bits, cmyk, monochrome", kSixTwo, PixelFormat::kCmyk, ColourMode::kMonochrome},
    };
    // 157 rows: several batches of rows and a part batch; an odd width.
    const int width = 61, height = 157;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> pixels = Varied(width, height, c.format);
        PipelineOptions options;
        options.colour.mode = c.mode;
        options.threads = 1;
        const Halftoned one = Halftone(pixels, width, c.format, c.layout, options);
        EXPECT_TRUE(one.inOrder);
        EXPECT_EQ(one.rows, height);
        for (int threads : {2, 8}) {
            for (int chunk : {1, 7, 1000}) {
                options.threads = threads;
                const Halftoned many = Halftone(pixels, width, c.format, c.layout, options, chunk);
                EXPECT_TRUE(many.inOrder);
                EXPECT_EQ(many.rows, height);
                EXPECT_EQ(many.planes, one.planes) << threads << " threads, " << chunk << " rows a push";
            }
        }
    }
}

// Text on paper: rows of paper, stretches of paper of every length beside
// ink, lone paper pixels and lone inked ones.
std::vector<uint8_t> PaperAndInk(int width, int height, PixelFormat format) {
    const int channels = Channels(format);
    std::vector<uint8_t> pixels(std::size_t(width) * height * channels, PaperByte(format));
    uint32_t seed = 3;
    for (int y = 0; y < height; ++y) {
        if (y % 9 >= 5) continue;  // rows of paper between lines of "text"
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Strokes and gaps from 1 to 91 pixels long, a lone dot now and
            // then in the gaps and a lone paper pixel in the strokes.
            const bool stroke = (x / (1 + 15 * (y % 7))) % 3 == 0;
            const bool ink = stroke ? x % 37 != 0 : (seed >> 24) == 0;
            if (!ink) continue;
            for (int c = 0; c < channels; ++c) {
                pixels[(std::size_t(y) * width + x) * channels + c] = uint8_t(seed >> (8 + 4 * c));
            }
        }
    }
    return pixels;
}

// Each row separated whole and diffused in turn, as the pipeline is defined.
Halftoned RowByRow(const std::vector<uint8_t> &pixels, int width, PixelFormat format,
                   const InkLayout &layout) {
    Halftoned out;
    out.planes.resize(std::size_t(layout.planeCount));
    const auto colour = ColourTransform::For(format, layout, {}, {});
    std::vector<ErrorDiffuser> diffusers;
    std::vector<std::vector<uint16_t>> amounts(6, std::vector<uint16_t>(std::size_t(width)));
    std::vector<uint8_t> levels(static_cast<std::size_t>(width));
    for (int i = 0; i < layout.planeCount; ++i) {
        diffusers.emplace_back(width, LinearDotSizes(layout.bits[i]), i);
    }
    const std::size_t rowBytes = std::size_t(width) * Channels(format);
    for (std::size_t y = 0; y < pixels.size() / rowBytes; ++y, ++out.rows) {
        uint16_t *rows[6] = {};
        for (int i = 0; i < 6; ++i) rows[i] = amounts[std::size_t(i)].data();
        colour->Row(pixels.data() + y * rowBytes, width, rows);
        for (int i = 0; i < layout.planeCount; ++i) {
            std::vector<uint8_t> packed(std::size_t(PackedRowBytes(width, layout.bits[i])), 0);
            diffusers[std::size_t(i)].Row(rows[i], levels.data());
            PackRow(levels.data(), width, layout.bits[i], packed.data());
            out.planes[std::size_t(i)].insert(out.planes[std::size_t(i)].end(), packed.begin(),
                                              packed.end());
        }
    }
    return out;
}

// The same pixels with each row's channels one after another.
std::vector<uint8_t> Banded(const std::vector<uint8_t> &pixels, int width, PixelFormat format) {
    const int channels = Channels(format);
    std::vector<uint8_t> banded(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::size_t row = i / (std::size_t(width) * channels);
        const std::size_t inRow = i % (std::size_t(width) * channels);
        banded[row * width * channels + (inRow % channels) * width + inRow / channels] = pixels[i];
    }
    return banded;
}

TEST(HalftonePipeline, PaperAndBandedRowsGiveTheRowByRowPlanes) {
    const int width = 203, height = 83;  // stretches cut at odd places; part batches
    for (const PixelFormat format : {PixelFormat::kGrey, PixelFormat::kRgb, PixelFormat::kCmyk}) {
        for (const InkLayout &layout : {kFourOne, kSixMixed}) {
            SCOPED_TRACE(std::to_string(Channels(format)) + " channels, " +
                         std::to_string(layout.planeCount) + " planes");
            const std::vector<uint8_t> pixels = PaperAndInk(width, height, format);
            const Halftoned expected = RowByRow(pixels, width, format, layout);
            for (const bool banded : {false, true}) {
                PipelineOptions options;
                options.threads = 3;
                options.banded = banded;
                const Halftoned out =
                    Halftone(banded ? Banded(pixels, width, format) : pixels, width, format,
                             layout, options, 17);
                EXPECT_EQ(out.planes, expected.planes) << (banded ? "banded" : "chunked");
            }
        }
    }
}

TEST(HalftonePipeline, FinishDeliversEveryRowAndMoreMayFollow) {
    // A few rows at a time, and more than the batches in flight hold (Finish
    // while every batch is taken): the same rows as without Finish between.
    struct Case {
        int rows, chunk;
    };
    for (const Case c : {Case{8, 5}, Case{165, 128}}) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(threads) + " threads");
            const std::vector<uint8_t> pixels = Varied(20, c.rows, PixelFormat::kRgb);
            PipelineOptions options;
            options.threads = threads;
            const Halftoned whole = Halftone(pixels, 20, PixelFormat::kRgb, kFourTwo, options);
            const Halftoned parts =
                Halftone(pixels, 20, PixelFormat::kRgb, kFourTwo, options, c.chunk, true);
            EXPECT_TRUE(parts.inOrder);
            EXPECT_EQ(parts.rows, c.rows);
            EXPECT_EQ(parts.planes, whole.planes);
        }
    }
}

TEST(HalftonePipeline, InksGoWhereTheColourAsks) {
    struct Case {
        const char *name;
        InkLayout layout;
        PixelFormat format;
        std::vector<uint8_t> pixel;
        ColourMode mode;
        std::vector<int> inked;  // planes that get ink; the others stay blank
    };
    const Case cases[] = {
        {"full cyan, four inks", kFourTwo, PixelFormat::kRgb, {0, 255, 255}, ColourMode::kColour, {0}},
        {"full cyan, six inks", kSixTwo, PixelFormat::kRgb, {0, 255, 255}, ColourMode::kColour, {0}},
        {"pale cyan, six inks: light ink alone", kSixTwo, PixelFormat::kRgb, {250, 255, 255},
         ColourMode::kColour, {4}},
        {"mid cyan, six inks: dark and light", kSixMixed, PixelFormat::kRgb, {150, 255, 255},
         ColourMode::kColour, {0, 4}},
        {"dark cyan, six inks: dark alone", kSixMixed, PixelFormat::kRgb, {60, 255, 255},
         ColourMode::kColour, {0}},
        {"cmyk cyan, six inks", kSixTwo, PixelFormat::kCmyk, {150, 0, 0, 0}, ColourMode::kColour,
         {0, 4}},
        {"magenta, six inks", kSixTwo, PixelFormat::kRgb, {255, 160, 255}, ColourMode::kColour,
         {1, 5}},
        {"dark grey: black alone", kSixTwo, PixelFormat::kGrey, {100}, ColourMode::kColour, {3}},
        {"pale grey: no black", kFourTwo, PixelFormat::kRgb, {220, 220, 220}, ColourMode::kColour,
         {0, 1, 2}},
        {"red, monochrome", kSixTwo, PixelFormat::kRgb, {255, 0, 0}, ColourMode::kMonochrome, {3}},
        {"cmyk blue, monochrome", kFourOne, PixelFormat::kCmyk, {255, 255, 0, 0},
         ColourMode::kMonochrome, {3}},
        {"white", kSixMixed, PixelFormat::kRgb, {255, 255, 255}, ColourMode::kColour, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipelineOptions options;
        options.colour.mode = c.mode;
        const Halftoned out = Halftone(Flat(40, 40, c.pixel), 40, c.format, c.layout, options);
        for (int p = 0; p < c.layout.planeCount; ++p) {
            const bool wanted = std::find(c.inked.begin(), c.inked.end(), p) != c.inked.end();
            EXPECT_EQ(out.Inked(p), wanted) << "plane " << p;
        }
    }
}

TEST(HalftonePipeline, CoverageMatchesTheSeparation) {
    // Each plane's mean coverage is the amount the separation asks for,
    // whatever its depth: a 50 % grey in black alone, and a pale grey, which
    // has too little grey component for black, in C, M and Y.
    struct Case {
        const char *name;
        PixelFormat format;
        std::vector<uint8_t> pixel;
        ColourMode mode;
    };
    const Case cases[] = {
        {"grey 128", PixelFormat::kGrey, {128}, ColourMode::kColour},
        {"grey 128, monochrome", PixelFormat::kGrey, {128}, ColourMode::kMonochrome},
        {"rgb grey 220", PixelFormat::kRgb, {220, 220, 220}, ColourMode::kColour},
        {"orange", PixelFormat::kRgb, {240, 140, 40}, ColourMode::kColour},
    };
    for (const Case &c : cases) {
        for (const InkLayout &layout : {kFourOne, kFourTwo, kSixMixed}) {
            SCOPED_TRACE(std::string(c.name) + ", " + DescribeLayout(layout));
            PipelineOptions options;
            options.colour.mode = c.mode;
            const Halftoned out = Halftone(Flat(128, 128, c.pixel), 128, c.format, layout, options);
            float wanted[6];
            SeparatePixel(c.pixel.data(), c.format, layout, c.mode, wanted);
            for (int p = 0; p < layout.planeCount; ++p) {
                EXPECT_NEAR(out.Coverage(p, 128, layout.bits[p]), wanted[p], 0.01) << "plane " << p;
            }
        }
    }
}

// A picture in memory, read a band at a time; with `failAt`, its data is
// corrupt from that row on, as a decoder reports it.
class FixturePicture : public PictureReader {
public:
    FixturePicture(int w, int h, PixelFormat f, std::vector<uint8_t> pixels, int failAt = -1)
        : w_(w), h_(h), f_(f), pixels_(std::move(pixels)), failAt_(failAt) {}
    int width() const override { return w_; }
    int height() const override { return h_; }
    PixelFormat format() const override { return f_; }
    void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) override {
        const std::size_t bytes = std::size_t(w_) * Channels(f_);
        for (int n = 0; n < count; ++n, out += stride) {
            EXPECT_LT(next_, h_) << "read past the picture";
            if (next_ >= h_) return;
            if (next_ == failAt_) throw InputError("fixture: corrupt data in row " + std::to_string(next_));
            std::memcpy(out, pixels_.data() + std::size_t(next_++) * bytes, bytes);
        }
    }

private:
    int w_, h_;
    PixelFormat f_;
    std::vector<uint8_t> pixels_;
    int failAt_;
    int next_ = 0;
};

// The picture resampled to w x h with `threads`, read `band` rows at a time.
std::vector<uint8_t> Resample(int sw, int sh, PixelFormat f, std::vector<uint8_t> pixels, int w,
                              int h, int band = 3, int threads = 0) {
    FixturePicture source(sw, sh, f, std::move(pixels));
    auto picture = ResamplePicture(source, {w, h}, threads);
    EXPECT_EQ(picture->width(), w);
    EXPECT_EQ(picture->height(), h);
    EXPECT_EQ(picture->format(), f);
    const std::size_t rowBytes = std::size_t(w) * Channels(f);
    std::vector<uint8_t> out(rowBytes * h);
    for (int y = 0; y < h; y += band) {
        picture->ReadRows(out.data() + y * rowBytes, std::ptrdiff_t(rowBytes), std::min(band, h - y));
    }
    return out;
}

TEST(Resample, ShrinkingAveragesTheAreaInLinearLight) {
    // Blocks of 2 x 2 shrink to one pixel each, exactly.
    const std::vector<uint8_t> blocks = {0, 0, 255, 255, 0, 0, 255, 255,
                                         90, 90, 30, 30, 90, 90, 30, 30};
    EXPECT_EQ(Resample(4, 4, PixelFormat::kGrey, blocks, 2, 2), (std::vector<uint8_t>{0, 255, 90, 30}));
    // Black and white average to half the light, which sRGB writes as 188, not 128.
    EXPECT_EQ(Resample(2, 2, PixelFormat::kGrey, {0, 255, 255, 0}, 1, 1), (std::vector<uint8_t>{188}));
    // Ink amounts (CMYK) average as they are; 3 source pixels to 2 share the middle one.
    EXPECT_EQ(Resample(3, 1, PixelFormat::kCmyk, {0, 0, 0, 0, 90, 90, 90, 90, 180, 180, 180, 180}, 2, 1),
              (std::vector<uint8_t>{30, 30, 30, 30, 150, 150, 150, 150}));
}

TEST(Resample, EnlargingInterpolatesSmoothly) {
    // A step enlarged: rises monotonically from black to white.
    const std::vector<uint8_t> out = Resample(2, 1, PixelFormat::kGrey, {0, 255}, 16, 1);
    EXPECT_EQ(out.front(), 0);
    EXPECT_EQ(out.back(), 255);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    // Flat colour stays exactly itself at every size, in every format.
    const std::vector<uint8_t> rgb = Flat(3, 2, {10, 128, 250});
    EXPECT_EQ(Resample(3, 2, PixelFormat::kRgb, rgb, 11, 7), Flat(11, 7, {10, 128, 250}));
    EXPECT_EQ(Resample(3, 2, PixelFormat::kRgb, rgb, 2, 1), Flat(2, 1, {10, 128, 250}));
    EXPECT_EQ(Resample(1, 1, PixelFormat::kCmyk, {1, 2, 3, 4}, 5, 3), Flat(5, 3, {1, 2, 3, 4}));
}

TEST(Resample, ExtremeAspectsAndTheSameSize) {
    // A column of 300 ramps down to 3 pixels, each the mean of its hundred.
    std::vector<uint8_t> column(300);
    for (int i = 0; i < 300; ++i) column[std::size_t(i)] = uint8_t(i * 255 / 299);
    const auto mean = [&](int from) {
        return std::accumulate(column.begin() + from, column.begin() + from + 100, 0.0) / 100;
    };
    std::vector<uint8_t> cmyk;
    for (uint8_t v : column) cmyk.insert(cmyk.end(), {v, v, v, v});
    const std::vector<uint8_t> down = Resample(1, 300, PixelFormat::kCmyk, cmyk, 1, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(down[std::size_t(i) * 4], mean(i * 100), 0.51) << i;
    // A one-pixel row made a tall column, and a row 300 wide squeezed to one pixel.
    EXPECT_EQ(Resample(1, 1, PixelFormat::kGrey, {77}, 1, 500, 64), std::vector<uint8_t>(500, 77));
    const std::vector<uint8_t> wide = Resample(300, 1, PixelFormat::kGrey, std::vector<uint8_t>(300, 200), 1, 1);
    EXPECT_EQ(wide, std::vector<uint8_t>{200});
    // The same size is the picture itself.
    const std::vector<uint8_t> varied = Varied(9, 5, PixelFormat::kRgb);
    EXPECT_EQ(Resample(9, 5, PixelFormat::kRgb, varied, 9, 5), varied);
}

// Bands of rows are made side by side from a ring of decoded rows: the rows
// are the same whatever the threads, across band edges, ring wraps and
// pictures whose height is no multiple of a band.
TEST(Resample, TheSameRowsAtAnyNumberOfThreads) {
    struct Case {
        const char *name;
        int sw, sh, w, h;
        PixelFormat format;
    };
    const Case cases[] = {
        {"shrunk a little", 200, 301, 97, 293, PixelFormat::kRgb},
        {"shrunk five times", 90, 700, 40, 137, PixelFormat::kGrey},
        {"enlarged", 37, 23, 120, 211, PixelFormat::kCmyk},
        {"wider, shorter", 50, 400, 180, 33, PixelFormat::kRgb},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> pixels = Varied(c.sw, c.sh, c.format);
        const std::vector<uint8_t> one = Resample(c.sw, c.sh, c.format, pixels, c.w, c.h, 7, 1);
        for (const int threads : {2, 8}) {
            EXPECT_EQ(Resample(c.sw, c.sh, c.format, pixels, c.w, c.h, 7, threads), one)
                << threads << " threads";
        }
    }
}

// A decoder that fails part of the way down (on the decoding thread, when
// there are several) fails the reading of the rows that need the bad row,
// with its message; dropping the picture before its end, with the decoder
// ahead, ends the decoding.
TEST(Resample, DecodingErrorsAndEarlyEnds) {
    const std::vector<uint8_t> pixels = Varied(64, 400, PixelFormat::kRgb);
    for (const int threads : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        {
            FixturePicture source(64, 400, PixelFormat::kRgb, pixels, 250);
            auto picture = ResamplePicture(source, {50, 300}, threads);
            std::vector<uint8_t> rows(50 * 3 * 16);
            int read = 0;
            try {
                for (; read < 300; read += 16) picture->ReadRows(rows.data(), 150, 16);
                ADD_FAILURE() << "read past the corrupt row";
            } catch (const InputError &e) {
                EXPECT_STREQ(e.what(), "fixture: corrupt data in row 250");
            }
            // The rows made of source rows decoded before the bad one came
            // out (decoders are read 32 rows at a time: the rows of a read
            // that fails are lost); none after it.
            EXPECT_GE(read, 144);
            EXPECT_LT(read, 192);
            // And asking again gives the same answer.
            EXPECT_THROW(picture->ReadRows(rows.data(), 150, 16), InputError);
        }
        {
            FixturePicture source(64, 400, PixelFormat::kRgb, pixels);
            auto picture = ResamplePicture(source, {50, 300}, threads);
            std::vector<uint8_t> rows(50 * 3 * 16);
            picture->ReadRows(rows.data(), 150, 16);
            // Dropped here, the decoder some bands ahead.
        }
    }
}

TEST(TestPage, AnyBandOfRowsLooksAsOnTheWholePage) {
    for (const int dpi : {60, 150}) {
        const PixelSize size = PrintableArea(*FindPaper("a5"), 5.0, dpi);
        const RgbImage whole = MakeTestPage(size, dpi);
        const std::size_t rowBytes = std::size_t(size.width) * 3;
        for (const int band : {1, 7, 64}) {
            SCOPED_TRACE(std::to_string(dpi) + " dpi, bands of " + std::to_string(band));
            auto page = OpenTestPage(size, dpi);
            std::vector<uint8_t> rows(rowBytes * std::size_t(band));
            for (int y = 0; y < size.height; y += band) {
                const int n = std::min(band, size.height - y);
                page->ReadRows(rows.data(), std::ptrdiff_t(rowBytes), n);
                for (int r = 0; r < n; ++r) {
                    ASSERT_EQ(std::memcmp(rows.data() + r * rowBytes, whole.Row(y + r), rowBytes), 0)
                        << "row " << y + r;
                }
            }
        }
    }
}

TEST(PrintJob, ContoneRasterLinesMustMatchTheirWidth) {
    // An 8-bit CMYK page whose header claims fewer bytes per line than its
    // pixels take: refused before anything is read past a line.
    TempDir dir;
    const std::string path = dir.File("short.ras");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
        cups_page_header2_t h{};
        h.HWResolution[0] = h.HWResolution[1] = 600;
        h.cupsWidth = 100;
        h.cupsHeight = 4;
        h.cupsColorSpace = CUPS_CSPACE_CMYK;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = 32;
        h.cupsBytesPerLine = 100;  // 400 needed
        h.cupsNumColors = 4;
        ASSERT_TRUE(cupsRasterWriteHeader2(raster, &h));
        std::vector<uint8_t> line(100, 0x40);
        for (int y = 0; y < 4; ++y) cupsRasterWritePixels(raster, line.data(), 100);
        cupsRasterClose(raster);
        ::close(fd);
    }
    PrintRequest request;
    request.inputs = {path};
    try {
        RunPrintJob(request, [](const uint8_t *, std::size_t) {});
        ADD_FAILURE() << "accepted";
    } catch (const InputError &e) {
        EXPECT_NE(std::string(e.what()).find(path + ": page 1: the header says 100 bytes per line, "
                                              "but 100 pixels of 8-bit CMYK take 400"),
                  std::string::npos)
            << e.what();
    }
}

TEST(PrintJob, AnA3PageAt1200DpiPrints) {
    // 13,559 x 18,983 pixels: held whole, its pixels alone would take 770 MB.
    // Mostly white paper with a dark corner and a coloured stripe, so that
    // the test stays quick under the sanitizers.
    TempDir dir;
    const std::string picture = dir.File("p.png");
    std::vector<uint8_t> pixels(30 * 42 * 3, 255);
    std::fill_n(pixels.begin(), 3, uint8_t(0));
    std::fill_n(pixels.begin() + 20 * 30 * 3, 30 * 3, uint8_t(90));
    WritePng(picture, 30, 42, pixels);
    PrintRequest request;
    request.dpi = 1200;
    request.paper = *FindPaper("a3");
    SetupRequest setup;
    setup.inks = "cmyk";
    setup.depth = 1;
    request.setup = ChooseSetup(setup);
    request.inputs = {picture};
    uint64_t bytes = 0;
    const PrintResult result =
        RunPrintJob(request, [&](const uint8_t *, std::size_t length) { bytes += length; });
    ASSERT_EQ(result.sizes.size(), 1u);
    // The stream's page is the printable area; the picture, fitted within the
    // request's margins, is centred on it.
    const PixelSize page = PrintableArea(request.paper, kPrinterMarginMm, request.dpi);
    EXPECT_EQ(result.sizes[0].width, page.width);
    EXPECT_EQ(result.sizes[0].height, page.height);
    EXPECT_EQ(result.bytesOut, bytes);
    EXPECT_GT(result.bytesIn, 0u);
}

}  // namespace
}  // namespace inkprint
