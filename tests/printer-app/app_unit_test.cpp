// The printer application's own rules: which raster pages it reads, which
// page set-up a quality gets, what the models advertise, the PNG and JPEG
// resolution readers, which take untrusted bytes, and which run of a job
// prints.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "documents.h"
#include "drivers.h"
#include "job_runs.h"
#include "raster_job.h"

namespace printerapp {
namespace {

cups_page_header2_t Header(cups_cspace_t space, unsigned bitsPerColor, unsigned channels,
                           unsigned width = 100) {
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    h.cupsColorSpace = space;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsBitsPerColor = bitsPerColor;
    h.cupsBitsPerPixel = bitsPerColor * channels;
    h.cupsWidth = width;
    h.cupsBytesPerLine = (width * h.cupsBitsPerPixel + 7) / 8;
    return h;
}

TEST(PrinterAppRaster, ReadsEightBitGreyRgbAndCmyk) {
    struct Case {
        cups_cspace_t space;
        unsigned channels;
        inkprint::PixelFormat pixels;
        bool invert;
    };
    for (const Case &c : {Case{CUPS_CSPACE_SW, 1, inkprint::PixelFormat::kGrey, false},
                          Case{CUPS_CSPACE_W, 1, inkprint::PixelFormat::kGrey, false},
                          Case{CUPS_CSPACE_K, 1, inkprint::PixelFormat::kGrey, true},
                          Case{CUPS_CSPACE_SRGB, 3, inkprint::PixelFormat::kRgb, false},
                          Case{CUPS_CSPACE_ADOBERGB, 3, inkprint::PixelFormat::kRgb, false},
                          Case{CUPS_CSPACE_CMYK, 4, inkprint::PixelFormat::kCmyk, false}}) {
        const auto format = LineFormatOf(Header(c.space, 8, c.channels));
        ASSERT_TRUE(format) << c.space;
        EXPECT_EQ(format->pixels, c.pixels) << c.space;
        EXPECT_EQ(format->invertBlack, c.invert) << c.space;
    }
}

TEST(PrinterAppRaster, RefusesWhatThePipelineCannotTake) {
    EXPECT_FALSE(LineFormatOf(Header(CUPS_CSPACE_K, 1, 1)));       // bitmaps
    EXPECT_FALSE(LineFormatOf(Header(CUPS_CSPACE_SRGB, 16, 3)));   // 16 bits
    EXPECT_FALSE(LineFormatOf(Header(CUPS_CSPACE_CIELab, 8, 3)));  // other spaces
    auto banded = Header(CUPS_CSPACE_SRGB, 8, 3);
    banded.cupsColorOrder = CUPS_ORDER_BANDED;
    EXPECT_FALSE(LineFormatOf(banded));
    auto mismatch = Header(CUPS_CSPACE_SRGB, 8, 1);  // 8 bits a pixel in a 3-channel space
    EXPECT_FALSE(LineFormatOf(mismatch));
    auto shortLine = Header(CUPS_CSPACE_SRGB, 8, 3);
    shortLine.cupsBytesPerLine -= 1;
    EXPECT_FALSE(LineFormatOf(shortLine));
}

TEST(PrinterAppRaster, PageWidthsUpToTheRowLimit) {
    std::string why;
    // Every advertised size and resolution fits the qualities that print it.
    EXPECT_TRUE(PageSetupFor(inkprint::PrintQuality::kPhoto, 14031, why)) << why;  // A3, 1200 dpi
    EXPECT_TRUE(PageSetupFor(inkprint::PrintQuality::kBest, 7016, why)) << why;    // A3, 600 dpi
    // Beyond the limit the page is refused with a reason.
    const int limit = inkprint::MaxRowPixels(
        inkprint::SetupForQuality(inkprint::PrintQuality::kBest, 20000).layout, 8);
    EXPECT_TRUE(PageSetupFor(inkprint::PrintQuality::kBest, limit, why));
    why.clear();
    EXPECT_FALSE(PageSetupFor(inkprint::PrintQuality::kBest, limit + 1, why));
    EXPECT_NE(why.find("at most " + std::to_string(limit)), std::string::npos) << why;
}

TEST(PrinterAppModels, QualitiesAndResolutions) {
    const Model *inkjet = FindModel("inkband");
    const Model *photo = FindModel("inkband_photo");
    ASSERT_TRUE(inkjet && photo);
    EXPECT_EQ(FindModel("nothing"), nullptr);
    EXPECT_EQ(QualityFor(*inkjet, IPP_QUALITY_DRAFT), inkprint::PrintQuality::kDraft);
    EXPECT_EQ(QualityFor(*inkjet, IPP_QUALITY_NORMAL), inkprint::PrintQuality::kNormal);
    EXPECT_EQ(QualityFor(*inkjet, IPP_QUALITY_HIGH), inkprint::PrintQuality::kPhoto);
    EXPECT_EQ(QualityFor(*photo, IPP_QUALITY_HIGH), inkprint::PrintQuality::kBest);
    // Each model's widest page (A3) at its highest resolution fits every quality.
    for (const Model *m : {inkjet, photo}) {
        const int dpi = m->resolutions.back();
        const int width = 29700 * dpi / 2540;
        for (auto q : {m->draft, m->normal, m->high}) {
            std::string why;
            EXPECT_TRUE(PageSetupFor(q, width, why)) << m->driver << ": " << why;
        }
    }
}

std::vector<uint8_t> Png(const std::vector<uint8_t> &chunks) {
    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (uint8_t b : chunks) file.push_back(b);
    return file;
}

std::vector<uint8_t> Chunk(const char *type, std::vector<uint8_t> data) {
    const uint32_t n = uint32_t(data.size());
    std::vector<uint8_t> c;
    c.reserve(data.size() + 12);
    for (int shift : {24, 16, 8, 0}) c.push_back(uint8_t(n >> shift));
    for (int i = 0; i < 4; ++i) c.push_back(uint8_t(type[i]));
    for (uint8_t b : data) c.push_back(b);
    for (int i = 0; i < 4; ++i) c.push_back(0);  // CRC, not checked here
    return c;
}

TEST(PrinterAppPng, PixelsPerInchFromPhys) {
    // 11811 pixels a metre is 300 dpi.
    const std::vector<uint8_t> phys{0, 0, 0x2e, 0x23, 0, 0, 0x2e, 0x23, 1};
    auto ihdr = Chunk("IHDR", std::vector<uint8_t>(13, 0));
    auto file = Png(ihdr);
    for (uint8_t b : Chunk("pHYs", phys)) file.push_back(b);
    EXPECT_EQ(PngPixelsPerInch(file), 300);

    // No unit, after IDAT, or no pHYs: unknown.
    auto noUnit = phys;
    noUnit[8] = 0;
    auto f2 = Png(Chunk("pHYs", noUnit));
    EXPECT_EQ(PngPixelsPerInch(f2), std::nullopt);
    auto f3 = Png(Chunk("IDAT", {1, 2, 3}));
    for (uint8_t b : Chunk("pHYs", phys)) f3.push_back(b);
    EXPECT_EQ(PngPixelsPerInch(f3), std::nullopt);
    EXPECT_EQ(PngPixelsPerInch(Png(ihdr)), std::nullopt);
}

TEST(PrinterAppPng, StaysInsideDamagedFiles) {
    const std::vector<uint8_t> phys{0, 0, 0x2e, 0x23, 0, 0, 0x2e, 0x23, 1};
    const auto whole = Png(Chunk("pHYs", phys));
    // Every truncation, and a chunk length far past the end, reads nothing
    // outside the bytes given (ASan watches the copies).
    for (std::size_t n = 0; n < whole.size(); ++n) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(PngPixelsPerInch(cut), std::nullopt) << n;
    }
    auto huge = Png(Chunk("tEXt", {1, 2, 3}));
    huge[8] = 0x7f;  // length 0x7f000003
    EXPECT_EQ(PngPixelsPerInch(huge), std::nullopt);
    EXPECT_EQ(PngPixelsPerInch(std::vector<uint8_t>{'n', 'o', 't'}), std::nullopt);
}

TEST(PrinterAppJpeg, PixelsPerInchFromJfif) {
    // SOI, APP0 of 16 bytes: "JFIF\0", version 1.1, units, X and Y density.
    const auto jfif = [](uint8_t units, int x, int y) {
        return std::vector<uint8_t>{0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1,
                                    units, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8),
                                    uint8_t(y), 0, 0};
    };
    EXPECT_EQ(JpegPixelsPerInch(jfif(1, 300, 300)), 300);
    EXPECT_EQ(JpegPixelsPerInch(jfif(2, 118, 118)), 300);  // dots per cm
    EXPECT_EQ(JpegPixelsPerInch(jfif(0, 1, 1)), std::nullopt);  // an aspect ratio only
    EXPECT_EQ(JpegPixelsPerInch(jfif(1, 300, 600)), std::nullopt);
    EXPECT_EQ(JpegPixelsPerInch(jfif(1, 0, 0)), std::nullopt);
    auto exif = jfif(1, 300, 300);
    exif[3] = 0xe1;  // APP1 first: no JFIF header
    EXPECT_EQ(JpegPixelsPerInch(exif), std::nullopt);
    const auto whole = jfif(1, 300, 300);
    for (std::size_t n = 0; n < 18; ++n) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(JpegPixelsPerInch(cut), std::nullopt) << n;
    }
}

