/*
 * Draws an RGB test page in horizontal bands: title, colour bars, ramps, a grey wedge, a blank
 * gap, line patterns, text and a picture, with band heights taken as shares of the page height.
 * All drawing goes through Canvas, which clips to a window of page rows. DrawRows therefore runs
 * every band drawer over the whole page layout each time, and only the window's pixels change.
 * TestPageReader uses this to hand the page out in successive row chunks, and MakeTestPage renders
 * all rows at once. TestPageBlankGap reports where the white gap lies.
 */
#include "inkprint/page/test_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace inkprint {
namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// A 5 x 7 pixel font for the page's marks: each glyph is 7 rows of 5 bits,
// the leftmost pixel in bit 4.
struct Glyph {
    char ch;
    std::array<uint8_t, 7> rows;
};
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
};

// Linear search over the table. It returns null for characters the table lacks, such as lowercase
// letters, and Text then leaves them as blank advance.
const Glyph *FindGlyph(char ch) {
    for (const Glyph &g : kFont) {
        if (g.ch == ch) return &g;
    }
    return nullptr;
}

// A window of rows [top, bottom) of the page: drawing anywhere on the page
// changes only the pixels inside the window.
class Canvas {
public:
    // rows points at column 0 of page row top, and each stride bytes further is the next page row.
    Canvas(PixelSize page, int top, int bottom, uint8_t *rows, std::ptrdiff_t stride)
        : page_(page), top_(top), bottom_(bottom), rows_(rows), stride_(stride) {}

    int width() const { return page_.width; }
    int height() const { return page_.height; }
    // The rows of [y0, y1) that lie in the window.
    int Top(int y0) const { return std::max(y0, top_); }
    int Bottom(int y1) const { return std::min(y1, bottom_); }

    // Points outside the page's columns or the window's rows are ignored, which is what clips
    // every drawer; rows are addressed relative to top_.
    void Set(int x, int y, Rgb c) {
        if (x < 0 || y < top_ || x >= page_.width || y >= bottom_) return;
        uint8_t *p = rows_ + (y - top_) * stride_ + std::ptrdiff_t(x) * 3;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }

    // Fills [x0, x1) x [y0, y1), with the loops clamped to the page and the window so that rows
    // outside the window are never visited.
    void Fill(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = std::max(0, Top(y0)); y < std::min(Bottom(y1), height()); ++y) {
            for (int x = std::max(0, x0); x < std::min(x1, width()); ++x) Set(x, y, c);
        }
    }

    // Text in the 5 x 7 font, each font pixel drawn as a scale x scale square;
    // returns the x after the last character.
    int Text(int x, int y, std::string_view text, int scale, Rgb c) {
        // When the text's 7 scaled rows miss the window, only the advance is returned: six font
        // columns per character (five of glyph, one of spacing) times scale.
        if (Top(y) >= Bottom(y + 7 * scale)) return x + 6 * scale * int(text.size());
        for (char ch : text) {
            if (const Glyph *g = FindGlyph(ch)) {
                for (int row = 0; row < 7; ++row) {
                    for (int col = 0; col < 5; ++col) {
                        // Bit 4 is the leftmost column, so 0x10 shifted right by col tests column
                        // col.
                        if (g->rows[row] & (0x10 >> col)) {
                            Fill(x + col * scale, y + row * scale, x + (col + 1) * scale,
                                 y + (row + 1) * scale, c);
                        }
                    }
                }
            }
            // Characters without a glyph still advance, keeping the spacing of the rest.
            x += 6 * scale;
        }
        return x;
    }

private:
    PixelSize page_;
    int top_, bottom_;
    uint8_t *rows_;
    std::ptrdiff_t stride_;
};

// Linear blend from a at t = 0 to b at t = 1, with t clamped. For example, Mix(255, 0, 0.5) is
// lround(127.5) = 128.
uint8_t Mix(uint8_t a, uint8_t b, double t) {
    return static_cast<uint8_t>(std::lround(a + (b - a) * std::clamp(t, 0.0, 1.0)));
}

