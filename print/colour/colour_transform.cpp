/*
 * Turns RGB, grey or CMYK pixels into six 16-bit ink amounts. Find looks a transform up in a small
 * cache keyed by everything the build reads; on a miss, Build passes a lattice of RGB nodes (or
 * 256 greys) through Little CMS and then through either the library's ink rules or a user's CMYK
 * printer profile, and fills exact neutral entries with their blend weights. Row reads the table
 * per pixel by tetrahedral interpolation and pulls near-grey pixels toward those neutrals. CMYK
 * pixels become sRGB first, through their profile or a built-in table.
 */
#include "inkprint/colour/colour_transform.h"

#include <lcms2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

#include "inkprint/core/errors.h"
#include "inkprint/core/worker_pool.h"
#include "inkprint/input/raster_format.h"

namespace inkprint {
namespace {

constexpr int kNodes = ColourTransform::kNodes;
// Intervals between lattice nodes along one axis; Run and Interpolate both count cells with it.
constexpr int kCells = kNodes - 1;

// How far from neutral a pixel still prints with black alone, in 8-bit
// values between its largest and smallest channel: fully up to the first
// figure, fading out at the second. Ghostscript's black for a document's
// K = 1, sRGB (35, 31, 32), is 4 apart; its 50 % black (147, 149, 152) 5.
struct NeutralReach {
    int full, none;
};
// Text reaches further than photos: with text, a spread of up to 6 still prints with black alone,
// against 5 for photos.
constexpr NeutralReach kPhotoReach{5, 12};
constexpr NeutralReach kTextReach{6, 16};

uint16_t Amount(double fraction) { return AmountFromFraction(float(fraction)); }

// A Little CMS transform, released with its owner.
struct Transform {
    cmsHTRANSFORM handle = nullptr;
    Transform() = default;
    explicit Transform(cmsHTRANSFORM h) : handle(h) {}
    Transform(Transform &&o) noexcept : handle(std::exchange(o.handle, nullptr)) {}
    // The assignment swaps handles, so the handle this object held is deleted when the moved-from
    // object is destroyed.
    Transform &operator=(Transform &&o) noexcept {
        std::swap(handle, o.handle);
        return *this;
    }
    ~Transform() {
        if (handle) cmsDeleteTransform(handle);
    }
};

cmsUInt32Number DoubleFormat(IccProfile::Space space) {
    switch (space) {
        case IccProfile::Space::kGrey: return TYPE_GRAY_DBL;
        case IccProfile::Space::kCmyk: return TYPE_CMYK_DBL;
        // Grey and CMYK get their own formats; any other space is read as RGB.
        default: return TYPE_RGB_DBL;
    }
}

cmsUInt32Number LcmsIntent(RenderingIntent intent) {
    // Any intent but perceptual maps to relative colorimetric.
    return intent == RenderingIntent::kPerceptual ? INTENT_PERCEPTUAL
                                                  : INTENT_RELATIVE_COLORIMETRIC;
}

Transform MakeTransform(const IccProfile &from, cmsUInt32Number fromFormat, const IccProfile &to,
                        cmsUInt32Number toFormat, RenderingIntent intent) {
    // Without the one-pixel cache, one transform can serve several threads at once, which Separate
    // and Row rely on.
    cmsHTRANSFORM handle =
        cmsCreateTransform(static_cast<cmsHPROFILE>(from.handle()), fromFormat,
                           static_cast<cmsHPROFILE>(to.handle()), toFormat, LcmsIntent(intent),
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    // A profile pair Little CMS refuses becomes an InputError, with Little CMS's own complaint
    // appended.
    if (!handle) {
        throw InputError("cannot convert colours from " + from.name() + " to " + to.name() +
                         LittleCmsComplaint());
    }
    return Transform(handle);
}

// Black alone through a user's CMYK profile: the black amount that gives each
// lightness, from the profile's own colours of black.
class ProfileBlack {
public:
    // Feeds kSteps black-only colours (K from 0 to 100 %, other inks 0) through the profile to
    // Lab, giving the lightness of each black amount.
    explicit ProfileBlack(const IccProfile &printer) {
        Transform toLab = MakeTransform(printer, TYPE_CMYK_DBL, *IccProfile::Lab(), TYPE_Lab_DBL,
                                        RenderingIntent::kRelativeColorimetric);
        std::vector<double> cmyk(4 * kSteps, 0.0);
        for (int i = 0; i < kSteps; ++i) cmyk[4 * std::size_t(i) + 3] = 100.0 * i / (kSteps - 1);
        std::vector<cmsCIELab> lab(kSteps);
        cmsDoTransform(toLab.handle, cmyk.data(), lab.data(), kSteps);
        lightness_.resize(kSteps);
        // The running minimum keeps the list non-increasing, even where the profile turns lighter,
        // so the binary search in For stays valid.
        for (int i = 0; i < kSteps; ++i) {
            // Never lighter with more black.
            lightness_[std::size_t(i)] =
                i == 0 ? lab[0].L : std::min(lab[std::size_t(i)].L, lightness_[std::size_t(i) - 1]);
        }
    }

    // The black amount (0..1) for lightness L*.
    double For(double lightness) const {
        // With the greater-than comparison this finds the first step at or below the wanted
        // lightness. If step 512 is the first one that dark, the answer is 512 / 1023, about 0.5.
        const auto it = std::lower_bound(lightness_.begin(), lightness_.end(), lightness,
                                         [](double a, double b) { return a > b; });
        return double(it - lightness_.begin()) / (kSteps - 1);
    }

private:
    static constexpr int kSteps = 1024;
    std::vector<double> lightness_;  // by black amount, falling
};

}  // namespace

std::optional<Content> FindContent(std::string_view name) {
    if (name == "auto") return Content::kAuto;
    if (name == "photo") return Content::kPhoto;
    // Three names select the text handling; an unknown name gives nullopt so the caller can reject
    // it.
    if (name == "text" || name == "graphics" || name == "text-and-graphics") return Content::kText;
    return std::nullopt;
}

std::optional<RenderingIntent> FindIntent(std::string_view name) {
    if (name == "perceptual") return RenderingIntent::kPerceptual;
    if (name == "relative" || name == "relative-colorimetric") {
        return RenderingIntent::kRelativeColorimetric;
    }
    return std::nullopt;
}

InputColour RasterInputColour(int cupsColorSpace) {
    InputColour input;
    input.document = true;
    // Marked as a document, which selects the text reach under auto content. Colour space 20 reads
    // as Adobe RGB, and every other space keeps the default profile.
    if (cupsColorSpace == 20) input.profile = IccProfile::AdobeRgb();
    return input;
}

InputColour PictureInputColour(const EmbeddedProfile &embedded, PixelFormat format,
                               const std::string &pictureName,
                               const std::function<void(const std::string &)> &warn) {
    InputColour input;
    // No embedded profile: the default input, with document false.
    if (embedded.size == 0) return input;
    const std::string fallback = format == PixelFormat::kRgb   ? "sRGB"
                                 : format == PixelFormat::kGrey ? "sGray"
                                                                : "the printer's own CMYK";
    try {
        // A declared size the kept bytes do not match is reported as exceeding kMaxProfileBytes.
        if (embedded.bytes.size() != embedded.size) {
            throw InputError("its colour profile is " + std::to_string(embedded.size) +
                             " bytes, more than the " + std::to_string(kMaxProfileBytes) +
                             " a profile may have here");
        }
        auto profile = IccProfile::Read(embedded.bytes, "its colour profile");
        if (profile->space() != SpaceOf(format)) {
            throw InputError("its colour profile is for " + SpaceName(profile->space()) +
                             " pictures, not " + SpaceName(SpaceOf(format)));
        }
        // Built only to prove Little CMS accepts the profile, then discarded. Any InputError above
        // or here leaves input at its default and only warns.
        MakeTransform(*profile, DoubleFormat(profile->space()), *IccProfile::LinearSrgb(),
                      TYPE_RGB_DBL, RenderingIntent::kPerceptual);
        input.profile = std::move(profile);
    } catch (const InputError &e) {
        if (warn) warn(pictureName + ": " + e.what() + "; printing it as " + fallback);
    }
    return input;
}

void CheckPrinterProfile(const IccProfile &profile) {
    // Accepts only a CMYK output profile, then tries the transforms that use it from sRGB and to
    // Lab, so later builds do not fail on it.
    if (profile.space() != IccProfile::Space::kCmyk || !profile.isOutput()) {
        throw InputError(profile.name() + ": not a printer profile for CMYK (it is " +
                         (profile.isOutput() ? "a printer profile" : "not a printer profile") +
                         " for " + SpaceName(profile.space()) + ")");
    }
    MakeTransform(*IccProfile::Srgb(), TYPE_RGB_DBL, profile, TYPE_CMYK_DBL,
                  RenderingIntent::kRelativeColorimetric);
    MakeTransform(profile, TYPE_CMYK_DBL, *IccProfile::Lab(), TYPE_Lab_DBL,
                  RenderingIntent::kRelativeColorimetric);
}

// Works out a transform's tables.
struct ColourTransform::Build {
    // Lives for one build: Run fills the tables of t from input and settings.
    ColourTransform &t;
    const InputColour &input;
    const ColourSettings &settings;
    WorkerPool *pool;  // or, without one, a pool of `threads` for the building
    int threads;
    InkRules rules;
    std::shared_ptr<const IccProfile> source;  // of the table's RGB, or of grey pixels

