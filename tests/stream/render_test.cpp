#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "inkstream/render.h"
#include "inkstream/stream_reader.h"
#include "support/stream_builder.h"

namespace inkstream {
namespace {

using testing::Bytes;
using testing::StreamBuilder;

TEST(ParseDepths, ListsOfFourOrSixDepths) {
    std::string error;
    int count = 0;
    EXPECT_EQ(ParseDepths("4,4,2,2,4,4", error, &count), (PlaneDepths{4, 4, 2, 2, 4, 4}));
    EXPECT_EQ(count, 6);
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
    s.PageHeader(8)
        .Select("CMYK")
        .BlockRows(8, {{1, {0b01101100}}, {3, {0xC0}}})
        .BlockRows(8, {{3, {0xC0}}})
        .BlockRows(8, {{2, {0x30}}})
        .BlockRows(8, {{0, {0xC0}}});
    StreamReport r = ReadStream(s.bytes());
    EXPECT_TRUE(r.Ok());
    return std::move(r.pages.at(0));
}

struct Rgb {
    int r, g, b;
};

Rgb PixelOf(const Image &image, int x, int y) {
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
    for (int i = 0; i < 3; ++i) s.EmptyBlock();
    s.BlockRows(8, {{1, {0xC0}}});
    s.EmptyBlock();
    const StreamReport sr = ReadStream(s.bytes());
    ASSERT_TRUE(sr.Ok());
    const Page &page = sr.pages[0];

    const PlaneDepths depths = {4, 4, 2, 2, 4, 4};
    EXPECT_EQ(PixelWidth(page, depths), 4u);  // 2 bytes of 4-bit C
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
    EXPECT_EQ(grey(0, 1), 170);
    EXPECT_EQ(grey(1, 1), 85);
    EXPECT_EQ(grey(2, 1), 0);
    EXPECT_EQ(grey(3, 1), 255);
    EXPECT_EQ(grey(0, 0), 255);
    EXPECT_FALSE(RenderPlane(page, 4, kDefaultDepths).error.empty());  // a four-plane page
}

TEST(Render, PicturesPastTheLimitAreRefusedNotDrawn) {
    StreamBuilder s;
    s.PageHeader(16).Select("K").BlockRows(16, {{0, Bytes(1000, 0x55)}});
    for (int i = 0; i < 2; ++i) s.Skip(0x7FFF);
    const StreamReport sr = ReadStream(s.bytes());
    ASSERT_TRUE(sr.Ok());
    // 4000 pixels by 65535 * 16 rows: far past the limit.
    const RenderResult r = RenderComposite(sr.pages[0], kDefaultDepths);
    EXPECT_NE(r.error.find("more than the limit"), std::string::npos) << r.error;
    EXPECT_TRUE(r.image.pixels.empty());
    EXPECT_FALSE(RenderPlane(sr.pages[0], 3, kDefaultDepths).error.empty());
}

TEST(Render, PageWithoutInkIsAWhitePicture) {
    StreamBuilder s;
    s.PageHeader(8);
    const StreamReport sr = ReadStream(s.bytes());
    const RenderResult r = RenderComposite(sr.pages[0], kDefaultDepths);
    ASSERT_TRUE(r.error.empty());
    EXPECT_EQ(r.image.width, 1);
    EXPECT_EQ(r.image.height, 1);
    EXPECT_EQ(r.image.pixels, Bytes(3, 0xFF));
}

// A picture in memory, or a sink that fails after `rowsBeforeFailing` rows.
class MemorySink : public PictureSink {
public:
    bool Begin(int width, int height, int channels) override {
        image = {width, height, channels, {}};
        return true;
    }
    bool Row(const std::uint8_t *pixels) override {
        if (rowsBeforeFailing-- == 0) return false;
        image.pixels.insert(image.pixels.end(), pixels, pixels + image.width * image.channels);
        return true;
    }
    bool End() override { return true; }
    std::string Error() const override { return "disk full"; }

