/*
 * Builds the synthetic pages and single rows the benchmarks use. MakePage starts with an all-zero
 * pool row 0 that every raster row and plane points at; the text or photo filler then appends
 * distinct rows to the pool and points chosen rowIndex entries at them. Text rows are glyphs made
 * at random and stamped into lines; photo rows are Floyd-Steinberg diffusion of a separate tone
 * per plane. Pixels are packed most significant first, `bits` at a time, and RowCoverage and
 * Page::Coverage read them back the same way. Fixed seeds make each run build the same pages.
 */
#include "page_data.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <random>

namespace bench {

// Fields in order: name, inkRowCode, inkColumnCode, planes, bits, width, height.
const PageFormat kA4At600{"600dpi-6x2bit", 5, 0, 6, 2, 4960, 7016};
const PageFormat kA4At1200{"1200dpi-4x1bit", 15, 0, 4, 1, 9920, 14032};

const char *KindName(PageKind kind) {
    switch (kind) {
        case PageKind::kBlank:
            return "blank";
        case PageKind::kText:
            return "text";
        case PageKind::kPhoto:
            return "photo";
    }
    // Reached only for a value outside the enum.
    return "?";
}

namespace {

// Rounds up to whole bytes: 4960 pixels at 2 bits are 9920 bits, so 1240 bytes.
int RowBytes(int pixels, int bits) { return (pixels * bits + 7) / 8; }

// ORs the value in, so the pixel's bits must still be zero, and bits must divide 8. For bits 2 and
// x 5: perByte 4, shift 8 - 2 * 2 = 4, byte 1.
void SetPixel(Bytes &row, int x, int bits, int value) {
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (x % perByte + 1);
    row[static_cast<std::size_t>(x / perByte)] |= static_cast<uint8_t>(value << shift);
}

// Floyd-Steinberg error diffusion of a continuous tone (0 no ink, 1 full ink)
// to 2^bits levels; returns `rows` packed rows.
using Tone = std::function<double(int x, int y)>;

std::vector<Bytes> Diffuse(int width, int rows, int bits, const Tone &tone) {
    // The highest level: 3 at 2 bits, 1 at 1 bit.
    const int top = (1 << bits) - 1;
    // Two spare entries: pixel x's carried error sits at x + 1, so the neighbours at x and x + 2
    // stay in range at both edges.
    std::vector<double> error(static_cast<std::size_t>(width) + 2, 0.0);
    std::vector<double> next(error.size(), 0.0);
    std::vector<Bytes> out;
    for (int y = 0; y < rows; ++y) {
        Bytes row(static_cast<std::size_t>(RowBytes(width, bits)), 0);
        std::fill(next.begin(), next.end(), 0.0);
        for (int x = 0; x < width; ++x) {
            // The tone is clamped to 0..1 and scaled to levels, then the carried error is added:
            // tone 0.5 at 2 bits wants 1.5.
            const double want = std::clamp(tone(x, y), 0.0, 1.0) * top + error[x + 1];
            // Want 1.5 rounds to level 2, leaving error -0.5 to pass on.
            const int level = std::clamp(static_cast<int>(std::lround(want)), 0, top);
            const double e = want - level;
            // Weights 7, 3, 5 and 1 in sixteenths go to the right, below-left, below and
            // below-right, so all of the error is passed on.
            error[x + 2] += e * 7 / 16;
            next[x] += e * 3 / 16;
            next[x + 1] += e * 5 / 16;
            next[x + 2] += e * 1 / 16;
            // Level 0 is left as the row's zero bits.
            if (level != 0) SetPixel(row, x, bits, level);
        }
        // The next row's errors become current; the old array is cleared at the start of the next
        // row.
        std::swap(error, next);
        out.push_back(std::move(row));
    }
    return out;
}

// ------------------------------------------------------------------ text

// A glyph: vertical stems and horizontal bars of one stroke width, on a cell
// whose lower two thirds are the x-height.
struct Glyph {
    int width, height;
    std::vector<uint8_t> ink;  // one per pixel
    // Row-major, one byte per pixel.
    bool At(int x, int y) const { return ink[static_cast<std::size_t>(y * width + x)] != 0; }
};

Glyph MakeGlyph(std::mt19937 &rng, int width, int height, int stroke) {
    Glyph g{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width * height), 0)};
    auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) g.ink[static_cast<std::size_t>(y * width + x)] = 1;
        }
    };
    // Stems start at the top third, so they fill the lower two thirds; one in three starts at 0
    // and fills the whole height.
    const int xHeight = height / 3;
    const int stems = 1 + static_cast<int>(rng() % 2);
    for (int s = 0; s < stems; ++s) {
        // The start is below width - stroke, so the stem stays inside the cell.
        const int x = static_cast<int>(rng() % static_cast<unsigned>(width - stroke));
        fill(x, rng() % 3 == 0 ? 0 : xHeight, x + stroke, height);
    }
    const int bars = 1 + static_cast<int>(rng() % 2);
    for (int b = 0; b < bars; ++b) {
        // A bar lies at the top of the x-height, halfway down it, or at the bottom.
        const int ys[] = {xHeight, (xHeight + height) / 2, height - stroke};
        const int y = ys[rng() % 3];
        const int x0 = static_cast<int>(rng() % static_cast<unsigned>(width / 2));
        // It starts in the left half and ends beyond two thirds of the width, so it is never
        // empty.
        fill(x0, y, width - static_cast<int>(rng() % static_cast<unsigned>(width / 3)), y + stroke);
    }
    return g;
}