    // Colours (device values 0..1 of `source`) to table amounts.
    std::vector<Amounts> Separate(const std::vector<double> &device, bool blackOnly) {
        // A grey source takes one value per colour; RGB sources take three.
        const std::size_t channels = source->space() == IccProfile::Space::kGrey ? 1 : 3;
        const std::size_t count = device.size() / channels;
        std::vector<Amounts> out(count);
        // With a user printer profile the profile separates, and the library's ink rules are not
        // used.
        if (settings.printer) {
            ProfileOutput(device, count, blackOnly, out);
            return out;
        }
        Transform toPrinter = MakeTransform(*source, DoubleFormat(source->space()),
                                            *IccProfile::LinearSrgb(), TYPE_RGB_DBL, settings.intent);
        std::optional<WorkerPool> ownPool;
        // A pool of its own is made only when none was passed, and lasts until Separate returns.
        WorkerPool &workers = pool ? *pool : ownPool.emplace(ThreadCount(threads));
        // Four tasks per thread, so uneven tasks still balance.
        const std::size_t tasks = std::size_t(workers.threads()) * 4;
        // Each task takes its own stretch of the colours through Little CMS
        // (one transform may serve several threads at once), then separates
        // every tasks'th colour: neighbours in the table cost much the same,
        // so the tasks come out even.
        std::vector<double> linear(count * 3);
        workers.Run(int(tasks), [&](int task) {
            // Contiguous stretches: with 1000 colours and 16 tasks, task 3 converts colours 187 to
            // 249.
            const std::size_t first = count * std::size_t(task) / tasks;
            const std::size_t end = count * std::size_t(task + 1) / tasks;
            if (end > first) {
                cmsDoTransform(toPrinter.handle, device.data() + first * channels,
                               linear.data() + first * 3, cmsUInt32Number(end - first));
            }
        });
        workers.Run(int(tasks), [&](int task) {
            // Strided: task 3 of 16 separates colours 3, 19, 35 and so on.
            for (std::size_t i = std::size_t(task); i < count; i += tasks) {
                const LinearRgb colour{linear[3 * i], linear[3 * i + 1], linear[3 * i + 2]};
                InkPlan plan;
                // Black-only colours skip gamut mapping; others are mapped into the printer's
                // gamut first, and BlackAllowed decides from the unmapped colour.
                if (blackOnly) {
                    plan = SeparateGrey(colour, rules);
                } else {
                    plan = SeparateColour(MapIntoGamut(colour, rules, settings.intent), rules,
                                          BlackAllowed(colour));
                }
                // All six planes are filled even for a four-plane layout.
                for (std::size_t p = 0; p < 6; ++p) out[i][p] = Amount(plan[p]);
            }
        });
        return out;
    }

