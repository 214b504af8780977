/*
 * Builds the synthetic test charts used to judge print quality, and also loads an outside picture
 * as a chart. Each chart is a picture plus a list of patches, and each patch holds a name, group,
 * level, painted area, measurement window and pixel value. Each builder first sizes
 * `chart.picture`, either through Grid or directly, and only then paints: AddPatch fills an area
 * and records it in the same step. Because of this, anything that replaces the picture must come
 * before the fills. AddRows is the exception, since it grows the picture while keeping what is
 * already painted. Makers maps each chart name to its builder; ChartNames and MakeChart both read
 * that one table.
 */
#include "inkquality/charts.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "inkprint/colour/resample.h"
#include "inkprint/input/picture_reader.h"
#include "inkquality/colour_space.h"

namespace inkquality {

using inkprint::PixelFormat;

namespace {

// Patch sizes. A measurement window stays kInset pixels inside its patch, so
// that S-CIELAB's filters (62 pixels each way at 600 dpi, 300 mm) see the
// patch alone; flat patches start kSettle rows above their window, so that
// the window shows the halftone's steady state (the start is measured apart).
constexpr int kInset = 64;
constexpr int kSettle = 128;

// The side of a patch of one colour: its window is kInset less on each side.
int PatchSide(bool quick) { return quick ? 192 : 256; }

// One 8-bit sRGB code per channel. Patches pass it to AddPatch with a fourth byte of 0, so it fits
// the 4-byte pixel array.
struct Rgb {
    uint8_t r, g, b;
};

// Prints whole percentages without a decimal and others with one. For example, 0.5 gives "50 %"
// and 0.004 gives "0.4 %".
std::string Percent(double level) {
    const double p = level * 100;
    char text[32];
    std::snprintf(text, sizeof text, p == std::round(p) ? "%.0f %%" : "%.1f %%", p);
    return text;
}

// Patch label with its codes appended, e.g. "fair (241,194,167)".
std::string Named(const std::string &name, Rgb c) {
    return name + " (" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Lays `count` patches of w × h out in rows of `perRow`, `gap` pixels of
// paper between them and around the whole, and sizes the picture to hold them.
std::vector<Window> Grid(Chart &chart, PixelFormat format, int count, int perRow, int w, int h,
                         int gap) {
    // Ceiling division. For example, 9 patches at 6 per row need 2 rows, and the picture is as
    // wide as 6 columns.
    const int rows = (count + perRow - 1) / perRow;
    const int columns = std::min(count, perRow);
    // Replaces any earlier picture, so call Grid before painting anything.
    chart.picture = Picture(gap + columns * (w + gap), gap + rows * (h + gap), format);
    std::vector<Window> areas;
    for (int i = 0; i < count; ++i) {
        // Patch i sits in column i % perRow and row i / perRow. With perRow 6, patch 7 is column 1
        // of row 1.
        areas.push_back({gap + (i % perRow) * (w + gap), gap + (i / perRow) * (h + gap), w, h});
    }
    return areas;
}

// Adds `rows` rows of paper below the chart's picture; returns the first.
int AddRows(Chart &chart, int rows) {
    const int top = chart.picture.height;
    Picture grown(chart.picture.width, top + rows, chart.picture.format);
    // Width and format are unchanged, so the old buffer is copied to the front of the grown one.
    // The returned `top` is the old height, where the new rows begin.
    std::copy(chart.picture.pixels.begin(), chart.picture.pixels.end(), grown.pixels.begin());
    chart.picture = std::move(grown);
    return top;
}

void AddPatch(Chart &chart, const Window &area, const Window &window, std::string name,
              std::string group, double level, std::array<uint8_t, 4> pixel) {
    // Paints the whole area but records `window` separately, so only the inner part is measured.
    chart.picture.Fill(area, pixel.data());
    chart.patches.push_back({std::move(name), std::move(group), level, area, window, pixel});
}

void AddRgbPatch(Chart &chart, const Window &area, std::string name, std::string group,
                 double level, Rgb c) {
    // Ramps and colour lists use the same inset on every side; flat patches use FlatWindow
    // instead.
    AddPatch(chart, area, Inset(area, kInset, kInset), std::move(name), std::move(group), level,
             {c.r, c.g, c.b, 0});
}

uint8_t Code(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

// Linear-light mix of two sRGB colours: t = 0 gives a, 1 gives b.
Rgb MixLinear(Rgb a, Rgb b, double t) {
    // Interpolates in linear light, not in codes, so the midpoint of two colours comes out lighter
    // than the average of their codes.
    const LinearRgb p = LinearOfSrgb8(a.r, a.g, a.b), q = LinearOfSrgb8(b.r, b.g, b.b);
    return {Srgb8FromLinear(p.r + (q.r - p.r) * t), Srgb8FromLinear(p.g + (q.g - p.g) * t),
            Srgb8FromLinear(p.b + (q.b - p.b) * t)};
}

// Ink levels as fractions of full. The quick set keeps only the palest and the densest.
const std::vector<double> &FlatLevels(bool quick) {
    static const std::vector<double> all{0.01, 0.02, 0.05, 0.10, 0.25, 0.50, 0.75, 0.90, 0.98};
    static const std::vector<double> few{0.02, 0.98};
    return quick ? few : all;
}

// Steps of an sRGB ramp from white paper: the colour of step i of n.
Chart GreyRamp(bool quick) {
    Chart chart{"grey-ramp", "sRGB greys from paper to black in equal code steps", {}, {}};
    const int steps = quick ? 4 : 18;
    const int size = PatchSide(quick);
    const auto areas = Grid(chart, PixelFormat::kRgb, steps, 6, size, size, 0);
    for (int i = 0; i < steps; ++i) {
        // Runs from 255 (paper) down to 0 in equal code steps. With 4 steps the greys are 255,
        // 170, 85, 0. The level is the fraction of full darkness, 1 − v/255.
        const uint8_t v = Code(255.0 * (steps - 1 - i) / (steps - 1));
        AddRgbPatch(chart, areas[std::size_t(i)], "grey " + std::to_string(v), "grey",
                    1 - v / 255.0, {v, v, v});
    }
    return chart;
}

// Smooth bands from white through a colour (at the middle) to black, and
// from white to full cyan and magenta (through the light inks' hand-over).
Chart ColourRamps(bool quick) {
    Chart chart{"colour-ramps",
                "smooth C, M, Y, R, G, B ramps white to colour to black; white to cyan and to "
                "magenta",
                {},
                {}};
    // The 8 bands are stacked vertically, so the picture is one band-height times 8 tall.
    const int w = quick ? 384 : 1536, band = quick ? 32 : 128;
    const Rgb colours[] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {255, 0, 0},
                           {0, 255, 0},   {0, 0, 255},   {0, 255, 255}, {255, 0, 255}};
    chart.picture = Picture(w, band * 8, PixelFormat::kRgb);
    for (int b = 0; b < 8; ++b) {
        const Rgb c = colours[b];
        for (int x = 0; x < w; ++x) {
            // Dividing by w − 1 makes the last column reach t = 1 exactly, i.e. full colour or
            // full black.
            const double t = double(x) / (w - 1);
            Rgb p;
            // Bands 6 and 7 repeat cyan and magenta but stop at the full colour instead of going
            // on to black.
            if (b >= 6) {  // white to the colour, across the whole band
                p = {Code(255 + (c.r - 255) * t), Code(255 + (c.g - 255) * t), Code(255 + (c.b - 255) * t)};
            } else if (t < 0.5) {
                // The first half runs white to colour with s going 0 to 1. Both halves give
                // exactly the colour at t = 0.5, so the band has no jump at its middle.
                const double s = 2 * t;
                p = {Code(255 + (c.r - 255) * s), Code(255 + (c.g - 255) * s), Code(255 + (c.b - 255) * s)};
            } else {
                // The second half scales the colour down to black as s falls from 1 to 0.
                const double s = 2 - 2 * t;
                p = {Code(c.r * s), Code(c.g * s), Code(c.b * s)};
            }
            for (int y = b * band; y < (b + 1) * band; ++y) {
                uint8_t *o = chart.picture.At(x, y);
                o[0] = p.r;
                o[1] = p.g;
                o[2] = p.b;
            }
        }
    }
    return chart;
}

// Flat patches, tall enough for the halftone to settle before the window.
Window FlatWindow(const Window &area) { return Inset(area, kInset, kSettle); }

Chart FlatGrey(bool quick) {
    Chart chart{"flat-grey", "flat sRGB grey patches (a document's 1 % grey is code 252)", {}, {}};
    const auto &levels = FlatLevels(quick);
    const int w = quick ? 256 : 384, h = quick ? 320 : 448;
    // perRow equals the count, so all levels sit in one row with 32 pixels of paper around each
    // patch.
    const auto areas = Grid(chart, PixelFormat::kRgb, int(levels.size()), int(levels.size()), w, h, 32);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // A 1 % grey gives 255·0.99 = 252.45, which Code rounds to 252, as the description states.
        const uint8_t v = Code(255 * (1 - levels[i]));
        AddPatch(chart, areas[i], FlatWindow(areas[i]), "grey " + Percent(levels[i]), "grey",
                 levels[i], {v, v, v, 0});
    }
    return chart;
}

Chart FlatInks(bool quick) {
    Chart chart{"flat-inks", "flat CMYK patches of one ink each (DeviceCMYK tints)", {}, {}};
    const auto &levels = FlatLevels(quick);
    const int n = int(levels.size());
    const int w = quick ? 256 : 384, h = quick ? 320 : 448;
    const char *inks[] = {"C", "M", "Y", "K"};
    // The index order C, M, Y, K matches the pixel's channel order, so `ink` selects both the name
    // and the channel to set.
    const int count = quick ? 2 : 4;  // quick: cyan and magenta, which have light inks
    // One row per ink, since perRow is the number of levels. Patch index ink·n + i picks the row
    // and column.
    const auto areas = Grid(chart, PixelFormat::kCmyk, count * n, n, w, h, 32);
    for (int ink = 0; ink < count; ++ink) {
        for (int i = 0; i < n; ++i) {
            std::array<uint8_t, 4> pixel{};
            // Only one channel is non-zero. For example, a 50 % tint is 127.5, which lround makes
            // 128.
            pixel[std::size_t(ink)] = Code(255 * levels[std::size_t(i)]);
            const Window &area = areas[std::size_t(ink * n + i)];
            AddPatch(chart, area, FlatWindow(area),
                     std::string(inks[ink]) + " " + Percent(levels[std::size_t(i)]), inks[ink],
                     levels[std::size_t(i)], pixel);
        }
    }
    return chart;
}

// Steps of sRGB cyan and magenta tints from paper to the full colour, the
// ramp drawn at kHandOverPlacements placements a fraction of its step apart,
// interleaved in tint order.
Chart HandOver(bool quick) {
    Chart chart{"handover",
                "sRGB cyan and magenta tints in equal steps from paper to full, at " +
                    std::to_string(kHandOverPlacements) +
                    " placements a fraction of a step apart, for the light inks' hand-over",
                {},
                {}};
    // The +1 puts both paper (t = 0) and full colour (t = 1) on the ramp, so t steps in exactly
    // 1/(steps − 1).
    const int steps = (quick ? 4 : 32) * kHandOverPlacements + 1;
    const int perRow = quick ? 9 : 16;
    const int size = PatchSide(quick);
    // Cyan patches come first, then magenta continues in the same grid, so magenta may begin
    // part-way along a row.
    const auto areas = Grid(chart, PixelFormat::kRgb, 2 * steps, perRow, size, size, 0);
    for (int ink = 0; ink < 2; ++ink) {
        for (int i = 0; i < steps; ++i) {
            const double t = double(i) / (steps - 1);
            const uint8_t v = Code(255 * (1 - t));
            // Lowering only red gives a cyan tint, and lowering only green gives a magenta tint.
            const Rgb c = ink == 0 ? Rgb{v, 255, 255} : Rgb{255, v, 255};
            const std::string group = ink == 0 ? "cyan" : "magenta";
            AddRgbPatch(chart, areas[std::size_t(ink * steps + i)], group + " " + Percent(t), group, t, c);
        }
    }
    return chart;
}

// Pale areas that begin below white paper: where their first dots fall.
Chart BelowWhite(bool quick) {
    Chart chart{"below-white", "pale sRGB areas that begin below 64 rows of white paper", {}, {}};
    // 0.4 % is the palest tint there is: sRGB code 254.
    const std::vector<double> levels = quick ? std::vector<double>{0.004, 0.05}
                                             : std::vector<double>{0.004, 0.01, 0.02, 0.05, 0.10};
    const std::vector<std::string> kinds =
        quick ? std::vector<std::string>{"grey", "cyan"}
              : std::vector<std::string>{"grey", "cyan", "magenta", "yellow"};
    // `paper` is the band of white above each row of areas. The 64-pixel gaps across are written
    // as literals below.
    const int w = quick ? 256 : 512, h = quick ? 128 : 256, paper = 64;
    const int n = int(levels.size());
    // Each kind takes one row of paper plus one row of areas, with a final paper band at the
    // bottom.
    chart.picture = Picture(n * (w + 64) + 64, int(kinds.size()) * (paper + h) + paper, PixelFormat::kRgb);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        for (int i = 0; i < n; ++i) {
            const double level = levels[std::size_t(i)];
            // The palest level gives 255·0.996 = 253.98, which rounds to 254.
            const uint8_t v = Code(255 * (1 - level));
            const Rgb c = kinds[k] == "grey"   ? Rgb{v, v, v}
                          : kinds[k] == "cyan" ? Rgb{v, 255, 255}
                          : kinds[k] == "magenta" ? Rgb{255, v, 255}
                                                  : Rgb{255, 255, v};
            const Window area{64 + i * (w + 64), paper + int(k) * (paper + h), w, h};
            // The window is the whole area, with no inset, so measurement includes the very first
            // rows after the paper, where the first dots fall.
            AddPatch(chart, area, area, kinds[k] + " " + Percent(level), kinds[k], level,
                     {c.r, c.g, c.b, 0});
        }
    }
    return chart;
}

// Patches of listed colours, side by side with no paper between them.
Chart ColourPatches(std::string name, std::string description, std::string group,
                    const std::vector<std::pair<std::string, Rgb>> &colours, int perRow, bool quick) {
    Chart chart{std::move(name), std::move(description), {}, {}};
    const int side = PatchSide(quick);
    const auto areas = Grid(chart, PixelFormat::kRgb, int(colours.size()), perRow, side, side, 0);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        AddRgbPatch(chart, areas[i], Named(colours[i].first, colours[i].second), group,
                    double(i) / double(std::max<std::size_t>(1, colours.size() - 1)), colours[i].second);
    }
    return chart;
}

