/*
 * Turns a CUPS raster stream into the printer stream, page by page. ParseFilterOptions and
 * PpdProfile build the FilterOptions that RunRasterFilter takes. RunRasterFilter checks each page
 * header, then chooses one of two paths. An 8-bit continuous-tone page gets a set-up for its print
 * quality and goes through PrintContonePage. An already-halftoned page is mapped by
 * MapRasterFormat and goes through PrintPage. Before any line is read, each page's row width is
 * checked against the band buffers. CUPS log lines (PAGE, INFO, DEBUG, ERROR) report each page,
 * and any refusal ends the job with exit status 1.
 */
#include "raster_filter.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "inkprint/core/errors.h"
#include "inkprint/input/cups_reader.h"
#include "inkprint/input/raster_format.h"
#include "inkprint/job/print_job.h"
#include "inkprint/page/geometry.h"
#include "inkprint/page/page_source.h"
#include "inkprint/page/raster_planes.h"

namespace inkprint {
namespace {

// Bands of 16 lines when every plane row `width` pixels wide fits them, else 8.
PageSetup SetupFor(int width, const RasterMapping &mapping) {
    PageSetup setup;
    setup.codes = mapping.codes;
    setup.layout = mapping.layout;
    // The band height is chosen from the stream width; CheckRowFits later applies the same
    // MaxRowPixels limit at the chosen height.
    setup.bandSelect = width <= MaxRowPixels(mapping.layout, 16) ? kBandSelect16 : kBandSelect8;
    return setup;
}

std::string FormatText(const RasterFormat &f) {
    // Any colour order other than chunked or banded is written as planar.
    return ColourSpaceName(f.colourSpace) + ", " + std::to_string(f.bitsPerColour) +
           " bits, " +
           (f.colourOrder == kOrderChunked  ? "chunked"
            : f.colourOrder == kOrderBanded ? "banded"
                                            : "planar") +
           ", " +
           std::to_string(f.width) + " x " + std::to_string(f.height);
}

std::string Lower(std::string text) {
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values,
    // which would be undefined.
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
    // The line length is checked only for chunked pages whose bitsPerPixel is not zero. For
    // example, 4961 pixels at 4 bits need (19844 + 7) / 8 = 2481 bytes. The arithmetic is done in
    // long long so that the product cannot overflow an int.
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

// A row of the page as printed, `width` pixels, must fit the band buffers
// with the set-up's depths.
void CheckRowFits(int width, int resolution, const PageSetup &setup) {
    // The limit depends on both the plane layout and the band height, so the same width can fit
    // bands of 8 lines but not bands of 16.
    const int limit = MaxRowPixels(setup.layout, setup.bandHeight());
    if (width <= limit) return;
    std::string text = "the page is " + std::to_string(width) + " pixels wide";
    // The width in inches is added only when the header gives a resolution: 5100 pixels at 600 dpi
    // reads "8.5 inches".
    if (resolution > 0) {
        char inches[32];
        std::snprintf(inches, sizeof inches, "%.1f", double(width) / resolution);
        text += std::string(" (") + inches + " inches at " + std::to_string(resolution) + " dpi)";
    }
    throw InputError(text + ", but with planes of " + DescribeLayout(setup.layout) +
                     " bits a row holds at most " + std::to_string(limit) +
                     " pixels: choose a lower resolution, a lower quality or narrower paper");
}

}  // namespace

std::optional<MediaType> HeaderMedia(unsigned cupsMediaType) {
    switch (cupsMediaType) {
        // 0 means the header names no media type, and the caller then falls back to the options or
        // to automatic media.
        case 0: return std::nullopt;
        case 1: return MediaType::kPlain;
        case 2: return MediaType::kMatte;
        case 3: return MediaType::kGlossy;
        default:
            throw InputError("cupsMediaType of the page header is " + std::to_string(cupsMediaType) +
                             ", not a media type (1 plain, 2 matte, 3 glossy)");
    }
}

// The PPD interface is deprecated in libcups, but it is how a filter reads
// its PPD.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string PpdProfile(const std::string &ppdPath, const std::string &options) {
    ppd_file_t *ppd = ppdOpenFile(ppdPath.c_str());
    // An unreadable PPD gives no profile, and the filter then uses the reference printer.
    if (!ppd) return "";
    cups_option_t *parsed = nullptr;
    const int count = cupsParseOptions(options.c_str(), 0, &parsed);
    // The defaults are marked first, so that the job's own options then override them.
    ppdMarkDefaults(ppd);
    cupsMarkOptions(ppd, count, parsed);
    cupsFreeOptions(count, parsed);
    const auto marked = [&](const char *option) {
        const ppd_choice_t *choice = ppdFindMarkedChoice(ppd, option);
        return choice ? Lower(choice->choice) : std::string();
    };
    // These choices are in the same order as the parts of the qualifier, and they are lowercased
    // because the qualifiers are lowercased too.
    const std::string chosen[3] = {marked("ColorModel"), marked("MediaType"), marked("Resolution")};
    std::string profile;
    // The loop stops at the first cupsICCProfile attribute that matches and has a non-empty value.
    for (ppd_attr_t *attr = ppdFindAttr(ppd, "cupsICCProfile", nullptr); attr && profile.empty();
         attr = ppdFindNextAttr(ppd, "cupsICCProfile", nullptr)) {
        // A PPD attribute holds its name, qualifiers, text and value, in that
        // order; the qualifiers: "ColorModel.MediaType.Resolution", "-" or
        // empty for any.
        const auto &[name, qualifier, text, value] = *attr;
        const std::string qualifiers = Lower(qualifier);
        bool matches = true;
        std::size_t from = 0;
        for (const std::string &choice : chosen) {
            // For example, "RGB.-" lowercased gives the parts "rgb", "-" and, once `from` has
            // passed the end, "". The last two match any media type and any resolution.
            const std::size_t dot = std::min(qualifiers.find('.', from), qualifiers.size());
            const std::string part =
                from <= qualifiers.size() ? qualifiers.substr(from, dot - from) : "";
            matches = matches && (part.empty() || part == "-" || part == choice);
            from = dot + 1;
        }
        if (matches && value && *value) profile = value;
    }
    ppdClose(ppd);
    // A relative profile name is looked up under CUPS_DATADIR/profiles, or
    // /usr/share/cups/profiles when that is unset. For example, ink.icc becomes
    // /usr/share/cups/profiles/ink.icc.
    if (!profile.empty() && profile.front() != '/') {
        const char *data = std::getenv("CUPS_DATADIR");
        profile = std::string(data && *data ? data : "/usr/share/cups") + "/profiles/" + profile;
    }
    return profile;
}
#pragma GCC diagnostic pop

namespace {

struct QualityCode {
    unsigned code;
    PrintQuality quality;
};

// The quality a header field numbers `value` (0: none); InputError for a
// number not in `codes`.
std::optional<PrintQuality> HeaderField(unsigned value, const char *field,
                                        std::initializer_list<QualityCode> codes,
                                        const char *numbers) {
    // 0 means the field names no quality; any number not in `codes` is refused, and the message
    // lists the numbers allowed.
    if (value == 0) return std::nullopt;
    for (const QualityCode &c : codes) {
        if (c.code == value) return c.quality;
    }
    throw InputError(std::string(field) + " of the page header is " + std::to_string(value) +
                     ", not a print quality (" + numbers + ")");
}

}  // namespace

std::optional<PrintQuality> HeaderQuality(unsigned cupsInteger0, unsigned cupsInteger1,
                                          std::string *from) {
    using Q = PrintQuality;
    // cupsInteger0 wins. cupsInteger1 is read only when cupsInteger0 is 0, so 0 and 5 give best,
    // from cupsPrintQuality.
    if (const auto quality = HeaderField(cupsInteger0, "cupsInteger0",
                                         {{1, Q::kDraft}, {2, Q::kNormal}, {3, Q::kPhoto},
                                          {4, Q::kBest}},
                                         "1 draft, 2 normal, 3 photo, 4 best")) {
        // `from` is set only when a quality is found, so the caller's default text survives a
        // header that names none.
        if (from) *from = "the page header's InkQuality (cupsInteger0)";
        return quality;
    }
    const auto quality = HeaderField(cupsInteger1, "cupsInteger1",
                                     {{3, Q::kDraft}, {4, Q::kNormal}, {5, Q::kBest}},
                                     "3 draft, 4 normal, 5 high");
    if (quality && from) *from = "the page header's cupsPrintQuality (cupsInteger1)";
    return quality;
}

FilterOptions ParseFilterOptions(const std::string &text) {
    cups_option_t *parsed = nullptr;
    const int count = cupsParseOptions(text.c_str(), 0, &parsed);
    FilterOptions options;
    // Each option that names a quality, in the order of precedence.
    const auto take = [&](const char *name, const std::string &value,
                          std::optional<PrintQuality> quality) {
        // The first option to name a quality wins, so the checks below run in order of precedence:
        // InkQuality, then cupsPrintQuality, then print-quality.
        if (!options.quality && quality) {
            options.quality = quality;
            options.qualityFrom = std::string(name) + "=" + value;
        }
    };
    try {
        if (const char *v = cupsGetOption("InkQuality", count, parsed)) {
            const std::string value = Lower(v);
            const std::optional<PrintQuality> quality = FindQuality(value);
            // InkQuality=Auto names no quality and raises no error, so a later option may still
            // set the quality.
            if (!quality && value != "auto") {
                throw InputError(std::string("InkQuality=") + v +
                                 " is not a print quality: use Auto, Draft, Normal, Photo or Best");
            }
            take("InkQuality", v, quality);
        }
        // Draft, normal and high: the qualities draft, normal and best.
        const auto threeLevels = [&](const char *name, const char *v, const char *draft,
                                     const char *normal, const char *high,
                                     const std::string &hint) {
            const std::string value = Lower(v);
            std::optional<PrintQuality> quality;
            // The word aliases draft, normal and high are accepted for both options, so
            // print-quality=high and print-quality=5 both give best.
            if (value == draft || value == "draft") {
                quality = PrintQuality::kDraft;
            } else if (value == normal || value == "normal") {
                quality = PrintQuality::kNormal;
            } else if (value == high || value == "high") {
                quality = PrintQuality::kBest;
            } else {
                throw InputError(std::string(name) + "=" + v + " is not a print quality: use " +
                                 hint);
            }
            take(name, v, quality);
        };
        if (const char *v = cupsGetOption("cupsPrintQuality", count, parsed)) {
            threeLevels("cupsPrintQuality", v, "draft", "normal", "high", "Draft, Normal or High");
        }
        if (const char *v = cupsGetOption("print-quality", count, parsed)) {
            threeLevels("print-quality", v, "3", "4", "5",
                        "3 (draft), 4 (normal) or 5 (high)");
        }
        if (const char *v = cupsGetOption("print-color-mode", count, parsed)) {
            const std::string value = Lower(v);
            // A later ColorModel can also set monochrome; no option clears it, so ColorModel=RGB
            // does not undo print-color-mode=monochrome.
            if (value == "monochrome" || value == "process-monochrome" || value == "bi-level") {
                options.monochrome = true;
            } else if (value != "color" && value != "auto") {
                throw InputError(std::string("print-color-mode=") + v +
                                 " is not a colour mode: use color or monochrome");
            }
        }
        const auto media = [&](const char *name) {
            const char *v = cupsGetOption(name, count, parsed);
            if (!v) return;
            options.media = FindMedia(v);
            if (!options.media) {
                throw InputError(std::string(name) + "=" + v + " is not a media type: use " +
                                 MediaNames() + " (or IPP's stationery, photographic-matte, "
                                 "photographic-glossy)");
            }
        };
        media("media-type");
        media("MediaType");  // the PPD's choice wins
        if (const char *v = cupsGetOption("print-rendering-intent", count, parsed)) {
            const std::string value = Lower(v);
            // auto leaves the default intent of FilterOptions in place.
            if (value != "auto") {
                const auto intent = FindIntent(value);
                if (!intent) {
                    throw InputError(std::string("print-rendering-intent=") + v +
                                     " is not a rendering intent here: use perceptual or "
                                     "relative-colorimetric");
                }
                options.intent = *intent;
            }
        }
        if (const char *v = cupsGetOption("print-content-optimize", count, parsed)) {
            const auto content = FindContent(Lower(v));
            if (!content) {
                throw InputError(std::string("print-content-optimize=") + v +
                                 " is not a kind of content: use auto, photo, graphics, text or "
                                 "text-and-graphics");
            }
            options.content = *content;
        }
        // When this option sets a profile, main does not look in the PPD for one.
        if (const char *v = cupsGetOption("cupsICCProfile", count, parsed)) options.profile = v;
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
        // The parsed options are freed on every exception before it is passed on, just as they are
        // on the normal return.
        cupsFreeOptions(count, parsed);
        throw;
    }
    cupsFreeOptions(count, parsed);
    return options;
}

int RunRasterFilter(int fd, const std::string &name, const ByteSink &sink, std::ostream &log,
                    const volatile std::sig_atomic_t *cancel, const FilterOptions &options) {
    // `cancel` may be null, and then the job is never seen as cancelled.
    const auto cancelled = [cancel] { return cancel && *cancel; };
    int page = 0;
    try {
        ColourSettings colour;
        colour.intent = options.intent;
        colour.content = options.content;
        if (!options.profile.empty()) {
            try {
                colour.printer = IccProfile::ReadFile(options.profile);
                CheckPrinterProfile(*colour.printer);
            } catch (const InputError &e) {
                // Any error in the profile is reported as a profile error, before any page is
                // read.
                throw InputError(std::string("the printer profile (cupsICCProfile): ") + e.what());
            }
        }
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
        // The cancel flag is read before each page header, so a SIGTERM between pages starts no
        // new page.
        while (!cancelled() && reader.NextPage(format)) {
            // The page is counted before its header is checked, so a refused header is reported
            // under its own page number.
            ++page;
            try {
                CheckHeader(format);
            } catch (const InputError &e) {
                return refuse(e.what());
            }
            const RasterPlacement placed = PlaceRasterPage(format);
            const PagePlacement &placement = placed.placement;
            PageSetup setup;
            RasterMapping mapping;
            std::string printedAs;
            const std::optional<ContoneLayout> contone = ContoneLayoutOf(format);
            try {
                // Media precedence: the job option, then the page header, then automatic.
                colour.media = options.media ? *options.media
                                             : HeaderMedia(reader.headerMediaType()).value_or(MediaType::kAuto);
                if (contone) {
                    std::string from = options.qualityFrom;
                    std::optional<PrintQuality> quality = options.quality;
                    // Quality precedence for continuous-tone pages: the job options, then the
                    // header fields, then normal.
                    if (!quality) {
                        quality = HeaderQuality(reader.headerInteger(0), reader.headerInteger(1),
                                                &from);
                    }
                    if (!quality) {
                        quality = PrintQuality::kNormal;
                        from = "the default";
                    }
                    setup = SetupForQuality(*quality, placement.streamWidth());
                    printedAs = "quality " + QualityName(*quality) + " (from " + from + ")";
                } else {
                    mapping = MapRasterFormat(format);
                    setup = SetupFor(placement.streamWidth(), mapping);
                    printedAs = "halftoned raster";
                }
                // Both paths check the row width, so a page too wide for its set-up is refused
                // before its PAGE line is logged.
                CheckRowFits(placement.streamWidth(), format.resolution, setup);
            } catch (const InputError &e) {
                return refuse(e.what());
            }
            const bool monochrome =
                contone && (options.monochrome || contone->pixels == PixelFormat::kGrey);
            // The CUPS page-accounting line; it always counts 1 copy because copies are left to
            // CUPS.
            log << "PAGE: " << page << " 1\n";
            log << "INFO: Printing page " << page << "\n";
            for (const std::string &note : placed.notes) {
                log << "INFO: Page " << page << ": " << note << "\n";
            }
            log << "DEBUG: Page " << page << ": " << FormatText(format) << " printed as "
                << printedAs << (monochrome ? ", black ink only" : "") << ": "
                << DescribeLayout(setup.layout) << " bits, bands of " << setup.bandHeight()
                << " lines";
            if (contone) {
                log << ", " << ChoiceFor(colour.media, setup.layout.planeCount == 6).text << ", "
                    << (colour.printer ? "profile " + colour.printer->name()
                                       : std::string("the reference printer"));
            }
            log << "\n";
            log << "DEBUG: Page " << page << ": " << placed.description << "\n";
            // Flushed so that CUPS shows the page's status before the page takes its time to
            // print.
            log.flush();
            int rows = 0;
            if (contone) {
                PipelineOptions pipeline;
                pipeline.colour = colour;
                pipeline.colour.mode = monochrome ? ColourMode::kMonochrome : ColourMode::kColour;
                pipeline.input = RasterInputColour(format.colourSpace);
                pipeline.threads = options.threads;
                rows = PrintContonePage(job, setup, reader, format, contone->pixels, placement,
                                        pipeline, 0);
            } else {
                CupsPageSource source(reader, format, mapping, placement, options.threads);
                rows = PrintPage(job, setup, source, placement, 0);
            }
            // A short page during cancellation ends the job after the lines printed so far. A
            // short page without cancellation is refused as a truncated raster.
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
        // NextPage stopped before the end of the stream, so libcups refused the next header; that
        // page is numbered before it is refused.
        if (!cancelled() && !reader.reachedEnd()) {
            ++page;
            const char *why = cupsRasterErrorString();
            return refuse(std::string("the page header is impossible (libcups refuses it") +
                          (why && *why ? std::string(": ") + why : std::string()) + ")");
        }
        job.EndJob();
        // A stream with no page and no cancellation is an error, but only after the job has been
        // closed.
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
        // A cancellation before the first page counts as success; the same error after pages have
        // printed falls through to the ERROR line and status 1.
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
