#include "raster_job.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "drivers.h"
#include "inkprint/input/cups_reader.h"
#include "inkprint/input/raster_format.h"
#include "inkprint/job/output_job.h"
#include "inkprint/job/print_job.h"
#include "inkprint/page/geometry.h"
#include "job_runs.h"

namespace printerapp {
namespace {

using inkprint::ContonePageWriter;
using inkprint::OutputJob;
using inkprint::PageSetup;

// A job's run: the page open, if any, and the stream going to the device.
// Used by the run's thread alone (see job_runs.h).
struct JobState {
    // The run began in StartJob (streamed raster) and ends in EndJob, rather
    // than in a document filter (BeginDocument).
    bool endsInEndJob = false;
    const Model *model = nullptr;
    std::optional<OutputJob> output;  // from StartJob to EndJob
    // The open page, if any, laid on the paper as its header says.
    std::unique_ptr<ContonePageWriter> pipeline;
    PageSetup setup;
    LineFormat format{};
    int width = 0;
    unsigned page = 0;
    unsigned height = 0;
    unsigned rows = 0;
    std::vector<uint8_t> grey;  // a device-black line turned into grey
    bool failed = false;        // once set, the job prints nothing more
};

JobRuns<JobState> &Runs() {
    static JobRuns<JobState> runs;
    return runs;
}

// The state of the calling thread's run of `job`, or null for a run that
// prints nothing (the job has printed before).
std::shared_ptr<JobState> StateOf(pappl_job_t *job) {
    return Runs().Current(papplJobGetPrinter(job), papplJobGetID(job));
}

// PAPPL 1.3 hands every job it processes at once the printer's one device,
// and closes that device as soon as any of them ends. A job whose thread goes
// back to PAPPL (which then ends it) while another processing job has yet to
// write would close the device under that job. So a thread done with a job
// goes back only once every job of the printer PAPPL is processing is done
// with the device too (or after a minute, whatever the others do).
struct DoneJobs {
    std::mutex lock;
    std::multiset<std::pair<const void *, int>> jobs;  // printer, job id
};

DoneJobs &Done() {
    static DoneJobs done;
    return done;
}

void LeaveTogether(pappl_job_t *job) {
    pappl_printer_t *printer = papplJobGetPrinter(job);
    const std::pair<const void *, int> self{printer, papplJobGetID(job)};
    DoneJobs &done = Done();
    {
        std::lock_guard guard(done.lock);
        done.jobs.insert(self);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        std::vector<int> processing;
        papplPrinterIterateActiveJobs(
            printer,
            [](pappl_job_t *j, void *ids) {
                if (papplJobGetState(j) == IPP_JSTATE_PROCESSING) {
                    static_cast<std::vector<int> *>(ids)->push_back(papplJobGetID(j));
                }
            },
            &processing, 1, 0);
        bool allDone = true;
        {
            std::lock_guard guard(done.lock);
            for (int id : processing) allDone = allDone && done.jobs.contains({printer, id});
        }
        if (allDone || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard guard(done.lock);
    done.jobs.erase(done.jobs.find(self));
}

// Records why the job cannot go on; the callbacks then report failure and
// PAPPL aborts the job with this message.
void Fail(pappl_job_t *job, JobState *state, const std::string &why,
          pappl_jreason_t reason = PAPPL_JREASON_NONE) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
    papplJobSetMessage(job, "%s", why.c_str());
    if (reason != PAPPL_JREASON_NONE) papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
    if (state) state->failed = true;
}

const char *QualityName(inkprint::PrintQuality quality) {
    return inkprint::ChoiceFor(quality).name.data();
}

// Ends the open page: the rows still in the pipeline, then the page's flush.
// Lines never sent (a canceled job) print blank, and the stream stays well
// formed.
bool ClosePage(pappl_job_t *job, JobState *state, unsigned page) {
    try {
        state->pipeline->Finish();
        state->pipeline.reset();
        state->output->EndPage(0);
    } catch (const std::exception &e) {
        state->pipeline.reset();
        Fail(job, state, "Page " + std::to_string(page) + ": " + e.what());
        return false;
    }
    if (state->rows < state->height) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %u ended after %u of %u lines%s.", page,
                    state->rows, state->height,
                    papplJobIsCanceled(job) ? " (job canceled)" : "");
    }
    return true;
}

}  // namespace

