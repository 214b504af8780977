// The decoders behind OpenPicture, and what they share: the size check, the
// messages, transparency and the turning of pictures upright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "inkprint/input/image_load.h"
#include "inkprint/input/picture_reader.h"
#include "picture_input.h"

namespace inkprint {

// Tells the format by the first bytes and opens the picture with its decoder.
std::unique_ptr<PictureReader> OpenPictureInput(std::unique_ptr<PictureInput> input);

// True when `head` starts with one of the CUPS raster sync words.
bool IsCupsRasterHead(std::span<const uint8_t> head);

// Working memory a decoder may take beyond its rows (a progressive JPEG's
// coefficients, for one).
constexpr long long kMaxDecoderMemory = 1LL << 30;

// Each reads the header, checks the size and returns a reader positioned
// before the first row; throws InputError naming the input.
std::unique_ptr<PictureReader> OpenJpeg(std::unique_ptr<PictureInput> input);
std::unique_ptr<PictureReader> OpenPng(std::unique_ptr<PictureInput> input);
std::unique_ptr<PictureReader> OpenTiff(std::unique_ptr<PictureInput> input);
// BMP, PNM and TGA, decoded whole.
std::unique_ptr<PictureReader> OpenOtherPicture(std::unique_ptr<PictureInput> input);

// Refuses a picture with no pixels or above the size limits.
void CheckPictureSize(const std::string &name, long long width, long long height);

[[noreturn]] void FailPicture(const std::string &name, const std::string &reason);
// The message for data that ends before the picture does.
std::string TruncatedText();

// The orientation a JPEG's EXIF block (an APP1 marker's data) records: 1 to
// 8 as EXIF numbers them, 1 (upright) when there is none or it is unreadable.
int ExifOrientation(const uint8_t *data, std::size_t length);

// The picture `stored` turned upright by the EXIF/TIFF orientation (1..8;
// anything else counts as 1). 1 and 2 (a mirror) stream row by row; the
// others need rows from the bottom or columns as rows, so the stored picture
// is decoded whole, when the first row is asked for (the size limits bound it).
std::unique_ptr<PictureReader> Upright(std::unique_ptr<PictureReader> stored, int orientation);

// Lays one row of grey+alpha (channels 2) or RGBA (4) pixels over white
// paper, in place: the result is `width` grey or RGB pixels.
void OverWhite(uint8_t *row, int width, int channels);

}  // namespace inkprint