Rgb Mix(Rgb a, Rgb b, double t) { return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)}; }

// Vertical layout of the page, as shares of its height. The gap is blank.
constexpr double kTitle = 0.05;
constexpr double kBars = 0.12;
constexpr double kRamps = 0.16;
constexpr double kWedge = 0.05;
constexpr double kGap = 0.06;
constexpr double kLines = 0.17;
constexpr double kMarks = 0.12;
// The picture takes the rest.

int Rows(double share, int height) { return static_cast<int>(std::lround(share * height)); }

void DrawTitle(Canvas &canvas, int y0, int rows, int dpi) {
    const std::string title = "INKBAND TEST PAGE  " + std::to_string(dpi) + " DPI  " +
                              std::to_string(canvas.width()) + " X " +
                              std::to_string(canvas.height());
    // As large as the title's rows allow, and narrow enough to fit the page.
    const int fitWidth = canvas.width() / (6 * static_cast<int>(title.size()) + 4);
    // fitWidth is the largest scale at which the title plus four font columns of margin fits. For
    // example, a 40-character title on a 2400-pixel page gives 2400 / 244 = 9, and a 100-row band
    // allows 10, so the scale is 9.
    const int scale = std::max(1, std::min(rows / 10, fitWidth));
    // Starts two scaled pixels in and centres the glyphs' 7 scaled rows in the band.
    canvas.Text(scale * 2, y0 + (rows - 7 * scale) / 2, title, scale, kBlack);
}