template <typename T>
std::vector<T> FirstOf(const std::vector<T> &all, bool quick, std::size_t few) {
    // In quick mode this takes the first `few` entries, capped at the list's size so a short list
    // is returned whole.
    return quick ? std::vector<T>(all.begin(), all.begin() + std::ptrdiff_t(std::min(few, all.size()))) : all;
}

Chart Skin(bool quick) {
    const std::vector<std::pair<std::string, Rgb>> tones{
        {"very fair", {255, 224, 196}}, {"fair", {241, 194, 167}},  {"light", {224, 172, 140}},
        {"rosy", {232, 180, 170}},      {"golden", {210, 161, 120}}, {"medium", {198, 140, 110}},
        {"olive", {181, 140, 100}},     {"tan", {176, 118, 86}},     {"brown", {141, 85, 54}},
        {"dark brown", {115, 70, 45}},  {"deep", {84, 52, 36}},      {"very deep", {60, 40, 30}},
    };
    Chart chart = ColourPatches("skin", "skin tones, then a ramp from pale to dark skin in linear light",
                                "skin", FirstOf(tones, quick, 2), 6, quick);
    // The ramp: a second set of rows, the same size of patch.
    const int steps = quick ? 2 : 12;
    const int side = PatchSide(quick);
    const Rgb pale{250, 222, 204}, dark{70, 42, 30};
    // Enough rows for ceil(steps/6) rows of patches. For example, 12 steps need 2 rows of `side`.
    const int top = AddRows(chart, (steps + 5) / 6 * side);
    for (int i = 0; i < steps; ++i) {
        const double t = double(i) / (steps - 1);
        const Rgb c = MixLinear(pale, dark, t);
        // Placed 6 to a row with no gap, the same layout Grid gives the tone patches above.
        const Window area{(i % 6) * side, top + (i / 6) * side, side, side};
        AddRgbPatch(chart, area, Named("ramp " + std::to_string(i + 1), c), "skin ramp", t, c);
    }
    return chart;
}

