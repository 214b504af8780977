// The picture readers on arbitrary bytes: PNG (libpng), JPEG (libjpeg), TIFF
// (libtiff), EXIF orientation (libexif), BMP, PNM and TGA (stb), and the
// colour profile a picture carries (Little CMS). Whatever the bytes, a reader
// opens and gives its rows or refuses with InputError; it never faults, and
// the pixels it gives fit the size it states; a profile is used or dropped
// with a message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "inkprint/colour/colour_transform.h"
#include "inkprint/core/errors.h"
#include "inkprint/input/picture_reader.h"
#include "require.h"

namespace {

// Pictures up to this many pixels are read to the last row; larger ones
// (which the limits allow up to 100 megapixels) only opened, so that one
// input does not take seconds.
constexpr long long kMaxReadPixels = 1'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    try {
        const auto picture =
            inkprint::OpenPictureMemory(std::vector<uint8_t>(data, data + size), "fuzz");
        const int w = picture->width(), h = picture->height();
        REQUIRE(w > 0 && h > 0 && w <= 30000 && h <= 30000);
        const inkprint::EmbeddedProfile &profile = picture->profile();
        REQUIRE(profile.bytes.empty() || profile.bytes.size() == profile.size);
        REQUIRE(profile.bytes.size() <= inkprint::kMaxProfileBytes);
        bool said = false;
        const inkprint::InputColour colour = inkprint::PictureInputColour(
            profile, picture->format(), "fuzz", [&](const std::string &) { said = true; });
        REQUIRE(profile.size == 0 || colour.profile || said);
        if (static_cast<long long>(w) * h > kMaxReadPixels) return 0;
        const std::size_t rowBytes = std::size_t(w) * inkprint::Channels(picture->format());
        // Bands of 5 rows, with a guard byte after each row that must stay.
        const std::ptrdiff_t stride = std::ptrdiff_t(rowBytes) + 1;
        std::vector<uint8_t> band(std::size_t(stride) * 5, 0x5A);
        for (int y = 0; y < h; y += 5) {
            picture->ReadRows(band.data(), stride, std::min(5, h - y));
            for (int n = 0; n < 5; ++n) REQUIRE(band[std::size_t(stride) * n + rowBytes] == 0x5A);
        }
    } catch (const inkprint::InputError &) {
        // A clear refusal is a right answer.
    }
    return 0;
}