std::optional<LineFormat> LineFormatOf(const cups_page_header2_t &header) {
    const inkprint::RasterFormat raster = inkprint::FormatOfHeader(header);
    std::optional<LineFormat> format;
    if (const auto pixels = inkprint::ContoneFormatOf(raster)) {
        format = LineFormat{*pixels};
    } else if (raster.colourSpace == CUPS_CSPACE_K && raster.bitsPerColour == 8 &&
               raster.bitsPerPixel == 8 && raster.colourOrder == inkprint::kOrderChunked) {
        format = LineFormat{inkprint::PixelFormat::kGrey, true};
    } else {
        return std::nullopt;
    }
    if (raster.width <= 0 ||
        static_cast<long long>(raster.width) * inkprint::Channels(format->pixels) !=
            raster.bytesPerLine) {
        return std::nullopt;
    }
    return format;
}

std::optional<PageSetup> PageSetupFor(inkprint::PrintQuality quality, int width,
                                      std::string &why) {
    PageSetup setup = inkprint::SetupForQuality(quality, width);
    const int limit = inkprint::MaxRowPixels(setup.layout, setup.bandHeight());
    if (width > limit) {
        why = "The page is " + std::to_string(width) + " pixels wide, but at print-quality " +
              std::string(QualityName(quality)) + " (" + inkprint::DescribeLayout(setup.layout) +
              ") a row holds at most " + std::to_string(limit) +
              " pixels; print at a lower resolution.";
        return std::nullopt;
    }
    return setup;
}

void ForgetPrinter(pappl_printer_t *printer, pappl_pr_driver_data_t * /*data*/) {
    Runs().ForgetPrinter(printer);
}

BeginDocument::BeginDocument(pappl_job_t *job) : job_(job) {
    first_ = Runs().Begin(papplJobGetPrinter(job), papplJobGetID(job)) != nullptr;
    if (!first_) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The job has printed already; not again.");
    }
}

BeginDocument::~BeginDocument() {
    if (first_) Runs().End(papplJobGetPrinter(job_), papplJobGetID(job_));
    LeaveTogether(job_);
}

bool StartJob(pappl_job_t *job, pappl_pr_options_t * /*options*/, pappl_device_t *device) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    const auto *model = static_cast<const Model *>(data.extension);
    if (!model) {
        Fail(job, nullptr, "The printer has no inkband driver.");
        return false;
    }
    // A document filter began the run; streamed raster begins it here.
    pappl_printer_t *printer = papplJobGetPrinter(job);
    const int id = papplJobGetID(job);
    std::shared_ptr<JobState> state = Runs().Current(printer, id);
    if (!state) {
        state = Runs().Begin(printer, id);
        if (!state) {
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The job has printed already; not again.");
            return true;
        }
        state->endsInEndJob = true;
    }
    try {
        state->model = model;
        state->output.emplace(
            [device](const uint8_t *bytes, std::size_t length) {
                if (papplDeviceWrite(device, bytes, length) != static_cast<ssize_t>(length)) {
                    throw std::runtime_error("writing to the printer's device failed");
                }
            },
            /*rotate=*/false);
    } catch (const std::exception &e) {
        Fail(job, state.get(), std::string("Cannot start the printer job: ") + e.what());
        // PAPPL calls no EndJob after a failed StartJob.
        if (state->endsInEndJob) {
            Runs().End(printer, id);
            LeaveTogether(job);
        }
        return false;
    }
    return true;
}