Chart DarkNeutrals(bool quick) {
    const std::vector<std::pair<std::string, Rgb>> colours{
        {"navy", {33, 47, 79}},         {"charcoal", {44, 44, 48}},   {"dark brown", {62, 39, 35}},
        {"dark olive", {58, 60, 32}},   {"dark slate", {47, 79, 79}}, {"near black", {20, 20, 22}},
        {"dark plum", {60, 30, 60}},    {"dark teal", {20, 60, 60}},  {"burgundy", {88, 24, 40}},
        {"grey-blue", {50, 60, 70}},    {"warm grey", {70, 64, 60}},  {"forest", {25, 50, 32}},
    };
    return ColourPatches("dark-neutrals", "dark colours near neutral", "dark",
                         FirstOf(colours, quick, 2), 6, quick);
}

Chart Pale(bool quick) {
    const std::vector<std::pair<std::string, Rgb>> colours{
        {"beige", {240, 230, 200}},     {"pale blue", {200, 220, 250}}, {"pale pink", {250, 215, 220}},
        {"mint", {210, 245, 225}},      {"lavender", {225, 215, 245}},  {"cream", {255, 250, 220}},
        {"light khaki", {225, 215, 170}}, {"peach", {255, 218, 185}},   {"sky", {190, 225, 245}},
        {"pale lime", {225, 245, 190}}, {"light grey", {204, 204, 204}}, {"silver", {215, 220, 225}},
    };
    // The grey component is 1 − max(r,g,b)/255 (see GreyComponent), so below 25 % means the
    // brightest channel is above 191. For example, beige has 1 − 240/255 ≈ 6 %.
    return ColourPatches("pale", "pale colours whose grey component is below 25 %", "pale",
                         FirstOf(colours, quick, 2), 6, quick);
}

