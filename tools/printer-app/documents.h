// Documents the application reads itself rather than through PAPPL's own
// filters: PNG pictures (PAPPL 1.3's PNG filter never ends on a file cut
// short), JPEG pictures and printer streams sent as they are. Each filter
// begins the job's run (JobRun) before it reads the document.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace printerapp {

// The printer's own language: an inkband stream, printed as it is once the
// decoder finds it well formed.
constexpr const char *kStreamFormat = "application/vnd.inkband";

// Largest picture the PNG filter takes, in pixels (the decoded picture is
// held in memory, 3 bytes a pixel).
constexpr long long kMaxPicturePixels = 64LL * 1000 * 1000;

// Largest stream printed as it is, in bytes (it is checked in memory).
constexpr long long kMaxStreamBytes = 256LL * 1024 * 1024;

// Pixels per inch from a PNG file's pHYs chunk (when given in metres), or
// nothing. Reads only inside `file`.
std::optional<int> PngPixelsPerInch(std::span<const uint8_t> file);

// PAPPL filter for image/png: decodes the picture and prints it through
// papplJobFilterImage (scaling, orientation, copies) and the raster callbacks.
bool PrintPng(pappl_job_t *job, pappl_device_t *device, void *data);

// Pixels per inch from a JPEG file's JFIF header (square pixels, in inches or
// centimetres), or nothing. Reads only inside `file`.
std::optional<int> JpegPixelsPerInch(std::span<const uint8_t> file);

// PAPPL filter for image/jpeg: decodes the picture (upright, as its EXIF
// orientation says) and prints it as PrintPng does. (PAPPL 1.3's own JPEG
// filter opens the job's document without looking: a job canceled before it
// printed, or run a second time, has none.)
bool PrintJpeg(pappl_job_t *job, pappl_device_t *device, void *data);

// PAPPL's document typing callback: a document that opens with a page header
// (ESC ( I) is a printer stream; anything else is left to PAPPL.
const char *DetectFormat(const unsigned char *header, std::size_t size, void *data);

// PAPPL print-file callback for kStreamFormat.
bool PrintStream(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

}  // namespace printerapp