    Image image;
    int rowsBeforeFailing = -1;
};

// K alone, 2 bits, bands of 8 rows: one byte (4 pixels) per row.
Page KeyPage(const std::vector<std::pair<int, Bytes>> &rows) {
    StreamBuilder s;
    s.PageHeader(8).Select("K").BlockRows(8, rows);
    StreamReport r = ReadStream(s.bytes());
    EXPECT_TRUE(r.Ok());
    return std::move(r.pages.at(0));
}

// Each picture pixel is the average ink of the printed pixels under it,
// boxes at the right and bottom edges holding only the pixels the page has.
TEST(DrawPage, EachPixelTheAverageInkUnderIt) {
    // Rows 0 and 1: pixels 3 3 0 0 and 3 0 0 0; row 7: 0 0 0 3.
    const Page page = KeyPage({{0, {0xF0}}, {1, {0xC0}}, {7, {0x03}}});
    struct Case {
        int scale;
        int width, height;
        std::vector<std::uint8_t> grey;  // 255 - 255 * sum / (3 * pixels in the box)
    };
    const std::vector<Case> cases = {
        {2, 2, 4, {64, 255, 255, 255, 255, 255, 255, 192}},  // 9 of 4 * 3; 3 of 4 * 3
        {3, 2, 3, {170, 255, 255, 255, 255, 128}},           // 9 of 9 * 3; 3 of 2 * 3
        {8, 1, 1, {224}},                                    // 12 of 32 * 3
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        DrawOptions options;
        options.scale = c.scale;
        options.plane = kKeyPlane;
        MemorySink sink;
        const DrawResult r = DrawPage(page, KeptBands(page), options, sink);
        ASSERT_TRUE(r.error.empty()) << r.error;
        EXPECT_TRUE(r.leftOut.empty());
        EXPECT_EQ(sink.image.width, c.width);
        EXPECT_EQ(sink.image.height, c.height);
        EXPECT_EQ(sink.image.pixels, c.grey);
    }
    // In colour, a box is the average coverage: nine pixels holding 3 in
    // all draw as one printed pixel of 1.
    DrawOptions options;
    options.scale = 3;
    MemorySink reduced;
    ASSERT_TRUE(DrawPage(page, KeptBands(page), options, reduced).error.empty());
    const RenderResult tint = RenderComposite(KeyPage({{0, {0x40}}}), kDefaultDepths);
    ASSERT_TRUE(tint.error.empty());
    EXPECT_EQ(Bytes(reduced.image.pixels.begin(), reduced.image.pixels.begin() + 3),
              Bytes(tint.image.pixels.begin(), tint.image.pixels.begin() + 3));
}

// 1-bit pixels at a scale that splits bytes between picture pixels.
TEST(DrawPage, BytesSplitBetweenPictureColumns) {
    const Page page = KeyPage({{0, {0xFF, 0x80}}});  // 9 pixels inked of 16
    DrawOptions options;
    options.depths = {1, 1, 1, 1, 1, 1};
    options.scale = 3;
    options.plane = kKeyPlane;
    MemorySink sink;
    ASSERT_TRUE(DrawPage(page, KeptBands(page), options, sink).error.empty());
    ASSERT_EQ(sink.image.width, 6);  // 16 pixels: 5 boxes of 3 and one of 1
    // Row 0 of 3: 3 pixels of 9 inked in columns 0 to 2, none after.
    EXPECT_EQ(Bytes(sink.image.pixels.begin(), sink.image.pixels.begin() + 6),
              Bytes({170, 170, 170, 255, 255, 255}));
}

// Rows many bytes wide, at every depth, at scales that keep whole bytes in
// one picture column (taken eight bytes at a time) and at scales that split
// them, the page's width ending inside a byte: each picture pixel is still
// the average of the pixels under it.
TEST(DrawPage, WideRowsAtEveryDepthAndScale) {
    Bytes row(21);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 37 + 11);
    row[9] = 0;
    const Page page = KeyPage({{0, row}});
    for (int bits : {1, 2, 4}) {
        const int perByte = 8 / bits;
        const int width = 21 * perByte - 3;
        for (int scale : {1, 2, 3, 4, 5, 8, 16}) {
            SCOPED_TRACE("bits " + std::to_string(bits) + ", scale " + std::to_string(scale));
            DrawOptions options;
            options.depths = {bits, bits, bits, bits, bits, bits};
            options.scale = scale;
            options.plane = kKeyPlane;
            options.width = std::uint64_t(width);
            MemorySink sink;
            ASSERT_TRUE(DrawPage(page, KeptBands(page), options, sink).error.empty());
            const int columns = (width + scale - 1) / scale;
            ASSERT_EQ(sink.image.width, columns);
            const int top = (1 << bits) - 1;
            const int rows = std::min(scale, 8);
            for (int c = 0; c < columns; ++c) {
                int sum = 0;
                const int end = std::min(width, (c + 1) * scale);
                for (int x = c * scale; x < end; ++x) {
                    sum += (row[std::size_t(x / perByte)] >> (8 - bits * (x % perByte + 1))) & top;
                }
                const int pixels = rows * (end - c * scale);
                EXPECT_EQ(sink.image.pixels[std::size_t(c)], 255 - sum * 255 / (top * pixels))
                    << "column " << c;
            }
        }
    }
}

// The page's printed size, when given, cuts the picture or pads it white.
TEST(DrawPage, GivenPageSizeCutsOrPads) {
    const Page page = FourPlanePage();  // 4 x 8 pixels
    DrawOptions options;
    options.width = 10;
    options.height = 2;
    MemorySink sink;
    const DrawResult r = DrawPage(page, KeptBands(page), options, sink);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.width, 10);
    EXPECT_EQ(r.height, 2);
    const RenderResult whole = RenderComposite(page, kDefaultDepths);
    EXPECT_EQ(PixelOf(sink.image, 0, 0).r, PixelOf(whole.image, 0, 0).r);
    const Rgb padded = PixelOf(sink.image, 9, 1);
    EXPECT_EQ(padded.r + padded.g + padded.b, 3 * 255);
}