// What Ghostscript (png16m, its default colour management) renders for a
// PostScript page's black and greys: 0 0 0 1 setcmykcolor, the colour of
// black text, is sRGB (35,31,32); 0 0 0 0.5 setcmykcolor is (147,149,152);
// 0.5 setgray is (127,127,127). Then pure black, and lines of glyph-like
// strokes in the text colour.
Chart BlackText(bool quick) {
    const Rgb text{35, 31, 32};
    Chart chart = ColourPatches("black-text",
                                "Ghostscript's black-text colour, K 50 % and 50 % grey, black; text strokes",
                                "black",
                                {{"text black", text},
                                 {"K 50 %", {147, 149, 152}},
                                 {"grey 50 %", {127, 127, 127}},
                                 {"black", {0, 0, 0}}},
                                4, quick);
    // One 256-row strip. Three lines of glyphs 48 pixels tall at 80-pixel pitch end at row top +
    // 248, inside the strip.
    const int top = AddRows(chart, 256);
    // Lines of 10-point-like glyphs at 600 dpi: 5-pixel stems, 4-pixel bars.
    const uint8_t ink[4] = {text.r, text.g, text.b, 0};
    uint32_t seed = 12345;
    // A linear congruential generator that returns its high 16 bits. The fixed seed above makes
    // every run draw the same text.
    const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 16; };
    for (int line = 0; line < 3; ++line) {
        const int base = top + 40 + line * 80;
        // The cell pitch is 44, and the `x + 40` bound keeps the widest glyph (31 pixels) inside
        // the picture.
        for (int x = 16; x + 40 < chart.picture.width; x += 44) {
            if (next() % 7 == 0) continue;  // a space between words
            // Bit 0 adds a second stem at the right, and bits 1 to 3 add top, middle and bottom
            // bars. For example, shape 6 draws a stem with top and middle bars.
            const unsigned shape = next();
            chart.picture.Fill({x, base, 5, 48}, ink);
            if (shape & 1) chart.picture.Fill({x + 26, base, 5, 48}, ink);
            if (shape & 2) chart.picture.Fill({x, base, 31, 4}, ink);
            if (shape & 4) chart.picture.Fill({x, base + 22, 31, 4}, ink);
            if (shape & 8) chart.picture.Fill({x, base + 44, 31, 4}, ink);
        }
    }
    const Window strokes{0, top, chart.picture.width, 256};
    // Recorded directly, with no fill, because the strokes are already painted. The window is the
    // whole strip, so measurement covers ink and the paper between glyphs.
    chart.patches.push_back({"text strokes", "black", 0, strokes, strokes, {text.r, text.g, text.b, 0}});
    return chart;
}

