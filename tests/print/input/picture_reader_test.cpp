// Reading pictures a band of rows at a time: every format and kind of pixel,
// orientation, transparency, standard input, and every way a file is refused.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "inkprint/core/errors.h"
#include "inkprint/input/picture_reader.h"
#include "inkprint/input/print_input.h"
#include "support/icc_profiles.h"
#include "support/picture_files.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace inkprint {
namespace {

// A picture read to its end: the size and pixel format the reader reports, and its rows laid end
// to end.
struct Decoded {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::kRgb;
    std::vector<uint8_t> pixels;  // rows without padding
};

// Reads every row in bands of three, into rows with spare bytes after each;
// the spare bytes must stay untouched.
Decoded ReadAll(PictureReader &picture) {
    Decoded d{picture.width(), picture.height(), picture.format(), {}};
    const std::size_t rowBytes = std::size_t(d.width) * Channels(d.format);
    // Each row gets five spare bytes, so the reader must step by the stride it is given and write
    // only rowBytes per row. A reader that ignored the stride or wrote past the row would break
    // the 0xA5 check below.
    const std::ptrdiff_t stride = std::ptrdiff_t(rowBytes) + 5;
    std::vector<uint8_t> band(std::size_t(stride) * 3, 0xA5);
    for (int y = 0; y < d.height; y += 3) {
        // The last band is shorter when the height is not a multiple of three: 16 rows are read as
        // five bands of three and one of one. Each ReadRows call carries on from the row where the
        // previous call stopped.
        const int count = std::min(3, d.height - y);
        picture.ReadRows(band.data(), stride, count);
        for (int n = 0; n < count; ++n) {
            const uint8_t *row = band.data() + n * stride;
            d.pixels.insert(d.pixels.end(), row, row + rowBytes);
            for (int spare = 0; spare < 5; ++spare) EXPECT_EQ(row[rowBytes + spare], 0xA5);
        }
    }
    return d;
}

Decoded ReadFile(const std::string &path) { return ReadAll(*OpenPicture(path)); }
Decoded ReadBytes(const std::vector<uint8_t> &bytes) {
    // The name given here is the one an error carries in place of a path.
    return ReadAll(*OpenPictureMemory(bytes, "memory"));
}

// The message for a picture that is refused, on opening or while reading;
// "" when it is read.
std::string ErrorOf(const std::string &path) {
    // ReadFile both opens and reads the picture, so a refusal at either step is caught here. Any
    // other exception type escapes and fails the test.
    try {
        ReadFile(path);
    } catch (const InputError &e) {
        return e.what();
    }
    return "";
}

// ------------------------------------------------------------------ PNG

TEST(PictureReader, PngOfEveryKind) {
    // libpng's field order is index, red, green, blue, grey, so this key colour is pure green.
    const png_color_16 green{0, 0, 255, 0, 0};
    struct Case {
        const char *name;
        PngPicture png;
        PixelFormat format;
        std::vector<uint8_t> pixels;
    };
    const auto png = [](int w, int type, int depth, std::vector<uint8_t> rows) {
        return PngPicture{.width = w, .height = 1, .colourType = type, .bitDepth = depth,
                          .rows = std::move(rows)};
    };
    // Two bits a pixel: 00, 01 and 10, then two padding bits. The row is entries 0, 1 and 2, that
    // is red, blue made transparent, and black, and the transparent entry comes out white. Entry 2
    // lies past the alpha list and stays opaque.
    PngPicture palette = png(3, PNG_COLOR_TYPE_PALETTE, 2, {0b00011000});
    palette.palette = {{255, 0, 0}, {0, 0, 255}, {0, 0, 0}};
    palette.paletteAlpha = {255, 0};  // entry 1 transparent
    // The first pixel matches the key colour and becomes white. The second differs from it by one
    // in green and is kept as stored.
    PngPicture keyed = png(2, PNG_COLOR_TYPE_RGB, 8, {0, 255, 0, 0, 254, 0});
    keyed.keyColour = green;
    // Grey kinds stay one channel, while RGB, RGBA and palette pictures give RGB. 16-bit samples
    // keep their high byte (0x1234 gives 18), and alpha is laid over white, so black at alpha 128
    // gives 127.
    const Case cases[] = {
        {"grey", png(3, PNG_COLOR_TYPE_GRAY, 8, {0, 128, 255}), PixelFormat::kGrey, {0, 128, 255}},
        {"1-bit grey", png(3, PNG_COLOR_TYPE_GRAY, 1, {0b10100000}), PixelFormat::kGrey,
         {255, 0, 255}},
        {"16-bit grey", png(3, PNG_COLOR_TYPE_GRAY, 16, {0x00, 0x00, 0x80, 0x80, 0xFF, 0xFF}),
         PixelFormat::kGrey, {0, 128, 255}},
        {"grey and alpha: black at alpha 0, 128, 255",
         png(3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0, 0, 0, 128, 0, 255}), PixelFormat::kGrey,
         {255, 127, 0}},
        {"RGB", png(2, PNG_COLOR_TYPE_RGB, 8, {255, 0, 0, 9, 99, 199}), PixelFormat::kRgb,
         {255, 0, 0, 9, 99, 199}},
        {"16-bit RGB", png(1, PNG_COLOR_TYPE_RGB, 16, {0xFF, 0xFF, 0x12, 0x34, 0x00, 0x00}),
         PixelFormat::kRgb, {255, 18, 0}},
        {"RGBA: red at alpha 0, black at 128, blue at 255",
         png(3, PNG_COLOR_TYPE_RGBA, 8, {255, 0, 0, 0, 0, 0, 0, 128, 0, 0, 255, 255}),
         PixelFormat::kRgb, {255, 255, 255, 127, 127, 127, 0, 0, 255}},
        {"palette with a transparent entry", palette, PixelFormat::kRgb,
         {255, 0, 0, 255, 255, 255, 0, 0, 0}},
        {"RGB with a transparent colour", keyed, PixelFormat::kRgb, {255, 255, 255, 0, 254, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = ReadBytes(EncodePng(c.png));
        EXPECT_EQ(d.width, c.png.width);
        EXPECT_EQ(d.height, c.png.height);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.pixels, c.pixels);
    }
}

// A w x h RGB picture with every pixel different enough to tell apart.
std::vector<uint8_t> Pattern(int w, int h, int channels) {
    std::vector<uint8_t> v(std::size_t(w) * h * channels);
    // The value is truncated to eight bits. Neighbouring bytes differ by 37 or 38, modulo 256.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 37 + i / 7);
    return v;
}

TEST(PictureReader, InterlacedPngGivesTheSamePixels) {
    for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA}) {
        SCOPED_TRACE(type);
        const int channels = type == PNG_COLOR_TYPE_RGB ? 3 : 4;
        // 13 x 11 is not a multiple of the 8 x 8 Adam7 grid, so the interlace passes end in
        // partial blocks.
        PngPicture png{.width = 13, .height = 11, .colourType = type, .rows = Pattern(13, 11, channels)};
        const Decoded plain = ReadBytes(EncodePng(png));
        png.interlaced = true;
        const Decoded interlaced = ReadBytes(EncodePng(png));
        EXPECT_EQ(interlaced.pixels, plain.pixels);
        // Only the RGB picture is checked against its source. The RGBA one is laid over white, so
        // its pixels differ from the stored bytes.
        if (type == PNG_COLOR_TYPE_RGB) {
            EXPECT_EQ(plain.pixels, png.rows);
        }
    }
}

