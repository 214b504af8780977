/*
 * Turns whatever a PictureReader gives into a whole RgbImage, one row at a time, and tells CUPS
 * raster files by their first four bytes.
 */
#include "inkprint/input/image_load.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "inkprint/input/picture_reader.h"
#include "picture_decoders.h"

namespace inkprint {

RgbImage LoadImage(const std::string &path) {
    // The opened reader lives until the end of this statement, after the whole image is read.
    return LoadImage(*OpenPicture(path));
}

RgbImage LoadImage(PictureReader &reader) {
    PictureReader *picture = &reader;
    const int w = picture->width(), h = picture->height();
    const int channels = Channels(picture->format());
    RgbImage image(w, h);
    std::vector<uint8_t> row(std::size_t(w) * channels);
    for (int y = 0; y < h; ++y) {
        // One row per call, so the stride is not used.
        picture->ReadRows(row.data(), 0, 1);
        uint8_t *out = image.Row(y);
        const uint8_t *in = row.data();
        for (int x = 0; x < w; ++x, in += channels, out += 3) {
            // The format is asked for per pixel; the picture gives the same answer for every row.
            switch (picture->format()) {
            case PixelFormat::kGrey:
                out[0] = out[1] = out[2] = in[0];
                break;
            case PixelFormat::kRgb:
                std::copy(in, in + 3, out);
                break;
            case PixelFormat::kCmyk:
                // Each ink takes away its colour; black takes away all three.
                for (int c = 0; c < 3; ++c) out[c] = uint8_t(255 - std::min(255, in[c] + in[3]));
                break;
            }
        }
    }
    return image;
}

bool LooksLikeCupsRaster(const std::string &path) {
    // Standard input cannot be looked at twice.
    if (path == "-") return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    uint8_t sync[4];
    // A file shorter than four bytes is not taken for raster.
    if (std::fread(sync, 1, 4, file.get()) != 4) return false;
    return IsCupsRasterHead(sync);
}

}  // namespace inkprint
