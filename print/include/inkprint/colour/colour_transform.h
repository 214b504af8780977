// Colour management: a job's continuous-tone pixels to ink amounts.
//
// A transform is built once per job and kind of input (the input's colour
// space, the ink set, the paper, the rendering intent, the printer's
// characterisation) and shared through a cache, so that the next job with the
// same choices finds it ready. Building it works out every colour of a table
// with Little CMS (the input's profile to the printer's colour space, or to a
// user's printer profile) and, for the default characterisation, with the
// reference printer's model (printer_model.h). Applying it is integer work
// only, a row at a time on the pipeline's workers: a 33 x 33 x 33 table from
// 8-bit RGB to the amount of every ink, interpolated in tetrahedra. The same
// pixels give the same amounts on any thread.
//
// Black that is black: in colour, a pixel within a few values of neutral
// whose grey component is substantial prints as the neutral it is near,
// worked out exactly rather than from the table: with black ink alone (the
// same curve as black generation decides how far a pixel snaps by its grey
// component), and pixels further out move smoothly to the colour table (how
// near depends on the content: documents snap more than photos). Pale
// pixels, which take no black, keep their tint. Monochrome prints everything
// with black ink alone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inkprint/colour/icc_profile.h"
#include "inkprint/colour/ink_amount.h"
#include "inkprint/colour/media.h"
#include "inkprint/colour/printer_model.h"
#include "inkprint/core/ink_setup.h"
#include "inkprint/core/pixels.h"

namespace inkprint {

class WorkerPool;

enum class ColourMode {
    kColour,
    kMonochrome,  // black ink only: every pixel is printed as its grey
};

// What a page holds, for the black that near-neutral pixels get.
enum class Content {
    kAuto,   // pictures as photos, rasters (documents) as text and graphics
    kPhoto,  // only pixels very close to neutral snap to black ink alone
    kText,   // text and graphics: near-neutral pixels print with black alone
};

// By name: "auto", "photo", "text" (IPP print-content-optimize's keywords
// too: "graphics", "text-and-graphics" are text).
std::optional<Content> FindContent(std::string_view name);

// By name: "perceptual", "relative" or "relative-colorimetric".
std::optional<RenderingIntent> FindIntent(std::string_view name);

// The colour choices of a job.
struct ColourSettings {
    ColourMode mode = ColourMode::kColour;
    MediaType media = MediaType::kAuto;
    RenderingIntent intent = RenderingIntent::kPerceptual;
    Content content = Content::kAuto;
    // A user's printer profile (CMYK, output class); none: the reference
    // printer's characterisation.
    std::shared_ptr<const IccProfile> printer;
};

// The colour space of a page's pixels.
struct InputColour {
    // A profile the picture carries, or the one its raster names; none: the
    // pixel format's default (sRGB, sGray, the printer's own CMYK).
    std::shared_ptr<const IccProfile> profile;
    bool document = false;  // a raster page, which Content::kAuto takes as text
};

// The colour space a CUPS or PWG raster names (cupsColorSpace): sRGB and
// device RGB as sRGB, sGray and device grey as sGray, Adobe RGB, and device
// CMYK as the printer's own.
InputColour RasterInputColour(int cupsColorSpace);

// An embedded profile, checked against the picture's pixel format. A profile
// that cannot be read or that does not fit the picture is not used: `warn`
// hears why, and the picture is taken in its format's default colour space.
InputColour PictureInputColour(const EmbeddedProfile &profile, PixelFormat format,
                               const std::string &pictureName,
                               const std::function<void(const std::string &)> &warn);

// Checks a user's printer profile for the job: an output-class CMYK profile
// Little CMS can build a transform to. Throws InputError otherwise.
void CheckPrinterProfile(const IccProfile &profile);

class ColourTransform {
public:
    // The transform for pixels of `format` printed with `layout`'s inks, built
    // or found in the cache. `threads` share the building (0: one per core).
    // Throws InputError when Little CMS cannot build it (a profile it reads
    // but cannot evaluate).
    static std::shared_ptr<const ColourTransform> For(PixelFormat format, const InkLayout &layout,
                                                      const InputColour &input,
                                                      const ColourSettings &settings,
                                                      int threads = 0);
    // The same, built by `pool`'s threads (a job's, already running).
    static std::shared_ptr<const ColourTransform> For(PixelFormat format, const InkLayout &layout,
                                                      const InputColour &input,
                                                      const ColourSettings &settings,
                                                      WorkerPool &pool);

