/*
 * Draws rebuilt pages as pictures: all planes composited as inks over white paper in RGB, or one
 * plane as grey. Both renderers start from WhitePicture, which checks each plane's depth and the
 * size limit and returns an all-white image. They then write only the pixels that carry ink,
 * unpacking each row's values with PixelAt. RenderComposite filters white light through a
 * precomputed table of each plane value's per-channel transmission, while RenderPlane maps values
 * linearly to grey.
 */
#include "inkstream/render.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace inkstream {
namespace {

// An ink as the colour it leaves on white paper at full coverage (linear
// 0..1 per red, green, blue channel) and the share of that coverage its
// largest pixel value gives: light inks print at reduced density.
struct Ink {
    std::array<float, 3> colour;
    float density;
};

// Indexed by plane number in the order C, M, Y, K, c, m; the light inks reuse the cyan and magenta
// colours and differ only in density.
constexpr std::array<Ink, kMaxPlanes> kInks = {{
    {{0.00f, 0.68f, 0.94f}, 1.0f},  // C
    {{0.93f, 0.00f, 0.55f}, 1.0f},  // M
    {{1.00f, 0.95f, 0.00f}, 1.0f},  // Y
    {{0.14f, 0.12f, 0.13f}, 1.0f},  // K
    {{0.00f, 0.68f, 0.94f}, 0.4f},  // c
    {{0.93f, 0.00f, 0.55f}, 0.4f},  // m
}};

bool ValidDepth(int bits) { return bits == 1 || bits == 2 || bits == 4; }

// Pixel x of a packed row, the first pixel in the most significant bits; 0
// past the row's bytes.
int PixelAt(std::span<const std::uint8_t> line, std::size_t x, int bits) {
    // With 2 bits and x = 5: bit 10, byte 1, shift 8 - 2 - 2 = 4, so the value is bits 5..4 of the
    // second byte, masked with 3.
    const std::size_t bit = x * static_cast<std::size_t>(bits);
    const std::size_t byte = bit / 8;
    if (byte >= line.size()) return 0;
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    return (line[byte] >> shift) & ((1 << bits) - 1);
}

// Checks the size and makes a white picture of the page's size.
RenderResult WhitePicture(const Page &page, const PlaneDepths &depths, int channels,
                          std::uint64_t maxPixels) {
    RenderResult r;
    for (int p = 0; p < page.planeCount; ++p) {
        if (!ValidDepth(depths[p])) {
            r.error = "plane " + std::string(1, kPlaneLetters[p]) + " has " +
                      std::to_string(depths[p]) + " bits per pixel; expected 1, 2 or 4";
            return r;
        }
    }
    // Clamped to 1 so a page with no rows or zero-width planes still yields a 1 x 1 picture.
    const std::uint64_t width = std::max<std::uint64_t>(1, PixelWidth(page, depths));
    const std::uint64_t height = std::max<std::uint64_t>(1, page.Height());
    // Both factors are 64-bit, so the product is compared against the limit without wrapping for
    // any page this code can see.
    if (width * height > maxPixels) {
        r.error = "the page is " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, more than the limit of " + std::to_string(maxPixels);
        return r;
    }
    r.image.width = static_cast<int>(width);
    r.image.height = static_cast<int>(height);
    r.image.channels = channels;
    // 0xFF in every channel is white paper; rows the renderers skip stay this way.
    r.image.pixels.assign(width * height * static_cast<std::uint64_t>(channels), 0xFF);
    return r;
}

std::uint8_t ToByte(float value) {
    // Clamped before scaling, so out-of-range light still maps into 0..255; 0.5 rounds to 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

std::optional<PlaneDepths> ParseDepths(std::string_view text, std::string &error, int *count) {
    PlaneDepths depths = kDefaultDepths;
    int n = 0;
    std::size_t pos = 0;
    while (true) {
        // A missing comma maps to the end of the text, so the last item runs to the end; an empty
        // item such as in "2,,2" fails from_chars.
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string_view item = text.substr(pos, comma - pos);
        int bits = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), bits);
        if (ec != std::errc() || end != item.data() + item.size() || !ValidDepth(bits)) {
            error = "depth \"" + std::string(item) + "\" is not 1, 2 or 4";
            return std::nullopt;
        }
        // Checked only after the item parses, so a seventh valid value is what triggers this.
        if (n == kMaxPlanes) {
            error = "more than 6 depths";
            return std::nullopt;
        }
        depths[n++] = bits;
        if (comma == text.size()) break;
        pos = comma + 1;
    }
    // "4,4,2,2" gives C, M, Y, K depths 4, 4, 2, 2 with c and m left at 2; `count` is written only
    // on success.
    if (n != 4 && n != 6) {
        error = "give 4 or 6 depths, one per plane (C,M,Y,K[,c,m]), not " + std::to_string(n);
        return std::nullopt;
    }
    if (count != nullptr) *count = n;
    return depths;
}

