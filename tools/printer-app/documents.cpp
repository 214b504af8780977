/*
 * Print filters for PNG pictures, JPEG pictures and printer streams. Each filter starts a JobRun
 * and reads the whole document into memory through ReadDocument, which fails the job if the file
 * is missing, unreadable or too large. A picture is decoded into pixel rows and handed to
 * papplJobFilterImage, with a resolution taken from the file's header when it gives one. A stream
 * is checked with inkstream::Check and then written once per copy. Every failure goes through
 * Fail, which marks the job with a PAPPL reason and a message.
 */
#include "documents.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "copies.h"
#include "inkprint/input/image_load.h"
#include "inkprint/input/picture_reader.h"
#include "inkstream/check.h"
#include "raster_job.h"

namespace printerapp {
namespace {

// Reads four bytes as an unsigned big-endian number, the form of PNG chunk lengths and pHYs
// densities; the caller must make sure four bytes are there.
uint32_t BigEndian32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Puts the reason before the message; otherwise it passes both straight on to FailJob.
void Fail(pappl_job_t *job, pappl_jreason_t reason, const std::string &why) {
    FailJob(job, why, reason);
}

// The job's document file, whole, or nothing (and the job failed) when it
// cannot be read or is larger than `limit` bytes.
std::optional<std::vector<uint8_t>> ReadDocument(pappl_job_t *job, long long limit) {
    const char *name = papplJobGetFilename(job);
    if (!name) {
        // PAPPL removes the document when a job is canceled before it prints.
        Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The job has no document (canceled?).");
        return std::nullopt;
    }
    // Opening at the end (ate) lets tellg give the size before anything is read; seekg(0) below
    // rewinds for the single read.
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    if (!in) {
        Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Cannot open the document file.");
        return std::nullopt;
    }
    const std::streamoff size = in.tellg();
    // tellg returns a negative value when it fails. The message gives the limit in whole MiB, for
    // example 256 for kMaxStreamBytes.
    if (size < 0 || size > limit) {
        Fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
             "The document is larger than " + std::to_string(limit / (1024 * 1024)) + " MiB.");
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(bytes.data()), size)) {
        Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Cannot read the document file.");
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<int> PngPixelsPerInch(std::span<const uint8_t> file) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
        return std::nullopt;
    }
    // Chunks: length, type, data, CRC. pHYs comes before the first IDAT.
    std::size_t at = 8;
    // Each pass needs 12 bytes for a chunk's length, type and CRC. The subtraction cannot wrap,
    // because `at` only moves past chunks that the next check has shown to fit.
    while (file.size() - at >= 12) {
        const uint32_t length = BigEndian32(&file[at]);
        const uint8_t *type = &file[at + 4];
        // A length that runs past the end stops the search instead of reading outside `file`.
        if (length > file.size() - at - 12) return std::nullopt;
        // Reaching image data without a pHYs chunk means the file gives no density.
        if (std::equal(type, type + 4, "IDAT")) return std::nullopt;
        if (std::equal(type, type + 4, "pHYs") && length == 9) {
            const uint8_t *data = &file[at + 8];
            const uint32_t perMetre = BigEndian32(data);
            // Unit 0 gives only an aspect ratio, so only unit 1, per metre, yields a resolution.
            if (data[8] != 1 || perMetre == 0) return std::nullopt;  // unit 1: metre
            // For example, 2835 pixels per metre times 0.0254 is 72.009, which rounds to 72 ppi;
            // 11811 gives 300.
            const long ppi = std::lround(perMetre * 0.0254);
            if (ppi < 1 || ppi > 100000) return std::nullopt;
            return static_cast<int>(ppi);
        }
        at += std::size_t(length) + 12;
    }
    return std::nullopt;
}

bool PrintPng(pappl_job_t *job, pappl_device_t *device, void * /*data*/) {
    const JobRun run(job, device);
    // PNG files are held to the stream size limit.
    const auto file = ReadDocument(job, kMaxStreamBytes);
    if (!file) return false;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Only the header is read here, so the size and format are known before any pixels are
    // decoded.
    if (!png_image_begin_read_from_memory(&image, file->data(), file->size())) {
        Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
             std::string("Not a PNG picture: ") + image.message);
        return false;
    }
    // The product is taken in long long so large dimensions cannot overflow. 8000 x 8000 is
    // exactly at the limit and is accepted; 8001 x 8000 is refused.
    if (static_cast<long long>(image.width) * image.height > kMaxPicturePixels) {
        png_image_free(&image);
        Fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
             "The PNG picture is " + std::to_string(image.width) + " x " +
                 std::to_string(image.height) + " pixels, more than the " +
                 std::to_string(kMaxPicturePixels / 1000000) + " megapixels the printer takes.");
        return false;
    }
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    // Transparent pixels are laid on white paper.
    image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    const png_color white{255, 255, 255};
    // The size is computed after the format change, so the buffer holds 1 or 3 bytes a pixel; a
    // row stride of 0 means packed rows.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
        Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
             std::string("The PNG picture is damaged: ") + image.message);
        png_image_free(&image);
        return false;
    }
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "PNG picture of %d x %d pixels, %s.", width, height,
                colour ? "colour" : "grey");

    pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 1, colour);
    if (!options) {
        Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Out of memory.");
        return false;
    }
    // The channel count matches the format chosen above. A resolution of 0 is passed when the file
    // gives none.
    const bool ok = papplJobFilterImage(job, device, options, pixels.data(), width, height,
                                        colour ? 3 : 1, PngPixelsPerInch(*file).value_or(0), true);
    papplJobDeletePrintOptions(options);
    return ok;
}

