// The pages of the pipeline benchmarks, made once per run in a temporary
// directory: a photo and a text page, each as a JPEG, as PostScript and as
// the 8-bit CMYK CUPS raster Ghostscript renders from that PostScript.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

struct PageFiles {
    std::string jpeg;        // the picture inkband print fits to A4
    std::string postscript;  // the same page for Ghostscript
    std::string raster;      // Ghostscript's 8-bit CMYK raster of it at 600 dpi
    std::string halftoned;   // Ghostscript's 1-bit KCMYcm raster of it at 720 dpi
};

struct PipelineInputs {
    std::string dir;
    PageFiles photo;
    PageFiles text;
    // A PPD for CUPS's sample ink-jet filter (rastertoepson) as a six-colour
    // photo printer at 720 dpi, made with ppdc; empty without ppdc.
    std::string samplePpd;
};

// Makes the files on first use (a few seconds); they are removed at exit.
const PipelineInputs &Inputs();

// The pages by name, made on first use.
struct PipelinePage {
    const char *name;
    const PageFiles *(*files)();
};
extern const PipelinePage kPipelinePages[2];  // photo, text

// Ghostscript's arguments that render `postscript` to an 8-bit CMYK CUPS
// raster at 600 dpi in `output`: the step before the filter under CUPS.
std::vector<std::string> GhostscriptRasterArgs(const std::string &postscript,
                                               const std::string &output);

// CUPS's sample ink-jet filter, where CUPS keeps its filters.
inline constexpr const char *kSampleFilter = "/usr/lib/cups/filter/rastertoepson";

// What a child process took: wall time and its peak resident set.
struct ChildRun {
    double seconds = 0;
    double peakMegabytes = 0;  // ru_maxrss of the child
    int status = -1;           // exit status, -1 if it did not exit normally
};

// Runs `command` as a child process (under GNU time, which reports its peak
// memory) with standard output and standard error going to /dev/null, and
// waits for it. Call after Inputs() has made the directory.
ChildRun RunChild(const std::vector<std::string> &command);

// A benchmark of `command` run as a child: its wall time is each
// iteration's time (manual time), its peak memory the counter peak_MB; a run
// that fails stops the benchmark with "`what` failed".
void TimeChild(benchmark::State &state, const std::vector<std::string> &command,
               const std::string &what);

}  // namespace bench