// Sizes at 600 dpi, scaled for other resolutions.
struct TextMetrics {
    int glyphWidth, glyphHeight, stroke, advance, linePitch, margin, topMargin;
};

TextMetrics MetricsFor(const PageFormat &format) {
    // s is the width in whole multiples of 4960 pixels, rounded down.
    const int s = format.width / 4960;  // 1 at 600 dpi, 2 at 1200 dpi
    return {34 * s, 60 * s, 5 * s, 40 * s, 100 * s, 300 * s, 360 * s};
}

// The glyph rows of one line of text: words of 2 to 9 letters between the
// margins, the last word ending anywhere in the second half of the line.
std::vector<Bytes> TextLine(const PageFormat &format, const std::vector<Glyph> &font,
                            std::mt19937 &rng) {
    const TextMetrics m = MetricsFor(format);
    const int value = (1 << format.bits) - 1;
    // At 600 dpi: 4960 - 300 minus a draw below 2480, so the line ends between 2181 and 4660.
    const int right =
        format.width - m.margin - static_cast<int>(rng() % static_cast<unsigned>(format.width / 2));
    std::vector<Bytes> rows(
        static_cast<std::size_t>(m.glyphHeight),
        Bytes(static_cast<std::size_t>(RowBytes(format.width, format.bits)), 0));
    int x = m.margin;
    // A glyph is placed only if it ends before `right`, and a word may be cut short there.
    while (x + m.glyphWidth <= right) {
        const int letters = 2 + static_cast<int>(rng() % 8);
        for (int l = 0; l < letters && x + m.glyphWidth <= right; ++l, x += m.advance) {
            const Glyph &g = font[rng() % font.size()];
            for (int y = 0; y < g.height; ++y) {
                for (int gx = 0; gx < g.width; ++gx) {
                    if (g.At(gx, y))
                        SetPixel(rows[static_cast<std::size_t>(y)], x + gx, format.bits, value);
                }
            }
        }
        // The gap between words is one extra advance beyond the letter spacing.
        x += m.advance;  // the space between words
    }
    return rows;
}

std::vector<Glyph> MakeFont(const TextMetrics &m, std::mt19937 &rng) {
    std::vector<Glyph> font;
    for (int i = 0; i < 40; ++i)
        font.push_back(MakeGlyph(rng, m.glyphWidth, m.glyphHeight, m.stroke));
    return font;
}

