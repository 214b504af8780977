// Pictures of rebuilt pages: the planes composited as ink on white paper, or
// one plane in grey. Kept apart from the decoder so that only the tools that
// draw link the PNG writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inkstream/page.h"

namespace inkstream {

// The largest picture drawn: 2^27 pixels (384 MiB of RGB).
inline constexpr std::uint64_t kMaxRenderPixels = std::uint64_t{1} << 27;

// Bits per pixel of planes C, M, Y, K, c, m: 1, 2 or 4.
using PlaneDepths = std::array<int, kMaxPlanes>;
inline constexpr PlaneDepths kDefaultDepths = {2, 2, 2, 2, 2, 2};

// Reads "2,2,2,2" or "4,4,2,2,4,4": 4 or 6 values, each 1, 2 or 4. Planes
// not named keep 2 bits. On a fault returns nothing and sets `error`.
std::optional<PlaneDepths> ParseDepths(std::string_view text, std::string &error,
                                       int *count = nullptr);

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;                  // 3 (RGB) or 1 (grey)
    std::vector<std::uint8_t> pixels;  // rows top to bottom, no padding
};

struct RenderResult {
    Image image;
    std::string error;  // empty on success
};

// The page's width in pixels: its widest plane row at that plane's depth.
std::size_t PixelWidth(const Page &page, const PlaneDepths &depths);

// The planes below page.planeCount composited on white: C, M, Y and K at full
// density, light c and m at reduced density. A page without rows or ink gives
// a white picture at least one pixel wide and high.
RenderResult RenderComposite(const Page &page, const PlaneDepths &depths,
                             std::uint64_t maxPixels = kMaxRenderPixels);

// One plane in grey: paper white, full ink black.
RenderResult RenderPlane(const Page &page, int plane, const PlaneDepths &depths,
                         std::uint64_t maxPixels = kMaxRenderPixels);

// Writes the picture as PNG; false when the file cannot be written.
bool WritePng(const std::string &path, const Image &image);

}  // namespace inkstream
