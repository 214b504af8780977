/*
 * Runs a print job: it checks the resolution and that every input opens, then prints the test page
 * when there are no inputs, or each input in turn. Pictures are loaded, fitted, separated and
 * halftoned into planes before their page starts. CUPS raster files are read page by page,
 * continuous-tone ones through the halftone pipeline a band at a time. Every page passes through
 * JobRunner, which checks its width, holds rotate-mode pages to the first page's set-up, works out
 * the form length and reports progress. It then calls a printer function that writes BeginPage,
 * the rows and EndPage to the shared OutputJob, and Finish ends the job once.
 */
#include "print_job.h"

#include <unistd.h>

#include "image_load.h"
#include "test_page.h"

namespace inkprint {
namespace {

// Closes the descriptor when the scope ends, including when printing throws.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

void CheckDpi(int dpi) {
    if (dpi < kMinDpi || dpi > kMaxDpi) {
        throw InputError("--dpi " + std::to_string(dpi) + ": use " + std::to_string(kMinDpi) +
                         " to " + std::to_string(kMaxDpi));
    }
}

void CheckPageArea(const std::string &what, PixelSize size) {
    // The product is taken in long long because width times height can pass the int range.
    if (static_cast<long long>(size.width) * size.height > kMaxPagePixels) {
        throw InputError(what + ": the page would be " + std::to_string(size.width) + " x " +
                         std::to_string(size.height) + " pixels, above the limit of " +
                         std::to_string(kMaxPagePixels / 1'000'000) +
                         " megapixels; lower --dpi or --width");
    }
}

// Runs the pages of one job, keeping the rotate-mode rule that every page is
// printed with the first page's set-up.
class JobRunner {
public:
    JobRunner(const PrintRequest &request, const ByteSink &sink, const ProgressFn &progress,
              int pagesKnown)
        : request_(request), job_(sink, request.setup.rotate), progress_(progress),
          pagesKnown_(pagesKnown) {}

    using PagePrinter = std::function<int(OutputJob &job, int32_t formLength,
                                          const std::function<void(int)> &onRow)>;

    // Prints a page of `width` x `height` pixels with `print`; returns the rows delivered.
    int Page(const std::string &what, const PageSetup &setup, int width, int height,
             const PagePrinter &print) {
        CheckPageWidth(what, width, setup);
        // A rotate-mode page whose set-up differs from the first page's throws before anything of
        // it is written.
        if (setup.rotate && first_ && !(setup == *first_)) {
            throw InputError(what + ": needs the ink set-up " + DescribeLayout(setup.layout) +
                             ", but a rotate-mode job prints every page with its first page's "
                             "set-up (" + DescribeLayout(first_->layout) + ")");
        }
        if (!first_) first_ = setup;
        layouts_.push_back(setup.layout);
        // Outside rotate mode the form length is 0; it is still passed through to EndPage.
        const int32_t form = setup.rotate ? FormLengthFor(height, setup, request_.formLength) : 0;
        ++pages_;
        // pagesKnown_ of 0 means the total is not known yet; rows is the expected height, row
        // counts what has been delivered.
        Progress p{pages_, pagesKnown_, 0, height};
        // p is captured by reference and updated for each row; nothing is reported without a
        // progress callback.
        const auto onRow = [&](int done) {
            if (!progress_) return;
            p.row = done;
            progress_(p);
        };
        const int rows = print(job_, form, onRow);
        // Records the rows actually delivered, which can fall short of the height; callers decide
        // whether that is an error.
        sizes_.push_back({width, rows});
        return rows;
    }

    int Page(const std::string &what, const PageSetup &setup, PageSource &source) {
        return Page(what, setup, source.width(), source.height(),
                    [&](OutputJob &job, int32_t form, const std::function<void(int)> &onRow) {
                        return PrintPage(job, setup, source, form, onRow);
                    });
    }

