// rastertoinkband's work on continuous-tone pages: the print quality taken
// from the job's options and the page header, where the ink goes, and what
// it does with headers and streams it cannot print.
#include <gtest/gtest.h>

#include <cups/raster.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "inkprint/core/errors.h"
#include "inkstream/stream_reader.h"
#include "raster_filter.h"

namespace {

using inkprint::FilterOptions;
using inkprint::PrintQuality;

// One continuous-tone page: 8 bits a colour, chunked.
struct ContonePage {
    cups_cspace_t space = CUPS_CSPACE_SRGB;
    int colours = 3;
    int width = 0;
    int height = 0;
    unsigned quality = 0;  // cupsInteger0
    std::vector<uint8_t> pixels;  // width * colours bytes a line

    // Fills pixels [x0, x1) of every line with `value` (colours bytes).
    void Fill(int x0, int x1, const std::vector<uint8_t> &value) {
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
    page.colours = space == CUPS_CSPACE_CMYK ? 4 : (space == CUPS_CSPACE_SW || space == CUPS_CSPACE_W) ? 1 : 3;
    page.width = width;
    page.height = height;
    page.quality = quality;
    // White paper: no ink.
    page.pixels.assign(std::size_t(width) * height * page.colours,
                       space == CUPS_CSPACE_CMYK ? 0 : 255);
    return page;
}

// Header fields by their offset in the stream, for headers libcups would
// never write.
struct Patch {
    std::size_t page;   // 0-based
    std::size_t field;  // offsetof(cups_page_header2_t, ...)
    unsigned value;
};

// The bytes of an uncompressed raster stream holding `pages`, with `patches`
// applied to the headers as written.
std::vector<uint8_t> RasterBytes(const std::vector<ContonePage> &pages,
                                 const std::vector<Patch> &patches = {}) {
    std::vector<uint8_t> bytes;
    std::vector<std::size_t> headerAt;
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
        h.PageSize[0] = unsigned(p.width * 72 / 300);
        h.PageSize[1] = unsigned(p.height * 72 / 300);
        h.cupsWidth = unsigned(p.width);
        h.cupsHeight = unsigned(p.height);
        h.cupsColorSpace = p.space;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = unsigned(8 * p.colours);
        h.cupsBytesPerLine = unsigned(p.width * p.colours);
        h.cupsNumColors = unsigned(p.colours);
        h.cupsInteger[0] = p.quality;
        h.NumCopies = 1;
        // The sync word went out when the stream opened.
        headerAt.push_back(bytes.size());
        EXPECT_TRUE(cupsRasterWriteHeader2(raster, &h));
        std::vector<uint8_t> pixels = p.pixels;
        EXPECT_EQ(cupsRasterWritePixels(raster, pixels.data(), unsigned(pixels.size())),
                  pixels.size());
    }
    cupsRasterClose(raster);
    for (const Patch &patch : patches) {
        std::memcpy(&bytes[headerAt[patch.page] + patch.field], &patch.value, sizeof patch.value);
    }
    return bytes;
}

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
    close(fds[1]);
    FilterRun run;
    std::ostringstream log;
    inkprint::FilterOptions one = options;
    one.threads = 2;
    run.status = inkprint::RunRasterFilter(
        fds[0], "test.ras",
        [&](const uint8_t *data, std::size_t length) {
            run.stream.insert(run.stream.end(), data, data + length);
        },
        log, nullptr, one);
    close(fds[0]);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    run.log = log.str();
    run.report = inkstream::ReadStream(run.stream);
    for (const inkstream::Problem &p : run.report.problems) {
        ADD_FAILURE() << "stream problem at offset " << p.offset << ": " << p.message;
    }
    return run;
}

