// inkband_pictures DIR: the pictures README.md shows of the halftoner, each
// the same ink amounts through plain Floyd–Steinberg (the halftoner before
// this one; left or top) and through the print pipeline (right or bottom),
// seen through the reference printer at 600 dpi, one dot a pixel:
//   grey-2-percent-draft.png   a 2 % grey below white paper, Draft
//   magenta-handover-photo.png  sRGB magenta tints across the light ink's
//                              hand-over to the dark one, Photo
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "inkprint/job/print_quality.h"
#include "inkquality/baselines.h"
#include "inkquality/charts.h"
#include "inkquality/printed.h"
#include "inkstream/render.h"

namespace {

using inkquality::FloatImage;
using inkquality::Picture;
using inkquality::Window;

constexpr int kGap = 16;  // white between the two prints

struct Prints {
    FloatImage before, after;
};

Prints PrintBoth(const Picture &picture, inkprint::PrintQuality quality) {
    const auto layout = inkquality::LayoutFor(quality, picture.width);
    return {inkquality::RenderDots(inkquality::FloydSteinbergBaseline(inkquality::SeparateAmounts(picture, layout))),
            inkquality::RenderDots(inkquality::PrintDots(picture, layout))};
}

// `window` of each print, side by side (across) or one above the other.
FloatImage Pair(const Prints &p, const Window &w, bool across) {
    FloatImage out(across ? 2 * w.width + kGap : w.width, across ? w.height : 2 * w.height + kGap, 1.0f);
    for (int k = 0; k < 2; ++k) {
        const FloatImage &from = k == 0 ? p.before : p.after;
        const int dx = across ? k * (w.width + kGap) : 0, dy = across ? 0 : k * (w.height + kGap);
        for (int y = 0; y < w.height; ++y) {
            std::copy_n(from.At(w.x, w.y + y), std::size_t(w.width) * 3, out.At(dx, dy + y));
        }
    }
    return out;
}

// Each pixel as an n × n block.
FloatImage Enlarged(const FloatImage &from, int n) {
    FloatImage out(from.width * n, from.height * n);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) std::copy_n(from.At(x / n, y / n), 3, out.At(x, y));
    }
    return out;
}

void Write(const std::filesystem::path &path, const FloatImage &linear) {
    const Picture srgb = inkquality::SrgbPicture(linear);
    inkstream::Image image;
    image.width = srgb.width;
    image.height = srgb.height;
    image.channels = 3;
    image.pixels = srgb.pixels;
    if (!inkstream::WritePng(path.string(), image)) throw std::runtime_error("cannot write " + path.string());
    std::cout << path.string() << '\n';
}

uint8_t Code(double share) { return uint8_t(std::clamp(255.0 * share + 0.5, 0.0, 255.0)); }

// A 2 % grey that starts 32 rows below white paper.
void GreyBelowPaper(const std::filesystem::path &dir) {
    const int width = 320, paper = 32, height = 224;
    Picture picture(width, height, inkprint::PixelFormat::kRgb);
    const uint8_t v = Code(0.98);
    const uint8_t pixel[3] = {v, v, v};
    picture.Fill({0, paper, width, height - paper}, pixel);
    Write(dir / "grey-2-percent-draft.png",
          Pair(PrintBoth(picture, inkprint::PrintQuality::kDraft), {0, 0, width, height}, true));
}

// Magenta tints from 2 % below the tint where the dark ink starts to 30 %
// above it, left to right, each dot two pixels a side.
void MagentaHandOver(const std::filesystem::path &dir) {
    const auto quality = inkprint::PrintQuality::kPhoto;
    const int probe = 1024;
    Picture ramp(probe, 1, inkprint::PixelFormat::kRgb);
    for (int x = 0; x < probe; ++x) ramp.At(x, 0)[1] = Code(1 - double(x) / (probe - 1));
    const auto amounts = inkquality::SeparateAmounts(ramp, inkquality::LayoutFor(quality, probe));
    int dark = 0;
    while (dark < probe - 1 && amounts.Amount(1, dark, 0) <= 0) ++dark;  // plane 1: magenta
    const double start = double(dark) / (probe - 1);
    const double from = std::max(0.0, start - 0.02), to = std::min(1.0, start + 0.3);
    const int width = 500, height = 64;
    Picture picture(width, height, inkprint::PixelFormat::kRgb);
    for (int x = 0; x < width; ++x) {
        const uint8_t g = Code(1 - (from + (to - from) * x / (width - 1)));
        for (int y = 0; y < height; ++y) picture.At(x, y)[1] = g;
    }
    Write(dir / "magenta-handover-photo.png", Enlarged(Pair(PrintBoth(picture, quality), {0, 0, width, height}, false), 2));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: inkband_pictures DIR (writes the halftoning pictures README.md shows)\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        GreyBelowPaper(dir);
        MagentaHandOver(dir);
    } catch (const std::exception &e) {
        std::cerr << "inkband_pictures: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