TEST(PictureReader, PngTextBombIsSkippedUnread) {
    // A 32 MiB text chunk that compresses to a few kilobytes.
    const PngPicture png{.width = 2, .height = 1, .rows = {1, 2, 3, 4, 5, 6}, .textZeros = 32u << 20};
    const std::vector<uint8_t> bytes = EncodePng(png);
    // This confirms that the text compressed to a small file. The pixels must still come out whole
    // behind it.
    ASSERT_LT(bytes.size(), 200'000u);
    EXPECT_EQ(ReadBytes(bytes).pixels, png.rows);
}

// ------------------------------------------------------------------ JPEG

TEST(PictureReader, JpegOfEveryKind) {
    // Two flat halves (16 x 16 each), compared near their middles.
    const auto halves = [](std::vector<uint8_t> left, std::vector<uint8_t> right) {
        // A 32 x 16 picture: columns 0 to 15 take the left colour and columns 16 to 31 the right.
        std::vector<uint8_t> v;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 32; ++x) {
                const auto &c = x < 16 ? left : right;
                v.insert(v.end(), c.begin(), c.end());
            }
        }
        return v;
    };
    const auto invert = [](std::vector<uint8_t> v) {
        for (uint8_t &b : v) b = uint8_t(255 - b);
        return v;
    };
    struct Case {
        const char *name;
        // given is the colour space of the samples handed to the encoder; stored is the one the
        // encoder keeps in the file.
        J_COLOR_SPACE given, stored;
        bool adobe, progressive;
        std::vector<uint8_t> left, right;  // as written
        PixelFormat format;
        std::vector<uint8_t> wantLeft, wantRight;
    };
    const std::vector<uint8_t> cyanInk{200, 0, 0, 0}, blackInk{0, 0, 0, 255}, mix{30, 60, 90, 120};
    // The Adobe cases are written inverted and must come back as the plain inks. Without the
    // marker, CMYK is read exactly as stored, with no inversion.
    const Case cases[] = {
        {"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, false, false, {40}, {220}, PixelFormat::kGrey, {40}, {220}},
        {"YCbCr", JCS_RGB, JCS_YCbCr, false, false, {200, 30, 30}, {20, 40, 220}, PixelFormat::kRgb,
         {200, 30, 30}, {20, 40, 220}},
        {"RGB stored as RGB", JCS_RGB, JCS_RGB, false, false, {10, 200, 10}, {250, 250, 0},
         PixelFormat::kRgb, {10, 200, 10}, {250, 250, 0}},
        {"progressive", JCS_RGB, JCS_YCbCr, false, true, {90, 90, 90}, {0, 128, 255},
         PixelFormat::kRgb, {90, 90, 90}, {0, 128, 255}},
        // Adobe's programs store CMYK inverted and say so in their marker.
        {"Adobe CMYK", JCS_CMYK, JCS_CMYK, true, false, invert(cyanInk), invert(mix), PixelFormat::kCmyk,
         cyanInk, mix},
        {"Adobe YCCK", JCS_CMYK, JCS_YCCK, true, false, invert(blackInk), invert(mix),
         PixelFormat::kCmyk, blackInk, mix},
        {"CMYK without the marker", JCS_CMYK, JCS_CMYK, false, false, cyanInk, mix,
         PixelFormat::kCmyk, cyanInk, mix},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JpegPicture jpeg{.width = 32, .height = 16, .given = c.given, .stored = c.stored,
                               .adobeMarker = c.adobe, .progressive = c.progressive,
                               .samples = halves(c.left, c.right)};
        const Decoded d = ReadBytes(EncodeJpeg(jpeg));
        ASSERT_EQ(d.format, c.format);
        ASSERT_EQ(d.width, 32);
        ASSERT_EQ(d.height, 16);
        const int ch = Channels(d.format);
        for (int i = 0; i < ch; ++i) {
            // Row 8 at columns 4 and 27 lies in the middle of each half, away from column 16,
            // where lossy coding blurs the two colours together. Each channel may be off by 3.
            EXPECT_NEAR(d.pixels[(8 * 32 + 4) * ch + i], c.wantLeft[i], 3) << "channel " << i;
            EXPECT_NEAR(d.pixels[(8 * 32 + 27) * ch + i], c.wantRight[i], 3) << "channel " << i;
        }
    }
}