    void ProfileOutput(const std::vector<double> &device, std::size_t count, bool blackOnly,
                       std::vector<Amounts> &out) {
        const IccProfile &printer = *settings.printer;
        // Black alone: each colour's L* picks the profile's black amount, and every other ink
        // stays 0.
        if (blackOnly) {
            const ProfileBlack black(printer);
            Transform toLab = MakeTransform(*source, DoubleFormat(source->space()), *IccProfile::Lab(),
                                            TYPE_Lab_DBL, RenderingIntent::kRelativeColorimetric);
            std::vector<cmsCIELab> lab(count);
            cmsDoTransform(toLab.handle, device.data(), lab.data(), cmsUInt32Number(count));
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = {0, 0, 0, Amount(black.For(lab[i].L)), 0, 0};
            }
            return;
        }
        // Little CMS gives CMYK in percent, hence the divisions by 100 below.
        Transform toPrinter = MakeTransform(*source, DoubleFormat(source->space()), printer,
                                            TYPE_CMYK_DBL, settings.intent);
        std::vector<double> cmyk(count * 4);
        cmsDoTransform(toPrinter.handle, device.data(), cmyk.data(), cmsUInt32Number(count));
        const InkRules &r = rules;
        for (std::size_t i = 0; i < count; ++i) {
            // The profile's cyan and magenta are densities the light inks share.
            const InkSplit c = r.sixInks ? SplitDensity(cmyk[4 * i] / 100, r.inkLimit[4])
                                         : InkSplit{cmyk[4 * i] / 100, 0};
            const InkSplit m = r.sixInks ? SplitDensity(cmyk[4 * i + 1] / 100, r.inkLimit[5])
                                         : InkSplit{cmyk[4 * i + 1] / 100, 0};
            out[i] = {Amount(c.dark), Amount(m.dark), Amount(cmyk[4 * i + 2] / 100),
                      Amount(cmyk[4 * i + 3] / 100), Amount(c.light), Amount(m.light)};
        }
    }