    ~ColourTransform();
    ColourTransform(const ColourTransform &) = delete;
    ColourTransform &operator=(const ColourTransform &) = delete;

    PixelFormat format() const { return format_; }
    int planes() const { return planes_; }

    // The amounts of a row of `width` pixels: amounts[i][x] for every plane
    // i of the layout (0..kAmountOne).
    void Row(const uint8_t *pixels, int width, uint16_t *const amounts[6]) const;
    // The amounts of one pixel, in plane order C, M, Y, K, c, m.
    void Pixel(const uint8_t *pixel, uint16_t out[6]) const;

    static constexpr int kNodes = 33;  // per axis of the table

private:
    struct Build;
    static std::shared_ptr<const ColourTransform> Find(PixelFormat format, const InkLayout &layout,
                                                       const InputColour &input,
                                                       const ColourSettings &settings,
                                                       WorkerPool *pool, int threads);
    ColourTransform(PixelFormat format, int planes);

    using Amounts = std::array<uint16_t, 6>;  // C, M, Y, K, c, m
    // A node of the table: the amounts times 16, padded to 16 bytes so that
    // it is interpolated eight lanes at a time.
    struct alignas(16) Node {
        std::array<uint16_t, 8> scaled{};
    };

    // The amounts of an RGB pixel into out[0..5] (out[6..7] are scratch);
    // `out` is 16-byte aligned.
    void Interpolate(unsigned r, unsigned g, unsigned b, uint16_t *out) const;
    void FromRgb(unsigned r, unsigned g, unsigned b, uint16_t *out) const;
    template <int kPlanes>
    void RgbRow(const uint8_t *rgb, int width, uint16_t *const amounts[6]) const;
    // The printer's own CMYK, as the reference printer prints it.
    template <int kPlanes>
    void DeviceCmykRow(const uint8_t *cmyk, int width, uint16_t *const amounts[6]) const;
    void Put(const Amounts &a, uint16_t *const amounts[6], int x) const;

    PixelFormat format_;
    int planes_;
    bool neutral_ = false;                       // near-neutral pixels snap to black
    std::vector<Node> table_;                    // kNodes^3 nodes, red slowest
    std::array<uint32_t, 256> cell_{};           // per value: cell << 8 | fraction (0..255)
    std::vector<Amounts> grey_;                  // by r + g + b: the neutral's amounts
    std::array<uint32_t, 256> spreadWeight_{};   // by max - min: 0..65536
    std::array<uint32_t, 256> blackWeight_{};    // by max: 0..256, how much black a neutral takes
    std::vector<Amounts> greyPixels_;            // grey input: by value
    std::vector<uint8_t> deviceCmyk_;            // by (255 - c)(255 - k): the sRGB value
    void *cmykToRgb_ = nullptr;                  // cmsHTRANSFORM: a CMYK profile's pixels to sRGB
};

// What a printer characterised by `printer` (a CMYK printer profile, see
// CheckPrinterProfile) prints for ink coverages C, M, Y, K, c, m (six values
// a pixel, 0..1), in sRGB, `pixels` at a time. Light inks join their dark
// ink's density as the reference printer mixes them.
using Appearance = std::function<void(const float *coverage, std::size_t pixels, uint8_t *rgb)>;
Appearance PrinterAppearance(const std::shared_ptr<const IccProfile> &printer);

// Ink amounts (0..1) of one pixel, in plane order C, M, Y, K, c, m, as the
// pipeline separates it with these settings (default: an sRGB, sGray or
// device CMYK pixel on plain paper).
void SeparatePixel(const uint8_t *pixel, PixelFormat format, const InkLayout &layout,
                   ColourMode mode, float amounts[6], const ColourSettings &settings = {});

}  // namespace inkprint
