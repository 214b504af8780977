// Reading a picture whole into an RgbImage, and the picture size limits.
#pragma once

#include <string>

#include "inkprint/core/image.h"

namespace inkprint {

// Limits on input images; larger files and pictures are refused before they
// are decoded.
constexpr long long kMaxImageFileBytes = 256LL << 20;  // 256 MiB
constexpr int kMaxImageSide = 30000;                   // pixels
constexpr long long kMaxImagePixels = 100'000'000;     // 100 megapixels

// Loads a picture (PNG, JPEG, TIFF, BMP, PNM or TGA; see OpenPicture) whole
// as RGB. Throws InputError naming the file and the reason.
RgbImage LoadImage(const std::string &path);

class PictureReader;
// Reads the rest of an open picture whole as RGB.
RgbImage LoadImage(PictureReader &picture);

// True when the file starts like a CUPS raster stream (any of its sync
// words); false for "-", standard input, which cannot be read twice.
bool LooksLikeCupsRaster(const std::string &path);

}  // namespace inkprint