// Pixels of plane `plane` in columns [x0, x1) of every row that hold ink.
long InkedPixels(const inkstream::Page &page, int plane, int bits, int x0, int x1, int rows) {
    const std::size_t bytes = std::size_t((x1 * bits + 7) / 8);
    long inked = 0;
    for (int y = 0; y < rows; ++y) {
        const std::vector<uint8_t> row = page.Row(plane, uint32_t(y), bytes);
        for (int x = x0; x < x1; ++x) {
            const int bit = x * bits;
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
    return sum / ((1 << bits) - 1) / (double(x1 - x0) * rows);
}

constexpr int kW = 96, kH = 48;

TEST(ContoneFilter, QualityComesFromTheOptionsThenTheHeader) {
    struct Case {
        const char *name;
        unsigned headerQuality;
        std::optional<PrintQuality> optionQuality;
        int planes;
        std::vector<int> bits;  // C M Y K c m
    };
    const Case cases[] = {
        {"no choice: normal", 0, std::nullopt, 4, {2, 2, 2, 2}},
        {"header draft", 1, std::nullopt, 4, {1, 1, 1, 1}},
        {"header normal", 2, std::nullopt, 4, {2, 2, 2, 2}},
        {"header photo", 3, std::nullopt, 6, {2, 2, 2, 2, 2, 2}},
        {"header best", 4, std::nullopt, 6, {4, 4, 2, 2, 4, 4}},
        {"option wins over header", 1, PrintQuality::kBest, 6, {4, 4, 2, 2, 4, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Left half cyan, right half paper.
        ContonePage page = MakePage(CUPS_CSPACE_SRGB, kW, kH, c.headerQuality);
        page.Fill(0, kW / 2, {0, 255, 255});
        FilterOptions options;
        options.quality = c.optionQuality;
        const FilterRun run = RunFilter(RasterBytes({page}), options);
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
            if (p >= out.planeCount) continue;
            EXPECT_EQ(InkedPixels(out, p, 2, 0, kW, kH), 0) << "plane " << p;
        }
        if (page.colours == 1) {
            // Half-way grey: about half the black a full tone would lay down.
            EXPECT_NEAR(Coverage(out, 3, 2, 0, kW / 2, kH), 0.5, 0.12);
        }
    }
}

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

TEST(ContoneFilter, RefusesWhatItCannotPrintAndKeepsTheStreamWellFormed) {
    const ContonePage good = MakePage(CUPS_CSPACE_SRGB, kW, kH, 2);
    const std::size_t width = offsetof(cups_page_header2_t, cupsWidth);
    const std::size_t height = offsetof(cups_page_header2_t, cupsHeight);
    const std::size_t bpl = offsetof(cups_page_header2_t, cupsBytesPerLine);
    const std::size_t space = offsetof(cups_page_header2_t, cupsColorSpace);
    const std::size_t integer0 = offsetof(cups_page_header2_t, cupsInteger);
    std::vector<uint8_t> cut = RasterBytes({good, good});
    cut.resize(cut.size() - std::size_t(kW * 3 * kH / 2));
    struct Case {
        const char *name;
        std::vector<uint8_t> raster;
        std::size_t pagesWritten;
        std::string message;
    };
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
        {"too wide for the quality's rows", RasterBytes({good}, {{0, width, 12000}, {0, bpl, 36000},
                                                                 {0, integer0, 4}}),
         0, "Page 1: the page is 12000 pixels wide (40.0 inches at 300 dpi), but with planes of"},
        {"unknown colour space", RasterBytes({good, good}, {{1, space, 77}}), 1,
         "Page 2: colour space number 77 is not supported"},
        {"unknown quality", RasterBytes({good, good}, {{1, integer0, 9}}), 1,
         "Page 2: cupsInteger0 of the page header is 9"},
        {"cut off mid-page", cut, 2, "Page 2: the raster ends after 24 of 48 lines"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FilterRun run = RunFilter(c.raster);
        EXPECT_EQ(run.status, 1) << run.log;
        EXPECT_NE(run.log.find("ERROR: " + c.message), std::string::npos) << run.log;
        EXPECT_EQ(run.report.pages.size(), c.pagesWritten);
    }
}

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