std::size_t PixelWidth(const Page &page, const PlaneDepths &depths) {
    std::size_t width = 0;
    for (int p = 0; p < page.planeCount; ++p) {
        if (ValidDepth(depths[p])) {
            // Row bytes times 8 over bits per pixel: 300 bytes at 2 bits is 1200 pixels.
            width = std::max(width, page.width[p] * 8 / static_cast<std::size_t>(depths[p]));
        }
    }
    return width;
}

RenderResult RenderComposite(const Page &page, const PlaneDepths &depths, std::uint64_t maxPixels) {
    RenderResult r = WhitePicture(page, depths, 3, maxPixels);
    if (!r.error.empty()) return r;
    Image &image = r.image;
    const auto width = static_cast<std::size_t>(image.width);

    // What each plane value lets through of each channel.
    std::array<std::array<std::array<float, 3>, 16>, kMaxPlanes> pass{};
    for (int p = 0; p < page.planeCount; ++p) {
        const int top = (1 << depths[p]) - 1;
        for (int v = 0; v <= top; ++v) {
            const float coverage =
                kInks[p].density * static_cast<float>(v) / static_cast<float>(top);
            for (int c = 0; c < 3; ++c)
                pass[p][v][c] = 1.0f - coverage * (1.0f - kInks[p].colour[c]);
        }
    }

    // One row of linear light, reset to 1 each row; every inked plane multiplies into it, so
    // overlapping inks darken together.
    std::vector<float> light(width * 3);
    for (std::uint32_t row = 0; row < page.Height(); ++row) {
        std::fill(light.begin(), light.end(), 1.0f);
        bool inked = false;
        for (int p = 0; p < page.planeCount; ++p) {
            const auto line = page.Line(p, row);
            if (line.empty()) continue;
            // Pixels past a short line's bytes are left unfiltered, as if uninked.
            const std::size_t pixels =
                std::min(width, line.size() * 8 / static_cast<std::size_t>(depths[p]));
            for (std::size_t x = 0; x < pixels; ++x) {
                const int v = PixelAt(line, x, depths[p]);
                if (v == 0) continue;
                inked = true;
                for (int c = 0; c < 3; ++c) light[x * 3 + c] *= pass[p][v][c];
            }
        }
        // Rows with no ink keep the white bytes already there, skipping the conversion.
        if (!inked) continue;
        std::uint8_t *out = image.pixels.data() + static_cast<std::size_t>(row) * width * 3;
        std::transform(light.begin(), light.end(), out, ToByte);
    }
    return r;
}

RenderResult RenderPlane(const Page &page, int plane, const PlaneDepths &depths,
                         std::uint64_t maxPixels) {
    RenderResult r = WhitePicture(page, depths, 1, maxPixels);
    if (!r.error.empty()) return r;
    // Tested after WhitePicture, so a bad depth or oversize page is reported first; the image is
    // cleared on this error.
    if (plane < 0 || plane >= page.planeCount) {
        r.error = "the page has no plane " + std::to_string(plane);
        r.image = Image{};
        return r;
    }
    const auto width = static_cast<std::size_t>(r.image.width);
    const int bits = depths[plane];
    const int top = (1 << bits) - 1;
    for (std::uint32_t row = 0; row < page.Height(); ++row) {
        const auto line = page.Line(plane, row);
        const std::size_t pixels =
            std::min(width, line.size() * 8 / static_cast<std::size_t>(bits));
        std::uint8_t *out = r.image.pixels.data() + static_cast<std::size_t>(row) * width;
        for (std::size_t x = 0; x < pixels; ++x) {
            // Integer division: at 2 bits the values 0, 1, 2, 3 give 255, 170, 85, 0.
            out[x] = static_cast<std::uint8_t>(255 - PixelAt(line, x, bits) * 255 / top);
        }
    }
    return r;
}

}  // namespace inkstream