// ------------------------------------------------------------------ TIFF

TEST(PictureReader, TiffOfEveryKind) {
    TempDir dir;
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 99, 199, 1, 2, 3, 250, 251, 252};
    const auto rgb16 = [] {
        // The values are copied in the host's byte order. Each sample keeps its high byte, so
        // 0x8080 gives 128.
        const uint16_t v[] = {0, 0xFFFF, 0x8080, 0xFFFF, 0, 0};
        std::vector<uint8_t> bytes(sizeof v);
        std::memcpy(bytes.data(), v, sizeof v);
        return bytes;
    }();
    // A TIFF colour map holds 256 red entries, then 256 green, then 256 blue, each 16 bits. Entry
    // 0 stays all zero, so index 0 comes out black.
    std::vector<uint16_t> map(3 * 256, 0);
    map[1] = 0xFFFF;              // entry 1: red
    map[256 + 2] = 0xFFFF;        // entry 2: green
    map[512 + 3] = 0xFFFF;        // entry 3: blue
    struct Case {
        const char *name;
        TiffPicture tiff;
        PixelFormat format;
        std::vector<uint8_t> pixels;
    };
    const auto tiff = [](int w, int h, uint16_t photometric, uint16_t samplesPerPixel,
                         std::vector<uint8_t> samples) {
        return TiffPicture{.width = w, .height = h, .photometric = photometric,
                           .samplesPerPixel = samplesPerPixel, .samples = std::move(samples)};
    };
    TiffPicture lzw = tiff(3, 2, PHOTOMETRIC_RGB, 3, rgb);
    lzw.compression = COMPRESSION_LZW;
    TiffPicture deep = tiff(2, 1, PHOTOMETRIC_RGB, 3, rgb16);
    deep.bits = 16;
    TiffPicture alpha = tiff(3, 1, PHOTOMETRIC_RGB, 4, {255, 0, 0, 0, 0, 0, 0, 128, 0, 0, 255, 255});
    alpha.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    TiffPicture planes = tiff(3, 2, PHOTOMETRIC_RGB, 3, rgb);
    planes.planar = PLANARCONFIG_SEPARATE;
    TiffPicture tiles = tiff(3, 2, PHOTOMETRIC_RGB, 3, rgb);
    tiles.tileSide = 16;
    TiffPicture palette = tiff(4, 1, PHOTOMETRIC_PALETTE, 1, {0, 1, 2, 3});
    palette.colourMap = map;
    // MINISWHITE reverses grey: 0, 128 and 255 come out as 255, 127 and 0.
    const Case cases[] = {
        {"grey", tiff(3, 1, PHOTOMETRIC_MINISBLACK, 1, {0, 128, 255}), PixelFormat::kGrey,
         {0, 128, 255}},
        {"grey, 0 white", tiff(3, 1, PHOTOMETRIC_MINISWHITE, 1, {0, 128, 255}), PixelFormat::kGrey,
         {255, 127, 0}},
        {"RGB", tiff(3, 2, PHOTOMETRIC_RGB, 3, rgb), PixelFormat::kRgb, rgb},
        {"RGB, LZW", lzw, PixelFormat::kRgb, rgb},
        {"CMYK", tiff(2, 1, PHOTOMETRIC_SEPARATED, 4, {200, 0, 10, 0, 1, 2, 3, 255}),
         PixelFormat::kCmyk, {200, 0, 10, 0, 1, 2, 3, 255}},
        // The rest through libtiff's RGBA reader.
        {"16-bit RGB", deep, PixelFormat::kRgb, {0, 255, 128, 255, 0, 0}},
        {"RGBA: red at alpha 0, black at 128, blue at 255", alpha, PixelFormat::kRgb,
         {255, 255, 255, 127, 127, 127, 0, 0, 255}},
        {"planes apart", planes, PixelFormat::kRgb, rgb},
        {"tiles", tiles, PixelFormat::kRgb, rgb},
        {"palette", palette, PixelFormat::kRgb, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is written to its own file, named after the case.
        const std::string path = dir.File(std::string(c.name) + ".tif");
        WriteTiff(path, c.tiff);
        const Decoded d = ReadFile(path);
        EXPECT_EQ(d.width, c.tiff.width);
        EXPECT_EQ(d.height, c.tiff.height);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.pixels, c.pixels);
    }
}