bool StartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t * /*device*/,
               unsigned page) {
    const std::shared_ptr<JobState> state = StateOf(job);
    if (!state || !state->output) return true;  // printed before
    if (state->failed) return false;
    const cups_page_header2_t &header = options->header;
    const auto format = LineFormatOf(header);
    if (!format) {
        Fail(job, state.get(),
             "Page " + std::to_string(page) + ": raster of " +
                 std::to_string(header.cupsBitsPerPixel) + " bits a pixel in colour space " +
                 std::to_string(header.cupsColorSpace) +
                 " cannot be printed; send 8-bit grey, RGB or CMYK.",
             PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
        return false;
    }
    const int width = static_cast<int>(header.cupsWidth);
    // Full-page raster: what lies in the printer's margins is left out.
    const inkprint::RasterPlacement placed =
        inkprint::PlaceRasterPage(inkprint::FormatOfHeader(header));
    for (const std::string &note : placed.notes) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %u: %s", page, note.c_str());
    }
    const inkprint::PrintQuality quality = QualityFor(*state->model, options->print_quality);
    std::string why;
    const auto setup = PageSetupFor(quality, placed.placement.streamWidth(), why);
    if (!setup) {
        Fail(job, state.get(), "Page " + std::to_string(page) + ": " + why,
             PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
        return false;
    }
    const bool monochrome = options->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME ||
                            options->print_color_mode == PAPPL_COLOR_MODE_AUTO_MONOCHROME ||
                            options->print_color_mode == PAPPL_COLOR_MODE_BI_LEVEL;
    inkprint::PipelineOptions pipelineOptions;
    pipelineOptions.mode =
        monochrome ? inkprint::ColourMode::kMonochrome : inkprint::ColourMode::kColour;
    try {
        state->setup = *setup;
        state->format = *format;
        state->width = width;
        state->page = page;
        state->height = header.cupsHeight;
        state->rows = 0;
        state->grey.assign(format->invertBlack ? std::size_t(width) : 0, 0);
        state->output->BeginPage(state->setup);
        state->pipeline = std::make_unique<ContonePageWriter>(
            inkprint::JobRows(*state->output, state->setup.layout), state->setup.layout,
            placed.placement, format->pixels, pipelineOptions);
    } catch (const std::exception &e) {
        Fail(job, state.get(), "Page " + std::to_string(page) + ": " + e.what());
        return false;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %u: %d x %u pixels at %ux%u dpi, %s, %s, %s",
                page, width, header.cupsHeight, header.HWResolution[0], header.HWResolution[1],
                QualityName(quality), inkprint::DescribeLayout(state->setup.layout).c_str(),
                monochrome ? "monochrome" : "colour");
    return true;
}

bool WriteLine(pappl_job_t *job, pappl_pr_options_t * /*options*/, pappl_device_t * /*device*/,
               unsigned y, const unsigned char *line) {
    const std::shared_ptr<JobState> state = StateOf(job);
    if (!state || !state->output) return true;  // printed before
    if (state->failed || !state->pipeline) return false;
    // A canceled job stops at this line; its page ends with the lines so far.
    if (papplJobIsCanceled(job)) return false;
    if (y != state->rows) {
        Fail(job, state.get(), "Raster line " + std::to_string(y) + " came out of order (expected " +
                             std::to_string(state->rows) + ").");
        return false;
    }
    try {
        const uint8_t *pixels = line;
        if (state->format.invertBlack) {
            for (std::size_t x = 0; x < state->grey.size(); ++x) state->grey[x] = uint8_t(255 - line[x]);
            pixels = state->grey.data();
        }
        state->pipeline->PushLines(pixels, 0, 1);
        ++state->rows;
    } catch (const std::exception &e) {
        Fail(job, state.get(), e.what());
        return false;
    }
    return true;
}

bool EndPage(pappl_job_t *job, pappl_pr_options_t * /*options*/, pappl_device_t *device,
             unsigned page) {
    const std::shared_ptr<JobState> state = StateOf(job);
    if (!state || !state->output) return true;  // printed before
    if (state->failed || !state->pipeline) return false;
    if (!ClosePage(job, state.get(), page)) return false;
    papplDeviceFlush(device);
    return true;
}

bool EndJob(pappl_job_t *job, pappl_pr_options_t * /*options*/, pappl_device_t *device) {
    const std::shared_ptr<JobState> state = StateOf(job);
    if (!state) {  // streamed raster printed before
        LeaveTogether(job);
        return true;
    }
    if (!state->output) return false;  // StartJob failed (PAPPL calls no EndJob then)
    // A page left open (PAPPL stops a picture's page without ending it when
    // the job is canceled) still ends properly.
    if (!state->failed && state->pipeline) ClosePage(job, state.get(), state->page);
    bool ok = !state->failed;
    try {
        state->pipeline.reset();
        if (ok) state->output->EndJob();
        papplDeviceFlush(device);
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Sent %llu bytes of printer stream.",
                    static_cast<unsigned long long>(state->output->bytesOut()));
    } catch (const std::exception &e) {
        Fail(job, state.get(), e.what());
        ok = false;
    }
    // Nothing of the job reaches the device after this.
    state->output.reset();
    if (state->endsInEndJob) {
        Runs().End(papplJobGetPrinter(job), papplJobGetID(job));
        LeaveTogether(job);
    }
    return ok;
}

}  // namespace printerapp
