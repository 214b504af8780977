// Test charts drawn in code, the same every time: ramps, flat patches, skin
// tones, dark near-neutrals, pale colours, black text and a photograph of
// our own making; and any picture file as one more chart.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inkquality/images.h"
#include "inkquality/printed.h"

namespace inkquality {

// A uniform area of a chart.
struct Patch {
    std::string name;     // "grey 50 %", "navy (33,47,79)"
    std::string group;    // the series it belongs to: "grey", "C", "cyan", "skin ramp", ...
    double level = 0;     // its place in the series: an amount or a ramp position, 0..1
    Window area;          // where it is painted
    Window window;        // where it is measured: inside the area, clear of its edges and start
    std::array<uint8_t, 4> pixel{};  // what it is painted with, in the chart's format
};

struct Chart {
    std::string name;
    std::string description;
    Picture picture;
    std::vector<Patch> patches;  // none on charts of smooth content (ramps, the photograph)
};

// The hand-over chart draws each ramp at this many placements, interleaved
// (HandOverAcrossPlacements): tints j / (placements × (steps − 1)).
constexpr int kHandOverPlacements = 4;

// The names of the charts MakeChart draws, in report order.
const std::vector<std::string_view> &ChartNames();

// Draws a chart; `quick` draws a smaller one with fewer patches (for CI).
// Throws std::invalid_argument for a name not in ChartNames().
Chart MakeChart(std::string_view name, bool quick = false);

// A picture file (read through the print library: PNG, JPEG, TIFF, ...) as a
// chart named after the file (its path is the description), shrunk to fit
// `longestSide` pixels when it is larger (1 pixel is 1 printer dot at 600
// dpi). Throws inkprint::InputError for a file it cannot read.
Chart PictureChart(const std::string &path, int longestSide, int threads = 0);

// The grey component of an sRGB colour: the share of ink all three
// complements have in common in code values, 1 − max(R, G, B) / 255.
double GreyComponent(uint8_t r, uint8_t g, uint8_t b);

}  // namespace inkquality