    void Run() {
        const bool mono = settings.mode == ColourMode::kMonochrome;
        const PixelFormat format = t.format_;
        // CMYK pixels reach the table as sRGB, so CMYK always uses sRGB as the table's source.
        if (format == PixelFormat::kGrey) {
            source = input.profile ? input.profile : IccProfile::SGrey();
        } else if (format == PixelFormat::kRgb && input.profile) {
            source = input.profile;
        } else {
            source = IccProfile::Srgb();
        }
        if (format == PixelFormat::kCmyk) PrepareCmyk();

        // The neutral weights.
        const bool text = settings.content == Content::kText ||
                          (settings.content == Content::kAuto && input.document);
        const NeutralReach reach = text ? kTextReach : kPhotoReach;
        // Spread weights are in 65536ths, indexed by a pixel's largest minus smallest channel.
        // With the text reach, a spread of 11 gives (16 - 11) / 10 = 0.5, or 32768. Black weights
        // are in 256ths, indexed by the largest channel.
        for (int s = 0; s < 256; ++s) {
            const double w = s <= reach.full  ? 1.0
                             : s >= reach.none ? 0.0
                                               : double(reach.none - s) / (reach.none - reach.full);
            t.spreadWeight_[std::size_t(s)] = uint32_t(std::lround(w * 65536));
            t.blackWeight_[std::size_t(s)] = uint32_t(std::lround(BlackShare(1 - s / 255.0) * 256));
        }
        // Monochrome output skips the neutral blend in FromRgb.
        t.neutral_ = !mono;

        if (format == PixelFormat::kGrey) {
            std::vector<double> device(256);
            for (int v = 0; v < 256; ++v) device[std::size_t(v)] = v / 255.0;
            // Grey pixels use this 256-entry list instead of the lattice. They are black-only in
            // monochrome and whenever a printer profile is set.
            t.greyPixels_ = Separate(device, mono || settings.printer != nullptr);
            return;
        }
        std::vector<double> device;
        // Red varies slowest and blue fastest, matching the strides kR, kG and kB in Interpolate.
        device.reserve(std::size_t(kNodes) * kNodes * kNodes * 3);
        for (int r = 0; r < kNodes; ++r) {
            for (int g = 0; g < kNodes; ++g) {
                for (int b = 0; b < kNodes; ++b) {
                    device.insert(device.end(), {double(r) / kCells, double(g) / kCells,
                                                 double(b) / kCells});
                }
            }
        }
        const std::vector<Amounts> nodes = Separate(device, mono);
        t.table_.resize(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            for (std::size_t p = 0; p < nodes[i].size(); ++p) {
                // Stored in sixteenths, keeping four fraction bits through the fixed-point
                // weighting in Interpolate, which rounds them off again.
                t.table_[i].scaled[p] = uint16_t(nodes[i][p] * 16);
            }
        }
        if (!mono) {
            // Neutrals exactly, not from the table (black generation takes
            // all of a neutral's grey from 40 % on: black alone).
            std::vector<double> greys;
            // Indexed by the channel sum, as FromRgb reads it: (10, 20, 30) sums to 60 and gets
            // the grey with every channel at 20 / 255.
            for (int sum = 0; sum <= 765; ++sum) greys.insert(greys.end(), 3, sum / 765.0);
            t.grey_ = Separate(greys, settings.printer != nullptr);
        }
        // Value v lies v * kCells / 255 nodes along: in a cell, and 0..255
        // 255ths of the way across it.
        for (int v = 0; v < 256; ++v) {
            const int pos = v * kCells;
            // The clamp keeps 255 inside the table: pos = 255 * kCells would start a cell past the
            // last node, so 255 becomes the far corner of the last cell, fraction 255.
            const int cell = std::min(pos / 255, kCells - 1);
            // Cell index above bit 8, fraction in the low 8 bits; Interpolate unpacks them the
            // same way.
            t.cell_[std::size_t(v)] = uint32_t(cell) << 8 | uint32_t(pos - cell * 255);
        }
    }

