#include "raster_filter.h"

#include <ostream>

#include "cups_reader.h"
#include "image.h"
#include "page_source.h"
#include "print_job.h"
#include "raster_format.h"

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
           " bits, " + (f.colourOrder == kOrderChunked ? "chunked" : "banded") + ", " +
           std::to_string(f.width) + " x " + std::to_string(f.height);
}

}  // namespace

int RunRasterFilter(int fd, const std::string &name, const ByteSink &sink, std::ostream &log,
                    const volatile std::sig_atomic_t *cancel) {
    int page = 0;
    try {
        CupsRasterReader reader(fd, name, cancel);
        OutputJob job(sink, false);
        RasterFormat format;
        while (!(cancel && *cancel) && reader.NextPage(format)) {
            ++page;
            RasterMapping mapping;
            try {
                mapping = MapRasterFormat(format);
            } catch (const InputError &e) {
                log << "ERROR: Page " << page << ": " << e.what() << "\n";
                return 1;
            }
            const PageSetup setup = SetupFor(format, mapping);
            CheckPageWidth("Page " + std::to_string(page), format.width, setup);
            log << "PAGE: " << page << " 1\n";
            log << "INFO: Printing page " << page << "\n";
            log << "DEBUG: Page " << page << ": " << FormatText(format) << " printed as "
                << DescribeLayout(setup.layout) << " bits, bands of " << setup.bandHeight()
                << " lines\n";
            log.flush();
            CupsPageSource source(reader, format, mapping);
            const int rows = PrintPage(job, setup, source, 0);
            if (rows < format.height) {
                if (cancel && *cancel) {
                    log << "INFO: Job cancelled: page " << page << " ended after " << rows
                        << " of " << format.height << " lines\n";
                    break;
                }
                log << "ERROR: Page " << page << ": the raster ends after " << rows << " of "
                    << format.height << " lines\n";
                return 1;
            }
        }
        job.EndJob();
        if (page == 0 && !(cancel && *cancel)) {
            log << "ERROR: The raster stream holds no page\n";
            return 1;
        }
        if (cancel && *cancel) {
            log << "INFO: Job cancelled after " << page << (page == 1 ? " page" : " pages")
                << "\n";
        } else {
            log << "INFO: Printed " << page << (page == 1 ? " page" : " pages") << "\n";
        }
        return 0;
    } catch (const InputError &e) {
        if (cancel && *cancel && page == 0) {
            // Cancelled before the raster began.
            log << "INFO: Job cancelled before the first page\n";
            return 0;
        }
        log << "ERROR: " << e.what() << "\n";
    } catch (const OutputError &e) {
        log << "ERROR: " << e.what() << "\n";
    }
    return 1;
}

}  // namespace inkprint
