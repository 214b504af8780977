#include "raster_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "copies.h"
#include "documents.h"
#include "drivers.h"
#include "file_device.h"
#include "inkprint/input/cups_reader.h"
#include "inkprint/input/raster_format.h"
#include "inkprint/job/output_job.h"
#include "inkprint/job/print_job.h"
#include "inkprint/page/geometry.h"
#include "job_queue.h"
#include "profiles.h"

namespace printerapp {
namespace {

// The program's main thread (static objects are made on it).
const std::thread::id kMainThread = std::this_thread::get_id();

using inkprint::ContonePageWriter;
using inkprint::OutputJob;
using inkprint::PageSetup;

// What the raster callbacks of a run share: the stream and the open page.
// Used by the run's thread alone.
struct JobState {
    JobRun *run = nullptr;
    const Model *model = nullptr;
    // The printer profile the job prints with (null: the built-in one).
    std::shared_ptr<const inkprint::IccProfile> profile;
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

// The run on this thread and its callbacks' state (a job's filter and the
// raster callbacks it leads to run on the job's thread).
thread_local JobState *current = nullptr;

// The state of `job`'s run on this thread, or null (and the job failed): PAPPL
// called a raster callback outside our filters, which happens only for raster
// streamed on a client's connection, which the operation callback has spooled.
JobState *StateOf(pappl_job_t *job) {
    if (!current) {
        FailJob(job, "The raster did not reach the printer's queue.",
                PAPPL_JREASON_ABORTED_BY_SYSTEM);
    }
    return current;
}

void Fail(pappl_job_t *job, JobState *state, const std::string &why,
          pappl_jreason_t reason = PAPPL_JREASON_NONE) {
    FailJob(job, why, reason);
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

// Prints the pages of an open raster document, from the page whose header
// `header` holds, through the raster callbacks; `page` counts the pages
// printed in the job. False once a page fails (the job has been told why).
bool PrintRasterPages(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                      cups_raster_t *raster, cups_page_header2_t &header, unsigned &page) {
    std::vector<uint8_t> line;
    while (!papplJobIsCanceled(job)) {
        ++page;
        options->header = header;
        if (!StartPage(job, options, device, page)) return false;
        // StartPage took the page: its lines are width x channels bytes.
        line.resize(header.cupsBytesPerLine);
        unsigned y = 0;
        for (; y < header.cupsHeight && !papplJobIsCanceled(job); ++y) {
            if (cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) !=
                header.cupsBytesPerLine) {
                break;
            }
            if (!WriteLine(job, options, device, y, line.data())) break;
        }
        const bool cut = y < header.cupsHeight && !papplJobIsCanceled(job) && !current->failed;
        if (!EndPage(job, options, device, page)) return false;
        if (cut) {
            FailJob(job,
                    "Page " + std::to_string(page) + " ends after " + std::to_string(y) +
                        " of its " + std::to_string(header.cupsHeight) + " lines.",
                    PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
            return false;
        }
        papplJobSetImpressionsCompleted(job, 1);
        if (!cupsRasterReadHeader2(raster, &header)) return true;
    }
    return true;
}

// Opens the raster document on `fd` from its start and reads its first page
// header; null (and the raster closed) when it has none.
cups_raster_t *OpenRaster(int fd, cups_page_header2_t &header) {
    if (lseek(fd, 0, SEEK_SET) != 0) return nullptr;
    cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    if (raster && cupsRasterReadHeader2(raster, &header)) return raster;
    if (raster) cupsRasterClose(raster);
    return nullptr;
}

// Prints a PWG or Apple raster file page by page through the raster
// callbacks, each copy read again from the file.
bool PrintRasterFile(pappl_job_t *job, pappl_device_t *device, int fd) {
    cups_page_header2_t header;
    cups_raster_t *raster = OpenRaster(fd, header);
    if (!raster) {
        FailJob(job, "Not a PWG or Apple raster document (no page header).",
                PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        return false;
    }
    const unsigned total = header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount];
    pappl_pr_options_t *options =
        papplJobCreatePrintOptions(job, total, header.cupsBitsPerPixel > 8);
    const int copies = JobCopies(options);
    if (total > 0 && total <= 1'000'000) {
        papplJobSetImpressions(job, static_cast<int>(total) * copies);
    }
    bool ok = options && StartJob(job, options, device);
    unsigned page = 0;
    for (int copy = 1; ok && copy <= copies && !papplJobIsCanceled(job); ++copy) {
        if (copy > 1) {
            cupsRasterClose(raster);
            raster = OpenRaster(fd, header);
            if (!raster) {
                FailJob(job, "The spooled raster document cannot be read again for copy " +
                                 std::to_string(copy) + ".",
                        PAPPL_JREASON_ABORTED_BY_SYSTEM);
                ok = false;
                break;
            }
        }
        ok = PrintRasterPages(job, options, device, raster, header, page);
    }
    if (options && current->output && !EndJob(job, options, device)) ok = false;
    papplJobDeletePrintOptions(options);
    if (raster) cupsRasterClose(raster);
    return ok && !current->failed;
}

}  // namespace

void FailJob(pappl_job_t *job, const std::string &why, pappl_jreason_t reason) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
    papplJobSetMessage(job, "%s", why.c_str());
    if (reason != PAPPL_JREASON_NONE) papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
}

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

void AddPrinter(pappl_printer_t *printer) { JobQueue::Get().AddPrinter(printer); }

void ForgetPrinter(pappl_printer_t *printer, pappl_pr_driver_data_t * /*data*/) {
    JobQueue &queue = JobQueue::Get();
    queue.ForgetPrinter(printer);
    // PAPPL deletes the printers once its run has ended and it has saved
    // (when nothing changed since its last save), on the main thread: the
    // program ends here rather than have PAPPL free the system under client
    // threads. (Delete-Printer deletes one on a client thread, holding the
    // system's lock, which papplSystemIsRunning must not take again: a read
    // lock asked for by the writer fails, and its unlock would release the
    // writer's lock.)
    if (std::this_thread::get_id() == kMainThread) {
        queue.Stop();
        std::_Exit(0);
    }
}

JobRun::JobRun(pappl_job_t *job, pappl_device_t *device) : job_(job), device_(device) {
    JobQueue::Get().Enter(job);
    // A file: device names the job's file after the printer and the job.
    SetDeviceJob(papplPrinterGetName(papplJobGetPrinter(job)), papplJobGetID(job));
    pappl_devmetrics_t metrics{};
    papplDeviceGetMetrics(device, &metrics);
    startBytes_ = metrics.write_bytes;
    current = new JobState;
    current->run = this;
}

JobRun::~JobRun() {
    delete current;
    current = nullptr;
}

bool JobRun::Write(const uint8_t *bytes, std::size_t length) {
    if (papplDeviceWrite(device_, bytes, length) != static_cast<ssize_t>(length)) {
        FailJob(job_, "Writing to the printer's device failed.", PAPPL_JREASON_ABORTED_BY_SYSTEM);
        return false;
    }
    handed_ += length;
    return true;
}

bool JobRun::Flush() {
    // papplDeviceFlush reports nothing: a write the device refused shows as
    // bytes missing from its count of bytes written.
    papplDeviceFlush(device_);
    pappl_devmetrics_t metrics{};
    papplDeviceGetMetrics(device_, &metrics);
    if (metrics.write_bytes - startBytes_ != handed_) {
        FailJob(job_,
                "The printer's device took " + std::to_string(metrics.write_bytes - startBytes_) +
                    " of the job's " + std::to_string(handed_) + " bytes.",
                PAPPL_JREASON_ABORTED_BY_SYSTEM);
        return false;
    }
    return true;
}

bool PrintSpooled(pappl_job_t *job, pappl_device_t *device, void *data) {
    const char *name = papplJobGetFilename(job);
    const int fd = name ? open(name, O_RDONLY | O_CLOEXEC) : -1;
    unsigned char head[8] = {};
    const ssize_t got = fd >= 0 ? read(fd, head, sizeof head) : -1;
    if (got < 0) {
        if (fd >= 0) close(fd);
        const JobRun run(job, device);
        FailJob(job, "The job has no document (canceled?).", PAPPL_JREASON_ABORTED_BY_SYSTEM);
        return false;
    }
    if (std::memcmp(head, "\x89PNG", 4) == 0 || (head[0] == 0xff && head[1] == 0xd8)) {
        close(fd);
        return head[0] == 0xff ? PrintJpeg(job, device, data) : PrintPng(job, device, data);
    }
    lseek(fd, 0, SEEK_SET);
    bool ok;
    {
        const JobRun run(job, device);
        ok = PrintRasterFile(job, device, fd);
    }
    close(fd);
    return ok;
}

bool StartJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t * /*device*/) {
    JobState *state = StateOf(job);
    if (!state) return false;
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    state->model = static_cast<const Model *>(data.extension);
    if (!state->model) {
        Fail(job, state, "The printer has no inkband driver.");
        return false;
    }
    // A profile that cannot be used refuses the job before it prints, as
    // inkband print --profile and the CUPS filter do.
    try {
        state->profile = LoadProfile(ProfileChoiceOf(job, *options));
    } catch (const std::exception &e) {
        Fail(job, state, std::string("The printer profile cannot be used: ") + e.what(),
             PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
        return false;
    }
    try {
        JobRun *run = state->run;
        state->output.emplace(
            [run](const uint8_t *bytes, std::size_t length) {
                if (!run->Write(bytes, length)) {
                    throw std::runtime_error("writing to the printer's device failed");
                }
            },
            /*rotate=*/false);
    } catch (const std::exception &e) {
        Fail(job, state, std::string("Cannot start the printer job: ") + e.what());
        return false;
    }
    return true;
}

bool StartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t * /*device*/,
               unsigned page) {
    JobState *state = StateOf(job);
    if (!state || state->failed || !state->output) return false;
    const cups_page_header2_t &header = options->header;
    const auto format = LineFormatOf(header);
    if (!format) {
        const inkprint::RasterFormat raster = inkprint::FormatOfHeader(header);
        Fail(job, state,
             "Page " + std::to_string(page) + ": raster of " +
                 std::to_string(raster.bitsPerPixel) + " bits a pixel in colour space " +
                 std::to_string(raster.colourSpace) +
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
    const inkprint::PrintQuality quality =
        QualityFor(*state->model, PlainNumber(options->print_quality));
    std::string why;
    const auto setup = PageSetupFor(quality, placed.placement.streamWidth(), why);
    if (!setup) {
        Fail(job, state, "Page " + std::to_string(page) + ": " + why,
             PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
        return false;
    }
    const int mode = PlainNumber(options->print_color_mode);
    const bool monochrome = mode == PAPPL_COLOR_MODE_MONOCHROME ||
                            mode == PAPPL_COLOR_MODE_AUTO_MONOCHROME ||
                            mode == PAPPL_COLOR_MODE_BI_LEVEL;
    inkprint::PipelineOptions pipelineOptions;
    pipelineOptions.colour.mode =
        monochrome ? inkprint::ColourMode::kMonochrome : inkprint::ColourMode::kColour;
    pipelineOptions.input = inkprint::RasterInputColour(int(header.cupsColorSpace));
    pipelineOptions.colour.printer = state->profile;
    // The paper's ink limit, and text or photo handling of near-neutrals.
    pipelineOptions.colour.media =
        inkprint::FindMedia(options->media.type).value_or(inkprint::MediaType::kAuto);
    switch (options->print_content_optimize) {
        case PAPPL_CONTENT_PHOTO:
            pipelineOptions.colour.content = inkprint::Content::kPhoto;
            break;
        case PAPPL_CONTENT_GRAPHIC:
        case PAPPL_CONTENT_TEXT:
        case PAPPL_CONTENT_TEXT_AND_GRAPHIC:
            pipelineOptions.colour.content = inkprint::Content::kText;
            break;
        default:
            break;
    }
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
        Fail(job, state, "Page " + std::to_string(page) + ": " + e.what());
        return false;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %u: %d x %u pixels at %ux%u dpi, %s, %s, %s, %s, %s",
                page, width, header.cupsHeight, header.HWResolution[0], header.HWResolution[1],
                QualityName(quality), inkprint::DescribeLayout(state->setup.layout).c_str(),
                monochrome ? "monochrome" : "colour",
                std::string(inkprint::ChoiceFor(pipelineOptions.colour.media,
                                                state->setup.layout.planeCount == 6)
                                .text)
                    .c_str(),
                state->profile ? ("profile " + state->profile->name()).c_str()
                               : "built-in colour");
    return true;
}

bool WriteLine(pappl_job_t *job, pappl_pr_options_t * /*options*/, pappl_device_t * /*device*/,
               unsigned y, const unsigned char *line) {
    JobState *state = StateOf(job);
    if (!state || state->failed || !state->pipeline) return false;
    // A canceled job stops at this line; its page ends with the lines so far.
    if (papplJobIsCanceled(job)) return false;
    if (y != state->rows) {
        Fail(job, state, "Raster line " + std::to_string(y) + " came out of order (expected " +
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
        Fail(job, state, e.what());
        return false;
    }
    return true;
}

bool EndPage(pappl_job_t *job, pappl_pr_options_t * /*options*/, pappl_device_t * /*device*/,
             unsigned page) {
    JobState *state = StateOf(job);
    if (!state || state->failed || !state->pipeline) return false;
    return ClosePage(job, state, page) && state->run->Flush();
}

bool EndJob(pappl_job_t *job, pappl_pr_options_t * /*options*/, pappl_device_t * /*device*/) {
    JobState *state = StateOf(job);
    if (!state || !state->output) return false;
    // A page left open (PAPPL stops a picture's page without ending it when
    // the job is canceled) still ends properly.
    if (!state->failed && state->pipeline) ClosePage(job, state, state->page);
    bool ok = !state->failed;
    try {
        state->pipeline.reset();
        if (ok) state->output->EndJob();
    } catch (const std::exception &e) {
        Fail(job, state, e.what());
        ok = false;
    }
    ok = state->run->Flush() && ok;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Sent %llu bytes of printer stream.",
                static_cast<unsigned long long>(state->output->bytesOut()));
    // Nothing of the job reaches the device after this.
    state->output.reset();
    return ok;
}

}  // namespace printerapp
