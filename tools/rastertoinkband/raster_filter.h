// The work of the CUPS filter: every page of a CUPS raster stream printed
// through libinkband, with CUPS-style messages.
#pragma once

#include <csignal>
#include <iosfwd>
#include <optional>
#include <string>

#include "inkprint/job/output_job.h"
#include "inkprint/colour/colour_transform.h"
#include "inkprint/job/print_quality.h"

namespace inkprint {

// What the job's options (the filter's fifth argument) ask for.
struct FilterOptions {
    // The first of InkQuality (other than Auto), cupsPrintQuality and
    // print-quality the options give; `qualityFrom` names it.
    std::optional<PrintQuality> quality;
    std::string qualityFrom;
    bool monochrome = false;              // print-color-mode=monochrome, ColorModel=Gray
    std::optional<MediaType> media;       // MediaType, else media-type
    RenderingIntent intent = RenderingIntent::kPerceptual;  // print-rendering-intent
    Content content = Content::kAuto;     // print-content-optimize
    std::string profile;                  // cupsICCProfile: the printer's ICC profile
    int threads = 0;  // of the colour pipeline and of splitting halftoned raster; 0: one per core
};

// Reads the options a filter gets from CUPS ("name=value name2='v w' ...")
// with cupsParseOptions. Options it does not know are left alone; a value it
// cannot use of one it knows throws InputError naming the option and the
// values it takes.
//
// The print quality, first found first:
//   1. InkQuality=Draft|Normal|Photo|Best, the driver's own choice of inks
//      and depths (Auto: as the print quality says, i.e. go on below);
//   2. cupsPrintQuality=Draft|Normal|High, which desktop dialogs set and
//      cupsd passes for the IPP print-quality, or print-quality=3|4|5 (or
//      draft, normal, high): libcups reads the two as one option, and the
//      later one given counts;
//   then the page header (HeaderQuality), else normal. Draft, Normal and
//   High print as the qualities draft, normal and best.
FilterOptions ParseFilterOptions(const std::string &options);

// The paper a page header asks for: cupsMediaType, which the PPD's MediaType
// choices set, 1 plain, 2 matte, 3 glossy; 0 (not set) gives nothing.
// Throws InputError for other values.
std::optional<MediaType> HeaderMedia(unsigned cupsMediaType);

// The printer profile the PPD names for the job: the first cupsICCProfile
// attribute whose qualifiers (ColorModel.MediaType.Resolution, "-" or empty
// for any) match the job's choices (`options`, then the PPD's defaults); a
// relative file name is taken from CUPS's profiles folder. Empty when the
// PPD cannot be read or names none.
std::string PpdProfile(const std::string &ppdPath, const std::string &options);

// The print quality a page header asks for: cupsInteger0, which the PPD's
// InkQuality choices set (1 draft, 2 normal, 3 photo, 4 best; 0 for Auto),
// else cupsInteger1, which its cupsPrintQuality choices set (3 draft, 4
// normal, 5 high, as IPP numbers them); nothing when neither is set. Throws
// InputError for other values; `from` names the field used.
std::optional<PrintQuality> HeaderQuality(unsigned cupsInteger0, unsigned cupsInteger1,
                                          std::string *from = nullptr);

// Reads the raster from `fd` (called `name` in messages) and sends the stream
// to `sink`. Every page is laid on the paper as its header says
// (PlaceRasterPage): what lies outside the printable area is clipped, and
// header fields that disagree or a raster reaching past the paper give an
// "INFO:" line naming the page. Continuous-tone pages (8 bits a colour: grey,
// RGB or CMYK) are separated and halftoned for the chosen quality (see
// ParseFilterOptions); grey pages and monochrome jobs print with black ink
// alone. The paper (the options, then the header, else automatic) sets the
// ink limit; a printer profile that cannot be used ends the job before its
// first page. Halftoned CMYK and KCMYcm pages are printed as they are. Messages
// go to `log` with the prefixes CUPS reads: "ERROR:", "INFO:",
// "DEBUG:" and "PAGE: n 1" as each page starts. When `cancel` becomes
// non-zero the page in progress is ended with the lines delivered so far and
// the job is closed. Returns the exit status: 0 done (or cancelled), 1 on any
// failure; the stream written is well formed either way.
int RunRasterFilter(int fd, const std::string &name, const ByteSink &sink, std::ostream &log,
                    const volatile std::sig_atomic_t *cancel, const FilterOptions &options = {});

}  // namespace inkprint