// ------------------------------------------------------------- photograph

struct Colour {
    // Values are not clamped while layers are mixed; Code clamps only when the pixel is written.
    double r = 0, g = 0, b = 0;  // sRGB code values, 0..255
};

Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Colour Scale(Colour a, double s) { return {a.r * s, a.g * s, a.b * s}; }

double Smoothstep(double e0, double e1, double x) {
    // Edges may be given high-to-low, which makes the curve fall from 1 to 0 as x rises. Equal
    // edges would divide by zero.
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A number in 0..1 for every lattice point (integer hash).
double Hash(int x, int y, uint32_t seed) {
    // Uses unsigned arithmetic, so the multiplications wrap instead of overflowing.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Keeps 24 bits and divides by 2^24, so the result lies in [0, 1) and never reaches 1.
    return double((h ^ (h >> 16)) & 0xFFFFFF) / double(0x1000000);
}

// Smooth noise: the lattice values interpolated; several octaves summed.
double ValueNoise(double x, double y, uint32_t seed) {
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    // Eased fractions make the surface smooth across lattice cells, not only continuous.
    const double fx = Smoothstep(0, 1, x - ix), fy = Smoothstep(0, 1, y - iy);
    const double a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed);
    const double c = Hash(ix, iy + 1, seed), d = Hash(ix + 1, iy + 1, seed);
    // Bilinear blend of the four corner values. At the cell's corners it returns the corner's hash
    // exactly.
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}
double Fractal(double x, double y, uint32_t seed) {
    double sum = 0, scale = 1, total = 0;
    for (int octave = 0; octave < 4; ++octave, scale *= 0.5) {
        // Each octave halves the weight and doubles the frequency, with its own seed. Dividing by
        // the total weight (1.875) keeps the result in [0, 1).
        sum += scale * ValueNoise(x / scale, y / scale, seed + uint32_t(octave));
        total += scale;
    }
    return sum / total;
}

// Coverage (0..1) of an ellipse at pixel (x, y), its edge a pixel wide.
double Ellipse(double x, double y, double cx, double cy, double rx, double ry) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    // Approximate distance to the edge in pixels: negative inside, 0 on the edge. It is scaled by
    // the smaller radius, so the soft edge stays about one pixel wide.
    const double d = (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry);
    // Gives 0.5 on the edge, 1 once half a pixel inside, and 0 once half a pixel outside.
    return std::clamp(0.5 - d, 0.0, 1.0);
}
double Box(double x, double y, double x0, double y0, double x1, double y1) {
    const auto edge = [](double v, double lo, double hi) {
        // Coverage along one axis is 0.5 exactly at either edge and 1 well inside. The product of
        // both axes gives soft corners.
        return std::clamp(v - lo + 0.5, 0.0, 1.0) * std::clamp(hi - v + 0.5, 0.0, 1.0);
    };
    return edge(x, x0, x1) * edge(y, y0, y1);
}