// Black text lines with a blank line after every eleventh; every tenth line
// is printed in cyan and magenta instead. Eight distinct lines repeat.
void FillTextPage(Page &page) {
    const PageFormat &f = page.format;
    const TextMetrics m = MetricsFor(f);
    // The font and then the eight lines take their draws from this one stream in order, so the
    // page is the same each run.
    std::mt19937 rng(2024);
    const std::vector<Glyph> font = MakeFont(m, rng);
    constexpr int kDistinctLines = 8;
    std::vector<uint32_t> lineStart;  // pool index of each distinct line's first row
    for (int i = 0; i < kDistinctLines; ++i) {
        // Each distinct line adds glyphHeight pool rows starting at this index.
        lineStart.push_back(static_cast<uint32_t>(page.pool.size()));
        for (Bytes &row : TextLine(f, font, rng)) page.pool.push_back(std::move(row));
    }
    constexpr int kBlack = 3, kCyan = 0, kMagenta = 1;
    // Lines start at topMargin, one pitch apart, and stop where a whole pitch no longer fits above
    // the bottom margin.
    for (int y = m.topMargin; y + m.linePitch <= f.height - m.topMargin; ++y) {
        const int line = (y - m.topMargin) / m.linePitch;
        const int inLine = (y - m.topMargin) % m.linePitch;
        if (inLine >= m.glyphHeight || line % 12 == 11) continue;
        const uint32_t source = lineStart[static_cast<std::size_t>(line % kDistinctLines)] +
                                static_cast<uint32_t>(inLine);
        // The first rowIndex entry of raster row y.
        const std::size_t at = static_cast<std::size_t>(y) * f.planes;
        if (line % 10 == 0) {
            page.rowIndex[at + kCyan] = page.rowIndex[at + kMagenta] = source;
        } else {
            page.rowIndex[at + kBlack] = source;
        }
    }
}

// ------------------------------------------------------------------ photo

// Smooth tones with some texture and noise, a different picture per plane,
// mostly between 20 % and 80 %: almost every pixel carries ink.
Tone PhotoTone(int plane, int scale, uint32_t seed) {
    // Base tone per plane, so a page has at most six planes.
    constexpr double kBase[6] = {0.55, 0.45, 0.5, 0.3, 0.5, 0.45};
    // Shared so that the const call of the returned lambda can still advance the generator, and
    // copies of the function draw from one stream.
    auto noise = std::make_shared<std::mt19937>(seed + static_cast<uint32_t>(plane));
    return [=](int x, int y) {
        constexpr double kTwoPi = 2 * std::numbers::pi;
        std::uniform_real_distribution<double> jitter(-0.05, 0.05);
        // Dividing by scale gives a 1200 dpi page the same picture at twice the pixels.
        const double sx = static_cast<double>(x) / scale, sy = static_cast<double>(y) / scale;
        return kBase[plane] +
               0.3 * std::sin(kTwoPi * sx / 1700 + plane) * std::cos(kTwoPi * sy / 900) +
               0.12 * std::sin(kTwoPi * (sx + 2 * sy) / 333 + 2 * plane) + jitter(*noise);
    };
}

void FillPhotoPage(Page &page) {
    const PageFormat &f = page.format;
    // Each plane has 256 distinct rows; raster row y shows y % 256, so the picture repeats every
    // 256 rows.
    constexpr int kDistinctRows = 256;
    const int scale = f.width / 4960;
    for (int plane = 0; plane < f.planes; ++plane) {
        const auto first = static_cast<uint32_t>(page.pool.size());
        for (Bytes &row : Diffuse(f.width, kDistinctRows, f.bits, PhotoTone(plane, scale, 99))) {
            page.pool.push_back(std::move(row));
        }
        for (int y = 0; y < f.height; ++y) {
            page.rowIndex[static_cast<std::size_t>(y) * f.planes + plane] =
                first + static_cast<uint32_t>(y % kDistinctRows);
        }
    }
}

}  // namespace

