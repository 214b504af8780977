// Making input files for the tests: PNG pictures and CUPS raster streams.
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <cups/raster.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// A w x h RGB picture whose colours change across and down the picture.
inline std::vector<uint8_t> GradientPixels(int w, int h) {
    std::vector<uint8_t> pixels(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &pixels[(std::size_t(y) * w + x) * 3];
            p[0] = uint8_t(255 * x / std::max(1, w - 1));
            p[1] = uint8_t(255 * y / std::max(1, h - 1));
            p[2] = uint8_t((x * 7 + y * 3) & 0xFF);
        }
    }
    return pixels;
}

inline void WritePng(const std::string &path, int w, int h, const std::vector<uint8_t> &rgb) {
    if (!stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3)) {
        throw std::runtime_error("cannot write " + path);
    }
}

// One page of a CUPS raster stream: its format and its lines, as
// Ghostscript's cups device writes them (1-bit KCMYcm has 8 bits a pixel in
// every order).
struct RasterPage {
    int colourSpace = CUPS_CSPACE_CMYK;
    int bitsPerColour = 1;
    int order = CUPS_ORDER_CHUNKED;
    int width = 0;
    int height = 0;
    // bytesPerLine() bytes each: `height` lines, or on a planar page every
    // line of the first colour, then of the second, and so on.
    std::vector<std::vector<uint8_t>> lines;
    int numColours = 0;  // cupsNumColors as written; 0: colours()

    int colours() const { return colourSpace == CUPS_CSPACE_KCMYcm ? 6 : 4; }
    int bitsPerPixel() const {
        if (colours() == 6 && bitsPerColour == 1) return 8;
        return order == CUPS_ORDER_CHUNKED ? colours() * bitsPerColour : bitsPerColour;
    }
    int bytesPerLine() const {
        const int colourBytes = (width * bitsPerColour + 7) / 8;
        return order == CUPS_ORDER_CHUNKED ? (width * bitsPerPixel() + 7) / 8
               : order == CUPS_ORDER_BANDED ? colours() * colourBytes
                                            : colourBytes;
    }
    int lineCount() const { return order == CUPS_ORDER_PLANAR ? height * colours() : height; }
};

// A page of the given format whose lines hold a pattern of every colour.
inline RasterPage PatternPage(int space, int bits, int order, int width, int height) {
    RasterPage page;
    page.colourSpace = space;
    page.bitsPerColour = bits;
    page.order = order;
    page.width = width;
    page.height = height;
    for (int y = 0; y < page.lineCount(); ++y) {
        std::vector<uint8_t> line(page.bytesPerLine());
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Blank stretches, solid stretches and varied bytes.
            const int band = (y / 5) % 4;
            line[i] = band == 0 ? 0 : band == 1 ? 0xFF : uint8_t((i * 37 + y * 11) ^ (i >> 2));
        }
        if (page.colours() == 6 && bits == 1 && order == CUPS_ORDER_CHUNKED) {
            for (uint8_t &b : line) b &= 0x3F;  // the two spare bits of each pixel
        }
        page.lines.push_back(std::move(line));
    }
    return page;
}

inline void WriteRaster(const std::string &path, const std::vector<RasterPage> &pages) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
    for (const RasterPage &page : pages) {
        cups_page_header2_t h{};
        h.HWResolution[0] = h.HWResolution[1] = 150;
        h.cupsWidth = unsigned(page.width);
        h.cupsHeight = unsigned(page.height);
        h.cupsColorSpace = cups_cspace_t(page.colourSpace);
        h.cupsColorOrder = cups_order_t(page.order);
        h.cupsBitsPerColor = unsigned(page.bitsPerColour);
        h.cupsBitsPerPixel = unsigned(page.bitsPerPixel());
        h.cupsBytesPerLine = unsigned(page.bytesPerLine());
        h.cupsNumColors = unsigned(page.numColours ? page.numColours : page.colours());
        h.NumCopies = 1;
        if (!cupsRasterWriteHeader2(raster, &h)) throw std::runtime_error("header not written");
        for (const auto &line : page.lines) {
            std::vector<uint8_t> copy = line;
            if (cupsRasterWritePixels(raster, copy.data(), unsigned(copy.size())) != copy.size()) {
                throw std::runtime_error("pixels not written");
            }
        }
    }
    cupsRasterClose(raster);
    ::close(fd);
}
