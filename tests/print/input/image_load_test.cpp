// Loading pictures: the formats taken, and every way a file can be refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inkprint/core/errors.h"
#include "inkprint/input/image_load.h"
#include "inkprint/page/geometry.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace inkprint {
namespace {

// A 3 x 2 picture: red, green, blue / white, black, grey.
const std::vector<uint8_t> kPixels = {255, 0, 0, 0, 255, 0, 0, 0, 255,
                                      255, 255, 255, 0, 0, 0, 128, 128, 128};

// Returns the message of the InputError that LoadImage throws for path, or an empty string when
// the picture is accepted. An exception of any other type is not caught here and fails the calling
// test.
std::string ErrorOf(const std::string &path) {
    try {
        LoadImage(path);
    } catch (const InputError &e) {
        return e.what();
    }
    return "";
}

// Each lossless format is written from the same kPixels and must come back byte for byte, as three
// channels at width 3 and height 2.
TEST(LoadImage, ReadsEveryLosslessFormat) {
    TempDir dir;
    const std::string png = dir.File("a.png"), bmp = dir.File("a.bmp"), tga = dir.File("a.tga");
    // The last argument is the row stride in bytes: 3 pixels of 3 channels each gives 9.
    ASSERT_TRUE(stbi_write_png(png.c_str(), 3, 2, 3, kPixels.data(), 9));
    ASSERT_TRUE(stbi_write_bmp(bmp.c_str(), 3, 2, 3, kPixels.data()));
    ASSERT_TRUE(stbi_write_tga(tga.c_str(), 3, 2, 3, kPixels.data()));
    // A binary PPM header (P6, width, height, maximum 255), followed by the 18 raw pixel bytes.
    std::string ppm = "P6\n3 2\n255\n";
    ppm.append(kPixels.begin(), kPixels.end());
    const std::string pnm = dir.Write("a.ppm", ppm);
    for (const std::string &path : {png, bmp, tga, pnm}) {
        SCOPED_TRACE(path);
        const RgbImage image = LoadImage(path);
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.pixels, kPixels);
    }
}

TEST(LoadImage, ReadsJpegAndGreyAndLaysAlphaOverWhite) {
    TempDir dir;
    const std::string jpg = dir.File("a.jpg");
    std::vector<uint8_t> flat(16 * 16 * 3, 90);
    ASSERT_TRUE(stbi_write_jpg(jpg.c_str(), 16, 16, 3, flat.data(), 95));
    const RgbImage j = LoadImage(jpg);
    EXPECT_EQ(j.width, 16);
    // JPEG is lossy, so the flat grey of 90 need only come back within 3.
    EXPECT_NEAR(j.pixels[0], 90, 3);

    // The length is passed because two raw bytes follow the 11-byte header. Each grey value, 16
    // and 240, comes back as three equal channels.
    const std::string grey = dir.Write("g.pgm", std::string("P5\n2 1\n255\n\x10\xF0", 13));
    EXPECT_EQ(LoadImage(grey).pixels, (std::vector<uint8_t>{16, 16, 16, 240, 240, 240}));

    // Black at alpha 0, 128 and 255.
    const std::vector<uint8_t> rgba = {0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 255};
    const std::string alpha = dir.File("alpha.png");
    ASSERT_TRUE(stbi_write_png(alpha.c_str(), 3, 1, 4, rgba.data(), 12));
    // Alpha is laid over white, so for black the result is 255 - alpha: 255, 127 and 0. The stride
    // is 12, for 3 pixels of 4 channels.
    EXPECT_EQ(LoadImage(alpha).pixels, (std::vector<uint8_t>{255, 255, 255, 127, 127, 127, 0, 0, 0}));
}

