// Pictures of rebuilt pages: the planes composited as ink on white paper, or
// one plane in grey, at the printed resolution or reduced for a quick look.
// Pages are drawn a band at a time into a picture sink (a PNG file written
// row by row, or a picture in memory), so drawing takes memory for a few rows
// of the page's width, whatever its height. Kept apart from the decoder so
// that only the tools that draw link the PNG writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inkstream/page.h"
#include "inkstream/stream_reader.h"

namespace inkstream {

// The largest picture drawn: 2^27 pixels, at most 2^20 on either side.
inline constexpr std::uint64_t kMaxRenderPixels = std::uint64_t{1} << 27;
inline constexpr std::uint64_t kMaxRenderSide = std::uint64_t{1} << 20;

// The largest reduction: printed pixels per picture pixel along each side.
inline constexpr int kMaxScale = 64;

// A quick look: about 150 pixels per inch.
inline constexpr int kPreviewDpi = 150;

// The reduction that draws a page printed at `dpi` at about `previewDpi`:
// 4 for 600 dpi at 150, never below 1.
int PreviewScale(int dpi, int previewDpi = kPreviewDpi);

// Bits per pixel of planes C, M, Y, K, c, m: 1, 2 or 4.
using PlaneDepths = std::array<int, kMaxPlanes>;
inline constexpr PlaneDepths kDefaultDepths = {2, 2, 2, 2, 2, 2};

// Reads "2,2,2,2" or "4,4,2,2,4,4": 4 or 6 values, each 1, 2 or 4. Planes
// not named keep 2 bits. On a fault returns nothing and sets `error`.
std::optional<PlaneDepths> ParseDepths(std::string_view text, std::string &error,
                                       int *count = nullptr);

// "2,2,2,2" for the first `planes` depths.
std::string DepthsText(const PlaneDepths &depths, int planes);

// The page's width in pixels: its widest plane row at that plane's depth.
std::size_t PixelWidth(const Page &page, const PlaneDepths &depths);

struct DrawOptions {
    PlaneDepths depths = kDefaultDepths;
    // Printed pixels per picture pixel along each side (1 to kMaxScale): each
    // picture pixel shows the average ink of the printed pixels under it.
    int scale = 1;
    // -1: the planes composited in colour; 0 to 5: that plane alone in grey.
    int plane = -1;
    // Composite pictures only: what the page looks like printed, instead of
    // the ink under each pixel. With `absorption` (per plane C, M, Y, K, c,
    // m: the share of red, green and blue light a dot takes), each printed
    // pixel is the light its dots let through, per channel the product over
    // the planes of (1 - coverage * absorption), and each picture pixel the
    // mean of that light, in sRGB.
    using Absorption = std::array<std::array<double, 3>, kMaxPlanes>;
    std::optional<Absorption> absorption;
    // Or with `appearance`: each picture pixel's mean coverage of every plane
    // (kMaxPlanes values a pixel, 0..1) to sRGB, a row at a time.
    std::function<void(const float *coverage, std::size_t pixels, std::uint8_t *rgb)> appearance;
    // The page's printed size in pixels; 0 takes the stream's (the widest row
    // at its depth, the bands accounted). Rows and pixels past it are cut;
    // what the stream leaves short is paper white.
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t maxPixels = kMaxRenderPixels;  // of the picture
    // A picture past the limits is drawn down to the rows that fit (true), or
    // refused with an error before anything is drawn (false).
    bool cut = true;
};

struct DrawResult {
    int width = 0;  // of the picture drawn
    int height = 0;
    std::string error;    // non-empty: no picture (bad options, or the sink failed)
    std::string leftOut;  // non-empty: the picture stops short of the page, and why
};

// Receives a picture row by row, top to bottom.
class PictureSink {
public:
    virtual ~PictureSink() = default;
    // channels: 3 (RGB) or 1 (grey). False on a failure, described by Error().
    virtual bool Begin(int width, int height, int channels) = 0;
    virtual bool Row(const std::uint8_t *pixels) = 0;  // width * channels bytes
    virtual bool End() = 0;
    virtual std::string Error() const = 0;
};

// Calls its visitor with each band sent on a page, in increasing index, until
// the visitor returns false.
using BandSource = std::function<void(const std::function<bool(const Band &)> &)>;

// The bands a page kept (read with keepRows).
BandSource KeptBands(const Page &page);
// The bands of page `page`, decoded afresh from the stream (ForEachBand).
BandSource StreamBands(std::span<const std::uint8_t> stream, const StreamReport &report,
                       std::size_t page);

// Draws a page into `sink`. A picture that would pass the size limits is
// drawn down to the rows that fit, and `leftOut` says what was not drawn
// (unless options.cut is false).
DrawResult DrawPage(const Page &page, const BandSource &bands, const DrawOptions &options,
                    PictureSink &sink);

// Draws a page of `planeCount` planes from its printed rows as a job hands
// them to the library, into `sink`: the picture DrawPage draws from the
// stream those rows become, with the same options (which must give the
// page's printed width and height). The picture starts here.
class RowDrawer {
public:
    RowDrawer(int planeCount, const DrawOptions &options, PictureSink &sink);
    ~RowDrawer();
    RowDrawer(const RowDrawer &) = delete;
    RowDrawer &operator=(const RowDrawer &) = delete;