double Page::Coverage() const {
    // Rows that show the same pool rows in every plane are counted once.
    std::map<std::vector<uint32_t>, std::size_t> inkedByRows;
    std::size_t inked = 0;
    // The planes are ORed, so a pixel counts once if any plane inks it.
    Bytes any(static_cast<std::size_t>(rowBytes));
    for (int y = 0; y < format.height; ++y) {
        const auto first = rowIndex.begin() + static_cast<std::ptrdiff_t>(y) * format.planes;
        const std::vector<uint32_t> key(first, first + format.planes);
        auto known = inkedByRows.find(key);
        if (known == inkedByRows.end()) {
            std::fill(any.begin(), any.end(), 0);
            for (int p = 0; p < format.planes; ++p) {
                for (int i = 0; i < rowBytes; ++i) any[static_cast<std::size_t>(i)] |= Row(y, p)[i];
            }
            // RowCoverage's fraction is turned back into a pixel count.
            const auto pixels = static_cast<std::size_t>(
                std::lround(RowCoverage(any, format.width, format.bits) * format.width));
            known = inkedByRows.emplace(key, pixels).first;
        }
        inked += known->second;
    }
    // Inked pixels over the page's width times height.
    return static_cast<double>(inked) / (static_cast<double>(format.width) * format.height);
}

Page MakePage(const PageFormat &format, PageKind kind) {
    Page page;
    page.format = format;
    page.rowBytes = RowBytes(format.width, format.bits);
    // Every rowIndex entry starts at 0, so a blank page is this one row throughout.
    page.pool.push_back(Bytes(static_cast<std::size_t>(page.rowBytes), 0));  // pool row 0: no ink
    page.rowIndex.assign(static_cast<std::size_t>(format.height) * format.planes, 0);
    if (kind == PageKind::kText) FillTextPage(page);
    if (kind == PageKind::kPhoto) FillPhotoPage(page);
    return page;
}

// Diffuses eight rows of the tone with up to 0.04 of jitter and keeps the last; the lambda draws
// from rng by reference, so each pixel gets a fresh draw.
Bytes HalftoneRow(int pixels, int bits, double tone, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.04, 0.04);
    // The last of a few rows, once the diffused error has spread.
    const std::vector<Bytes> rows =
        Diffuse(pixels, 8, bits, [&](int, int) { return tone + jitter(rng); });
    return rows.back();
}

Bytes TextRow(int pixels, int bits, uint32_t seed) {
    // The format supplies the margins and scale; width and bits are then replaced.
    PageFormat format = bits == 1 ? kA4At1200 : kA4At600;
    format.width = pixels;
    format.bits = bits;
    std::mt19937 rng(seed);
    const TextMetrics m = MetricsFor(format);
    const std::vector<Glyph> font = MakeFont(m, rng);
    // The row two thirds down the cell, inside the x-height: row 40 of 60.
    return TextLine(format, font, rng)[static_cast<std::size_t>(m.glyphHeight * 2 / 3)];
}

Bytes SolidRow(int pixels, int bits) {
    // Every bit set gives each pixel the top level, and any bits past the last pixel are set too.
    return Bytes(static_cast<std::size_t>(RowBytes(pixels, bits)), 0xFF);
}
Bytes ZeroRow(int pixels, int bits) {
    return Bytes(static_cast<std::size_t>(RowBytes(pixels, bits)), 0);
}

double RowCoverage(const Bytes &row, int pixels, int bits) {
    const int perByte = 8 / bits;
    // A pixel counts as inked if any of its bits is set: the mask is 3 at 2 bits.
    const unsigned mask = (1u << bits) - 1;
    int inked = 0;
    for (int x = 0; x < pixels; ++x) {
        if ((row[static_cast<std::size_t>(x / perByte)] >> (8 - bits * (x % perByte + 1))) & mask)
            ++inked;
    }
    return static_cast<double>(inked) / pixels;
}

}  // namespace bench
