// rastertoinkband's work on continuous-tone pages: the print quality taken
// from the job's options and the page header, where the ink goes, and what
// it does with headers and streams it cannot print.
#include <gtest/gtest.h>

#include <cups/raster.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "inkprint/colour/printer_model.h"
#include "inkprint/core/errors.h"
#include "inkstream/stream_reader.h"
#include "raster_filter.h"

namespace {

using inkprint::FilterOptions;
using inkprint::PrintQuality;

// One continuous-tone page: 8 bits a colour, chunked.
struct ContonePage {
    // Colour space and colours (bytes a pixel) must agree; MakePage sets both.
    cups_cspace_t space = CUPS_CSPACE_SRGB;
    int colours = 3;
    int width = 0;
    int height = 0;
    unsigned quality = 0;       // cupsInteger0 (InkQuality)
    unsigned printQuality = 0;  // cupsInteger1 (cupsPrintQuality)
    std::vector<uint8_t> pixels;  // width * colours bytes a line

    // Fills pixels [x0, x1) of every line with `value` (colours bytes).
    void Fill(int x0, int x1, const std::vector<uint8_t> &value) {
        // value must hold at least colours bytes, and x0 to x1 must lie within the width.
        for (int y = 0; y < height; ++y) {
            for (int x = x0; x < x1; ++x) {
                std::memcpy(&pixels[(std::size_t(y) * width + x) * colours], value.data(),
                            std::size_t(colours));
            }
        }
    }
};

ContonePage MakePage(cups_cspace_t space, int width, int height, unsigned quality = 0) {
    ContonePage page;
    page.space = space;
    // CMYK is four bytes a pixel, the two grey spaces one, and every other space three.
    page.colours = space == CUPS_CSPACE_CMYK ? 4 : (space == CUPS_CSPACE_SW || space == CUPS_CSPACE_W) ? 1 : 3;
    page.width = width;
    page.height = height;
    page.quality = quality;
    // White paper: no ink.
    page.pixels.assign(std::size_t(width) * height * page.colours,
                       space == CUPS_CSPACE_CMYK ? 0 : 255);
    // CMYK zeros mean no ink, other spaces use 255 for white, so a new page carries no ink.
    return page;
}

// Header fields by their offset in the stream, for headers libcups would
// never write.
struct Patch {
    // Which page's header to patch, counted from the first header written.
    std::size_t page;   // 0-based
    std::size_t field;  // offsetof(cups_page_header2_t, ...)
    unsigned value;
};

// A float header field's bits, for a patch.
unsigned FloatBits(float value) {
    // memcpy moves the float's bit pattern into an unsigned, so a float field can be patched like
    // any other.
    unsigned bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The printer's margin as the PPD gives it to the renderer, in points.
constexpr float kMarginPt = 8.5f;

// The bytes of an uncompressed raster stream holding `pages`, with `patches`
// applied to the headers as written. Each page is laid out as Ghostscript
// renders through the PPD: the raster covers the paper less the printer's
// margins, and the imaging box says where it lies.
std::vector<uint8_t> RasterBytes(const std::vector<ContonePage> &pages,
                                 const std::vector<Patch> &patches = {}) {
    // headerAt holds, for each page, the offset in bytes at which its header starts.
    std::vector<uint8_t> bytes;
    std::vector<std::size_t> headerAt;
    // libcups writes through this callback, which appends every chunk to bytes and reports it all
    // written.
    cups_raster_t *raster = cupsRasterOpenIO(
        [](void *ctx, unsigned char *data, size_t length) -> ssize_t {
            auto *out = static_cast<std::vector<uint8_t> *>(ctx);
            out->insert(out->end(), data, data + length);
            return ssize_t(length);
        },
        &bytes, CUPS_RASTER_WRITE);
    for (const ContonePage &p : pages) {
        cups_page_header2_t h{};
        h.HWResolution[0] = h.HWResolution[1] = 300;
        // Raster size in points: 96 pixels at 300 dpi are 23.04 points, so the paper is 23.04 + 17
        // = 40.04 points wide.
        const float width = float(p.width) * 72 / 300, height = float(p.height) * 72 / 300;
        h.cupsPageSize[0] = width + 2 * kMarginPt;
        h.cupsPageSize[1] = height + 2 * kMarginPt;
        // The whole-point fields are rounded copies of the float ones, so both forms agree unless
        // a patch changes one.
        h.PageSize[0] = unsigned(std::lround(h.cupsPageSize[0]));
        h.PageSize[1] = unsigned(std::lround(h.cupsPageSize[1]));
        // Left, bottom, right and top in points: the raster sits inside the margin on every side.
        const float box[4] = {kMarginPt, kMarginPt, kMarginPt + width, kMarginPt + height};
        for (int i = 0; i < 4; ++i) {
            h.cupsImagingBBox[i] = box[i];
            h.ImagingBoundingBox[i] = unsigned(std::lround(box[i]));
        }
        // lround(8.5) rounds away from zero, giving whole-point margins of 9.
        h.Margins[0] = h.Margins[1] = unsigned(std::lround(kMarginPt));
        h.cupsWidth = unsigned(p.width);
        h.cupsHeight = unsigned(p.height);
        h.cupsColorSpace = p.space;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = unsigned(8 * p.colours);
        // 96 pixels of three colours make 288 bytes a line, the figure the refusal test checks
        // against.
        h.cupsBytesPerLine = unsigned(p.width * p.colours);
        h.cupsNumColors = unsigned(p.colours);
        // Print quality codes travel in cupsInteger[0] and [1], where the filter reads them.
        h.cupsInteger[0] = p.quality;
        h.cupsInteger[1] = p.printQuality;
        h.NumCopies = 1;
        // The sync word went out when the stream opened.
        headerAt.push_back(bytes.size());
        EXPECT_TRUE(cupsRasterWriteHeader2(raster, &h));
        // A copy, since cupsRasterWritePixels takes a pointer to non-const pixels.
        std::vector<uint8_t> pixels = p.pixels;
        EXPECT_EQ(cupsRasterWritePixels(raster, pixels.data(), unsigned(pixels.size())),
                  pixels.size());
    }
    // Patches go in only after the stream is closed, so libcups never sees or checks the patched
    // values.
    cupsRasterClose(raster);
    for (const Patch &patch : patches) {
        // Overwrites four bytes in place, in host byte order, at the field's offset within that
        // page's header.
        std::memcpy(&bytes[headerAt[patch.page] + patch.field], &patch.value, sizeof patch.value);
    }
    return bytes;
}

// status stays -1 unless the filter returns; report is the stream decoded by inkstream.
struct FilterRun {
    int status = -1;
    std::string log;
    std::vector<uint8_t> stream;
    inkstream::StreamReport report;
};

FilterRun RunFilter(const std::vector<uint8_t> &raster, const FilterOptions &options = {}) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // A child process feeds the pipe, so that rasters larger than a pipe
    // holds work and the filter may stop reading early.
    const pid_t child = fork();
    // The child writes the whole raster and stops on the first failed or empty write; _exit skips
    // the parent's exit handlers in the child.
    if (child == 0) {
        close(fds[0]);
        std::size_t done = 0;
        while (done < raster.size()) {
            const ssize_t n = write(fds[1], raster.data() + done, raster.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        _exit(0);
    }
    // With the write end closed here, the filter sees end of input once the child is done.
    close(fds[1]);
    FilterRun run;
    std::ostringstream log;
    inkprint::FilterOptions one = options;
    // Every run uses two threads, whatever the caller's options say.
    one.threads = 2;
    run.status = inkprint::RunRasterFilter(
        fds[0], "test.ras",
        [&](const uint8_t *data, std::size_t length) {
            run.stream.insert(run.stream.end(), data, data + length);
        },
        log, nullptr, one);
    // The read end is closed before waiting, so a child still writing is not left blocked on a
    // full pipe.
    close(fds[0]);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    run.log = log.str();
    // Every run's stream is decoded and checked for well-formedness, so each test gets this check
    // without asking.
    run.report = inkstream::ReadStream(run.stream);
    for (const inkstream::Problem &p : run.report.problems) {
        ADD_FAILURE() << "stream problem at offset " << p.offset << ": " << p.message;
    }
    return run;
}

// Pixels of plane `plane` in columns [x0, x1) of every row that hold ink.
long InkedPixels(const inkstream::Page &page, int plane, int bits, int x0, int x1, int rows) {
    // Enough bytes to reach column x1: 96 columns at 2 bits need 24 bytes.
    const std::size_t bytes = std::size_t((x1 * bits + 7) / 8);
    long inked = 0;
    for (int y = 0; y < rows; ++y) {
        const std::vector<uint8_t> row = page.Row(plane, uint32_t(y), bytes);
        for (int x = x0; x < x1; ++x) {
            const int bit = x * bits;
            // Pixels are packed from the high bit down: at 2 bits, pixel 5 starts at bit 10, in
            // byte 1, shifted right by 8 - 2 - 2 = 4 and masked with 3.
            if ((row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1)) ++inked;
        }
    }
    return inked;
}

// Mean ink of plane `plane` over columns [x0, x1): 0 none .. 1 every pixel at
// the top value.
double Coverage(const inkstream::Page &page, int plane, int bits, int x0, int x1, int rows) {
    const std::size_t bytes = std::size_t((x1 * bits + 7) / 8);
    double sum = 0;
    for (int y = 0; y < rows; ++y) {
        const std::vector<uint8_t> row = page.Row(plane, uint32_t(y), bytes);
        for (int x = x0; x < x1; ++x) {
            const int bit = x * bits;
            sum += (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
        }
    }
    // Divides by the top value (3 at 2 bits) and by the pixel count, so every pixel at 3 gives
    // 1.0.
    return sum / ((1 << bits) - 1) / (double(x1 - x0) * rows);
}

// A small page, 96 by 48 pixels, for the tests that need no particular size.
constexpr int kW = 96, kH = 48;

// Each case names the planes and bits a pixel the chosen quality should produce; InkedPixels reads
// each plane at those bits.
TEST(ContoneFilter, QualityComesFromTheOptionsThenTheHeader) {
    struct Case {
        const char *name;
        unsigned inkQuality;    // header cupsInteger0
        unsigned printQuality;  // header cupsInteger1
        const char *options;
        int planes;
        std::vector<int> bits;  // C M Y K c m
    };
    const Case cases[] = {
        {"no choice: normal", 0, 0, "", 4, {2, 2, 2, 2}},
        {"header draft", 1, 0, "", 4, {1, 1, 1, 1}},
        {"header normal", 2, 0, "", 4, {2, 2, 2, 2}},
        {"header photo", 3, 0, "", 6, {2, 2, 2, 2, 2, 2}},
        {"header best", 4, 0, "", 6, {4, 4, 2, 2, 4, 4}},
        {"header print quality high", 0, 5, "", 6, {4, 4, 2, 2, 4, 4}},
        {"header print quality draft", 0, 3, "", 4, {1, 1, 1, 1}},
        {"header ink quality before print quality", 3, 3, "", 6, {2, 2, 2, 2, 2, 2}},
        {"option wins over header", 1, 0, "InkQuality=Best", 6, {4, 4, 2, 2, 4, 4}},
        {"cupsd's print quality wins over the header", 2, 4, "cupsPrintQuality=High", 6,
         {4, 4, 2, 2, 4, 4}},
        {"print-quality wins over the header", 4, 0, "print-quality=3", 4, {1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Left half cyan, right half paper.
        ContonePage page = MakePage(CUPS_CSPACE_SRGB, kW, kH, c.inkQuality);
        page.printQuality = c.printQuality;
        // Cyan in sRGB is no red and full green and blue.
        page.Fill(0, kW / 2, {0, 255, 255});
        const FilterRun run = RunFilter(RasterBytes({page}), inkprint::ParseFilterOptions(c.options));
        ASSERT_EQ(run.status, 0) << run.log;
        ASSERT_EQ(run.report.pages.size(), 1u);
        const inkstream::Page &out = run.report.pages[0];
        ASSERT_EQ(out.planeCount, c.planes);
        EXPECT_GE(out.Height(), uint32_t(kH));
        // Cyan ink, dark and light, on the left only; nothing else anywhere.
        EXPECT_GT(InkedPixels(out, 0, c.bits[0], 0, kW / 2, kH), 0);
        for (int p = 0; p < c.planes; ++p) {
            EXPECT_EQ(InkedPixels(out, p, c.bits[p], kW / 2, kW, kH), 0) << "plane " << p;
            if (p == 0 || p == 4) continue;
            EXPECT_EQ(InkedPixels(out, p, c.bits[p], 0, kW / 2, kH), 0) << "plane " << p;
        }
    }
}

// Grey rasters and colour jobs asked for monochrome must print with plane 3 alone, and say so in
// the log.
TEST(ContoneFilter, GreyAndMonochromePagesUseBlackInkAlone) {
    struct Case {
        const char *name;
        cups_cspace_t space;
        bool monochromeOption;
    };
    const Case cases[] = {
        {"sGray raster", CUPS_CSPACE_SW, false},
        {"grey raster", CUPS_CSPACE_W, false},
        {"colour raster, monochrome job", CUPS_CSPACE_SRGB, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Quality 3 would bring six inks to a colour page; here black must still be the only one
        // used.
        ContonePage page = MakePage(c.space, kW, kH, 3);  // photo: six inks
        if (page.colours == 1) {
            page.Fill(0, kW / 2, {128});
        } else {
            page.Fill(0, kW / 2, {255, 0, 0});  // red prints as its grey
        }
        FilterOptions options;
        options.monochrome = c.monochromeOption;
        const FilterRun run = RunFilter(RasterBytes({page}), options);
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_NE(run.log.find("black ink only"), std::string::npos) << run.log;
        ASSERT_EQ(run.report.pages.size(), 1u);
        const inkstream::Page &out = run.report.pages[0];
        // The stream selects black alone: no light-ink plane is ever opened.
        EXPECT_GT(InkedPixels(out, 3, 2, 0, kW / 2, kH), 0);
        for (int p : {0, 1, 2, 4, 5}) {
            // Planes the stream does not carry are skipped, since the page may not open every
            // plane.
            if (p >= out.planeCount) continue;
            EXPECT_EQ(InkedPixels(out, p, 2, 0, kW, kH), 0) << "plane " << p;
        }
        if (page.colours == 1) {
            // sGray 128 lets through 21.6 % of the light (sRGB's curve):
            // black covers the rest.
            EXPECT_NEAR(Coverage(out, 3, 2, 0, kW / 2, kH), 1 - inkprint::DecodeSrgb(128 / 255.0),
                        0.03);
        }
    }
}

// At quality 2 the page has four planes at 2 bits; full black and full magenta must each reach
// full coverage in their own quarter and nowhere else, and cyan must stay empty.
TEST(ContoneFilter, CmykRasterInkGoesWhereThePageHasIt) {
    ContonePage page = MakePage(CUPS_CSPACE_CMYK, kW, kH, 2);
    page.Fill(0, kW / 4, {0, 0, 0, 255});   // black
    page.Fill(kW / 4, kW / 2, {0, 255, 0, 0});  // magenta
    const FilterRun run = RunFilter(RasterBytes({page}));
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_EQ(run.report.pages.size(), 1u);
    const inkstream::Page &out = run.report.pages[0];
    EXPECT_NEAR(Coverage(out, 3, 2, 0, kW / 4, kH), 1.0, 0.02);
    EXPECT_NEAR(Coverage(out, 1, 2, kW / 4, kW / 2, kH), 1.0, 0.02);
    EXPECT_EQ(InkedPixels(out, 1, 2, 0, kW / 4, kH), 0);
    EXPECT_EQ(InkedPixels(out, 3, 2, kW / 4, kW, kH), 0);
    EXPECT_EQ(InkedPixels(out, 0, 2, 0, kW, kH), 0);
}

// The rows and columns of the stream that hold ink in `plane`: first and count.
struct InkBox {
    // The defaults, -1 and 0, mean the plane holds no ink at all.
    int column = -1, columns = 0, row = -1, rows = 0;
};

// Scans every decoded line at its full length, keeping the smallest and largest inked column and
// row.
InkBox FindInk(const inkstream::Page &page, int plane, int bits) {
    int x0 = INT32_MAX, x1 = -1, y0 = INT32_MAX, y1 = -1;
    for (uint32_t y = 0; y < page.Height(); ++y) {
        const auto line = page.Line(plane, y);
        for (std::size_t i = 0; i < line.size() * 8 / std::size_t(bits); ++i) {
            const std::size_t bit = i * std::size_t(bits);
            if (!((line[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1))) continue;
            x0 = std::min(x0, int(i));
            x1 = std::max(x1, int(i));
            y0 = std::min(y0, int(y));
            y1 = std::max(y1, int(y));
        }
    }
    // No inked pixel found: the empty box, which matches a case expecting none.
    if (x1 < 0) return {};
    return {x0, x1 - x0 + 1, y0, y1 - y0 + 1};
}

// Where the header puts the page: a 60 x 60 pixel black square (14.4 points a
// side at 300 dpi) on paper of 2 x 1.5 inches, whose printable area (3 mm,
// 35.4 pixels, less at every edge) is 529 x 379 pixels from the stream's origin.
TEST(ContoneFilter, PlacesThePageWhereItsHeaderSays) {
    // Every field here is patched into the header, replacing what RasterBytes wrote; the defaults
    // are a 144 by 108 point paper with no imaging box and no margins.
    struct Fields {
        float pageSize[2] = {144, 108};
        unsigned pageSizeWhole[2] = {144, 108};
        float box[4] = {};
        unsigned boxWhole[4] = {};
        unsigned margins[2] = {};
    };
    struct Case {
        const char *name;
        Fields fields;
        InkBox ink;          // in the stream
        const char *note;    // an INFO line's words, or "" for none
    };
    // Starts from the default fields and applies one case's changes.
    const auto make = [](auto edit) {
        Fields f;
        edit(f);
        return f;
    };
    // 72 points from the left edge, 36 from the top: stream column
    // (72 - 8.5) * 300 / 72 = 265, row (36 - 8.5) * 300 / 72 = 115.
    const auto at72x36 = [](Fields &f) {
        // Left 72, bottom 57.6, right 86.4, top 72: a 14.4 point square whose top is 108 - 72 = 36
        // points below the paper's top.
        const float box[4] = {72, 57.6f, 86.4f, 72};
        std::copy_n(box, 4, f.box);
    };
    const Case cases[] = {
        {"cupsImagingBBox", make(at72x36), {265, 60, 115, 60}, ""},
        {"ImagingBoundingBox alone", make([](Fields &f) {
             // Rounded to whole points the bottom moves to 58, but left and top stay, so the ink
             // lands in the same place.
             const unsigned box[4] = {72, 58, 86, 72};
             std::copy_n(box, 4, f.boxWhole);
         }), {265, 60, 115, 60}, ""},
        {"Margins alone (left, bottom)", make([](Fields &f) {
             // Left 72 gives column 265; the top of 35.6 points gives row (35.6 - 8.5) * 300 / 72
             // = 112.9, rounded to 113.
             f.margins[0] = 72;
             f.margins[1] = 58;  // top: 108 - 58 - 14.4 = 35.6 points
         }), {265, 60, 113, 60}, ""},
        {"nothing: the paper's corner, the margins clipped", Fields{}, {0, 25, 0, 25}, ""},
        {"past the right edge: clipped there", make([](Fields &f) {
             // Column (132 - 8.5) * 300 / 72 = 514.6, so 515; the printable area ends at 529,
             // leaving 14 columns.
             const float box[4] = {132, 57.6f, 146.4f, 72};
             std::copy_n(box, 4, f.box);
         }), {515, 14, 115, 60}, "reaches past the paper"},
        {"an imaging box larger than the raster", make([](Fields &f) {
             // A box 72 points wide would be 300 pixels, but only the raster's 60 pixels are
             // placed, at the box's left and top.
             const float box[4] = {72, 0, 144, 72};
             std::copy_n(box, 4, f.box);
         }), {265, 60, 115, 60}, "but the raster is 60 x 60 pixels"},
        {"page sizes that disagree", make([&](Fields &f) {
             at72x36(f);
             // Only the whole-point width is changed, so the two paper widths now disagree.
             f.pageSizeWhole[0] = 200;
         }), {265, 60, 115, 60}, "cupsPageSize (144.0 x 108.0 pt) and PageSize"},
        {"wholly off the paper", make([](Fields &f) {
             // Starting at 300 points on paper 144 wide, nothing lands on the paper, so no ink box
             // is expected.
             const float box[4] = {300, 57.6f, 314.4f, 72};
             std::copy_n(box, 4, f.box);
         }), {}, "the page is blank"},
        {"no paper size: the raster as it is", make([](Fields &f) {
             // With no paper size the raster goes out unmoved, and the printable-area check below
             // is skipped.
             f.pageSize[0] = f.pageSize[1] = 0;
             f.pageSizeWhole[0] = f.pageSizeWhole[1] = 0;
         }), {0, 60, 0, 60}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ContonePage page = MakePage(CUPS_CSPACE_CMYK, 60, 60, 2);
        page.Fill(0, 60, {0, 0, 0, 255});
        std::vector<Patch> patches;
        // Splits an array into one four-byte patch per element at consecutive offsets; both float
        // and unsigned fields are the size of an unsigned here.
        const auto patch = [&](std::size_t field, const auto &values, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                unsigned bits = 0;
                std::memcpy(&bits, &values[i], sizeof bits);
                patches.push_back({0, field + i * sizeof bits, bits});
            }
        };
        // All five fields are patched in every case, so none of RasterBytes' own placement
        // survives.
        patch(offsetof(cups_page_header2_t, cupsPageSize), c.fields.pageSize, 2);
        patch(offsetof(cups_page_header2_t, PageSize), c.fields.pageSizeWhole, 2);
        patch(offsetof(cups_page_header2_t, cupsImagingBBox), c.fields.box, 4);
        patch(offsetof(cups_page_header2_t, ImagingBoundingBox), c.fields.boxWhole, 4);
        patch(offsetof(cups_page_header2_t, Margins), c.fields.margins, 2);
        const FilterRun run = RunFilter(RasterBytes({page}, patches));
        ASSERT_EQ(run.status, 0) << run.log;
        ASSERT_EQ(run.report.pages.size(), 1u);
        // Black sits on plane 3 at 2 bits, the quality 2 layout of a CMYK page.
        const InkBox ink = FindInk(run.report.pages[0], 3, 2);
        EXPECT_EQ(ink.column, c.ink.column);
        EXPECT_EQ(ink.columns, c.ink.columns);
        EXPECT_EQ(ink.row, c.ink.row);
        EXPECT_EQ(ink.rows, c.ink.rows);
        // Never past the printable area.
        if (c.fields.pageSize[0] > 0) {
            // 529 by 379 pixels is the printable area counted from the stream's origin.
            EXPECT_LE(ink.column + ink.columns, 529);
            EXPECT_LE(ink.row + ink.rows, 379);
        }
        // A case with a note needs an INFO line for page 1 holding it; a case without must produce
        // no INFO line for page 1.
        if (*c.note) {
            EXPECT_NE(run.log.find(std::string("INFO: Page 1: ")), std::string::npos) << run.log;
            EXPECT_NE(run.log.find(c.note), std::string::npos) << run.log;
        } else {
            EXPECT_EQ(run.log.find("INFO: Page 1: "), std::string::npos) << run.log;
        }
    }
}

// Each broken raster must end the run with status 1 and an ERROR line, and the stream must hold
// only the pages before the bad one and still decode cleanly.
TEST(ContoneFilter, RefusesWhatItCannotPrintAndKeepsTheStreamWellFormed) {
    const ContonePage good = MakePage(CUPS_CSPACE_SRGB, kW, kH, 2);
    const std::size_t width = offsetof(cups_page_header2_t, cupsWidth);
    const std::size_t height = offsetof(cups_page_header2_t, cupsHeight);
    const std::size_t bpl = offsetof(cups_page_header2_t, cupsBytesPerLine);
    const std::size_t space = offsetof(cups_page_header2_t, cupsColorSpace);
    const std::size_t integer0 = offsetof(cups_page_header2_t, cupsInteger);
    const std::size_t integer1 = integer0 + sizeof(unsigned);
    const std::size_t pageWidth = offsetof(cups_page_header2_t, cupsPageSize);
    const std::size_t pageWidthWhole = offsetof(cups_page_header2_t, PageSize);
    // The third float of cupsImagingBBox: the box's right edge.
    const std::size_t boxRight = offsetof(cups_page_header2_t, cupsImagingBBox) + 2 * sizeof(float);
    std::vector<uint8_t> cut = RasterBytes({good, good});
    // Removes 96 * 3 * 24 = 6912 bytes, half of page 2's pixel data, so its raster ends after 24
    // of its 48 lines.
    cut.resize(cut.size() - std::size_t(kW * 3 * kH / 2));
    struct Case {
        const char *name;
        std::vector<uint8_t> raster;
        std::size_t pagesWritten;
        std::string message;
    };
    // Width and bytes a line are patched together (40000 pixels, 120000 bytes) so only the
    // intended check can fail; the 12000-pixel case also widens the paper and box to 2880 points
    // (40 inches), so its placement agrees too.
    const Case cases[] = {
        {"zero width", RasterBytes({good}, {{0, width, 0}, {0, bpl, 0}}), 0,
         "Page 1: the page header is impossible"},
        {"huge width", RasterBytes({good}, {{0, width, 40000}, {0, bpl, 120000}}), 0,
         "Page 1: the page is 40000 pixels wide"},
        {"zero height", RasterBytes({good}, {{0, height, 0}}), 0,
         "Page 1: the page header is impossible"},
        {"huge height", RasterBytes({good}, {{0, height, 2'000'000'000}}), 0,
         "Page 1: the page is 2000000000 lines long"},
        {"line length not the width's", RasterBytes({good}, {{0, bpl, kW * 3 + 3}}), 0,
         "Page 1: the header gives 291 bytes a line, but 96 pixels of 24 bits need 288"},
        {"too wide for the quality's rows",
         RasterBytes({good}, {{0, width, 12000}, {0, bpl, 36000}, {0, integer0, 4},
                              {0, pageWidth, FloatBits(2880 + 2 * kMarginPt)},
                              {0, pageWidthWhole, 2897},
                              {0, boxRight, FloatBits(2880 + kMarginPt)}}),
         0, "Page 1: the page is 12000 pixels wide (40.0 inches at 300 dpi), but with planes of"},
        {"unknown colour space", RasterBytes({good, good}, {{1, space, 77}}), 1,
         "Page 2: colour space number 77 is not supported"},
        {"unknown quality", RasterBytes({good, good}, {{1, integer0, 9}}), 1,
         "Page 2: cupsInteger0 of the page header is 9"},
        {"unknown print quality", RasterBytes({good}, {{0, integer0, 0}, {0, integer1, 6}}), 0,
         "Page 1: cupsInteger1 of the page header is 6"},
        {"cut off mid-page", cut, 2, "Page 2: the raster ends after 24 of 48 lines"},
    };
    // pagesWritten counts pages before the bad one: a fault on page 2 leaves page 1 in the stream.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FilterRun run = RunFilter(c.raster);
        EXPECT_EQ(run.status, 1) << run.log;
        EXPECT_NE(run.log.find("ERROR: " + c.message), std::string::npos) << run.log;
        EXPECT_EQ(run.report.pages.size(), c.pagesWritten);
    }
}

// Options set the paper, rendering intent and content; a bad value throws InputError whose message
// names it.
TEST(FilterOptions, ReadsTheColourChoicesAndRefusesBadValues) {
    struct Case {
        const char *options;
        std::optional<inkprint::MediaType> media;
        inkprint::RenderingIntent intent;
        inkprint::Content content;
        const char *error;  // part of the message, or nullptr
    };
    using inkprint::Content;
    using inkprint::MediaType;
    constexpr auto kPerceptual = inkprint::RenderingIntent::kPerceptual;
    const Case cases[] = {
        {"", std::nullopt, kPerceptual, Content::kAuto, nullptr},
        {"MediaType=Glossy", MediaType::kGlossy, kPerceptual, Content::kAuto, nullptr},
        {"media-type=stationery", MediaType::kPlain, kPerceptual, Content::kAuto, nullptr},
        {"media-type=stationery MediaType=Matte", MediaType::kMatte, kPerceptual, Content::kAuto, nullptr},
        {"print-rendering-intent=relative-colorimetric", std::nullopt,
         inkprint::RenderingIntent::kRelativeColorimetric, Content::kAuto, nullptr},
        {"print-rendering-intent=auto print-content-optimize=photo", std::nullopt, kPerceptual,
         Content::kPhoto, nullptr},
        {"print-content-optimize=text-and-graphics", std::nullopt, kPerceptual, Content::kText, nullptr},
        {"MediaType=Cardboard", std::nullopt, kPerceptual, Content::kAuto, "MediaType=Cardboard"},
        {"print-rendering-intent=saturation", std::nullopt, kPerceptual, Content::kAuto, "saturation"},
        {"print-content-optimize=poster", std::nullopt, kPerceptual, Content::kAuto, "poster"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        if (c.error) {
            // The inner catch checks the message and rethrows, so EXPECT_THROW still sees an
            // InputError.
            EXPECT_THROW(
                try { inkprint::ParseFilterOptions(c.options); } catch (const inkprint::InputError &e) {
                    EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
                    throw;
                },
                inkprint::InputError);
            continue;
        }
        const FilterOptions o = inkprint::ParseFilterOptions(c.options);
        EXPECT_EQ(o.media, c.media);
        EXPECT_EQ(o.intent, c.intent);
        EXPECT_EQ(o.content, c.content);
    }
    // cupsICCProfile is taken as given into profile.
    EXPECT_EQ(inkprint::ParseFilterOptions("cupsICCProfile=/x/p.icc").profile, "/x/p.icc");
}

TEST(ContoneFilter, ThePaperSetsTheInkLimitAndAProfileThatCannotBeUsedStopsTheJob) {
    // Dark navy takes more ink than plain paper holds: the most ink a pixel
    // gets follows the paper chosen (options, else the header).
    const auto mostInk = [](const FilterRun &run) {
        // The page is a single uniform colour, so summing each plane's mean coverage gives the ink
        // a pixel carries: 2.0 means two full inks.
        const inkstream::Page &out = run.report.pages.at(0);
        double total = 0;
        for (int p = 0; p < out.planeCount; ++p) total += Coverage(out, p, 2, 0, kW, kH);
        return total;
    };
    ContonePage page = MakePage(CUPS_CSPACE_SRGB, kW, kH, 2);
    // A dark navy that asks for more ink than plain paper is allowed.
    page.Fill(0, kW, {20, 30, 70});
    FilterOptions plain;
    plain.media = inkprint::MediaType::kPlain;
    FilterOptions glossy;
    glossy.media = inkprint::MediaType::kGlossy;
    const FilterRun onPlain = RunFilter(RasterBytes({page}), plain);
    const FilterRun onGlossy = RunFilter(RasterBytes({page}), glossy);
    ASSERT_EQ(onPlain.status, 0) << onPlain.log;
    ASSERT_EQ(onGlossy.status, 0) << onGlossy.log;
    EXPECT_LE(mostInk(onPlain), 2.0);
    EXPECT_GT(mostInk(onGlossy), 2.1);
    // The log has to name the paper it used.
    EXPECT_NE(onPlain.log.find("Plain paper, the reference printer"), std::string::npos) << onPlain.log;

    FilterOptions broken;
    broken.profile = "/nonexistent/printer.icc";
    // A profile that cannot be read stops the job with status 1 and an ERROR naming cupsICCProfile
    // and the path.
    const FilterRun refused = RunFilter(RasterBytes({page}), broken);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.log.find("ERROR: the printer profile (cupsICCProfile): /nonexistent/printer.icc"),
              std::string::npos)
        << refused.log;
}

TEST(PpdProfile, TheFirstProfileWhoseQualifiersMatchTheJob) {
    const std::string dir = ::testing::TempDir();
    const std::string ppd = dir + "/profiles.ppd";
    // Two profiles: one limited to RGB on Glossy and one matching anything, listed in that order.
    std::ofstream(ppd) << "*PPD-Adobe: \"4.3\"\n"
                          "*OpenUI *MediaType: PickOne\n*DefaultMediaType: Plain\n"
                          "*MediaType Plain: \"\"\n*MediaType Glossy: \"\"\n*CloseUI: *MediaType\n"
                          "*OpenUI *ColorModel: PickOne\n*DefaultColorModel: RGB\n"
                          "*ColorModel RGB: \"\"\n*CloseUI: *ColorModel\n"
                          "*cupsICCProfile RGB.Glossy.-/Glossy: \"/p/glossy.icc\"\n"
                          "*cupsICCProfile -.-.-/Any: \"any.icc\"\n";
    ::setenv("CUPS_DATADIR", "/d", 1);
    // MediaType=Glossy matches the first entry's qualifiers, so its absolute path comes back as
    // written.
    EXPECT_EQ(inkprint::PpdProfile(ppd, "MediaType=Glossy"), "/p/glossy.icc");
    EXPECT_EQ(inkprint::PpdProfile(ppd, ""), "/d/profiles/any.icc");
    // A PPD that cannot be read yields an empty path, not an error.
    EXPECT_EQ(inkprint::PpdProfile(dir + "/missing.ppd", ""), "");
}

// Unknown options are ignored; InkQuality Auto leaves the quality unset, and
// print-color-mode=monochrome or ColorModel=Gray turns on monochrome.
TEST(FilterOptions, ReadsTheChoicesItKnowsAndRefusesBadValues) {
    struct Case {
        const char *options;
        std::optional<PrintQuality> quality;
        bool monochrome;
        const char *error;  // part of the message, or nullptr
    };
    const Case cases[] = {
        {"", std::nullopt, false, nullptr},
        {"media=A4 job-uuid=urn:x noise", std::nullopt, false, nullptr},
        {"InkQuality=Photo", PrintQuality::kPhoto, false, nullptr},
        {"InkQuality=best print-quality=3", PrintQuality::kBest, false, nullptr},
        {"print-quality=3", PrintQuality::kDraft, false, nullptr},
        {"print-quality=5", PrintQuality::kBest, false, nullptr},
        {"cupsPrintQuality=High", PrintQuality::kBest, false, nullptr},
        // libcups takes the two for one option: the later one given counts.
        {"cupsPrintQuality=Normal print-quality=5", PrintQuality::kBest, false, nullptr},
        {"print-quality=5 cupsPrintQuality=Normal", PrintQuality::kNormal, false, nullptr},
        {"InkQuality=Photo cupsPrintQuality=Draft", PrintQuality::kPhoto, false, nullptr},
        {"InkQuality=Auto cupsPrintQuality=Draft", PrintQuality::kDraft, false, nullptr},
        {"InkQuality=Auto", std::nullopt, false, nullptr},
        {"cupsPrintQuality=Best", std::nullopt, false, "cupsPrintQuality=Best is not a print quality"},
        {"print-color-mode=monochrome", std::nullopt, true, nullptr},
        {"ColorModel=Gray InkQuality=Draft", PrintQuality::kDraft, true, nullptr},
        {"ColorModel=RGB print-color-mode=color", std::nullopt, false, nullptr},
        {"InkQuality=Superb", std::nullopt, false, "InkQuality=Superb is not a print quality"},
        {"print-quality=9", std::nullopt, false, "print-quality=9"},
        {"print-color-mode=sepia", std::nullopt, false, "print-color-mode=sepia"},
        {"ColorModel=CMYK", std::nullopt, false, "ColorModel=CMYK"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        // Here a missing throw is caught with ADD_FAILURE instead of EXPECT_THROW, and the message
        // must hold the case's words.
        if (c.error) {
            try {
                inkprint::ParseFilterOptions(c.options);
                ADD_FAILURE() << "accepted";
            } catch (const inkprint::InputError &e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            continue;
        }
        const FilterOptions o = inkprint::ParseFilterOptions(c.options);
        EXPECT_EQ(o.quality, c.quality);
        EXPECT_EQ(o.monochrome, c.monochrome);
    }
}

}  // namespace