    void PrepareCmyk() {
        if (input.profile) {
            Transform toSrgb = MakeTransform(*input.profile, TYPE_CMYK_8, *IccProfile::Srgb(),
                                             TYPE_RGB_8, RenderingIntent::kRelativeColorimetric);
            // The exchange passes ownership to t, whose destructor deletes the handle; otherwise
            // toSrgb's destructor would free it here.
            t.cmykToRgb_ = std::exchange(toSrgb.handle, nullptr);
            return;
        }
        // The printer's own CMYK: the reference printer's colour of those
        // amounts, per channel (1 - ink)(1 - black) of the light.
        t.deviceCmyk_.resize(255 * 255 + 1);
        for (std::size_t i = 0; i < t.deviceCmyk_.size(); ++i) {
            t.deviceCmyk_[i] = uint8_t(std::lround(EncodeSrgb(double(i) / (255 * 255)) * 255));
        }
    }
};

ColourTransform::ColourTransform(PixelFormat format, int planes) : format_(format), planes_(planes) {}

ColourTransform::~ColourTransform() {
    // The only raw Little CMS handle the transform owns.
    if (cmykToRgb_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(cmykToRgb_));
}

std::shared_ptr<const ColourTransform> ColourTransform::For(PixelFormat format,
                                                            const InkLayout &layout,
                                                            const InputColour &input,
                                                            const ColourSettings &settings,
                                                            int threads) {
    // Builds on a pool of its own with `threads` workers, if the cache misses.
    return Find(format, layout, input, settings, nullptr, threads);
}

std::shared_ptr<const ColourTransform> ColourTransform::For(PixelFormat format,
                                                            const InkLayout &layout,
                                                            const InputColour &input,
                                                            const ColourSettings &settings,
                                                            WorkerPool &pool) {
    return Find(format, layout, input, settings, &pool, 0);
}

std::shared_ptr<const ColourTransform> ColourTransform::Find(PixelFormat format,
                                                             const InkLayout &layout,
                                                             const InputColour &input,
                                                             const ColourSettings &settings,
                                                             WorkerPool *pool, int threads) {
    // Any plane count other than 6 builds four planes.
    const int planes = layout.planeCount == 6 ? 6 : 4;
    const std::string key =
        std::to_string(int(format)) + "/" + std::to_string(planes) + "/" +
        (input.profile ? input.profile->key() : "default") + "/" +
        std::to_string(input.document) + "/" + std::to_string(int(settings.mode)) + "/" +
        std::to_string(int(settings.media)) + "/" + std::to_string(int(settings.intent)) + "/" +
        std::to_string(int(settings.content)) + "/" +
        (settings.printer ? settings.printer->key() : "reference");
    // A few transforms are kept, the latest used first.
    static std::mutex mutex;
    // Most recently used first; a hit is moved to the front. The build below runs outside the
    // lock, so other lookups go on meanwhile. Two callers that miss the same key can each build,
    // and both results are kept until one falls off the end.
    static std::list<std::pair<std::string, std::shared_ptr<const ColourTransform>>> cache;
    constexpr std::size_t kKept = 8;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->first == key) {
                cache.splice(cache.begin(), cache, it);
                return it->second;
            }
        }
    }
    std::shared_ptr<ColourTransform> made(new ColourTransform(format, planes));
    const InkRules rules = InkRules::For(settings.media, planes == 6);
    Build build{*made, input, settings, pool, threads, rules, {}};
    build.Run();
    const std::lock_guard<std::mutex> lock(mutex);
    cache.emplace_front(key, made);
    // Past eight transforms the least recently used is dropped; callers still holding it keep it
    // alive.
    if (cache.size() > kKept) cache.pop_back();
    return made;
}