// ------------------------------------------------------------------ orientation

// The upright picture: 3 x 2 blocks of 8 x 8 pixels, each its own colour.
const uint8_t kBlockColours[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                        {{255, 255, 0}, {0, 255, 255}, {128, 128, 128}}};
constexpr int kUprightW = 24, kUprightH = 16;

// The picture as a camera held at `orientation` stores it. What the tag
// says: 2 the stored row 0 runs right to left; 3 it is the bottom row, right
// to left; 4 the bottom row; 5 the left column, top down; 6 the right
// column, top down; 7 the right column, bottom up; 8 the left column,
// bottom up.
std::vector<uint8_t> Stored(int orientation, int &w, int &h) {
    // Orientations 5 to 8 swap the axes, so the stored picture is 16 wide and 24 high.
    const bool across = orientation >= 5;
    w = across ? kUprightH : kUprightW;
    h = across ? kUprightW : kUprightH;
    std::vector<uint8_t> v;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Example, orientation 6: stored (0, 0) maps to upright (23, 0), which lies in the
            // top-right block, blue.
            int u = x, t = y;  // the upright pixel stored at (x, y)
            switch (orientation) {
            case 2: u = kUprightW - 1 - x; break;
            case 3: u = kUprightW - 1 - x; t = kUprightH - 1 - y; break;
            case 4: t = kUprightH - 1 - y; break;
            case 5: u = y; t = x; break;
            case 6: u = kUprightW - 1 - y; t = x; break;
            case 7: u = kUprightW - 1 - y; t = kUprightH - 1 - x; break;
            case 8: u = y; t = kUprightH - 1 - x; break;
            }
            // Blocks are 8 pixels square, so t / 8 picks the block row and u / 8 the block column.
            const uint8_t *c = kBlockColours[t / 8][u / 8];
            v.insert(v.end(), c, c + 3);
        }
    }
    return v;
}