    PrintResult Finish() {
        job_.EndJob();
        return {pages_, job_.bytesIn(), job_.bytesOut(), layouts_, sizes_};
    }

private:
    const PrintRequest &request_;
    OutputJob job_;
    ProgressFn progress_;
    int pagesKnown_;
    int pages_ = 0;
    std::optional<PageSetup> first_;
    std::vector<InkLayout> layouts_;
    std::vector<PixelSize> sizes_;
};

void PrintRasterFile(JobRunner &runner, const PrintRequest &request, const std::string &path) {
    // fd is declared before reader, so the reader is destroyed before the descriptor is closed.
    FdCloser fd{OpenInputFile(path)};
    CupsRasterReader reader(fd.fd, path);
    RasterFormat format;
    int page = 0;
    while (reader.NextPage(format)) {
        ++page;
        const std::string what = path + ": page " + std::to_string(page);
        // 8-bit continuous-tone pages keep the request's own set-up and are halftoned here; every
        // other format must map onto raster inks.
        if (const auto pixels = ContoneFormatOf(format)) {
            PipelineOptions options;
            options.separation = request.separation;
            const int rows = runner.Page(
                what, request.setup, format.width, format.height,
                [&](OutputJob &job, int32_t form, const std::function<void(int)> &onRow) {
                    return PrintContonePage(job, request.setup, reader, format, *pixels,
                                            options, form, onRow);
                });
            // Fewer rows than the header promised means the reader stopped early.
            if (rows < format.height) {
                throw InputError(what + ": the raster ends after " + std::to_string(rows) +
                                 " of " + std::to_string(format.height) +
                                 " lines (truncated or corrupt)");
            }
            continue;
        }
        RasterMapping mapping;
        try {
            mapping = MapRasterFormat(format);
        } catch (const InputError &e) {
            throw InputError(what + ": " + e.what());
        }
        // The raster format fixes the codes and layout; every other setting comes from the
        // request.
        PageSetup setup = request.setup;
        setup.codes = mapping.codes;
        setup.layout = mapping.layout;
        CupsPageSource source(reader, format, mapping);
        const int rows = runner.Page(what, setup, source);
        if (rows < format.height) {
            throw InputError(what + ": the raster ends after " + std::to_string(rows) + " of " +
                             std::to_string(format.height) + " lines (truncated or corrupt)");
        }
    }
    // A stream that opens but holds no page header is refused rather than printing nothing.
    if (page == 0) throw InputError(path + ": the raster stream holds no page");
}

}  // namespace

void CheckPageWidth(const std::string &what, int width, const PageSetup &setup) {
    const int band = setup.bandHeight();
    const int limit = MaxRowPixels(setup.layout, band);
    if (width <= limit) return;
    std::string text = what + ": the page is " + std::to_string(width) +
                       " pixels wide, but with bands of " + std::to_string(band) +
                       " lines and planes of " + DescribeLayout(setup.layout) +
                       " bits a row holds at most " + std::to_string(limit) + " pixels";
    // Bands of 8 lines are suggested only when 16 are in use and the page would fit with 8.
    if (band == 16 && width <= MaxRowPixels(setup.layout, 8)) {
        text += "; use bands of 8 lines (--band 8)";
    } else {
        text += "; print it narrower (lower --dpi or --width)";
    }
    throw InputError(text);
}

int32_t FormLengthFor(int pageHeight, const PageSetup &setup, const std::optional<int> &requested) {
    const int band = setup.bandHeight();
    // Rounds up to whole bands in long long; e.g. a height of 1000 with bands of 16 gives (1000 +
    // 15) / 16 = 63 bands, so 1008 lines.
    const long long needed = (static_cast<long long>(pageHeight) + band - 1) / band * band;
    if (!requested) return static_cast<int32_t>(needed);
    // A longer requested form is accepted as given, without being rounded to whole bands.
    if (*requested < needed) {
        throw InputError("--form-length " + std::to_string(*requested) + " is too short: a page of " +
                         std::to_string(pageHeight) + " lines needs a form of at least " +
                         std::to_string(needed) + " lines (whole bands of " +
                         std::to_string(band) + ")");
    }
    return *requested;
}

PlaneRaster PreparePicture(const RgbImage &picture, const PrintRequest &request,
                           const std::string &name) {
    CheckDpi(request.dpi);
    const PixelSize area = PrintableArea(request.paper, request.marginMm, request.dpi);
    const PixelSize size = FitPicture(picture.width, picture.height, request.width, area,
                                      request.dpi);
    // The fitted size is checked before ScalePicture, so an oversized page fails before the scaled
    // picture is built.
    CheckPageArea(name, size);
    CheckPageWidth(name, size.width, request.setup);
    return SeparatePicture(ScalePicture(picture, size), request.setup.layout, request.separation);
}

PlaneRaster PrepareTestPage(const PrintRequest &request) {
    CheckDpi(request.dpi);
    PixelSize size = PrintableArea(request.paper, request.marginMm, request.dpi);
    if (request.width) {
        // A given width keeps the paper's proportions.
        const int w = LengthToPixels(*request.width, request.dpi);
        // The height is scaled before the width is overwritten; e.g. an area of 2362 x 3390 with w
        // = 1181 gives 3390 * 1181 / 2362 = 1695, truncated toward zero.
        size.height = static_cast<int>(static_cast<long long>(size.height) * w / size.width);
        size.width = w;
    }
    CheckPageArea("test page", size);
    CheckPageWidth("test page", size.width, request.setup);
    return SeparatePicture(MakeTestPage(size, request.dpi), request.setup.layout,
                           request.separation);
}

int PrintPage(OutputJob &job, const PageSetup &setup, PageSource &source, int32_t formLength,
              const std::function<void(int)> &onRow) {
    // EndPage is reached even when the source stops early, so the page is always closed.
    job.BeginPage(setup);
    const uint8_t *planes[6] = {};
    int rows = 0;
    for (int y = 0; y < source.height(); ++y) {
        // A false ReadRow ends the page; rows then counts only the rows handed over.
        if (!source.ReadRow(y, planes)) break;
        job.Row(y, source.width(), setup.layout, planes);
        rows = y + 1;
        if (onRow) onRow(rows);
    }
    job.EndPage(formLength);
    return rows;
}

int PrintContonePage(OutputJob &job, const PageSetup &setup, CupsRasterReader &reader,
                     const RasterFormat &format, PixelFormat pixels,
                     const PipelineOptions &options, int32_t formLength,
                     const std::function<void(int)> &onRow) {
    job.BeginPage(setup);
    HalftonePipeline pipeline(format.width, pixels, setup.layout, options,
                              [&](int row, const uint8_t *const planes[6]) {
                                  job.Row(row, format.width, setup.layout, planes);
                                  if (onRow) onRow(row + 1);
                              });
    // A band of lines at a time: the pipeline works on several rows at once.
    constexpr int kBandRows = 32;
    const std::size_t lineBytes = std::size_t(format.bytesPerLine);
    std::vector<uint8_t> band(lineBytes * kBandRows);
    int rowsRead = 0;
    bool ended = false;
    // After a short read, the lines read so far are still pushed; n can be 0, and then the push
    // copies nothing.
    while (rowsRead < format.height && !ended) {
        int n = 0;
        while (n < kBandRows && rowsRead + n < format.height) {
            if (!reader.ReadLine(band.data() + std::size_t(n) * lineBytes, format.bytesPerLine)) {
                ended = true;
                break;
            }
            ++n;
        }
        pipeline.PushRows(band.data(), std::ptrdiff_t(lineBytes), n);
        rowsRead += n;
    }
    // Drains the batches still held, so every pushed row reaches the job before EndPage.
    pipeline.Finish();
    job.EndPage(formLength);
    // The count the sink saw, which the caller compares with the page height.
    return pipeline.rowsDelivered();
}

PrintResult RunPrintJob(const PrintRequest &request, const ByteSink &sink,
                        const ProgressFn &progress) {
    CheckDpi(request.dpi);
    // Every input must at least open before the job starts.
    bool anyRaster = false;
    // Each input is opened and closed once before anything is written, so a missing file fails the
    // whole job up front.
    for (const std::string &path : request.inputs) {
        FdCloser fd{OpenInputFile(path)};
        anyRaster = anyRaster || LooksLikeCupsRaster(path);
    }
    // No inputs gives the single test page. Any raster input leaves the total unknown (0), since
    // one raster file can hold many pages. Otherwise there is one page per picture, e.g. 3
    // pictures give 3.
    const int pagesKnown =
        request.inputs.empty() ? 1 : (anyRaster ? 0 : static_cast<int>(request.inputs.size()));

    JobRunner runner(request, sink, progress, pagesKnown);
    if (request.inputs.empty()) {
        const PlaneRaster page = PrepareTestPage(request);
        PlaneRasterSource source(page);
        runner.Page("test page", request.setup, source);
    }
    for (const std::string &path : request.inputs) {
        if (LooksLikeCupsRaster(path)) {
            PrintRasterFile(runner, request, path);
            continue;
        }
        // The picture is loaded and prepared whole before its page begins, so a bad picture throws
        // before BeginPage.
        PlaneRaster page = PreparePicture(LoadImage(path), request, path);
        PlaneRasterSource source(page);
        runner.Page(path, request.setup, source);
    }
    // Ends the job once, after every page; this gives the page count, byte totals and per-page
    // layouts and sizes.
    return runner.Finish();
}

}  // namespace inkprint