// A scene of our own: sky with a sun and clouds, hazy hills, a meadow with
// grass texture and saturated flowers, a lake reflecting the sky, a concrete
// wall in neutral greys, a pastel awning, a face with hair and a navy jacket
// of fine weave, a sign with black text, a tree and its deep shadow.
Colour Scene(double x, double y, double w, double h) {
    // u and v are fractions of width and height. Lengths multiplied by `unit` become pixels.
    const double u = x / w, v = y / h;
    const double unit = h;  // lengths in picture heights
    // Sky.
    Colour c = Mix({38, 86, 168}, {205, 222, 238}, Smoothstep(0.0, 0.45, v));
    // Scaling the horizontal offset by the aspect ratio keeps the sun's glow round rather than
    // stretched to the picture's shape.
    const double sun = std::exp(-(std::pow(u - 0.8, 2) * (w / h) * (w / h) + std::pow(v - 0.16, 2)) / 0.012);
    c = Mix(c, {255, 244, 214}, sun);
    const double cloud = Smoothstep(0.52, 0.7, Fractal(u * 6, v * 14, 7));
    c = Mix(c, {246, 246, 250}, cloud * 0.85);
    // Hazy hills.
    const double hill = 0.40 + 0.07 * Fractal(u * 3, 0.5, 11) + 0.02 * std::sin(u * 9);
    // The height difference in picture heights becomes pixels through `unit`, so the hill line has
    // a one-pixel soft edge like Ellipse and Box.
    const double hills = std::clamp((v - hill) * unit + 0.5, 0.0, 1.0);
    c = Mix(c, Mix({112, 138, 150}, {78, 110, 96}, Smoothstep(hill, 0.62, v)), hills);
    // Meadow with grass texture.
    const double edge = 0.56 + 0.03 * std::sin(u * 5 + 1);
    const double meadow = std::clamp((v - edge) * unit + 0.5, 0.0, 1.0);
    // The grass darkens from the meadow's edge down to the bottom of the picture.
    Colour grass = Mix({96, 158, 58}, {36, 92, 28}, Smoothstep(edge, 1.0, v));
    const double blades = 0.5 + 0.5 * std::sin(x * 2.1 + 3 * std::sin(y * 0.05));
    // The brightness factor mixes stripes, per-pixel hash and coarse noise into visible blade
    // texture.
    grass = Scale(grass, 0.86 + 0.16 * blades * Hash(int(x), int(y), 3) + 0.1 * Fractal(u * 40, v * 40, 5));
    c = Mix(c, grass, meadow);
    // Lake: the sky again, darker, with ripples.
    const double lake = Ellipse(x, y, 0.25 * w, 0.80 * h, 0.20 * w, 0.08 * h);
    if (lake > 0) {
        Colour water = Mix({70, 110, 170}, {160, 190, 215}, Smoothstep(0.72, 0.88, v));
        water = Scale(water, 0.8 * (1 + 0.08 * std::sin(y * 0.9 + 2 * std::sin(x * 0.03))));
        c = Mix(c, water, lake);
    }
    // Concrete wall: neutral greys with fine grain.
    const double wall = Box(x, y, 0.02 * w, 0.42 * h, 0.15 * w, 0.97 * h);
    if (wall > 0) {
        const double g = 200 - 110 * Smoothstep(0.42, 0.97, v) + 10 * (Hash(int(x), int(y), 9) - 0.5);
        c = Mix(c, {g, g, g}, wall);
    }
    // Pastel awning in stripes.
    const double awning = Box(x, y, 0.18 * w, 0.46 * h, 0.48 * w, 0.54 * h);
    if (awning > 0) {
        static const Colour pastels[] = {{248, 200, 212}, {190, 235, 205}, {215, 200, 240}, {250, 240, 180}};
        // The & 3 cycles through the four pastels, each stripe 3 % of the picture's width.
        const int stripe = int(std::floor(u / 0.03)) & 3;
        c = Mix(c, Scale(pastels[stripe], 1 - 0.12 * Smoothstep(0.46, 0.54, v)), awning);
    }
    // Saturated flowers in the meadow.
    static const Colour petals[] = {{215, 25, 35}, {250, 205, 15}, {200, 25, 140},
                                    {245, 120, 10}, {30, 50, 190},  {250, 250, 245}};
    for (int i = 0; i < 16; ++i) {
        // The flowers are placed by Hash with fixed seeds, so every call of Scene sees the same 16
        // flowers.
        const double fx = (0.05 + 0.5 * Hash(i, 1, 21)) * w, fy = (0.64 + 0.3 * Hash(i, 2, 21)) * h;
        const double r = (0.012 + 0.012 * Hash(i, 3, 21)) * unit;
        const double flower = Ellipse(x, y, fx, fy, r, r);
        if (flower > 0) {
            // The shade is darkest away from a highlight offset up and left of the centre. After
            // painting the petals, a brown disc a third of the radius forms the flower's heart.
            const double shade = 1 - 0.35 * Smoothstep(0, r, std::hypot(x - fx - 0.4 * r, y - fy - 0.4 * r));
            c = Mix(c, Scale(petals[i % 6], shade), flower);
            c = Mix(c, {70, 45, 12}, Ellipse(x, y, fx, fy, 0.3 * r, 0.3 * r));
        }
    }
    // A sign with black text on white.
    const double sign = Box(x, y, 0.36 * w, 0.60 * h, 0.52 * w, 0.70 * h);
    if (sign > 0) {
        Colour board{246, 246, 242};
        const double gx = x - 0.37 * w, gy = y - 0.62 * h;
        // Letter cells are at least 6 pixels wide, and rows are two cells tall.
        const int cell = std::max(6, int(unit * 0.018));
        const int col = int(std::floor(gx / cell)), row = int(std::floor(gy / (2 * cell)));
        // Keeps the letters inside the board's margins. Cells whose hash is 0.2 or less stay blank
        // as spaces between words.
        if (gx > 0 && gy > 0 && x < 0.51 * w && y < 0.685 * h && Hash(col, row, 31) > 0.2) {
            const double lx = gx - col * cell, ly = gy - row * 2 * cell;
            const bool stroke = (lx < cell * 0.25 && ly < cell * 1.2) ||
                                (Hash(col, row, 32) > 0.5 && ly < cell * 0.2 && lx < cell * 0.8) ||
                                (Hash(col, row, 33) > 0.6 && std::abs(ly - cell * 1.0) < cell * 0.1 &&
                                 lx < cell * 0.8);
            // The same colour as the black-text chart's text, so that colour is also seen inside a
            // picture.
            if (stroke) board = {35, 31, 32};
        }
        c = Mix(c, board, sign);
    }
    // A tree and its deep shadow.
    const double shadow = Ellipse(x, y, 0.90 * w, 0.93 * h, 0.12 * w, 0.06 * h);
    // The shadow darkens whatever lies under it before the trunk is painted, so the trunk itself
    // is not darkened.
    c = Scale(c, 1 - 0.7 * shadow);
    const double trunk = Box(x, y, 0.905 * w, 0.25 * h, 0.955 * w, 0.93 * h);
    c = Mix(c, Mix({70, 50, 36}, {30, 22, 16}, Smoothstep(0.905, 0.955, u)), trunk);
    // A person: navy jacket of fine weave, neck, face, hair.
    const double jacket = Box(x, y, 0.58 * w, 0.80 * h, 0.84 * w, 1.0 * h + 1) *
                          Ellipse(x, y, 0.71 * w, 1.05 * h, 0.16 * w, 0.30 * h);
    if (jacket > 0) {
        // 3-pixel checks of ±6 % brightness, a fine pattern meant to test halftoning of dark navy.
        const double weave = ((int(x) / 3 + int(y) / 3) & 1) ? 1.06 : 0.94;
        c = Mix(c, Scale(Mix({33, 47, 79}, {18, 26, 46}, Smoothstep(0.71, 0.84, u)), weave), jacket);
    }
    const double neck = Box(x, y, 0.68 * w, 0.68 * h, 0.74 * w, 0.82 * h);
    // Weighted by 1 − jacket so the neck never paints over the jacket.
    c = Mix(c, {170, 118, 92}, neck * (1 - jacket));
    const double fx = 0.71 * w, fy = 0.58 * h, rx = 0.075 * unit, ry = 0.11 * unit;
    const double face = Ellipse(x, y, fx, fy, rx, ry);
    if (face > 0) {
        const double lx = (x - fx) / rx, ly = (y - fy) / ry;
        // The reversed edges make the face brightest toward the upper left, falling to 72 % toward
        // the lower right.
        const double light = 0.72 + 0.28 * Smoothstep(1.2, -0.6, lx + 0.3 * ly);
        Colour skin = Scale({228, 180, 148}, light);
        skin = Mix(skin, {222, 128, 122}, 0.18 * Ellipse(x, y, fx + 0.45 * rx, fy + 0.3 * ry, 0.25 * rx, 0.15 * ry));
        skin = Mix(skin, {222, 128, 122}, 0.18 * Ellipse(x, y, fx - 0.45 * rx, fy + 0.3 * ry, 0.25 * rx, 0.15 * ry));
        skin = Mix(skin, {48, 34, 30}, Ellipse(x, y, fx - 0.38 * rx, fy - 0.12 * ry, 0.11 * rx, 0.06 * ry));
        skin = Mix(skin, {48, 34, 30}, Ellipse(x, y, fx + 0.38 * rx, fy - 0.12 * ry, 0.11 * rx, 0.06 * ry));
        skin = Mix(skin, {176, 78, 78}, Ellipse(x, y, fx, fy + 0.55 * ry, 0.3 * rx, 0.07 * ry));
        c = Mix(c, skin, face);
    }
    const double hair = Ellipse(x, y, fx, fy - 0.45 * ry, 1.1 * rx, 0.65 * ry) *
                        std::clamp((fy - 0.3 * ry - y) + 0.5, 0.0, 1.0);
    if (hair > 0) {
        const double strands = 0.85 + 0.3 * Hash(int(x / 2), int(y / 9), 41);
        c = Mix(c, Scale({58, 40, 29}, strands), hair);
    }
    return c;
}