TEST(PictureReader, EmbeddedProfilesAreRead) {
    // The same profile from each format's place for it, and a picture turned
    // upright keeps it; a JPEG's profile past the limit is measured, not read.
    const std::vector<uint8_t> icc = WideRgbProfile();
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    const TempDir dir;
    const std::string tiffPath = dir.File("p.tif");
    WriteTiff(tiffPath, {.width = 2, .height = 2, .samples = rgb, .profile = icc});
    // A profile of kMaxProfileBytes. The reader must report its full size but leave its bytes
    // empty.
    const std::vector<uint8_t> big = WideRgbProfile(kMaxProfileBytes);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;  // empty: tiffPath
        std::size_t size;
        bool read;
    };
    const Case cases[] = {
        {"png", EncodePng({.width = 2, .height = 2, .rows = rgb, .profile = icc}), icc.size(), true},
        {"jpeg", EncodeJpeg({.width = 2, .height = 2, .samples = rgb, .profile = icc}), icc.size(), true},
        {"jpeg turned", EncodeJpeg({.width = 2, .height = 2, .orientation = 6, .samples = rgb, .profile = icc}),
         icc.size(), true},
        {"tiff", {}, icc.size(), true},
        {"png without", EncodePng({.width = 2, .height = 2, .rows = rgb}), 0, false},
        {"jpeg, too large", EncodeJpeg({.width = 2, .height = 2, .samples = rgb, .profile = big}),
         big.size(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cases with no bytes open the TIFF written above, by its path.
        const auto picture = c.bytes.empty() ? OpenPicture(tiffPath) : OpenPictureMemory(c.bytes, c.name);
        EXPECT_EQ(picture->profile().size, c.size);
        EXPECT_EQ(picture->profile().bytes, c.read ? icc : std::vector<uint8_t>{});
        // Taking the profile first must not spoil the pixel read that follows.
        ReadAll(*picture);  // the pixels still read
    }
}

TEST(PictureReader, EveryOrientationComesOutUpright) {
    TempDir dir;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        int w = 0, h = 0;
        const std::vector<uint8_t> stored = Stored(orientation, w, h);
        const JpegPicture jpeg{.width = w, .height = h, .orientation = orientation,
                               .littleEndianExif = orientation % 2 == 1,  // cameras write both
                               .samples = stored};
        const TiffPicture strips{.width = w, .height = h, .orientation = uint16_t(orientation),
                                 .samples = stored};
        // The tiled copy goes through libtiff's RGBA reader while the strips do not, so both paths
        // must turn the picture upright.
        TiffPicture tiles = strips;  // through libtiff's RGBA reader
        tiles.tileSide = 16;
        const std::string tif = dir.File("strips.tif"), tiled = dir.File("tiles.tif");
        WriteTiff(tif, strips);
        WriteTiff(tiled, tiles);
        // JPEG may be off by 4 from each block's colour; TIFF must match exactly.
        const struct {
            const char *kind;
            Decoded d;
            int tolerance;
        } read[] = {{"JPEG", ReadBytes(EncodeJpeg(jpeg)), 4}, {"TIFF", ReadFile(tif), 0},
                    {"tiled TIFF", ReadFile(tiled), 0}};
        for (const auto &r : read) {
            SCOPED_TRACE(std::string(r.kind) + ", orientation " + std::to_string(orientation));
            ASSERT_EQ(r.d.width, kUprightW);
            ASSERT_EQ(r.d.height, kUprightH);
            for (int by = 0; by < 2; ++by) {
                for (int bx = 0; bx < 3; ++bx) {
                    // Each sample is the centre of an 8 x 8 block, 4 pixels from every edge, where
                    // JPEG's blending of neighbouring colours matters least.
                    const uint8_t *p = &r.d.pixels[((by * 8 + 4) * kUprightW + bx * 8 + 4) * 3];
                    for (int i = 0; i < 3; ++i) {
                        EXPECT_NEAR(p[i], kBlockColours[by][bx][i], r.tolerance)
                            << "block " << bx << "," << by;
                    }
                }
            }
        }
    }
}

TEST(PictureReader, TurnsPicturesOfOneAndFourChannels) {
    TempDir dir;
    // Stored:  a b c     mirrored (2):  c b a     turned a quarter (6):  d a
    //          d e f                    f e d                            e b
    //                                                                    f c
    const std::vector<int> mirrored = {2, 1, 0, 5, 4, 3}, turned = {3, 0, 4, 1, 5, 2};
    // One and four channels turn grey and CMYK pictures rather than RGB ones; four channels are
    // written as PHOTOMETRIC_SEPARATED.
    for (uint16_t channels : {1, 4}) {
        const std::vector<uint8_t> stored = Pattern(3, 2, channels);
        for (uint16_t orientation : {2, 6}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, orientation " +
                         std::to_string(orientation));
            const std::string path = dir.File("turned.tif");
            WriteTiff(path, {.width = 3, .height = 2,
                             .photometric = uint16_t(channels == 1 ? PHOTOMETRIC_MINISBLACK
                                                                   : PHOTOMETRIC_SEPARATED),
                             .samplesPerPixel = channels, .orientation = orientation,
                             .samples = stored});
            std::vector<uint8_t> want;
            for (int pixel : orientation == 2 ? mirrored : turned) {
                want.insert(want.end(), stored.begin() + pixel * channels,
                            stored.begin() + (pixel + 1) * channels);
            }
            const Decoded d = ReadFile(path);
            // A quarter turn swaps the sides, so 3 x 2 stored is 2 x 3 upright.
            EXPECT_EQ(d.width, orientation == 2 ? 3 : 2);
            EXPECT_EQ(d.pixels, want);
        }
    }
}

