// A whole print job: pictures, CUPS raster files or the built-in test page in,
// the printer stream out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output_job.h"
#include "page_fit.h"
#include "page_source.h"
#include "pipeline.h"
#include "separate.h"

namespace inkprint {

struct PrintRequest {
    std::vector<std::string> inputs;  // none: the test page
    int dpi = 300;
    std::optional<Length> width;      // picture width; else fit to the paper
    PaperSize paper{"a4", 210.0, 297.0};
    double marginMm = 5.0;
    PageSetup setup;                  // for pictures and the test page
    std::optional<int> formLength;    // rotate mode: lines per form (else the page, in whole bands)
    SeparationOptions separation;
};

constexpr int kMinDpi = 36;
constexpr int kMaxDpi = 2880;

struct Progress {
    int page = 0;        // 1-based page in progress
    int pages = 0;       // pages in the job, 0 when not known yet
    int row = 0;         // rows of the page delivered
    int rows = 0;        // rows of the page
};
using ProgressFn = std::function<void(const Progress &)>;

struct PrintResult {
    int pages = 0;
    uint64_t bytesIn = 0;   // packed plane bytes handed to the library
    uint64_t bytesOut = 0;  // stream bytes written
    std::vector<InkLayout> layouts;  // of every page, in order
    std::vector<PixelSize> sizes;    // of every page: width, and the rows delivered
};

// Prints every input (or the test page) as one job, sending the stream to
// `sink`. Pictures are fitted, separated and halftoned for request.setup;
// a raster page is printed with the ink set-up its format maps onto. Throws
// InputError for bad inputs or requests and OutputError for library failures.
PrintResult RunPrintJob(const PrintRequest &request, const ByteSink &sink,
                        const ProgressFn &progress = {});

// The halftoned planes of a picture as the job prints it: fitted to the
// request's width or paper at its resolution and separated for its set-up.
// `name` names the picture in messages.
PlaneRaster PreparePicture(const RgbImage &picture, const PrintRequest &request,
                           const std::string &name);

// The test page as the job prints it, halftoned.
PlaneRaster PrepareTestPage(const PrintRequest &request);

// Delivers one page: OutputInitPart, one OutputProduceTwo per row as long as
// the source gives rows, then the page end (OutputFlush, or OutputFormFeed
// with `formLength` in rotate mode). Returns the rows delivered; fewer than
// the page height when the source stopped early.
int PrintPage(OutputJob &job, const PageSetup &setup, PageSource &source, int32_t formLength,
              const std::function<void(int rowsDone)> &onRow = {});

// Delivers one continuous-tone page of a CUPS raster (`pixels` as
// ContoneFormatOf gives it) through the colour pipeline: OutputInitPart, the
// page's lines read a band at a time, separated, halftoned and handed to the
// library in order, then the page end as PrintPage does. Returns the rows
// delivered; fewer than the page height when the raster stopped early.
int PrintContonePage(OutputJob &job, const PageSetup &setup, CupsRasterReader &reader,
                     const RasterFormat &format, PixelFormat pixels,
                     const PipelineOptions &options, int32_t formLength,
                     const std::function<void(int rowsDone)> &onRow = {});

// Checks that a page fits the set-up's band buffers; throws InputError naming
// `what` (e.g. the file), the widths and how to make the page fit.
void CheckPageWidth(const std::string &what, int width, const PageSetup &setup);

// The form length for a rotate-mode page: the requested one, which must hold
// the page in whole bands, or the page height rounded up to whole bands.
int32_t FormLengthFor(int pageHeight, const PageSetup &setup, const std::optional<int> &requested);

}  // namespace inkprint