// Runs job runs on threads as PAPPL does: a run begins, holds its state for a
// while and ends on its own thread.
struct RunState {
    int value = 0;
};
using Runs = JobRuns<RunState>;

// True when `done` stays false for a while: the thread waits.
bool Waits(const std::atomic<bool> &done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !done;
}

TEST(PrinterAppJobRuns, ASecondRunOfAJobWaitsForTheFirstAndPrintsNothing) {
    Runs runs;
    int printer = 0;
    auto first = runs.Begin(&printer, 1);
    ASSERT_TRUE(first);
    first->value = 1;
    std::atomic<bool> done{false};
    std::shared_ptr<RunState> second;
    std::thread other([&] {
        // The job's state belongs to the first run's thread alone.
        EXPECT_EQ(runs.Current(&printer, 1), nullptr);
        second = runs.Begin(&printer, 1);
        done = true;
    });
    EXPECT_TRUE(Waits(done));
    EXPECT_EQ(runs.Current(&printer, 1), first);
    runs.End(&printer, 1);
    other.join();
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(first->value, 1);  // the first run's state was left alone
    // Once ended, the job never runs again, on any thread.
    EXPECT_EQ(runs.Current(&printer, 1), nullptr);
    EXPECT_EQ(runs.Begin(&printer, 1), nullptr);
}