// ------------------------------------------------------------------ other formats

TEST(PictureReader, BmpPnmAndTgaThroughStb) {
    TempDir dir;
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
    const std::string bmp = dir.File("a.bmp"), tga = dir.File("a.tga");
    ASSERT_TRUE(stbi_write_bmp(bmp.c_str(), 3, 2, 3, rgb.data()));
    ASSERT_TRUE(stbi_write_tga(tga.c_str(), 3, 2, 3, rgb.data()));
    std::string ppm = "P6\n3 2\n255\n";
    ppm.append(rgb.begin(), rgb.end());
    for (const std::string &path : {bmp, tga, dir.Write("a.ppm", ppm)}) {
        SCOPED_TRACE(path);
        const Decoded d = ReadFile(path);
        EXPECT_EQ(d.format, PixelFormat::kRgb);
        EXPECT_EQ(d.pixels, rgb);
    }
    // Unlike LoadImage, which expands grey to RGB, this reader keeps one channel: 16 and 240.
    const Decoded grey = ReadFile(dir.Write("g.pgm", std::string("P5\n2 1\n255\n\x10\xF0", 13)));
    EXPECT_EQ(grey.format, PixelFormat::kGrey);
    EXPECT_EQ(grey.pixels, (std::vector<uint8_t>{16, 240}));
}

// ------------------------------------------------------------------ bad input

