// Reading PNG, JPEG, BMP, PNM and TGA files into an RgbImage.
#pragma once

#include <string>

#include "image.h"

namespace inkprint {

// Limits on input images; larger files and pictures are refused before they
// are decoded.
constexpr long long kMaxImageFileBytes = 256LL << 20;  // 256 MiB
constexpr int kMaxImageSide = 30000;                   // pixels
constexpr long long kMaxImagePixels = 100'000'000;     // 100 megapixels

// Loads an image. Transparent pixels are laid over white. Throws InputError
// naming the file and the reason: cannot open, empty, too large, not an image
// in one of the supported formats, corrupt.
RgbImage LoadImage(const std::string &path);

// True when the file starts like a CUPS raster stream (any of its sync words).
bool LooksLikeCupsRaster(const std::string &path);

}  // namespace inkprint