[[gnu::always_inline]] inline void ColourTransform::Interpolate(unsigned r, unsigned g, unsigned b,
                                                                uint16_t *out) const {
    const uint32_t cr = cell_[r], cg = cell_[g], cb = cell_[b];
    const unsigned fr = cr & 255, fg = cg & 255, fb = cb & 255;
    constexpr std::size_t kR = kNodes * kNodes, kG = kNodes, kB = 1;
    // The lattice node at the low corner of the pixel's cell.
    const Node *n = table_.data() + (cr >> 8) * kR + (cg >> 8) * kG + (cb >> 8) * kB;
    // The tetrahedron of the cell that holds the pixel: from the node below
    // it to the node above it along the axes in the order of their fractions,
    // looked up by how the fractions compare (no branch to mispredict).
    struct Tetrahedron {
        uint16_t step1, step2;
    };
    // By index fr >= fg | fg >= fb << 1 | fr >= fb << 2 (3 and 4 cannot happen).
    static constexpr Tetrahedron kTetrahedra[8] = {
        {kB, kB + kG},  // fb > fg > fr
        {kB, kB + kR},  // fb > fr >= fg
        {kG, kG + kB},  // fg >= fb > fr
        {kR, kR + kG},
        {kB, kB + kG},
        {kR, kR + kB},  // fr >= fb > fg
        {kG, kG + kR},  // fg > fr >= fb
        {kR, kR + kG},  // fr >= fg >= fb
    };
    // For fr = 200, fg = 100, fb = 50 the index is 1 | 2 | 4 = 7: walk red, then green, then blue.
    const unsigned index = unsigned(fr >= fg) | unsigned(fg >= fb) << 1 | unsigned(fr >= fb) << 2;
    const Tetrahedron &tet = kTetrahedra[index];
    const std::size_t step1 = tet.step1, step2 = tet.step2;
    const unsigned f1 = std::max({fr, fg, fb}), f3 = std::min({fr, fg, fb});
    const unsigned f2 = fr + fg + fb - f1 - f3;
    // The tetrahedron's corners: low node, one step, two steps, and the opposite corner of the
    // cube.
    const Node *nodes[4] = {n, n + step1, n + step2, n + kR + kG + kB};
    // Weights in 255ths, times 257: a full weight is 65535. Each node's
    // share is (scaled amount * weight) >> 16, summed in 16 bits (at most
    // 16 * kAmountOne), then brought back from sixteenths with rounding.
    const uint16_t weights[4] = {uint16_t((255 - f1) * 257), uint16_t((f1 - f2) * 257),
                                 uint16_t((f2 - f3) * 257), uint16_t(f3 * 257)};
#if defined(__SSE2__)
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        // Aligned loads of eight lanes: each node's scaled array and out must hold eight 16-bit
        // values on 16-byte boundaries, as the callers' alignas(16) buffers do.
        const __m128i node = _mm_load_si128(reinterpret_cast<const __m128i *>(nodes[i]->scaled.data()));
        sum = _mm_add_epi16(sum, _mm_mulhi_epu16(node, _mm_set1_epi16(short(weights[i]))));
    }
    // Adding 8 before shifting by 4 rounds sixteenths to the nearest amount.
    sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(8)), 4);
    _mm_store_si128(reinterpret_cast<__m128i *>(out), sum);
