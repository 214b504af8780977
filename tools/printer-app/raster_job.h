// PAPPL's raster callbacks: every line of a page goes through the colour
// pipeline (separation, grey-component replacement, light-ink split, error
// diffusion) and into libinkband, whose stream goes to the printer's device.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// PAPPL's printer creation and deletion callbacks: the job queue learns of
// the printer.
void AddPrinter(pappl_printer_t *printer);
void ForgetPrinter(pappl_printer_t *printer, pappl_pr_driver_data_t *data);

// A job's run, from the start of a filter to its end, on the job's thread:
// waits for the job's turn on the printer (JobQueue::Enter), and holds what
// the raster callbacks the filter leads to share (the open page, the stream
// and how many bytes of it reached the device). The filter's `device` is the
// one PAPPL opened for this job alone.
class JobRun {
public:
    JobRun(pappl_job_t *job, pappl_device_t *device);
    ~JobRun();
    JobRun(const JobRun &) = delete;
    JobRun &operator=(const JobRun &) = delete;

    // Writes `length` bytes to the device; false (and the job failed with the
    // reason) when the device takes fewer.
    bool Write(const uint8_t *bytes, std::size_t length);
    // Flushes the device and checks that every byte written reached it; false
    // (and the job failed) when not.
    bool Flush();

private:
    pappl_job_t *job_;
    pappl_device_t *device_;
    std::size_t startBytes_ = 0;  // the device's bytes written before the run
    std::size_t handed_ = 0;      // bytes handed to the device in the run
};

// The reason a job failed, for the client: its job-state-message and reasons
// and the log.
void FailJob(pappl_job_t *job, const std::string &why, pappl_jreason_t reason);

// The number a request put in an enumeration field (PAPPL stores what the
// client sent, which may be any integer).
template <class Enum>
int PlainNumber(const Enum &field) {
    static_assert(sizeof(Enum) == sizeof(int));
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// PAPPL filter for documents the operation callback had spooled (PWG and
// Apple raster), typed again by their first bytes.
bool PrintSpooled(pappl_job_t *job, pappl_device_t *device, void *data);

bool StartJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
bool StartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
               unsigned page);
bool WriteLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned y,
               const unsigned char *line);
bool EndPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
             unsigned page);
bool EndJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

}  // namespace printerapp
