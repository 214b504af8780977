#include "raster_filter.h"

#include <cups/cups.h>
#include <cups/raster.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>

#include "inkprint/core/errors.h"
#include "inkprint/input/cups_reader.h"
#include "inkprint/input/raster_format.h"
#include "inkprint/job/print_job.h"
#include "inkprint/page/page_source.h"
#include "inkprint/page/raster_planes.h"

namespace inkprint {
namespace {

// Bands of 16 lines when every plane row fits them, else 8.
PageSetup SetupFor(const RasterFormat &format, const RasterMapping &mapping) {
    PageSetup setup;
    setup.codes = mapping.codes;
    setup.layout = mapping.layout;
    setup.bandSelect = format.width <= MaxRowPixels(mapping.layout, 16) ? kBandSelect16
                                                                         : kBandSelect8;
    return setup;
}

std::string FormatText(const RasterFormat &f) {
    return ColourSpaceName(f.colourSpace) + ", " + std::to_string(f.bitsPerColour) +
           " bits, " +
           (f.colourOrder == kOrderChunked  ? "chunked"
            : f.colourOrder == kOrderBanded ? "banded"
                                            : "planar") +
           ", " +
           std::to_string(f.width) + " x " + std::to_string(f.height);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Header fields every page must hold before a line of it is read: the page
// size within what the tools take, and lines whose length matches the width.
void CheckHeader(const RasterFormat &f) {
    if (f.width <= 0 || f.width > kMaxRasterWidth) {
        throw InputError("the page is " + std::to_string(f.width) +
                         " pixels wide; the printer takes 1 to " +
                         std::to_string(kMaxRasterWidth));
    }
    if (f.height <= 0 || f.height > kMaxRasterHeight) {
        throw InputError("the page is " + std::to_string(f.height) +
                         " lines long; the printer takes 1 to " +
                         std::to_string(kMaxRasterHeight));
    }
    const long long planes = f.colourOrder == kOrderChunked ? 1 : 0;
    if (planes == 1 && f.bitsPerPixel > 0 &&
        (static_cast<long long>(f.width) * f.bitsPerPixel + 7) / 8 != f.bytesPerLine) {
        throw InputError("the header gives " + std::to_string(f.bytesPerLine) +
                         " bytes a line, but " + std::to_string(f.width) + " pixels of " +
                         std::to_string(f.bitsPerPixel) + " bits need " +
                         std::to_string((static_cast<long long>(f.width) * f.bitsPerPixel + 7) / 8));
    }
}

std::string QualityName(PrintQuality q) { return std::string(ChoiceFor(q).name); }

// A row of the page must fit the band buffers with the set-up's depths.
void CheckRowFits(const RasterFormat &f, const PageSetup &setup) {
    const int limit = MaxRowPixels(setup.layout, setup.bandHeight());
    if (f.width <= limit) return;
    std::string text = "the page is " + std::to_string(f.width) + " pixels wide";
    if (f.resolution > 0) {
        char inches[32];
        std::snprintf(inches, sizeof inches, "%.1f", double(f.width) / f.resolution);
        text += std::string(" (") + inches + " inches at " + std::to_string(f.resolution) + " dpi)";
    }
    throw InputError(text + ", but with planes of " + DescribeLayout(setup.layout) +
                     " bits a row holds at most " + std::to_string(limit) +
                     " pixels: choose a lower resolution, a lower quality or narrower paper");
}

}  // namespace

std::optional<PrintQuality> HeaderQuality(unsigned cupsInteger0) {
    switch (cupsInteger0) {
        case 0: return std::nullopt;
        case 1: return PrintQuality::kDraft;
        case 2: return PrintQuality::kNormal;
        case 3: return PrintQuality::kPhoto;
        case 4: return PrintQuality::kBest;
        default:
            throw InputError("cupsInteger0 of the page header is " + std::to_string(cupsInteger0) +
                             ", not a print quality (1 draft, 2 normal, 3 photo, 4 best)");
    }
}

FilterOptions ParseFilterOptions(const std::string &text) {
    cups_option_t *parsed = nullptr;
    const int count = cupsParseOptions(text.c_str(), 0, &parsed);
    FilterOptions options;
    std::optional<PrintQuality> ipp;
    try {
        if (const char *v = cupsGetOption("InkQuality", count, parsed)) {
            options.quality = FindQuality(Lower(v));
            if (!options.quality) {
                throw InputError(std::string("InkQuality=") + v +
                                 " is not a print quality: use Draft, Normal, Photo or Best");
            }
        }
        if (const char *v = cupsGetOption("print-quality", count, parsed)) {
            const std::string value = Lower(v);
            if (value == "3" || value == "draft") {
                ipp = PrintQuality::kDraft;
            } else if (value == "4" || value == "normal") {
                ipp = PrintQuality::kNormal;
            } else if (value == "5" || value == "high") {
                ipp = PrintQuality::kBest;
            } else {
                throw InputError(std::string("print-quality=") + v +
                                 " is not a print quality: use 3 (draft), 4 (normal) or 5 (high)");
            }
        }
        if (const char *v = cupsGetOption("print-color-mode", count, parsed)) {
            const std::string value = Lower(v);
            if (value == "monochrome" || value == "process-monochrome" || value == "bi-level") {
                options.monochrome = true;
            } else if (value != "color" && value != "auto") {
                throw InputError(std::string("print-color-mode=") + v +
                                 " is not a colour mode: use color or monochrome");
            }
        }
        if (const char *v = cupsGetOption("ColorModel", count, parsed)) {
            const std::string value = Lower(v);
            if (value == "gray") {
                options.monochrome = true;
            } else if (value != "rgb") {
                throw InputError(std::string("ColorModel=") + v +
                                 " is not a colour mode: use RGB or Gray");
            }
        }
    } catch (...) {
        cupsFreeOptions(count, parsed);
        throw;
    }
    cupsFreeOptions(count, parsed);
    if (!options.quality) options.quality = ipp;
    return options;
}

int RunRasterFilter(int fd, const std::string &name, const ByteSink &sink, std::ostream &log,
                    const volatile std::sig_atomic_t *cancel, const FilterOptions &options) {
    const auto cancelled = [cancel] { return cancel && *cancel; };
    int page = 0;
    try {
        CupsRasterReader reader(fd, name, cancel);
        OutputJob job(sink, false);
        RasterFormat format;
        // A page that cannot be printed ends the job: the pages before it
        // stay well formed, and the job is closed.
        const auto refuse = [&](const std::string &why) {
            job.EndJob();
            log << "ERROR: Page " << page << ": " << why << "\n";
            return 1;
        };
        while (!cancelled() && reader.NextPage(format)) {
            ++page;
            try {
                CheckHeader(format);
            } catch (const InputError &e) {
                return refuse(e.what());
            }
            PageSetup setup;
            RasterMapping mapping;
            std::string printedAs;
            const std::optional<ContoneLayout> contone = ContoneLayoutOf(format);
            std::optional<PrintQuality> quality;
            try {
                if (contone) {
                    quality = options.quality ? options.quality
                                              : HeaderQuality(reader.headerInteger(0));
                    if (!quality) quality = PrintQuality::kNormal;
                    setup = SetupForQuality(*quality, format.width);
                    printedAs = "quality " + QualityName(*quality);
                } else {
                    mapping = MapRasterFormat(format);
                    setup = SetupFor(format, mapping);
                    printedAs = "halftoned raster";
                }
                CheckRowFits(format, setup);
            } catch (const InputError &e) {
                return refuse(e.what());
            }
            const bool monochrome =
                contone && (options.monochrome || contone->pixels == PixelFormat::kGrey);
            log << "PAGE: " << page << " 1\n";
            log << "INFO: Printing page " << page << "\n";
            log << "DEBUG: Page " << page << ": " << FormatText(format) << " printed as "
                << printedAs << (monochrome ? ", black ink only" : "") << ": "
                << DescribeLayout(setup.layout) << " bits, bands of " << setup.bandHeight()
                << " lines\n";
            log.flush();
            int rows = 0;
            if (contone) {
                PipelineOptions pipeline;
                pipeline.mode = monochrome ? ColourMode::kMonochrome : ColourMode::kColour;
                pipeline.threads = options.threads;
                rows = PrintContonePage(job, setup, reader, format, contone->pixels, pipeline, 0);
            } else {
                CupsPageSource source(reader, format, mapping, options.threads);
                rows = PrintPage(job, setup, source, 0);
            }
            if (rows < format.height) {
                if (cancelled()) {
                    log << "INFO: Job cancelled: page " << page << " ended after " << rows
                        << " of " << format.height << " lines\n";
                    break;
                }
                return refuse("the raster ends after " + std::to_string(rows) + " of " +
                              std::to_string(format.height) + " lines");
            }
        }
        if (!cancelled() && !reader.reachedEnd()) {
            ++page;
            const char *why = cupsRasterErrorString();
            return refuse(std::string("the page header is impossible (libcups refuses it") +
                          (why && *why ? std::string(": ") + why : std::string()) + ")");
        }
        job.EndJob();
        if (page == 0 && !cancelled()) {
            log << "ERROR: The raster stream holds no page\n";
            return 1;
        }
        if (cancelled()) {
            log << "INFO: Job cancelled after " << page << (page == 1 ? " page" : " pages")
                << "\n";
        } else {
            log << "INFO: Printed " << page << (page == 1 ? " page" : " pages") << "\n";
        }
        return 0;
    } catch (const InputError &e) {
        if (cancelled() && page == 0) {
            // Cancelled before the raster began.
            log << "INFO: Job cancelled before the first page\n";
            return 0;
        }
        log << "ERROR: " << (page > 0 ? "Page " + std::to_string(page) + ": " : "") << e.what()
            << "\n";
    } catch (const OutputError &e) {
        log << "ERROR: " << (page > 0 ? "Page " + std::to_string(page) + ": " : "") << e.what()
            << "\n";
    }
    return 1;
}

}  // namespace inkprint
