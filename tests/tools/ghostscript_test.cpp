// CUPS rasters made by Ghostscript's cups device from a PostScript page go
// through rastertoinkband, and each halftoned raster's stream decodes back
// to exactly the raster's planes within the printable area: Ghostscript
// renders the whole paper here (no PPD gives it the printer's margins), and
// the 3 mm at every edge that the printer cannot print are left out. A
// continuous-tone page prints the same whether Ghostscript writes it chunked
// or banded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <cups/raster.h>

#include "support/run_program.h"
#include "support/stream_compare.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

const std::string kInkband = INKBAND_TOOL_PATH;
const std::string kFilter = RASTERTOINKBAND_PATH;

// Two pages of 2 x 1.5 inches: ramps of each ink, overlapping discs, text,
// and on the second page a line and a blend of cyan and magenta.
constexpr const char *kPostScript = R"(%!PS
<< /PageSize [144 108] >> setpagedevice
0 1 39 { /i exch def i 39 div 0 0 0 setcmykcolor i 3.6 mul 0 3.6 24 rectfill } for
0 1 39 { /i exch def 0 i 39 div 0 0 setcmykcolor i 3.6 mul 24 3.6 24 rectfill } for
0 1 39 { /i exch def 0 0 i 39 div 0 setcmykcolor i 3.6 mul 48 3.6 24 rectfill } for
0 1 39 { /i exch def 0 0 0 i 39 div setcmykcolor i 3.6 mul 72 3.6 18 rectfill } for
0.2 0.7 0 0 setcmykcolor 40 60 22 0 360 arc fill
0.8 0 0.3 0.1 setcmykcolor 100 40 18 0 360 arc fill
0 0 0 1 setcmykcolor /Helvetica findfont 10 scalefont setfont 6 96 moveto (inkband 0123) show
showpage
0 0 0 1 setcmykcolor 10 10 moveto 130 95 lineto stroke
0.5 0.5 0 0 setcmykcolor 20 20 50 30 rectfill
showpage
)";

// Ghostscript's path, when it is installed and has the cups device.
std::string FindGhostscript() {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::filesystem::path gs = std::filesystem::path(dir) / "gs";
        if (access(gs.c_str(), X_OK) != 0) continue;
        const ProgramResult help = RunProgram({gs.string(), "-h"});
        const std::string text(help.out.begin(), help.out.end());
        if (text.find(" cups") != std::string::npos) return gs.string();
    }
    return "";
}

std::vector<RasterPage> ReadRaster(const std::string &path) {
    std::vector<RasterPage> pages;
    const int fd = open(path.c_str(), O_RDONLY);
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    while (raster && cupsRasterReadHeader2(raster, &h)) {
        RasterPage page;
        page.colourSpace = int(h.cupsColorSpace);
        page.bitsPerColour = int(h.cupsBitsPerColor);
        page.order = int(h.cupsColorOrder);
        page.width = int(h.cupsWidth);
        page.height = int(h.cupsHeight);
        EXPECT_EQ(int(h.cupsBitsPerPixel), page.bitsPerPixel());
        EXPECT_EQ(int(h.cupsBytesPerLine), page.bytesPerLine());
        for (int y = 0; y < page.lineCount(); ++y) {
            std::vector<uint8_t> line(h.cupsBytesPerLine);
            EXPECT_EQ(cupsRasterReadPixels(raster, line.data(), h.cupsBytesPerLine),
                      h.cupsBytesPerLine);
            page.lines.push_back(std::move(line));
        }
        pages.push_back(std::move(page));
    }
    if (raster) cupsRasterClose(raster);
    close(fd);
    return pages;
}

bool PlaneHasInk(const PlaneRows &planes, std::size_t plane) {
    for (const auto &row : planes[plane]) {
        for (uint8_t b : row) {
            if (b) return true;
        }
    }
    return false;
}