Chart Photograph(bool quick) {
    Chart chart{"photo",
                "a photograph of our own making: sky, hills, meadow, flowers, lake, wall, awning, "
                "face, navy jacket, sign, shadow",
                {},
                {}};
    const int w = quick ? 384 : 1536, h = quick ? 256 : 1024;
    chart.picture = Picture(w, h, PixelFormat::kRgb);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Sampling at pixel centres places every soft edge symmetrically about its pixel.
            const Colour c = Scene(x + 0.5, y + 0.5, w, h);
            uint8_t *o = chart.picture.At(x, y);
            o[0] = Code(c.r);
            o[1] = Code(c.g);
            o[2] = Code(c.b);
        }
    }
    return chart;
}

using Maker = std::function<Chart(bool)>;

const std::vector<std::pair<std::string_view, Maker>> &Makers() {
    // This order is the order ChartNames lists. Each key matches the name its builder gives the
    // chart.
    static const std::vector<std::pair<std::string_view, Maker>> makers{
        {"grey-ramp", GreyRamp},   {"colour-ramps", ColourRamps},   {"skin", Skin},
        {"dark-neutrals", DarkNeutrals}, {"pale", Pale},            {"black-text", BlackText},
        {"photo", Photograph},     {"flat-grey", FlatGrey},         {"flat-inks", FlatInks},
        {"below-white", BelowWhite}, {"handover", HandOver},
    };
    return makers;
}

}  // namespace