void DrawBars(Canvas &canvas, int y0, int rows) {
    constexpr Rgb kBarColours[] = {
        {0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0},
        {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {128, 128, 128},
    };
    constexpr int kCount = sizeof kBarColours / sizeof kBarColours[0];
    // Each bar is inset on every side by a twelfth of the band height (at least one pixel), which
    // leaves white between bars.
    const int inset = std::max(1, rows / 12);
    for (int i = 0; i < kCount; ++i) {
        // Bar edges come from integer division of the width, so widths differ by at most a pixel
        // and the last bar ends at the page edge.
        const int x0 = canvas.width() * i / kCount;
        const int x1 = canvas.width() * (i + 1) / kCount;
        canvas.Fill(x0 + inset, y0 + inset, x1 - inset, y0 + rows - inset, kBarColours[i]);
    }
}

// Draws five strips of equal height, each a left-to-right gradient computed once per column and
// drawn down the strip's rows within the window.
void DrawRamps(Canvas &canvas, int y0, int rows) {
    // White to: black, cyan, magenta, yellow; then a red-green-blue hue ramp.
    constexpr Rgb kEnds[] = {{0, 0, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    const int strips = 5;
    const int w = canvas.width();
    for (int s = 0; s < strips; ++s) {
        const int top = canvas.Top(y0 + rows * s / strips);
        const int bottom = y0 + rows * (s + 1) / strips;
        // Bottom(bottom - 1) leaves each strip's last row white as a separator; strips wholly
        // outside the window are skipped before the per-column work.
        if (top >= canvas.Bottom(bottom - 1)) continue;
        for (int x = 0; x < w; ++x) {
            const double t = w > 1 ? double(x) / (w - 1) : 0.0;
            Rgb c;
            if (s < 4) {
                c = Mix(kWhite, kEnds[s], t);
            } else {
                const double h = t * 3.0;  // red -> green -> blue -> red
                const Rgb kHues[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 0, 0}};
                // h runs from 0 to 3. Clamping i to 2 keeps the last column (h = 3) in the
                // blue-to-red segment with fraction 1, so it ends red instead of indexing past the
                // table.
                const int i = std::min(2, static_cast<int>(h));
                c = Mix(kHues[i], kHues[i + 1], h - i);
            }
            for (int y = top; y < canvas.Bottom(bottom - 1); ++y) canvas.Set(x, y, c);
        }
    }
}

void DrawWedge(Canvas &canvas, int y0, int rows) {
    constexpr int kSteps = 11;
    // Step i has value 255 - 255 * i / 10 with integer division: step 1 is 230 and step 10 is 0.
    for (int i = 0; i < kSteps; ++i) {
        const uint8_t v = static_cast<uint8_t>(255 - 255 * i / (kSteps - 1));
        canvas.Fill(canvas.width() * i / kSteps, y0, canvas.width() * (i + 1) / kSteps,
                    y0 + rows, {v, v, v});
    }
}

void DrawLines(Canvas &canvas, int y0, int rows) {
    const int w = canvas.width();
    const int half = rows / 2;
    // Upper half: groups of vertical one-pixel lines at spacings 2, 3, 4, 6 and 8,
    // in black, cyan and magenta.
    constexpr int kSpacings[] = {2, 3, 4, 6, 8};
    constexpr Rgb kInks[] = {kBlack, {0, 255, 255}, {255, 0, 255}};
    const int groups = 15;
    for (int g = 0; g < groups; ++g) {
        const int x0 = w * g / groups;
        // Stopping two pixels short of the group's right edge leaves a gap between groups.
        const int x1 = w * (g + 1) / groups - 2;
        // g % 5 cycles the five spacings and g / 5 picks the colour: groups 0-4 are black, 5-9
        // cyan and 10-14 magenta.
        const int spacing = kSpacings[g % 5];
        const Rgb ink = kInks[g / 5];
        for (int x = x0; x < x1; x += spacing) {
            // The lines stop two rows above the half, separating the upper half from the lower.
            for (int y = canvas.Top(y0); y < canvas.Bottom(y0 + half - 2); ++y) canvas.Set(x, y, ink);
        }
    }
    // Lower half, left: horizontal one-pixel lines at growing spacing.
    const int lower = y0 + half;
    int y = lower;
    // The spacing grows by one after each line, so lines sit at offsets 0, 2, 5, 9 and so on below
    // lower; Set clips them to the window.
    for (int spacing = 2; y < y0 + rows; ++spacing) {
        for (int x = 0; x < w / 3; ++x) canvas.Set(x, y, kBlack);
        y += spacing;
    }
    // Lower half, middle: a fan of diagonal lines.
    const int fanX = w / 3 + 2;
    const int fanW = w / 3 - 4;
    const int fanH = rows - half;
    for (int i = 0; i <= 12 && canvas.Top(lower) < canvas.Bottom(y0 + rows); ++i) {
        const double slope = double(i) / 12.0;
        for (int x = 0; x < fanW; ++x) {
            canvas.Set(fanX + x, lower + static_cast<int>(slope * x * fanH / std::max(1, fanW)),
                       kBlack);
        }
    }
    // Lower half, right: concentric circles one pixel wide.
    const int cx = w * 5 / 6;
    const int cy = lower + fanH / 2;
    // The radius keeps the circles within half the right third's width and half the lower half's
    // height, less one pixel.
    const int maxR = std::min(w / 6, fanH / 2) - 1;
    for (int r = 2; r < maxR; r += 3) {
        // Circles whose rows from r + 1 above to r + 1 below the centre miss the window are
        // skipped.
        if (canvas.Top(cy - r - 1) >= canvas.Bottom(cy + r + 2)) continue;
        // About 4 pi r points, at least 8, puts neighbouring points about half a pixel apart along
        // the circumference.
        const int steps = std::max(8, static_cast<int>(2 * 3.14159265 * r * 2));
        for (int s = 0; s < steps; ++s) {
            const double a = 2 * 3.14159265358979 * s / steps;
            canvas.Set(cx + static_cast<int>(std::lround(r * std::cos(a))),
                       cy + static_cast<int>(std::lround(r * std::sin(a))), kBlack);
        }
    }
}

// Lines of text are 9 scaled pixels apart (7 of glyph plus 2 of leading), and every fourth line is
// at scale 2. Sentences cycle by 3 and inks by 4, so each pairing of sentence and ink repeats
// every 12 lines.
void DrawMarks(Canvas &canvas, int y0, int rows) {
    constexpr std::string_view kLinesOfText[] = {
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789",
        "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS. 3/4 - 1:2",
        "SPHINX OF BLACK QUARTZ, JUDGE MY VOW 9876543210",
    };
    constexpr Rgb kInks[] = {kBlack, {0, 0, 255}, {200, 0, 0}, {0, 120, 0}};
    int y = y0;
    int line = 0;
    while (y + 9 <= y0 + rows) {
        const int scale = line % 4 == 3 ? 2 : 1;
        if (y + 9 * scale > y0 + rows) break;
        int x = 2;
        // The sentence repeats across the page, one blank character between copies, until x passes
        // the width.
        while (x < canvas.width()) {
            const int before = x;
            x = canvas.Text(x, y, kLinesOfText[line % 3], scale, kInks[line % 4]);
            x += 6 * scale;
            if (x == before) break;
        }
        y += 9 * scale;
        ++line;
    }
}

// Draws a landscape: a vertical sky gradient, a sun disc with a glow, and two hill outlines whose
// heights are fixed sums of sines. u and v run from 0 to 1 across the band, so the scene scales
// with the page.
void DrawPicture(Canvas &canvas, int y0, int rows) {
    const int w = canvas.width();
    constexpr Rgb kSkyTop{40, 90, 200};
    constexpr Rgb kHorizon{250, 200, 150};
    constexpr Rgb kSun{255, 230, 130};
    constexpr Rgb kHillNear{20, 90, 30};
    constexpr Rgb kHillFar{110, 160, 90};
    // top and bottom are the window's rows relative to the band; when they don't overlap, the
    // function returns before building the hill tables.
    const int top = canvas.Top(y0) - y0, bottom = canvas.Bottom(y0 + rows) - y0;
    if (top >= bottom) return;
    // Two rows of hills: their heights across the page.
    std::vector<double> fars(static_cast<std::size_t>(w)), nears(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        const double u = w > 1 ? double(x) / (w - 1) : 0.0;
        fars[std::size_t(x)] = 0.58 + 0.06 * std::sin(u * 7.0 + 0.5) + 0.03 * std::sin(u * 19.0);
        nears[std::size_t(x)] = 0.72 + 0.08 * std::sin(u * 4.0 + 2.0) + 0.02 * std::sin(u * 31.0);
    }
    for (int y = top; y < bottom; ++y) {
        const double v = rows > 1 ? double(y) / (rows - 1) : 0.0;
        for (int x = 0; x < w; ++x) {
            const double u = w > 1 ? double(x) / (w - 1) : 0.0;
            // The sky reaches the horizon colour at 65% of the band's height and stays there
            // below, because Mix clamps t.
            Rgb c = Mix(kSkyTop, kHorizon, v / 0.65);
            // The sun with its glow.
            const double du = (u - 0.7) * w, dv = (v - 0.35) * rows;
            // The distance from the sun's centre at (0.7, 0.35) is measured in pixels and divided
            // by the shorter side, which keeps the sun round on any aspect. Inside 0.09 it is
            // solid, and beyond that the glow starts at 80% and falls off as exp(-12 d).
            const double d = std::sqrt(du * du + dv * dv) / std::max(1, std::min(w, rows));
            if (d < 0.09) {
                c = kSun;
            } else {
                c = Mix(c, kSun, std::exp(-(d - 0.09) * 12.0) * 0.8);
            }
            const double far = fars[std::size_t(x)], near = nears[std::size_t(x)];
            // A larger v is lower on the page. The near hill is tested first, so it covers the far
            // one, and the 1e-9 terms keep the denominators from being zero.
            if (v > near) {
                c = Mix(kHillNear, Rgb{5, 40, 10}, (v - near) / (1.0 - near + 1e-9));
            } else if (v > far) {
                c = Mix(kHillFar, kHillNear, (v - far) / (near - far + 1e-9) * 0.5);
            }
            canvas.Set(x, y0 + y, c);
        }
    }
}

// Row counts of each band in drawing order; the picture takes what the others leave.
struct LayoutRows {
    int title, bars, ramps, wedge, gap, lines, marks, picture;
};

LayoutRows Layout(int height, int dpi) {
    LayoutRows r{};
    r.title = Rows(kTitle, height);
    r.bars = Rows(kBars, height);
    r.ramps = Rows(kRamps, height);
    r.wedge = Rows(kWedge, height);
    // The gap spans at least four bands of 16 lines, whatever the page size.
    r.gap = std::max({Rows(kGap, height), 4 * 16 + 15, dpi / 4});
    r.lines = Rows(kLines, height);
    r.marks = Rows(kMarks, height);
    const int used = r.title + r.bars + r.ramps + r.wedge + r.gap + r.lines + r.marks;
    // On short pages the minimum gap can make the bands exceed the height. The picture then gets
    // no rows, and the bands that spill past the page bottom are clipped by Canvas.
    r.picture = std::max(0, height - used);
    return r;
}

}  // namespace

// The gap starts after the title, bars, ramps and wedge. Its start and length are both clamped to
// the page, so a page shorter than those bands gives a zero-length span at its end.
RowSpan TestPageBlankGap(PixelSize size, int dpi) {
    const LayoutRows r = Layout(size.height, dpi);
    const int first = r.title + r.bars + r.ramps + r.wedge;
    return {std::min(first, size.height), std::max(0, std::min(r.gap, size.height - first))};
}

TestPageRenderer::TestPageRenderer(PixelSize size, int dpi) : size_(size), dpi_(dpi) {}

// Fills rows [first, first + count) white, then runs every band drawer over the whole layout while
// Canvas keeps only this window. Rendering the page in chunks therefore gives the same pixels as
// rendering it in one call.
void TestPageRenderer::DrawRows(int first, int count, uint8_t *out, std::ptrdiff_t stride) const {
    for (int n = 0; n < count; ++n) {
        std::fill_n(out + n * stride, std::size_t(size_.width) * 3, uint8_t(255));
    }
    Canvas canvas(size_, first, first + count, out, stride);
    const LayoutRows r = Layout(size_.height, dpi_);
    int y = 0;
    DrawTitle(canvas, y, r.title, dpi_);
    y += r.title;
    DrawBars(canvas, y, r.bars);
    y += r.bars;
    DrawRamps(canvas, y, r.ramps);
    y += r.ramps;
    DrawWedge(canvas, y, r.wedge);
    y += r.wedge + r.gap;  // the gap stays white
    DrawLines(canvas, y, r.lines);
    y += r.lines;
    DrawMarks(canvas, y, r.marks);
    y += r.marks;
    // The picture is cut to the rows left on the page, since the gap's minimum can push y past the
    // shares.
    DrawPicture(canvas, y, std::min(r.picture, size_.height - y));
}

namespace {

// Serves the test page from top to bottom; next_ is the first row not yet handed out.
class TestPageReader : public PictureReader {
public:
    TestPageReader(PixelSize size, int dpi) : renderer_(size, dpi) {}
    int width() const override { return renderer_.size().width; }
    int height() const override { return renderer_.size().height; }
    PixelFormat format() const override { return PixelFormat::kRgb; }
    void ReadRows(uint8_t *out, std::ptrdiff_t stride, int count) override {
        // Requests past the last row are trimmed, and once all rows have been given, further calls
        // write nothing.
        count = std::min(count, height() - next_);
        if (count <= 0) return;
        // A stride of 0 means tightly packed rows of width times 3 bytes.
        renderer_.DrawRows(next_, count, out, stride ? stride : std::ptrdiff_t(width()) * 3);
        next_ += count;
    }

private:
    TestPageRenderer renderer_;
    int next_ = 0;
};

}  // namespace

std::unique_ptr<PictureReader> OpenTestPage(PixelSize size, int dpi) {
    return std::make_unique<TestPageReader>(size, dpi);
}

RgbImage MakeTestPage(PixelSize size, int dpi) {
    // All rows are rendered in one call into a packed image.
    RgbImage image(size.width, size.height);
    TestPageRenderer(size, dpi).DrawRows(0, size.height, image.pixels.data(),
                                         std::ptrdiff_t(size.width) * 3);
    return image;
}

}  // namespace inkprint