#else
    // The same arithmetic without SSE2, so both paths give equal results.
    for (std::size_t c = 0; c < 8; ++c) {
        unsigned sum = 0;
        for (int i = 0; i < 4; ++i) sum += (unsigned(nodes[i]->scaled[c]) * weights[i]) >> 16;
        out[c] = uint16_t((sum + 8) >> 4);
    }
#endif
}

[[gnu::always_inline]] inline void ColourTransform::FromRgb(unsigned r, unsigned g, unsigned b,
                                                            uint16_t *out) const {
    Interpolate(r, g, b, out);
    if (!neutral_) return;
    const unsigned high = std::max({r, g, b}), low = std::min({r, g, b});
    // Weight in 65536ths: the spread weight in 65536ths times the black weight in 256ths, shifted
    // by 8. A pure grey with a full black share gets 65536, the exact neutral alone.
    const unsigned weight = (spreadWeight_[high - low] * blackWeight_[high]) >> 8;
    if (weight == 0) return;
    // Separated as the grey of the pixel's mean, indexed by channel sum 0..765.
    const Amounts &neutral = grey_[r + g + b];
    for (std::size_t i = 0; i < neutral.size(); ++i) {
        // Blends the interpolated and exact amounts by weight, rounding at the half.
        out[i] = uint16_t((out[i] * (65536 - weight) + neutral[i] * weight + 32768) >> 16);
    }
}

void ColourTransform::Put(const Amounts &a, uint16_t *const amounts[6], int x) const {
    // Writes only the layout's planes; the rest of amounts is left untouched.
    for (int i = 0; i < planes_; ++i) amounts[i][x] = a[std::size_t(i)];
}

template <int kPlanes>
void ColourTransform::RgbRow(const uint8_t *p, int width, uint16_t *const amounts[6]) const {
    alignas(16) uint16_t a[8];
    for (int x = 0; x < width; ++x, p += 3) {
        // Only all three channels at 255 give 255 here: white needs no ink and no lookup.
        if ((p[0] & p[1] & p[2]) == 255) {
            for (int i = 0; i < kPlanes; ++i) amounts[i][x] = 0;
            continue;
        }
        FromRgb(p[0], p[1], p[2], a);
        for (int i = 0; i < kPlanes; ++i) amounts[i][x] = a[i];
    }
}

template <int kPlanes>
void ColourTransform::DeviceCmykRow(const uint8_t *p, int width, uint16_t *const amounts[6]) const {
    alignas(16) uint16_t a[8];
    for (int x = 0; x < width; ++x, p += 4) {
        // No ink in any channel prints nothing.
        if ((p[0] | p[1] | p[2] | p[3]) == 0) {
            for (int i = 0; i < kPlanes; ++i) amounts[i][x] = 0;
            continue;
        }
        const unsigned white = 255u - p[3];
        // Each channel's light is (1 - ink)(1 - black): cyan 255 gives index 0, a red of 0.
        FromRgb(deviceCmyk_[(255u - p[0]) * white], deviceCmyk_[(255u - p[1]) * white],
                deviceCmyk_[(255u - p[2]) * white], a);
        for (int i = 0; i < kPlanes; ++i) amounts[i][x] = a[i];
    }
}

