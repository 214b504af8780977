// PAPPL's raster callbacks: every line of a page goes through the colour
// pipeline (separation, grey-component replacement, light-ink split, error
// diffusion) and into libinkband, whose stream goes to the printer's device.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>

#include "inkprint/halftone/pipeline.h"
#include "inkprint/job/print_quality.h"

namespace printerapp {

// How the lines of a raster page are read: the pipeline's pixel format, and
// whether 8-bit device black (0 white, 255 black) must be turned into grey.
struct LineFormat {
    inkprint::PixelFormat pixels;
    bool invertBlack = false;
};

// The line format of an 8-bit chunky raster page, or nothing for any other.
std::optional<LineFormat> LineFormatOf(const cups_page_header2_t &header);

// The page set-up for `quality` on a page `width` pixels wide; an empty
// optional and `why` filled in when no band height takes rows that wide.
std::optional<inkprint::PageSetup> PageSetupFor(inkprint::PrintQuality quality, int width,
                                                std::string &why);

// PAPPL's printer deletion callback: forgets what the callbacks keep about
// the printer.
void ForgetPrinter(pappl_printer_t *printer, pappl_pr_driver_data_t *data);

// Begins the run of a job in a document filter, before the filter reads the
// document, and ends it when it goes out of scope: the raster callbacks the
// filter leads to belong to this run. Only the job's first run prints
// (first()); any other run of the job waits for it to end first and then
// prints nothing. See job_runs.h. Going out of scope also waits until the
// printer's other processing jobs are done with its device, which PAPPL
// closes when this job ends.
class BeginDocument {
public:
    explicit BeginDocument(pappl_job_t *job);
    ~BeginDocument();
    BeginDocument(const BeginDocument &) = delete;
    BeginDocument &operator=(const BeginDocument &) = delete;

    bool first() const { return first_; }

private:
    pappl_job_t *job_;
    bool first_ = false;
};

bool StartJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
bool StartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
               unsigned page);
bool WriteLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned y,
               const unsigned char *line);
bool EndPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
             unsigned page);
bool EndJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

}  // namespace printerapp