TEST(PictureReader, RefusesBadFilesWithTheNameAndTheReason) {
    TempDir dir;
    const std::vector<uint8_t> png =
        EncodePng({.width = 16, .height = 16, .rows = Pattern(16, 16, 3)});
    const std::vector<uint8_t> jpeg =
        EncodeJpeg({.width = 16, .height = 16, .samples = Pattern(16, 16, 3)});
    // All 16 rows are held in one strip.
    WriteTiff(dir.File("good.tif"), {.width = 16, .height = 16, .compression = COMPRESSION_LZW,
                                     .rowsPerStrip = 16, .samples = Pattern(16, 16, 3)});
    const std::vector<uint8_t> tiff = ReadFileBytes(dir.File("good.tif"));

    const auto cut = [](std::vector<uint8_t> v, std::size_t keep) {
        v.resize(keep);
        return v;
    };
    // A PNG that declares a size but holds no pixel data, so the size limit must act on the header
    // alone.
    const auto header = [](int w, int h) {
        return EncodePng({.width = w, .height = h, .headerOnly = true});
    };
    // The PNG's first row of data scrambled (the IDAT chunk's CRC is not checked
    // against it; zlib's own check fails).
    std::vector<uint8_t> scrambledPng = png;
    // The signature and the header chunk, the first 33 bytes, are left whole, so the file is still
    // taken for a PNG.
    for (std::size_t i = 45; i < scrambledPng.size() - 20; ++i) scrambledPng[i] ^= 0x5A;
    // A JPEG frame header of 7-bit samples.
    std::vector<uint8_t> badPrecision = jpeg;
    std::vector<uint8_t> hugeJpeg = jpeg;
    // Finds the SOF0 marker FF C0. After it come a two-byte length, the sample precision at i + 4,
    // then the height and the width, each two bytes big-endian. The bound keeps i + 8 inside the
    // file, and only the first marker found is changed.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            badPrecision[i + 4] = 7;
            hugeJpeg[i + 5] = hugeJpeg[i + 7] = 0xEA;  // 60000 x 60000
            hugeJpeg[i + 6] = hugeJpeg[i + 8] = 0x60;
            break;
        }
    }
    // The TIFF's width, an entry of its directory (little-endian, as libtiff
    // writes on this machine), made 40000 pixels.
    std::vector<uint8_t> wideTiff = tiff;
    {
        // Bytes 4 to 7 of the TIFF header hold the offset of the first directory. The directory
        // starts with a two-byte entry count, followed by 12-byte entries.
        const uint32_t ifd = wideTiff[4] | wideTiff[5] << 8 | wideTiff[6] << 16 | wideTiff[7] << 24;
        const int entries = wideTiff[ifd] | wideTiff[ifd + 1] << 8;
        for (int e = 0; e < entries; ++e) {
            uint8_t *entry = &wideTiff[ifd + 2 + 12 * e];
            if (entry[0] == 0x00 && entry[1] == 0x01) {  // tag 256, ImageWidth
                // The ten bytes after the tag overwrite the entry's type, count and value, so the
                // width is stored as a single LONG in the value field.
                const uint8_t longWidth[10] = {4, 0, 1, 0, 0, 0, 0x40, 0x9C, 0, 0};
                std::memcpy(entry + 2, longWidth, sizeof longWidth);
            }
        }
    }
    // A raster sync word in a file named .png: the reader goes by the content, not by the name.
    std::vector<uint8_t> raster = {'R', 'a', 'S', '2', 0, 0, 0, 0};

    struct Case {
        const char *name;
        std::string path;
        const char *reason;
    };
    // Every size refusal comes from the header alone. A PNM width of 4000000000, past an int,
    // counts as a corrupt header rather than as too large. The cut PNM holds 11 of the 12 bytes
    // that 2 x 2 x 3 needs.
    const Case cases[] = {
        {"missing", dir.File("none.png"), "No such file"},
        {"directory", dir.path().string(), "is a directory"},
        {"empty", dir.Write("empty.png", std::string()), "empty"},
        {"text", dir.Write("notes.png", std::string("hello, this is no picture\n")),
         "not a readable PNG, JPEG, TIFF, BMP, PNM or TGA picture"},
        {"raster", dir.Write("page.png", raster), "is a CUPS raster stream, not a picture"},
        {"PNG cut in its header", dir.Write("cut1.png", cut(png, 30)), "truncated"},
        {"PNG cut in its data", dir.Write("cut2.png", cut(png, png.size() / 2)), "truncated"},
        {"PNG scrambled", dir.Write("bad.png", scrambledPng), "corrupt"},
        {"JPEG cut", dir.Write("cut.jpg", cut(jpeg, jpeg.size() * 2 / 3)), "truncated"},
        {"JPEG of 7-bit samples", dir.Write("bad.jpg", badPrecision), "corrupt or unsupported JPEG"},
        {"TIFF cut", dir.Write("cut.tif", cut(tiff, tiff.size() - 40)), "corrupt or unsupported TIFF"},
        {"TIFF without a directory", dir.Write("bad.tif", cut(tiff, 8)), "corrupt or unsupported TIFF"},
        {"PNG 20000 x 20000", dir.Write("square.png", header(20000, 20000)),
         "picture is 20000 x 20000 pixels, too large: the limit is 30000 pixels a side and "
         "100 megapixels"},
        {"PNG 30001 x 10", dir.Write("wide.png", header(30001, 10)), "30001 x 10 pixels, too large"},
        {"JPEG 60000 x 60000", dir.Write("huge.jpg", hugeJpeg), "60000 x 60000 pixels, too large"},
        {"TIFF 40000 x 16", dir.Write("wide.tif", wideTiff), "40000 x 16 pixels, too large"},
        {"PNM 20000 x 20000", dir.Write("area.ppm", std::string("P6\n20000 20000\n255\n")),
         "20000 x 20000 pixels, too large"},
        {"PNM 0 x 0", dir.Write("zero.ppm", std::string("P6\n0 0\n255\n")), "no pixels"},
        {"PNM cut", dir.Write("cut.ppm", std::string("P6\n2 2\n255\n12345678901")), "truncated"},
        {"PNM of a 10-digit width", dir.Write("long.pgm", std::string("P5 4000000000 1 255\n")),
         "corrupt PNM header"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = ErrorOf(c.path);
        ASSERT_FALSE(error.empty()) << "accepted";
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(PictureReader, AReadThatFailedFailsAgain) {
    // Cut in the data: the header opens, the rows do not all come.
    const auto cut = [](std::vector<uint8_t> v) {
        v.resize(v.size() * 3 / 4);
        return v;
    };
    const std::vector<uint8_t> files[] = {
        cut(EncodePng({.width = 30, .height = 30, .rows = Pattern(30, 30, 3)})),
        cut(EncodePng({.width = 30, .height = 30, .interlaced = true, .rows = Pattern(30, 30, 3)})),
        cut(EncodeJpeg({.width = 32, .height = 32, .samples = Pattern(32, 32, 3)})),
        cut(EncodeJpeg({.width = 32, .height = 32, .orientation = 6, .samples = Pattern(32, 32, 3)})),
    };
    for (const std::vector<uint8_t> &bytes : files) {
        const auto picture = OpenPictureMemory(bytes, "cut");
        std::vector<uint8_t> rows(std::size_t(picture->width()) * 3 * picture->height());
        // The first call asks for every row and meets the cut. The second asks for a single row
        // and must throw too, rather than hand back rows from a reader that has already failed.
        EXPECT_THROW(picture->ReadRows(rows.data(), picture->width() * 3, picture->height()), InputError);
        EXPECT_THROW(picture->ReadRows(rows.data(), picture->width() * 3, 1), InputError);
    }
}

// ------------------------------------------------------------------ standard input

// Standard input replaced by a pipe that a thread fills with `bytes`, or by
// a file holding them, for the life of the object.
class StandardInputFrom {
public:
    // saved_ keeps a copy of the real standard input, which the destructor puts back.
    StandardInputFrom(const std::vector<uint8_t> &bytes, bool pipe, const TempDir &dir)
        : saved_(::dup(STDIN_FILENO)) {
        int fd = -1;
        if (pipe) {
            int fds[2];
            EXPECT_EQ(::pipe(fds), 0);
            // The thread takes its own copy of bytes, because the reference passed to the
            // constructor need not outlive the thread.
            writer_ = std::thread([bytes, out = fds[1]] {
                // A reader that stops early (a picture read to its end mark)
                // ends the copy: the write fails instead of raising SIGPIPE.
                sigset_t pipeSignal;
                sigemptyset(&pipeSignal);
                sigaddset(&pipeSignal, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
                // A few bytes at a time, as a slow pipe hands them over.
                for (std::size_t at = 0; at < bytes.size(); at += 7) {
                    // A failed write stops the copy. Closing the write end then gives the reader
                    // end of file.
                    if (::write(out, bytes.data() + at, std::min<std::size_t>(7, bytes.size() - at)) < 0) break;
                }
                ::close(out);
            });
            fd = fds[0];
        } else {
            // In the file case, standard input becomes a descriptor on a file in dir that holds
            // the bytes.
            fd = ::open(dir.Write("stdin", bytes).c_str(), O_RDONLY);
        }
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
    // Standard input is put back before the join. That drops this descriptor on the pipe's read
    // end, so once no other descriptor holds it, a writer stuck on a full pipe fails its write and
    // ends.
    ~StandardInputFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        if (writer_.joinable()) writer_.join();
    }

private:
    int saved_;
    std::thread writer_;
};

TEST(PictureReader, ReadsStandardInput) {
    TempDir dir;
    const PngPicture png{.width = 5, .height = 4, .rows = Pattern(5, 4, 3)};
    WriteTiff(dir.File("a.tif"), {.width = 5, .height = 4, .samples = png.rows});
    const std::vector<uint8_t> files[] = {EncodePng(png), ReadFileBytes(dir.File("a.tif"))};
    for (bool pipe : {true, false}) {
        for (const std::vector<uint8_t> &bytes : files) {
            // 0x89 is the first byte of the PNG signature.
            SCOPED_TRACE(std::string(pipe ? "pipe, " : "file, ") + (bytes[0] == 0x89 ? "PNG" : "TIFF"));
            Decoded d;
            {
                // Leaving the scope restores standard input and joins the writer before the pixels
                // are checked.
                StandardInputFrom input(bytes, pipe, dir);
                d = ReadFile("-");
            }
            EXPECT_EQ(d.pixels, png.rows);
        }
    }
    // An empty standard input, named as such.
    StandardInputFrom input({}, true, dir);
    try {
        OpenPicture("-");
        ADD_FAILURE() << "accepted";
    } catch (const InputError &e) {
        // "-" is named standard input in the message.
        EXPECT_STREQ(e.what(), "standard input: file is empty (0 bytes)");
    }
}

TEST(PrintInput, TellsRasterFromPictureOnStandardInput) {
    TempDir dir;
    // Longer than a pipe holds, so the raster comes through the copying thread
    // while it is read.
    std::vector<uint8_t> raster = {'R', 'a', 'S', '2'};
    // 200,000 bytes follow the sync word.
    for (int i = 0; i < 200'000; ++i) raster.push_back(uint8_t(i * 13));
    const PngPicture png{.width = 3, .height = 2, .rows = Pattern(3, 2, 3)};
    for (bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        {
            StandardInputFrom input(raster, pipe, dir);
            PrintInput in("-");
            ASSERT_TRUE(in.isRaster());
            EXPECT_EQ(in.name(), "standard input");
            // One byte more than the raster, so any extra bytes handed over would show in the
            // comparison. Reading goes on until end of file, and the stream must still begin with
            // the sync word that was read to tell raster from picture.
            std::vector<uint8_t> got(raster.size() + 1);
            std::size_t n = 0;
            for (ssize_t r; (r = ::read(in.rasterFd(), got.data() + n, got.size() - n)) > 0;) n += r;
            got.resize(n);
            EXPECT_EQ(got, raster);
        }
        {
            StandardInputFrom input(EncodePng(png), pipe, dir);
            PrintInput in("-");
            ASSERT_FALSE(in.isRaster());
            EXPECT_EQ(ReadAll(in.picture()).pixels, png.rows);
        }
    }
    // Standard input may be named only once among the inputs.
    EXPECT_THROW(PrintInputs({"-", "-"}), InputError);
}

}  // namespace
}  // namespace inkprint