TEST(PrinterAppJobRuns, JobsOfAPrinterTakeTurns) {
    Runs runs;
    int printer = 0, otherPrinter = 0;
    ASSERT_TRUE(runs.Begin(&printer, 1));
    // Job ids count per printer: job 1 of another printer is another job, and
    // that printer is free.
    std::thread elsewhere([&] {
        EXPECT_TRUE(runs.Begin(&otherPrinter, 1));
        runs.End(&otherPrinter, 1);
    });
    elsewhere.join();
    std::atomic<bool> started{false};
    std::thread next([&] {
        EXPECT_TRUE(runs.Begin(&printer, 2));
        started = true;
        runs.End(&printer, 2);
    });
    EXPECT_TRUE(Waits(started));
    // Ending on another thread than the run's does nothing.
    std::thread([&] { runs.End(&printer, 1); }).join();
    EXPECT_TRUE(Waits(started));
    runs.End(&printer, 1);
    next.join();
    EXPECT_TRUE(started);
}

TEST(PrinterAppJobRuns, ADeletedPrinterFreesItsTurnAndJobs) {
    Runs runs;
    int printer = 0;
    ASSERT_TRUE(runs.Begin(&printer, 1));
    runs.ForgetPrinter(&printer);
    // A new printer at the same address starts with no jobs.
    std::thread([&] { EXPECT_TRUE(runs.Begin(&printer, 1)); }).join();
}

TEST(PrinterAppJobRuns, RemembersTheLatestEndedJobs) {
    Runs runs;
    int printer = 0;
    const int count = int(Runs::kRemembered) + 1;
    for (int id = 1; id <= count; ++id) {
        ASSERT_TRUE(runs.Begin(&printer, id));
        runs.End(&printer, id);
    }
    EXPECT_EQ(runs.Begin(&printer, count), nullptr);
    EXPECT_EQ(runs.Begin(&printer, 2), nullptr);
    EXPECT_TRUE(runs.Begin(&printer, 1));  // the oldest, forgotten
}

}  // namespace
}  // namespace printerapp