std::optional<int> JpegPixelsPerInch(std::span<const uint8_t> file) {
    // SOI, then a JFIF APP0 segment: length, "JFIF\0", version, units, X and
    // Y density.
    static constexpr uint8_t kStart[] = {0xff, 0xd8, 0xff, 0xe0};
    // Needs 18 bytes, through the Y density at bytes 16 and 17. The five-byte compare includes the
    // literal's terminating NUL, so it matches "JFIF\0". The segment length at bytes 4 and 5 is
    // not checked.
    if (file.size() < 18 || !std::equal(kStart, kStart + 4, file.begin()) ||
        !std::equal(file.begin() + 6, file.begin() + 11, "JFIF")) {
        return std::nullopt;
    }
    const int units = file[13];
    const int x = file[14] << 8 | file[15];
    const int y = file[16] << 8 | file[17];
    // Zero or non-square densities give no resolution.
    if (x == 0 || x != y) return std::nullopt;
    if (units == 1) return x;                                  // dots per inch
    // For example, 118 per centimetre times 2.54 is 299.72, which rounds to 300 ppi.
    if (units == 2) return static_cast<int>(std::lround(x * 2.54));  // per cm
    return std::nullopt;
}

bool PrintJpeg(pappl_job_t *job, pappl_device_t *device, void * /*data*/) {
    const JobRun run(job, device);
    auto file = ReadDocument(job, inkprint::kMaxImageFileBytes);
    if (!file) return false;
    // The resolution is read now because `*file` is moved into the picture reader below.
    const std::optional<int> ppi = JpegPixelsPerInch(*file);

    int width = 0, height = 0, depth = 0;
    std::vector<uint8_t> pixels;
    try {
        auto picture = inkprint::OpenPictureMemory(std::move(*file), "the JPEG picture");
        width = picture->width();
        height = picture->height();
        // A grey picture is read straight into a width x height buffer; any other format goes
        // through LoadImage and is passed on with depth 3.
        if (picture->format() == inkprint::PixelFormat::kGrey) {
            depth = 1;
            pixels.resize(std::size_t(width) * std::size_t(height));
            picture->ReadRows(pixels.data(), width, height);
        } else {
            depth = 3;
            pixels = inkprint::LoadImage(*picture).pixels;
        }
    } catch (const std::exception &e) {
        Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, e.what());
        return false;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "JPEG picture of %d x %d pixels, %s.", width, height,
                depth == 3 ? "colour" : "grey");

    pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 1, depth == 3);
    if (!options) {
        Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Out of memory.");
        return false;
    }
    const bool ok = papplJobFilterImage(job, device, options, pixels.data(), width, height, depth,
                                        ppi.value_or(0), true);
    papplJobDeletePrintOptions(options);
    return ok;
}

const char *DetectFormat(const unsigned char *header, std::size_t size, void * /*data*/) {
    // Only the three-byte page header is looked at; nullptr leaves the typing to PAPPL.
    if (size >= 3 && header[0] == 0x1b && header[1] == '(' && header[2] == 'I') return kStreamFormat;
    return nullptr;
}

bool PrintStream(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
    JobRun run(job, device);
    const auto file = ReadDocument(job, kMaxStreamBytes);
    if (!file) return false;
    // A stream of either mode: in rotate mode a colour selection stays in
    // force across page headers.
    auto problems = inkstream::Check(*file, {.carrySelection = false, .maxProblems = 1});
    if (!problems.empty() &&
        inkstream::Check(*file, {.carrySelection = true, .maxProblems = 1}).empty()) {
        problems.clear();
    }
    // An empty stream is refused even though it passes both checks.
    if (file->empty() || !problems.empty()) {
        Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
             file->empty() ? std::string("The printer stream is empty.")
                           : "Not a well-formed printer stream (at byte " +
                                 std::to_string(problems.front().offset) + ": " +
                                 problems.front().message + ").");
        return false;
    }
    // Each copy is the whole stream again, from the one buffer.
    const int copies = JobCopies(options);
    // Cancellation is checked between copies only. A failed write ends the filter at once, without
    // flushing.
    for (int copy = 0; copy < copies && !papplJobIsCanceled(job); ++copy) {
        if (!run.Write(file->data(), file->size())) return false;
    }
    // The flush decides the filter's result once every copy has been written.
    return run.Flush();
}

}  // namespace printerapp
