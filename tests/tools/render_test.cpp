/*
 * Checks how inkstream turns a read stream into pictures: depth lists parsed from text, pages
 * built with StreamBuilder and read back with ReadStream, then drawn by RenderComposite as RGB ink
 * on white paper or by RenderPlane as one grey plane, and finally saved by WritePng. Each drawing
 * test reads the page first and renders only once ReadStream reports it ok. The size limit, the
 * page with no ink and the unwritable path show how each call reports failure through an error
 * string or a false result.
 */
#include "inkstream/render.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "inkstream/stream_reader.h"
#include "stream_builder.h"

namespace inkstream {
namespace {

using testing::Bytes;
using testing::StreamBuilder;

TEST(ParseDepths, ListsOfFourOrSixDepths) {
    std::string error;
    int count = 0;
    EXPECT_EQ(ParseDepths("4,4,2,2,4,4", error, &count), (PlaneDepths{4, 4, 2, 2, 4, 4}));
    EXPECT_EQ(count, 6);
    // Four depths are given, so the two light planes keep 2 bits each and count reports 4. The bad
    // lists cover a 3-bit and a 16-bit depth, counts other than four or six, empty fields, a
    // letter, a trailing comma and a leading space.
    EXPECT_EQ(ParseDepths("1,2,4,1", error, &count), (PlaneDepths{1, 2, 4, 1, 2, 2}));
    EXPECT_EQ(count, 4);
    for (const char *bad : {"", "3,2,2,2", "2,2,2", "2,2,2,2,2", "2,2,2,2,2,2,2", "2,,2,2",
                            "a,2,2,2", "2,2,2,2,", " 2,2,2,2", "2,2,2,16"}) {
        SCOPED_TRACE(bad);
        error.clear();
        EXPECT_FALSE(ParseDepths(bad, error));
        EXPECT_FALSE(error.empty());
    }
}

// One band of 8 rows, four planes of 2 bits unless said otherwise. Row 0:
// full K in pixel 0; row 1: C at 1/3, 2/3 and full in pixels 0 to 2; row 2:
// Y full in pixel 1; row 3: C and M full in pixel 0.
Page FourPlanePage() {
    StreamBuilder s;
    // Each BlockRows is one plane in C, M, Y, K order, keyed by row. 0b01101100 read as 2-bit
    // pixels is 01, 10, 11, 00: levels 1, 2, 3 and 0. 0x30 is 00 11 00 00: pixel 1 at full.
    s.PageHeader(8)
        .Select("CMYK")
        .BlockRows(8, {{1, {0b01101100}}, {3, {0xC0}}})
        .BlockRows(8, {{3, {0xC0}}})
        .BlockRows(8, {{2, {0x30}}})
        .BlockRows(8, {{0, {0xC0}}});
    StreamReport r = ReadStream(s.bytes());
    EXPECT_TRUE(r.Ok());
    // The page is moved out of the report, which goes away on return.
    return std::move(r.pages.at(0));
}

struct Rgb {
    int r, g, b;
};

Rgb PixelOf(const Image &image, int x, int y) {
    // Pixels are row-major at three bytes each; the size_t cast keeps y * width from overflowing
    // int.
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

TEST(RenderComposite, InkOnWhitePaper) {
    const Page page = FourPlanePage();
    const RenderResult r = RenderComposite(page, kDefaultDepths);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.image.width, 4);  // one byte of 2-bit pixels
    EXPECT_EQ(r.image.height, 8);
    EXPECT_EQ(r.image.channels, 3);

    const Rgb white = PixelOf(r.image, 3, 0);
    EXPECT_EQ(white.r + white.g + white.b, 3 * 255);
    // Rows 4 to 7 carry no ink in any plane, so they stay paper white.
    for (int y = 4; y < 8; ++y) EXPECT_EQ(PixelOf(r.image, 0, y).r, 255);

    const Rgb black = PixelOf(r.image, 0, 0);
    EXPECT_LT(black.r + black.g + black.b, 3 * 60);

    // Cyan takes red away, more with every level, and leaves blue.
    const Rgb c1 = PixelOf(r.image, 0, 1), c2 = PixelOf(r.image, 1, 1), c3 = PixelOf(r.image, 2, 1);
    EXPECT_GT(c1.r, c2.r);
    EXPECT_GT(c2.r, c3.r);
    EXPECT_LT(c3.r, 20);
    EXPECT_GT(c3.b, 200);

    const Rgb yellow = PixelOf(r.image, 1, 2);
    EXPECT_GT(yellow.r, 230);
    EXPECT_LT(yellow.b, 20);

    // Cyan over magenta: blue-violet, darker than either.
    const Rgb cm = PixelOf(r.image, 0, 3);
    EXPECT_LT(cm.r, 20);
    EXPECT_LT(cm.g, 20);
    EXPECT_GT(cm.b, cm.r + 50);
}

TEST(RenderComposite, DepthsSetEachPlanesPixels) {
    // Six planes: C at 4 bits (0xF0: pixel 0 full, pixel 1 blank) and light
    // cyan at 2 bits (0xC0: pixel 0 full).
    StreamBuilder s;
    s.PageHeader(8).Select("CMYKcm");
    s.BlockRows(8, {{0, {0xF0, 0x00}}});
    // The M, Y and K planes are empty blocks; light cyan follows them, then an empty light
    // magenta.
    for (int i = 0; i < 3; ++i) s.EmptyBlock();
    s.BlockRows(8, {{1, {0xC0}}});
    s.EmptyBlock();
    const StreamReport sr = ReadStream(s.bytes());
    ASSERT_TRUE(sr.Ok());
    const Page &page = sr.pages[0];

    const PlaneDepths depths = {4, 4, 2, 2, 4, 4};
    // At 4 bits, each byte holds two pixels, so 2 bytes give 4.
    EXPECT_EQ(PixelWidth(page, depths), 4u);  // 2 bytes of 4-bit C
    // Light cyan is drawn at 2 bits here, so 0xC0 reads as its pixel 0 at full.
    const RenderResult r = RenderComposite(page, {4, 4, 2, 2, 2, 2});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_LT(PixelOf(r.image, 0, 0).r, 20);
    EXPECT_EQ(PixelOf(r.image, 1, 0).r, 255);
    // Light cyan at full is lighter than cyan at full, and still cyan.
    const Rgb light = PixelOf(r.image, 0, 1);
    EXPECT_GT(light.r, 100);
    EXPECT_LT(light.r, 230);
    EXPECT_GT(light.b, light.r);
}

TEST(RenderPlane, GreyFromPaperToFullInk) {
    const Page page = FourPlanePage();
    const RenderResult r = RenderPlane(page, 0, kDefaultDepths);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.image.channels, 1);
    const auto grey = [&](int x, int y) { return r.image.pixels[y * r.image.width + x]; };
    // Cyan levels 1, 2, 3 and 0 become 255 - 85 x level: 170, 85, 0 and 255.
    EXPECT_EQ(grey(0, 1), 170);
    EXPECT_EQ(grey(1, 1), 85);
    EXPECT_EQ(grey(2, 1), 0);
    EXPECT_EQ(grey(3, 1), 255);
    EXPECT_EQ(grey(0, 0), 255);
    // Plane 4 does not exist on a four-plane page, so asking for it is an error.
    EXPECT_FALSE(RenderPlane(page, 4, kDefaultDepths).error.empty());  // a four-plane page
}

TEST(Render, PicturesPastTheLimitAreRefusedNotDrawn) {
    StreamBuilder s;
    // 1000 bytes of 2-bit pixels make a row 4000 pixels wide.
    s.PageHeader(16).Select("K").BlockRows(16, {{0, Bytes(1000, 0x55)}});
    for (int i = 0; i < 2; ++i) s.Skip(0x7FFF);
    const StreamReport sr = ReadStream(s.bytes());
    ASSERT_TRUE(sr.Ok());
    // 4000 pixels by 65535 * 16 rows: far past the limit.
    const RenderResult r = RenderComposite(sr.pages[0], kDefaultDepths);
    EXPECT_NE(r.error.find("more than the limit"), std::string::npos) << r.error;
    // The refusal comes before any pixels are stored, so the image stays empty.
    EXPECT_TRUE(r.image.pixels.empty());
    EXPECT_FALSE(RenderPlane(sr.pages[0], 3, kDefaultDepths).error.empty());
}

TEST(Render, PageWithoutInkIsAWhitePicture) {
    StreamBuilder s;
    // A header with no plane selected still reads back as a page, drawn as a single white pixel.
    s.PageHeader(8);
    const StreamReport sr = ReadStream(s.bytes());
    const RenderResult r = RenderComposite(sr.pages[0], kDefaultDepths);
    ASSERT_TRUE(r.error.empty());
    EXPECT_EQ(r.image.width, 1);
    EXPECT_EQ(r.image.height, 1);
    EXPECT_EQ(r.image.pixels, Bytes(3, 0xFF));
}

TEST(WritePng, WritesAPngFileOrSaysItCannot) {
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("inkstream-render-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const RenderResult r = RenderComposite(FourPlanePage(), kDefaultDepths);
    const auto path = (dir / "page.png").string();
    ASSERT_TRUE(WritePng(path, r.image));
    std::ifstream in(path, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    // Bytes 1 to 3 of every PNG signature spell "PNG".
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");

    // A path in a directory that does not exist and an empty Image both make WritePng return
    // false.
    EXPECT_FALSE(WritePng((dir / "no-such-dir" / "page.png").string(), r.image));
    EXPECT_FALSE(WritePng(path, Image{}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace inkstream
