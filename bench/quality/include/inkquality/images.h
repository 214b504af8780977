// The pictures the measurements work on: three floats a pixel (linear RGB,
// XYZ or CIELAB, as the producing function says), rectangles of them, and
// one number a pixel (a plane's coverage, a luminance).
#pragma once

#include <cstddef>
#include <vector>

namespace inkquality {

// A rectangle of pixels.
struct Window {
    int x = 0, y = 0, width = 0, height = 0;

    long long pixels() const { return (long long)width * height; }
    bool operator==(const Window &) const = default;
};

// `area` less `side` pixels on the left, right and bottom and `top` at the top.
constexpr Window Inset(const Window &area, int side, int top) {
    return {area.x + side, area.y + top, area.width - 2 * side, area.height - top - side};
}

// Three floats a pixel, rows top to bottom.
struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> data;  // width * height * 3

    FloatImage() = default;
    FloatImage(int w, int h, float fill = 0)
        : width(w), height(h), data(std::size_t(w) * std::size_t(h) * 3, fill) {}

    float *At(int x, int y) { return data.data() + (std::size_t(y) * std::size_t(width) + x) * 3; }
    const float *At(int x, int y) const {
        return data.data() + (std::size_t(y) * std::size_t(width) + x) * 3;
    }
    Window whole() const { return {0, 0, width, height}; }
};

// One number a pixel, rows top to bottom.
struct Field {
    int width = 0;
    int height = 0;
    std::vector<double> values;  // width * height

    Field() = default;
    Field(int w, int h, double fill = 0)
        : width(w), height(h), values(std::size_t(w) * std::size_t(h), fill) {}

    double &At(int x, int y) { return values[std::size_t(y) * std::size_t(width) + x]; }
    double At(int x, int y) const { return values[std::size_t(y) * std::size_t(width) + x]; }
};

}  // namespace inkquality
