// The work of the CUPS filter: every page of a CUPS raster stream printed
// through libinkband, with CUPS-style messages.
#pragma once

#include <csignal>
#include <iosfwd>
#include <optional>
#include <string>

#include "inkprint/job/output_job.h"
#include "inkprint/job/print_quality.h"

namespace inkprint {

// What the job's options (the filter's fifth argument) ask for.
struct FilterOptions {
    std::optional<PrintQuality> quality;  // InkQuality, else print-quality
    bool monochrome = false;              // print-color-mode=monochrome, ColorModel=Gray
    int threads = 0;  // of the colour pipeline and of splitting halftoned raster; 0: one per core
};

// Reads the options a filter gets from CUPS ("name=value name2='v w' ...")
// with cupsParseOptions. Options it does not know are left alone; a value it
// cannot use of one it knows throws InputError naming the option and the
// values it takes.
FilterOptions ParseFilterOptions(const std::string &options);

// The print quality a page header asks for: cupsInteger0, which the PPD's
// InkQuality choices set, 1 draft, 2 normal, 3 photo, 4 best; 0 (not set)
// gives nothing. Throws InputError for other values.
std::optional<PrintQuality> HeaderQuality(unsigned cupsInteger0);

// Reads the raster from `fd` (called `name` in messages) and sends the stream
// to `sink`. Continuous-tone pages (8 bits a colour: grey, RGB or CMYK) are
// separated and halftoned for the chosen quality: the job's options first,
// then the page header, else normal; grey pages and monochrome jobs print
// with black ink alone. Halftoned CMYK and KCMYcm pages are printed as they
// are. Messages go to `log` with the prefixes CUPS reads: "ERROR:", "INFO:",
// "DEBUG:" and "PAGE: n 1" as each page starts. When `cancel` becomes
// non-zero the page in progress is ended with the lines delivered so far and
// the job is closed. Returns the exit status: 0 done (or cancelled), 1 on any
// failure; the stream written is well formed either way.
int RunRasterFilter(int fd, const std::string &name, const ByteSink &sink, std::ostream &log,
                    const volatile std::sig_atomic_t *cancel, const FilterOptions &options = {});

}  // namespace inkprint