TEST(DrawPage, BadOptionsAndFailingSinksAreErrors) {
    const Page page = FourPlanePage();
    struct Case {
        DrawOptions options;
        std::string words;
    };
    DrawOptions scale0, scale65, plane4, depth3;
    scale0.scale = 0;
    scale65.scale = 65;
    plane4.plane = 4;
    depth3.depths[1] = 3;
    for (const auto &[options, words] : std::vector<Case>{{scale0, "scale 0"},
                                                          {scale65, "scale 65"},
                                                          {plane4, "no plane 4"},
                                                          {depth3, "plane M has 3 bits"}}) {
        SCOPED_TRACE(words);
        MemorySink sink;
        EXPECT_NE(DrawPage(page, KeptBands(page), options, sink).error.find(words),
                  std::string::npos);
    }
    MemorySink failing;
    failing.rowsBeforeFailing = 3;
    EXPECT_EQ(DrawPage(page, KeptBands(page), {}, failing).error, "disk full");
}

// A page taller than the limits is drawn down to the rows that fit.
TEST(DrawPage, TallPagesAreCutAtTheLimit) {
    StreamBuilder s;
    s.PageHeader(16).Select("K").BlockRows(16, {{0, {0xC0}}});
    for (int i = 0; i < 3; ++i) s.Skip(0x7FFF);
    const StreamReport sr = ReadStream(s.bytes());
    ASSERT_TRUE(sr.Ok());
    DrawOptions options;
    options.scale = 2;
    options.maxPixels = 1000;
    MemorySink sink;
    const DrawResult r = DrawPage(sr.pages[0], StreamBands(s.bytes(), sr, 0), options, sink);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.height, 500);  // 2 pixels wide
    EXPECT_NE(r.leftOut.find("drew printed rows 0 to 999 of 1572832"), std::string::npos)
        << r.leftOut;
    EXPECT_LT(PixelOf(sink.image, 0, 0).r, 255);  // the band drawn
    EXPECT_EQ(PixelOf(sink.image, 0, 499).r, 255);
}

TEST(WritePreviewPngs, OnePicturePerPageAtThePagesDepthsAndSize) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("inkstream-preview-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    StreamBuilder s;
    s.PageHeader(8).Select("K").BlockRows(8, {{0, {0xFF, 0xFF}}});
    s.PageHeader(8).Select("K").BlockRows(8, {{0, {0xFF}}});
    // The name is appended piece by piece: g++ 12 at -O3 takes "p" + a
    // temporary string for overlapping copies (a false -Wrestrict).
    auto pathOf = [&](std::size_t page, std::size_t pages) {
        std::string name = std::to_string(page + 1);
        name.insert(0, 1, 'p');
        name.append("of").append(std::to_string(pages)).append(".png");
        return (dir / name).string();
    };
    PreviewOptions options;
    options.scale = 2;
    options.depths = {{1, 1, 1, 1, 1, 1}, {4, 4, 4, 4, 4, 4}};
    PreviewResult r = WritePreviewPngs(s.bytes(), pathOf, options);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.written, (std::vector<std::string>{pathOf(0, 2), pathOf(1, 2)}));
    auto size = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        unsigned char h[24] = {};
        in.read(reinterpret_cast<char *>(h), 24);
        return std::make_pair(h[18] << 8 | h[19], h[22] << 8 | h[23]);
    };
    EXPECT_EQ(size(r.written[0]), std::make_pair(8, 4));  // 16 pixels of 1 bit, halved
    EXPECT_EQ(size(r.written[1]), std::make_pair(1, 4));  // 2 pixels of 4 bits

    options.sizes = {{{100, 20}}, {{30, 2}}};
    r = WritePreviewPngs(s.bytes(), pathOf, options);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(size(r.written[0]), std::make_pair(50, 10));
    EXPECT_EQ(size(r.written[1]), std::make_pair(15, 1));

    StreamBuilder bad;
    bad.PageHeader(8).Skip(0);
    EXPECT_NE(WritePreviewPngs(bad.bytes(), pathOf, {}).error.find("skip of 0 bands"),
              std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(PngFile, AFileNotFinishedIsRemovedWhatIsNotAPlainFileIsLeft) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("inkstream-unfinished-" + std::to_string(::getpid()) + ".png");
    {
        PngFile file(path.string());
        ASSERT_TRUE(file.Begin(4, 4, 1));
        const Bytes row(4, 0x80);
        ASSERT_TRUE(file.Row(row.data()));
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // A link to a device that fails every write (as /dev/null, /dev/full
    // themselves would be): the picture fails, the name stays what it was.
    if (std::filesystem::exists("/dev/full")) {
        std::filesystem::create_symlink("/dev/full", path);
        const RenderResult r = RenderComposite(FourPlanePage(), kDefaultDepths);
        EXPECT_FALSE(WritePng(path.string(), r.image));
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        std::filesystem::remove(path);
    }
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
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");

    EXPECT_FALSE(WritePng((dir / "no-such-dir" / "page.png").string(), r.image));
    EXPECT_FALSE(WritePng(path, Image{}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace inkstream