TEST(LoadImage, RefusesBadFilesWithTheNameAndTheReason) {
    TempDir dir;
    std::vector<uint8_t> png;
    {
        const std::string path = dir.File("good.png");
        ASSERT_TRUE(stbi_write_png(path.c_str(), 3, 2, 3, kPixels.data(), 9));
        png = ReadFileBytes(path);
    }
    // Half of a good PNG's bytes, and a copy with every byte from 40 on flipped. The first 33
    // bytes (the signature and the header chunk) stay whole, so the file is still taken for a PNG
    // and fails only while decoding.
    std::vector<uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
    std::vector<uint8_t> corrupt = png;
    for (std::size_t i = 40; i < corrupt.size(); ++i) corrupt[i] ^= 0x5A;
    struct Case {
        const char *name;
        std::string path;
        const char *reason;
    };
    // The two size cases hold only a PNM header, so the limit must act on the header before any
    // pixels are read. 30001 passes the 30000 limit on a side, and 20000 x 20000 is 400
    // megapixels.
    const Case cases[] = {
        {"missing", dir.File("none.png"), "No such file"},
        {"directory", dir.path().string(), "is a directory"},
        {"empty", dir.Write("empty.png", std::string()), "empty"},
        {"text", dir.Write("notes.png", std::string("hello, this is no picture\n")),
         "not a readable"},
        {"truncated png", dir.Write("cut.png", truncated), "corrupt"},
        {"corrupt png", dir.Write("bad.png", corrupt), "corrupt"},
        {"zero-size pnm", dir.Write("zero.ppm", std::string("P6\n0 0\n255\n")), "zero.ppm"},
        {"absurd width", dir.Write("wide.ppm", std::string("P6\n30001 10\n255\n")),
         "too large: the limit is 30000 pixels a side and 100 megapixels"},
        {"absurd area", dir.Write("area.ppm", std::string("P6\n20000 20000\n255\n")),
         "20000 x 20000 pixels, too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = ErrorOf(c.path);
        ASSERT_FALSE(error.empty()) << "accepted";
        // rfind at position 0 checks that the message starts with the path and ": ".
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(LoadImage, RecognisesCupsRasterBySyncWord) {
    TempDir dir;
    // The sync word is taken in either byte order. Three bytes are too few, and a missing file
    // gives false rather than an error.
    EXPECT_TRUE(LooksLikeCupsRaster(dir.Write("a.ras", std::string("RaS2rest"))));
    EXPECT_TRUE(LooksLikeCupsRaster(dir.Write("b.ras", std::string("3SaR"))));
    EXPECT_FALSE(LooksLikeCupsRaster(dir.Write("c.ras", std::string("RaS"))));
    EXPECT_FALSE(LooksLikeCupsRaster(dir.File("missing")));
}

TEST(PageFit, LengthsAndFitting) {
    struct LengthCase {
        const char *text;
        int pixelsAt300;
    };
    const LengthCase lengths[] = {{"25.4mm", 300}, {"2.54cm", 300}, {"2in", 600},
                                  {"1234px", 1234}};
    for (const LengthCase &c : lengths) {
        // At 300 pixels an inch, 25.4 mm, 2.54 cm and 1 in are each 300 pixels. A px length passes
        // through unchanged.
        EXPECT_EQ(LengthToPixels(ParseLength(c.text), 300), c.pixelsAt300) << c.text;
    }
    // A length needs a positive number and a known unit. Bare numbers, zero, negatives, unknown
    // units and nan are all refused.
    for (const char *bad : {"", "mm", "-3mm", "0", "10", "3 ft", "12parsecs", "nan"}) {
        EXPECT_THROW(ParseLength(bad), InputError) << bad;
    }

    const PixelSize a4 = PrintableArea(*FindPaper("a4"), 5.0, 300);
    // A4 is 210 x 297 mm, and a 5 mm margin on each side leaves 200 x 287 mm. 287 / 25.4 x 300 =
    // 3389.8, given as 3390, so sizes round to the nearest pixel.
    EXPECT_EQ(a4.width, 2362);  // 200 mm
    EXPECT_EQ(a4.height, 3390);  // 287 mm
    // Landscape picture: the width decides; portrait: the height.
    EXPECT_EQ(FitPicture(400, 100, std::nullopt, a4, 300).width, 2362);
    // 400 x 100 fitted to a width of 2362 is 590.5 high, given as 591. The portrait case is 847.5
    // wide, given as 848.
    EXPECT_EQ(FitPicture(400, 100, std::nullopt, a4, 300).height, 591);
    EXPECT_EQ(FitPicture(100, 400, std::nullopt, a4, 300).height, 3390);
    EXPECT_EQ(FitPicture(100, 400, std::nullopt, a4, 300).width, 848);
    // A given length sets the width: 1 in is 300 pixels, and the height keeps the 4 : 1 ratio,
    // giving 75.
    const PixelSize given = FitPicture(400, 100, ParseLength("1in"), a4, 300);
    EXPECT_EQ(given.width, 300);
    EXPECT_EQ(given.height, 75);
    // An unknown paper name gives an empty result, not an error.
    EXPECT_FALSE(FindPaper("b52"));
}

}  // namespace
}  // namespace inkprint
