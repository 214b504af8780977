/*
 * Drives a whole print job from a PrintRequest. RunPrintJob builds PrintInputs before the output
 * job opens. It then prints a test page when there are no inputs, and each picture input resampled
 * and run through the contone pipeline. Each CUPS raster file is printed page by page, either
 * through the pipeline for contone formats or as plane rows mapped from the raster. Every page
 * goes through JobRunner::Page, which checks the width and the rotate-mode set-up rule, reports
 * progress and feeds an optional PageObserver through the OutputJob row tap. It then calls a page
 * printer that runs BeginPage, the rows and EndPage on the single OutputJob. PreparePicture and
 * PrepareTestPage run the same pipeline but collect the halftoned rows into a PlaneRaster instead.
 */
#include "inkprint/job/print_job.h"

#include <cmath>

#include "inkprint/colour/resample.h"
#include "inkprint/core/errors.h"
#include "inkprint/input/print_input.h"
#include "inkprint/page/test_page.h"

namespace inkprint {
namespace {

// One page of `height` rows read with `read`, the rows of the placement's
// window through the colour pipeline to the library where it puts them.
// Returns the rows read.
int PrintThroughPipeline(OutputJob &job, const PageSetup &setup, const PagePlacement &placement,
                         int height, PixelFormat pixels, const PipelineOptions &options,
                         const PixelRowReader &read, int32_t formLength,
                         const std::function<void(int)> &onRow) {
    // Finish runs before EndPage, so any rows the writer still passes on land in this page.
    // linesRead can fall short of height when `read` returns fewer rows, and callers compare the
    // two.
    job.BeginPage(setup);
    ContonePageWriter writer(JobRows(job, setup.layout), setup.layout, placement, pixels, options,
                             onRow);
    writer.ReadLines(height, read);
    writer.Finish();
    job.EndPage(formLength);
    return writer.linesRead();
}

// Runs the pages of one job, keeping the rotate-mode rule that every page is
// printed with the first page's set-up.
class JobRunner {
public:
    // Building the runner opens the OutputJob, so a library open or set-up failure throws here,
    // before any page is read.
    JobRunner(const PrintRequest &request, const ByteSink &sink, const ProgressFn &progress,
              int pagesKnown, PageObserver *observer)
        : request_(request), job_(sink, request.setup.rotate), progress_(progress),
          pagesKnown_(pagesKnown), observer_(observer) {}

    using PagePrinter = std::function<int(OutputJob &job, int32_t formLength,
                                          const std::function<void(int)> &onRow)>;

    // Prints a page placed by `placement` with `print`; returns what `print` returns.
    int Page(const std::string &what, const PageSetup &setup, const PagePlacement &placement,
             const PagePrinter &print) {
        CheckPageWidth(what, placement.streamWidth(), setup);
        // Set-ups are compared whole with operator==. Only rotate-mode jobs are held to the first
        // page's set-up, and other jobs may change it per page.
        if (setup.rotate && first_ && !(setup == *first_)) {
            throw InputError(what + ": needs the ink set-up " + DescribeLayout(setup.layout) +
                             ", but a rotate-mode job prints every page with its first page's "
                             "set-up (" + DescribeLayout(first_->layout) + ")");
        }
        // first_ is recorded only after the check passes, so the first page always sets it.
        if (!first_) first_ = setup;
        layouts_.push_back(setup.layout);
        const int height = placement.area.height;
        // Only rotate mode needs a form length, and 0 is passed otherwise.
        const int32_t form = setup.rotate ? FormLengthFor(height, setup, request_.formLength) : 0;
        ++pages_;
        // The total is firstRow + rows, the source row just past the placed window. For example,
        // firstRow 10 and rows 500 give 510, while `row` counts source rows read so far.
        Progress p{pages_, pagesKnown_, 0, placement.firstRow + placement.rows};
        // onRow captures p by reference, and p lives until `print` returns.
        const auto onRow = [&](int done) {
            if (!progress_) return;
            p.row = done;
            progress_(p);
        };
        if (observer_) {
            observer_->BeginPage(setup.layout, placement.area.width, placement.area.height);
            // The tap is installed for this page only and cleared after it, so the observer sees
            // exactly the rows between its BeginPage and EndPage.
            job_.SetRowTap([this](int32_t row, int width, const uint8_t *const planes[6]) {
                observer_->Row(row, width, planes);
            });
        }
        const int rows = print(job_, form, onRow);
        if (observer_) {
            job_.SetRowTap({});
            observer_->EndPage();
        }
        // layouts_ and sizes_ each gain one entry per page, in page order.
        sizes_.push_back(placement.area);
        return rows;
    }