    // Printed row `row`, later than the last: `planes[p]` holds `bytes[p]`
    // bytes of plane p's row, or is null (no ink). False when no more rows
    // are wanted (the picture is complete, could not start, or failed).
    bool Row(std::uint64_t row, const std::uint8_t *const planes[], const std::size_t bytes[]);

    // Draws the rows not given (paper white) and ends the picture.
    DrawResult Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;                  // 3 (RGB) or 1 (grey)
    std::vector<std::uint8_t> pixels;  // rows top to bottom, no padding
};

struct RenderResult {
    Image image;
    std::string error;  // empty on success
};

// A page with kept rows drawn whole at its printed resolution, in memory:
// the planes below page.planeCount composited on white (C, M, Y and K at
// full density, light c and m at reduced density), or one plane in grey
// (paper white, full ink black). A page without rows or ink gives a white
// picture at least one pixel wide and high; a picture past the limit is an
// error.
RenderResult RenderComposite(const Page &page, const PlaneDepths &depths,
                             std::uint64_t maxPixels = kMaxRenderPixels);
RenderResult RenderPlane(const Page &page, int plane, const PlaneDepths &depths,
                         std::uint64_t maxPixels = kMaxRenderPixels);

// A PNG file written row by row with libpng, set for speed (zlib level 1, no
// row filter). A file not finished (an error, or the sink dropped before
// End) is removed.
class PngFile : public PictureSink {
public:
    explicit PngFile(std::string path);
    ~PngFile() override;
    PngFile(const PngFile &) = delete;
    PngFile &operator=(const PngFile &) = delete;

    bool Begin(int width, int height, int channels) override;
    bool Row(const std::uint8_t *pixels) override;
    bool End() override;
    std::string Error() const override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes the picture as PNG; false when the file cannot be written.
bool WritePng(const std::string &path, const Image &image);

// Draws page `page` of a stream (read with or without kept rows) into a PNG
// file, a band at a time.
DrawResult WritePagePng(const std::string &path, std::span<const std::uint8_t> stream,
                        const StreamReport &report, std::size_t page, const DrawOptions &options);

// Preview pictures of every page of a stream, for a program that has just
// written it (inkband print --preview).
struct PreviewOptions {
    int scale = 4;                // PreviewScale(dpi); 1 draws every printed pixel
    bool carrySelection = false;  // a rotate-mode job (see ReadOptions)
    // Per page, its planes' depths; the last one serves the pages after it.
    // Empty: kDefaultDepths.
    std::vector<PlaneDepths> depths;
    // Per page, its printed width and height in pixels (see DrawOptions);
    // used when it names every page, else each page takes the stream's size.
    std::vector<std::array<std::uint64_t, 2>> sizes;
};

struct PreviewResult {
    std::vector<std::string> written;  // the files, in page order
    std::vector<std::string> leftOut;  // "page N: ..." for pages drawn short
    std::string error;                 // non-empty: the stream does not read back or a file failed
};

// Reads the stream back and writes page i (0-based) of `pages` to
// pathOf(i, pages). Stops at the first failure; the files written before it
// are listed in `written` and left for the caller to remove or keep.
PreviewResult WritePreviewPngs(
    std::span<const std::uint8_t> stream,
    const std::function<std::string(std::size_t page, std::size_t pages)> &pathOf,
    const PreviewOptions &options);

}  // namespace inkstream