const std::vector<std::string_view> &ChartNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> n;
        // The string views point at the literals in Makers, which live for the whole program.
        for (const auto &m : Makers()) n.push_back(m.first);
        return n;
    }();
    return names;
}

Chart MakeChart(std::string_view name, bool quick) {
    for (const auto &m : Makers()) {
        // Linear search by exact name. Each call builds a new chart.
        if (m.first == name) return m.second(quick);
    }
    // An unknown name throws instead of returning an empty chart.
    throw std::invalid_argument("no chart named " + std::string(name));
}

Chart PictureChart(const std::string &path, int longestSide, int threads) {
    auto source = inkprint::OpenPicture(path);
    std::unique_ptr<inkprint::PictureReader> resampled;
    inkprint::PictureReader *reader = source.get();
    const int side = std::max(source->width(), source->height());
    // Only shrinks pictures, never enlarges them. For example, 6000×4000 with a limit of 1500
    // scales by 0.25 to 1500×1000, and neither side drops below 1 pixel.
    if (side > longestSide) {
        const double scale = double(longestSide) / side;
        const inkprint::PixelSize size{std::max(1, int(std::lround(source->width() * scale))),
                                       std::max(1, int(std::lround(source->height() * scale)))};
        resampled = inkprint::ResamplePicture(*source, size, threads);
        // `reader` points into `source` or `resampled`, and both stay alive until the rows have
        // been read below.
        reader = resampled.get();
    }
    // Named after the file and described by the full path. It has no patches, so the whole picture
    // is what gets compared.
    Chart chart{std::filesystem::path(path).filename().string(), path,
                Picture(reader->width(), reader->height(), reader->format()), {}};
    // The row stride is width × channels bytes, which fills the chart's picture top to bottom in
    // one call.
    reader->ReadRows(chart.picture.pixels.data(),
                     std::ptrdiff_t(chart.picture.width) * chart.picture.channels(), chart.picture.height);
    return chart;
}

// The fraction of darkness in the brightest channel. For example, (204,204,204) gives 1 − 0.8 =
// 0.2, or 20 %.
double GreyComponent(uint8_t r, uint8_t g, uint8_t b) { return 1 - std::max({r, g, b}) / 255.0; }

}  // namespace inkquality