void ColourTransform::Row(const uint8_t *pixels, int width, uint16_t *const amounts[6]) const {
    const bool six = planes_ == 6;
    switch (format_) {
        case PixelFormat::kRgb:
            six ? RgbRow<6>(pixels, width, amounts) : RgbRow<4>(pixels, width, amounts);
            return;
        case PixelFormat::kGrey:
            for (int x = 0; x < width; ++x) Put(greyPixels_[pixels[x]], amounts, x);
            return;
        case PixelFormat::kCmyk:
        default:
            break;
    }
    // Without an embedded profile CMYK takes the built-in table; with one, the profile turns the
    // row into sRGB first.
    if (!cmykToRgb_) {
        six ? DeviceCmykRow<6>(pixels, width, amounts) : DeviceCmykRow<4>(pixels, width, amounts);
        return;
    }
    // One buffer per thread, reused across rows, so rows on different threads do not share it.
    thread_local std::vector<uint8_t> rgb;
    rgb.resize(std::size_t(width) * 3);
    cmsDoTransform(static_cast<cmsHTRANSFORM>(cmykToRgb_), pixels, rgb.data(), cmsUInt32Number(width));
    six ? RgbRow<6>(rgb.data(), width, amounts) : RgbRow<4>(rgb.data(), width, amounts);
}

void ColourTransform::Pixel(const uint8_t *pixel, uint16_t out[6]) const {
    // Zeroed, so planes beyond the layout read back as 0.
    uint16_t planes[6][1] = {};
    uint16_t *const rows[6] = {planes[0], planes[1], planes[2], planes[3], planes[4], planes[5]};
    Row(pixel, 1, rows);
    for (int i = 0; i < 6; ++i) out[i] = planes[i][0];
}

Appearance PrinterAppearance(const std::shared_ptr<const IccProfile> &printer) {
    // The shared Transform keeps the handle alive in every copy of the callback; the printer
    // profile is captured alongside it.
    auto toSrgb = std::make_shared<Transform>(MakeTransform(
        *printer, TYPE_CMYK_FLT, *IccProfile::Srgb(), TYPE_RGB_8, RenderingIntent::kRelativeColorimetric));
    return [toSrgb, printer](const float *coverage, std::size_t pixels, uint8_t *rgb) {
        std::vector<float> cmyk(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            const float *c = coverage + i * 6;
            // What gets through cyan and light cyan (magenta alike) together.
            const auto join = [](float dark, float light, double absorption) {
                // Light ink absorbs only part of the dark ink's channel. Dark 0.5, light 1,
                // absorption 0.3: 1 - 0.5 * 0.7 = 0.65.
                return float(1 - (1 - dark) * (1 - light * absorption));
            };
            // Light cyan and light magenta fold into cyan and magenta, so the profile sees four
            // inks in percent.
            cmyk[4 * i] = 100 * join(c[0], c[4], kReferenceAbsorption[4][0]);
            cmyk[4 * i + 1] = 100 * join(c[1], c[5], kReferenceAbsorption[5][1]);
            cmyk[4 * i + 2] = 100 * c[2];
            cmyk[4 * i + 3] = 100 * c[3];
        }
        cmsDoTransform(toSrgb->handle, cmyk.data(), rgb, cmsUInt32Number(pixels));
    };
}

void SeparatePixel(const uint8_t *pixel, PixelFormat format, const InkLayout &layout,
                   ColourMode mode, float amounts[6], const ColourSettings &settings) {
    ColourSettings s = settings;
    s.mode = mode;
    uint16_t a[6];
    // Default input: no profile and not a document. Goes through the cache, so repeated calls with
    // the same settings reuse one transform.
    ColourTransform::For(format, layout, {}, s)->Pixel(pixel, a);
    // Divides by kAmountOne, turning amounts back into fractions.
    for (int i = 0; i < 6; ++i) amounts[i] = float(a[i]) / kAmountOne;
}

}  // namespace inkprint