TEST(Ghostscript, CupsRastersDecodeBackToTheirPlanes) {
    const std::string gs = FindGhostscript();
    if (gs.empty()) GTEST_SKIP() << "Ghostscript with its cups device is not installed (ghostscript)";
    TempDir dir;
    const std::string ps = dir.Write("page.ps", std::string(kPostScript));
    struct Case {
        int space, bits, order;
        std::vector<int> source, planeBits;
    };
    const Case cases[] = {
        {CUPS_CSPACE_CMYK, 1, CUPS_ORDER_CHUNKED, {0, 1, 2, 3}, {1, 1, 1, 1}},
        {CUPS_CSPACE_CMYK, 1, CUPS_ORDER_BANDED, {0, 1, 2, 3}, {1, 1, 1, 1}},
        {CUPS_CSPACE_CMYK, 2, CUPS_ORDER_CHUNKED, {0, 1, 2, 3}, {2, 2, 2, 2}},
        {CUPS_CSPACE_CMYK, 2, CUPS_ORDER_BANDED, {0, 1, 2, 3}, {2, 2, 2, 2}},
        {CUPS_CSPACE_CMYK, 2, CUPS_ORDER_PLANAR, {0, 1, 2, 3}, {2, 2, 2, 2}},
        {CUPS_CSPACE_CMYK, 4, CUPS_ORDER_CHUNKED, {0, 1, 2, 3}, {2, 2, 2, 2}},
        // Six inks: Ghostscript makes KCMYcm at 1 bit (8 bits a pixel in every
        // order); it is printed at 2 bits. (Its planar KCMYcm pages hold the
        // lines of four colours under a header that gives six.)
        {CUPS_CSPACE_KCMYcm, 1, CUPS_ORDER_CHUNKED, {1, 2, 3, 0, 4, 5}, {2, 2, 2, 2, 2, 2}},
        {CUPS_CSPACE_KCMYcm, 1, CUPS_ORDER_BANDED, {1, 2, 3, 0, 4, 5}, {2, 2, 2, 2, 2, 2}},
    };
    for (const Case &c : cases) {
        const std::string name = "cs" + std::to_string(c.space) + "-" + std::to_string(c.bits) +
                                 "bit-order" + std::to_string(c.order);
        SCOPED_TRACE(name);
        const std::string raster = dir.File(name + ".ras");
        const ProgramResult made = RunProgram(
            {gs, "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=cups",
             "-dcupsColorSpace=" + std::to_string(c.space),
             "-dcupsBitsPerColor=" + std::to_string(c.bits),
             "-dcupsColorOrder=" + std::to_string(c.order), "-r100", "-sOutputFile=" + raster, ps});
        ASSERT_EQ(made.status, 0) << made.err;
        const std::vector<RasterPage> pages = ReadRaster(raster);
        ASSERT_EQ(pages.size(), 2u);

        const ProgramResult filtered = RunProgram({kFilter, "1", "user", "title", "1", "", raster});
        ASSERT_EQ(filtered.status, 0) << filtered.err;
        const auto report = ReadBack(filtered.out);
        ASSERT_EQ(report.pages.size(), pages.size());
        // 2 x 1.5 inches at 100 dpi; the printable area is 3 mm less at every
        // edge: 12 pixels, leaving 176 x 126.
        const auto pixels = [](double mm) { return int(std::lround(mm / 25.4 * 100)); };
        const RasterWindow printable{pixels(3), pixels(3), pixels(50.8 - 6), pixels(38.1 - 6)};
        ASSERT_EQ(printable.width, 176);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            EXPECT_EQ(pages[i].colourSpace, c.space);
            EXPECT_EQ(pages[i].bitsPerColour, c.bits);
            EXPECT_EQ(pages[i].order, c.order);
            const PlaneRows planes = RasterPlanes(pages[i], c.source, c.planeBits, printable);
            ExpectPageHolds(report.pages[i], planes);
        }
        const PlaneRows first = RasterPlanes(pages[0], c.source, c.planeBits, printable);
        for (std::size_t p = 0; p < 4; ++p) EXPECT_TRUE(PlaneHasInk(first, p)) << "plane " << p;

        // inkband print takes the same raster to the same stream.
        const std::string out = dir.File(name + ".prn");
        const ProgramResult printed = RunProgram({kInkband, "print", "-q", raster, "-o", out});
        ASSERT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(ReadFileBytes(out), filtered.out);
    }
}

TEST(Ghostscript, BandedContonePagesPrintAsTheChunkedOnes) {
    const std::string gs = FindGhostscript();
    if (gs.empty()) GTEST_SKIP() << "Ghostscript with its cups device is not installed (ghostscript)";
    TempDir dir;
    const std::string ps = dir.Write("page.ps", std::string(kPostScript));
    for (int space : {CUPS_CSPACE_CMYK, CUPS_CSPACE_SRGB}) {
        SCOPED_TRACE("colour space " + std::to_string(space));
        std::vector<uint8_t> streams[2];
        for (int order : {CUPS_ORDER_CHUNKED, CUPS_ORDER_BANDED}) {
            const std::string raster = dir.File("page" + std::to_string(order) + ".ras");
            const ProgramResult made = RunProgram(
                {gs, "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=cups",
                 "-dcupsColorSpace=" + std::to_string(space), "-dcupsBitsPerColor=8",
                 "-dcupsColorOrder=" + std::to_string(order), "-r100",
                 "-sOutputFile=" + raster, ps});
            ASSERT_EQ(made.status, 0) << made.err;
            const ProgramResult filtered =
                RunProgram({kFilter, "1", "user", "title", "1", "", raster});
            ASSERT_EQ(filtered.status, 0) << filtered.err;
            streams[order] = filtered.out;
        }
        ASSERT_EQ(ReadBack(streams[0]).pages.size(), 2u);
        EXPECT_EQ(streams[1], streams[0]);
    }
}

}  // namespace