    PrintResult Finish() {
        // EndJob runs before the totals are read, so bytesOut includes the closing flush of a
        // rotate-mode job.
        job_.EndJob();
        return {pages_, job_.bytesIn(), job_.bytesOut(), layouts_, sizes_};
    }

private:
    // Only a reference is held, so the request must outlive the runner.
    const PrintRequest &request_;
    OutputJob job_;
    ProgressFn progress_;
    int pagesKnown_;
    PageObserver *observer_;
    int pages_ = 0;
    std::optional<PageSetup> first_;
    std::vector<InkLayout> layouts_;
    std::vector<PixelSize> sizes_;
};

void PrintRasterFile(JobRunner &runner, const PrintRequest &request, WorkerPool &workers,
                     const std::string &path, int fd) {
    CupsRasterReader reader(fd, path);
    RasterFormat format;
    int page = 0;
    // Pages are numbered from 1 and used only to name the page in notes and errors.
    while (reader.NextPage(format)) {
        ++page;
        const std::string what = path + ": page " + std::to_string(page);
        const RasterPlacement placed = PlaceRasterPage(format);
        if (request.notes) {
            for (const std::string &note : placed.notes) request.notes(what + ": " + note);
        }
        const PagePlacement &placement = placed.placement;
        int rows = 0;
        // Contone formats go through the colour pipeline on the shared worker pool. Other formats
        // are mapped to plane codes and rows straight from the raster.
        if (const auto contone = ContoneLayoutOf(format)) {
            const PixelFormat pixels = contone->pixels;
            PipelineOptions options =
                PipelineOptionsOf(request, RasterInputColour(format.colourSpace));
            options.pool = &workers;
            rows = runner.Page(
                what, request.setup, placement,
                [&](OutputJob &job, int32_t form, const std::function<void(int)> &onRow) {
                    try {
                        return PrintContonePage(job, request.setup, reader, format, pixels,
                                                placement, options, form, onRow);
                    } catch (const InputError &e) {
                        throw InputError(what + ": " + e.what());
                    }
                });
        } else {
            RasterMapping mapping;
            try {
                mapping = MapRasterFormat(format);
            } catch (const InputError &e) {
                throw InputError(what + ": " + e.what());
            }
            // A mapped page prints with the request's set-up, but with the codes and layout its
            // raster needs. In rotate mode, Page rejects a page whose result differs from the
            // first page's set-up.
            PageSetup setup = request.setup;
            setup.codes = mapping.codes;
            setup.layout = mapping.layout;
            CupsPageSource source(reader, format, mapping, placement, request.threads);
            rows = runner.Page(
                what, setup, placement,
                [&](OutputJob &job, int32_t form, const std::function<void(int)> &onRow) {
                    return PrintPage(job, setup, source, placement, form, onRow);
                });
        }
        // The check runs after the page has already been printed and ended, so a short page still
        // reaches the output before the error.
        if (rows < format.height) {
            throw InputError(what + ": the raster ends after " + std::to_string(rows) + " of " +
                             std::to_string(format.height) + " lines (truncated or corrupt)");
        }
    }
    // A stream with no page at all is an error, even though nothing was printed.
    if (page == 0) throw InputError(path + ": the raster stream holds no page");
}

}  // namespace

// pool is left at its default, and callers that own a worker pool set it themselves.
PipelineOptions PipelineOptionsOf(const PrintRequest &request, const InputColour &input) {
    PipelineOptions options;
    options.colour = request.colour;
    options.input = input;
    options.threads = request.threads;
    return options;
}

InputColour PictureColour(PictureReader &picture, const std::string &name,
                          const PrintRequest &request) {
    return PictureInputColour(picture.profile(), picture.format(), name, request.notes);
}

namespace {

// The halftoned rows of one page collected whole, laid on its page as the
// job lays them.
PlaneRaster Collect(PictureReader &picture, const PagePlacement &placement,
                    const PrintRequest &request, const InputColour &input) {
    PlaneRaster raster(placement.area.width, placement.area.height, request.setup.layout);
    // Rows are copied by packed byte count at each plane's depth into the raster row with the same
    // index.
    const StreamRowSink keep = [&](int32_t row, int width, const uint8_t *const planes[6]) {
        for (std::size_t i = 0; i < raster.planes.size(); ++i) {
            if (!planes[i]) continue;  // the raster starts blank
            const int bits = raster.planes[i].bits;
            std::copy_n(planes[i], PackedRowBytes(width, bits), raster.planes[i].Row(row));
        }
    };
    ContonePageWriter writer(keep, request.setup.layout, placement, picture.format(),
                             PipelineOptionsOf(request, input));
    // The reader always reports `count` rows, so the writer reads all picture.height() rows.
    writer.ReadLines(picture.height(), [&](uint8_t *rows, std::ptrdiff_t stride, int count) {
        picture.ReadRows(rows, stride, count);
        return count;
    });
    writer.Finish();
    return raster;
}

}  // namespace

// The job is captured by reference and the layout by value, so the job must outlive the returned
// sink.
StreamRowSink JobRows(OutputJob &job, const InkLayout &layout) {
    return [&job, layout](int32_t row, int width, const uint8_t *const planes[6]) {
        job.Row(row, width, layout, planes);
    };
}

PlaneRaster PreparePicture(const std::string &path, const PrintRequest &request) {
    std::unique_ptr<PictureReader> picture = OpenPicture(path);
    const PixelSize size = PrintSize(picture->width(), picture->height(), request, path);
    const PagePlacement placement = PlacePicture(size, request);
    CheckPageWidth(path, placement.streamWidth(), request.setup);
    const InputColour input = PictureColour(*picture, path, request);
    // Unlike RunPrintJob, resampling here is given the request's thread count rather than a shared
    // pool.
    return Collect(*ResamplePicture(*picture, size, request.threads), placement, request, input);
}

PlaneRaster PrepareTestPage(const PrintRequest &request) {
    const PixelSize size = TestPageSize(request);
    const PagePlacement placement = PlacePicture(size, request);
    CheckPageWidth("test page", placement.streamWidth(), request.setup);
    // The test page uses a default InputColour.
    return Collect(*OpenTestPage(size, request.dpi), placement, request, {});
}

int PrintPicturePage(OutputJob &job, const PageSetup &setup, PictureReader &picture,
                     const PagePlacement &placement, const PipelineOptions &options,
                     int32_t formLength, const std::function<void(int)> &onRow) {
    return PrintThroughPipeline(
        job, setup, placement, picture.height(), picture.format(), options,
        [&](uint8_t *out, std::ptrdiff_t stride, int count) {
            picture.ReadRows(out, stride, count);
            return count;
        },
        formLength, onRow);
}

// Every source row is read in order, including rows outside the placement window, and only rows
// inside the window are cut. Reading stops at the first row ReadRow refuses, so a 100-row source
// that fails at y = 60 returns 60.
int PrintPage(OutputJob &job, const PageSetup &setup, PageSource &source,
              const PagePlacement &placement, int32_t formLength,
              const std::function<void(int)> &onRow) {
    job.BeginPage(setup);
    PlacedRows placed(JobRows(job, setup.layout), placement, setup.layout);
    const uint8_t *planes[6] = {};
    int rows = 0;
    for (int y = 0; y < source.height(); ++y) {
        if (!source.ReadRow(y, planes)) break;
        if (y >= placement.firstRow && y < placement.firstRow + placement.rows) {
            // CutRow takes the row index relative to the top of the window.
            placed.CutRow(y - placement.firstRow, planes);
        }
        rows = y + 1;
        if (onRow) onRow(rows);
    }
    job.EndPage(formLength);
    return rows;
}

int PrintContonePage(OutputJob &job, const PageSetup &setup, CupsRasterReader &reader,
                     const RasterFormat &format, PixelFormat pixels,
                     const PagePlacement &placement, const PipelineOptions &options,
                     int32_t formLength, const std::function<void(int)> &onRow) {
    // The product is taken in long long so a huge width cannot overflow int. For example, 1000
    // pixels of 8-bit RGB need 3000 bytes per line.
    const long long rowBytes = static_cast<long long>(format.width) * Channels(pixels);
    if (format.width <= 0 || format.bytesPerLine != rowBytes) {
        throw InputError("the header says " + std::to_string(format.bytesPerLine) +
                         " bytes per line, but " + std::to_string(format.width) +
                         " pixels of 8-bit " + (pixels == PixelFormat::kGrey  ? "grey"
                                                : pixels == PixelFormat::kRgb ? "RGB"
                                                                              : "CMYK") +
                         " take " + std::to_string(rowBytes));
    }
    PipelineOptions pipelineOptions = options;
    const std::optional<ContoneLayout> contone = ContoneLayoutOf(format);
    // The banded flag comes from the raster's contone layout and is false when there is none.
    pipelineOptions.banded = contone && contone->banded;
    return PrintThroughPipeline(
        job, setup, placement, format.height, pixels, pipelineOptions,
        [&](uint8_t *out, std::ptrdiff_t stride, int count) {
            int n = 0;
            while (n < count && reader.ReadLine(out + n * stride, format.bytesPerLine)) ++n;
            return n;
        },
        formLength, onRow);
}

PrintResult RunPrintJob(const PrintRequest &request, const ByteSink &sink,
                        const ProgressFn &progress, PageObserver *observer) {
    CheckDpi(request.dpi);
    // Every input must at least open before the job starts.
    PrintInputs inputs(request.inputs);
    // The expected page count is 1 for the test page, 0 when any input is a raster (whose pages
    // are known only by reading it), and one per input otherwise.
    const int pagesKnown = request.inputs.empty()
                               ? 1
                               : (inputs.anyRaster() ? 0 : static_cast<int>(request.inputs.size()));

    JobRunner runner(request, sink, progress, pagesKnown, observer);
    // The job's workers: every page's resampling, separation and halftoning.
    WorkerPool workers(ThreadCount(request.threads));
    // The picture is placed at its own size, because callers pass a reader already resampled to
    // the print size.
    const auto printPicture = [&](const std::string &what, PictureReader &picture,
                                  const InputColour &input) {
        PipelineOptions options = PipelineOptionsOf(request, input);
        options.pool = &workers;
        const PagePlacement placement =
            PlacePicture({picture.width(), picture.height()}, request);
        runner.Page(what, request.setup, placement,
                    [&](OutputJob &job, int32_t form, const std::function<void(int)> &onRow) {
                        return PrintPicturePage(job, request.setup, picture, placement, options,
                                                form, onRow);
                    });
    };
    if (request.inputs.empty()) {
        // With no inputs, the job prints a test page sized from the request.
        const std::unique_ptr<PictureReader> page = OpenTestPage(TestPageSize(request), request.dpi);
        printPicture("test page", *page, {});
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        PrintInput input = inputs.Open(i);
        if (input.isRaster()) {
            PrintRasterFile(runner, request, workers, input.name(), input.rasterFd());
            continue;
        }
        PictureReader &picture = input.picture();
        const PixelSize size = PrintSize(picture.width(), picture.height(), request, input.name());
        // Before the resampler takes memory for the width.
        CheckPageWidth(input.name(), PlacePicture(size, request).streamWidth(), request.setup);
        const InputColour colour = PictureColour(picture, input.name(), request);
        // The resampled reader is a temporary that lives until the end of this statement, which
        // covers the whole printPicture call.
        printPicture(input.name(), *ResamplePicture(picture, size, workers), colour);
    }
    // Finish returns the counts, layouts and sizes gathered over every page of every input.
    return runner.Finish();
}

}  // namespace inkprint
