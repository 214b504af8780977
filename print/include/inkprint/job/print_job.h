// A whole print job: pictures, CUPS raster files or the built-in test page in,
// the printer stream out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inkprint/halftone/pipeline.h"
#include "inkprint/input/picture_reader.h"
#include "inkprint/job/output_job.h"
#include "inkprint/page/geometry.h"
#include "inkprint/page/page_source.h"
#include "inkprint/page/placed_page.h"
#include "inkprint/page/separate.h"

namespace inkprint {

// Receives what a job has to say about a page that is not a failure (a
// raster header's fields that disagree, ink clipped off the paper).
using NoteFn = std::function<void(const std::string &note)>;

// A print job: the page (paper, margins, resolution, width) and what to print on it.
struct PrintRequest : PageRequest {
    std::vector<std::string> inputs;  // none: the test page
    PageSetup setup;                  // for pictures and the test page
    std::optional<int> formLength;    // rotate mode: lines per form (else the page, in whole bands)
    ColourSettings colour;            // media, intent, content, printer profile, mode
    int threads = 0;                  // 0: one per core
    NoteFn notes;                     // none: notes are dropped
};

struct Progress {
    int page = 0;        // 1-based page in progress
    int pages = 0;       // pages in the job, 0 when not known yet
    int row = 0;         // rows of the page delivered
    int rows = 0;        // rows of the page
};
using ProgressFn = std::function<void(const Progress &)>;

// Sees a job's pages while it prints, on the thread that runs it: each page
// as it begins (its layout, and its width and height in pixels: the stream's
// page), every row as the library takes it (see RowTap), and the page's end
// with what its printing returned. A preview drawn during the job is made
// from these.
class PageObserver {
public:
    virtual ~PageObserver() = default;
    virtual void BeginPage(const InkLayout &layout, int width, int height) = 0;
    virtual void Row(int32_t row, int width, const uint8_t *const planes[6]) = 0;
    virtual void EndPage() = 0;
};

struct PrintResult {
    int pages = 0;
    uint64_t bytesIn = 0;   // packed plane bytes handed to the library
    uint64_t bytesOut = 0;  // stream bytes written
    std::vector<InkLayout> layouts;  // of every page, in order
    std::vector<PixelSize> sizes;    // of every page: the stream's page (see PagePlacement::area)
};

// Prints every input (or the test page) as one job, sending the stream to
// `sink`. Pictures are fitted, separated and halftoned for request.setup and
// centred in the printable area (PlacePicture); a raster page is placed as
// its header says (PlaceRasterPage) and printed with request.setup when it is
// continuous-tone, else with the ink set-up its format maps onto. Throws
// InputError for bad inputs or requests and OutputError for library failures.
// `observer`, if any, sees every page and row as they print.
PrintResult RunPrintJob(const PrintRequest &request, const ByteSink &sink,
                        const ProgressFn &progress = {}, PageObserver *observer = nullptr);

// The pipeline options a request asks for, for pixels in `input`'s colours.
PipelineOptions PipelineOptionsOf(const PrintRequest &request, const InputColour &input = {});

// The colour space of a picture as the job prints it: its embedded profile
// where it has one that can be used (else the request's notes hear why).
InputColour PictureColour(PictureReader &picture, const std::string &name,
                          const PrintRequest &request);

// The halftoned planes of a picture file as the job prints it: fitted to the
// request's width or paper at its resolution, separated for its set-up and
// laid on the stream's page. Holds the whole page: for tests and small pages.
PlaneRaster PreparePicture(const std::string &path, const PrintRequest &request);

// The test page as the job prints it, halftoned (the whole page, as above).
PlaneRaster PrepareTestPage(const PrintRequest &request);

// The sink that hands each stream row to the job (OutputJob::Row).
StreamRowSink JobRows(OutputJob &job, const InkLayout &layout);

// Delivers one page of continuous-tone rows read from `picture` (already at
// the page's size) through the colour pipeline, a band of rows at a time:
// OutputInitPart, the rows of the placement's window in order where it puts
// them, then the page end as PrintPage does. Returns the picture rows read.
int PrintPicturePage(OutputJob &job, const PageSetup &setup, PictureReader &picture,
                     const PagePlacement &placement, const PipelineOptions &options,
                     int32_t formLength, const std::function<void(int rowsDone)> &onRow = {});

// Delivers one page: OutputInitPart, one OutputProduceTwo for each source row
// of the placement's window (the source cuts them to its columns, see
// PageSource), where it puts it, as long as the source gives
// rows, then the page end (OutputFlush, or OutputFormFeed with `formLength`
// in rotate mode). Returns the source rows read; fewer than its height when
// the source stopped early.
int PrintPage(OutputJob &job, const PageSetup &setup, PageSource &source,
              const PagePlacement &placement, int32_t formLength,
              const std::function<void(int rowsDone)> &onRow = {});

// Delivers one continuous-tone page of a CUPS raster (`pixels` as
// ContoneLayoutOf gives it; chunked or banded) through the colour pipeline: OutputInitPart, the
// page's lines read a band at a time, those of the placement's window
// separated, halftoned and handed to the library in order where it puts
// them, then the page end as PrintPage does. Returns the raster lines read;
// fewer than the page height when the raster stopped early. A header whose
// bytes per line do not match its width and pixels is refused with
// InputError before the page begins.
int PrintContonePage(OutputJob &job, const PageSetup &setup, CupsRasterReader &reader,
                     const RasterFormat &format, PixelFormat pixels,
                     const PagePlacement &placement, const PipelineOptions &options,
                     int32_t formLength, const std::function<void(int rowsDone)> &onRow = {});

}  // namespace inkprint
