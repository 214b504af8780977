/*
 * Builds the quality report. The constructor lays out every section, and Run makes each chart
 * (drawn charts first, then picture files), takes the input's S-CIELAB when the chart has a colour
 * to match, and calls Measure once per quality. Measure separates the picture once, renders the
 * no-halftoning print when it is needed, and prints the same amounts through the pipeline and, for
 * baseline charts, through Floyd–Steinberg and a blue-noise mask. It hands each print as a Printed
 * to the per-chart measurements, which fill the section tables. Figures kept per quality in
 * worst_, paleDots_ and maxInk_ become headline cells, and Write prints the non-empty sections in
 * the order they were added.
 */
#include "measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "inkprint/input/picture_reader.h"
#include "inkquality/baselines.h"
#include "inkquality/colour_stats.h"
#include "inkquality/halftone_stats.h"
#include "inkstream/render.h"

namespace inkquality {

using inkprint::PrintQuality;

namespace {

// Charts whose input is a colour to match; pictures are too.
const std::set<std::string> kColourCharts{"grey-ramp", "colour-ramps", "skin", "dark-neutrals",
                                          "pale",      "black-text",   "photo"};
// Charts whose patches are checked for black dots in pale colours.
const std::set<std::string> kPaleCheckCharts{"grey-ramp", "skin", "dark-neutrals", "pale"};
// Charts the baseline halftoners print too.
const std::set<std::string> kBaselineCharts{"flat-grey", "flat-inks", "below-white", "handover",
                                            "skin",      "photo"};

// Plane names in plane order, indexed by plane number when labelling spectra and the black-ink
// check's cells.
constexpr const char *kPlaneNames[6] = {"C", "M", "Y", "K", "c", "m"};
// Black is plane 3 in the C, M, Y, K, c, m order.
constexpr int kBlack = 3;
// The pipeline must come first, because Measure stops after it for charts the baselines do not
// print. Halftoner values index kHalftonerNames and each worst_ array of three, so this order has
// to follow them.
constexpr Halftoner kHalftoners[] = {Halftoner::kPipeline, Halftoner::kFloydSteinberg,
                                     Halftoner::kBlueNoise};
// Rows from an area's top whose missing ink is reported.
constexpr int kTopRows = 32;
// A plane takes part in a patch's statistics when asked for more than this.
constexpr double kInked = 1e-4;

// The quality's name serves as the table column and as the key of worst_, paleDots_ and maxInk_.
std::string Quality(PrintQuality q) { return std::string(inkprint::ChoiceFor(q).name); }

// Each halftoner's name in the tables, and what its pictures' file names end with.
struct HalftonerNames {
    const char *name;
    const char *fileSuffix;
};
// Indexed by a Halftoner's value. The pipeline's suffix is empty, so its PNG is named by chart and
// quality alone.
constexpr HalftonerNames kHalftonerNames[] = {{"inkband", ""}, {"FS", "-fs"}, {"blue noise", "-bluenoise"}};

const char *Name(Halftoner h) { return kHalftonerNames[std::size_t(h)].name; }

std::string LabText(const Lab &c) { return Fixed(c.l, 1) + " " + Fixed(c.a, 1) + " " + Fixed(c.b, 1); }

// The patch's pixel is read as an 8-bit sRGB colour and taken through linear light to CIELAB.
Lab InputLab(const Patch &patch) {
    return LabOf(LinearOfSrgb8(patch.pixel[0], patch.pixel[1], patch.pixel[2]));
}

// Mean of per-pixel values over a window of a picture `width` wide.
double MeanOver(const std::vector<float> &values, int width, const Window &w) {
    double sum = 0;
    for (int y = w.y; y < w.y + w.height; ++y) {
        for (int x = w.x; x < w.x + w.width; ++x) {
            sum += values[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        }
    }
    // The window must lie inside the picture. An empty window divides by 1 and gives 0 instead of
    // dividing by zero.
    return sum / double(std::max(1LL, w.pixels()));
}

// The planes a window asks ink of.
std::vector<int> InkedPlanes(const InkAmounts &amounts, const Window &w) {
    std::vector<int> planes;
    for (int i = 0; i < amounts.layout.planeCount; ++i) {
        // A plane counts only when its mean amount over the window is above kInked, so planes
        // asked for next to nothing give no spectrum of an empty field.
        if (MeanAmount(amounts, i, w) > kInked) planes.push_back(i);
    }
    return planes;
}

// Headline figures, in the order they are listed.
const char *const kPhotoMean = "photo: mean S-CIELAB ΔE, print / no halftoning";
const char *const kPhotoP95 = "photo: 95th percentile ΔE, print";
const char *const kGreyRamp = "grey ramp: monotonic, max \\|a*\\|, max \\|b*\\|";
const char *const kGreyLightness = "grey ramp: most \\|ΔL*\\| against the input";
const char *const kMaxInk = "most total ink (%)";
const char *const kPale = "pale colours (grey component < 25 %) with black dots";
const char *const kAnisotropy = "worst flat-patch anisotropy, dB (inkband / FS / blue noise)";
const char *const kRows = "worst flat-patch row statistic, dB (inkband / FS / blue noise)";
const char *const kFirstDot = "most rows before the first dot (inkband / FS / blue noise)";
const char *const kMissing = "most ink missing in an area's top 32 rows, % (inkband / FS / blue noise)";
const char *const kCoverage = "worst coverage error, percentage points (inkband / FS / blue noise)";
const char *const kGrain = "grain of grey 10 / 25 / 50 / 75 / 90 % (inkband)";
const char *const kGrainFs = "grain of grey 10 / 25 / 50 / 75 / 90 % (FS)";
const char *const kGrainBlue = "grain of grey 10 / 25 / 50 / 75 / 90 % (blue noise)";
const char *const kRise = "light-ink hand-over grain rise, cyan / magenta (inkband)";
const char *const kRiseFs = "light-ink hand-over grain rise, cyan / magenta (FS)";
const char *const kRiseBlue = "light-ink hand-over grain rise, cyan / magenta (blue noise)";
const char *const kSkinDots =
    "skin ramp's dark end: dots' mean colour against no halftoning, ΔE*ab (inkband / FS / blue noise)";

}  // namespace

// A view of one print that holds only references. The dots and print belong to one pass of
// Measure's halftoner loop, so a Printed must not outlive that pass.
struct Report::Printed {
    const Chart &chart;
    std::string quality;
    Halftoner halftoner;
    const InkAmounts &amounts;
    const DotPlanes &dots;
    const FloatImage &print;    // the dots' light
    const FloatImage &contone;  // the amounts' light (empty when not needed)

    // The table column: the quality's name followed by the halftoner's, such as the quality's name
    // then "FS".
    std::string Column() const { return quality + " " + Name(halftoner); }
};

Report::Report(const ReportOptions &options)
    : options_(options),
      pool_(std::make_unique<inkprint::WorkerPool>(inkprint::ThreadCount(options.threads))) {
    // Keeps each key's position in order_, which fixes the order Write prints the sections in; the
    // section itself is stored by key.
    const auto add = [&](const std::string &key, std::string title, std::string text, std::string corner) {
        order_.push_back(key);
        sections_.emplace(key, Section{std::move(title), std::move(text), Table(std::move(corner))});
    };
    add("headline", "Headline figures",
        "The figures the colour and halftoning work is judged by, one column per quality; the "
        "sections below give them chart by chart. Grain is S-CIELAB ΔE*ab of a flat patch from its "
        "own mean colour.",
        "figure");
    // Colour.
    add("colour", "Colour against the input",
        "S-CIELAB ΔE*ab between the print and the input picture, over every pixel of the chart: "
        "`mean / 95th percentile (mean ΔE00)`. *print*: the halftoned dots through the reference "
        "printer; *no halftoning*: the separation's ink amounts taken as coverages, which isolates "
        "the separation's error from the dots'.",
        "chart");
    add("grey-summary", "Grey ramp",
        "The grey ramp's steps, each the mean colour of its window (halftoned print): L* should fall "
        "step by step (*monotonic*) and stay neutral (\\|a*\\|, \\|b*\\|). ΔL* is against the input "
        "grey's L*.",
        "quality");
    add("grey", "Grey ramp, step by step",
        "L* a* b* of each step's print; the input's L* in the first column.", "step");
    add("dark-neutrals", "Dark near-neutral colours",
        "Mean colour of each patch's window in the print, `L* a* b* · ΔE`, ΔE the mean S-CIELAB "
        "ΔE*ab of the window against the input; the input's L* a* b* and hue angle beside the name.",
        "patch (input L* a* b*, h)");
    add("skin", "Skin tones", "As for the dark colours.", "patch (input L* a* b*, h)");
    add("pale", "Black dots in pale colours",
        "Patches whose grey component (1 − max(R, G, B)/255) is below 25 %: the share of the "
        "window black dots cover, in %, and (in brackets) the black amount the separation asked for.",
        "patch (grey component)");
    add("black", "Black text and greys in black ink alone",
        "Coverage of each ink's dots over the inked pixels of the patch, in %: black, then the inks "
        "that should be absent (C, M, Y and, on six inks, c and m).",
        "patch");
    add("ink", "Total ink",
        "The sum of the separation's amounts in a pixel, over the inked pixels of the chart: "
        "`max / 99th percentile` in %, and the share of inked pixels above 200 % (plain paper's "
        "limit) and above 280 % (photo paper's).",
        "chart");
    // Halftoning.
    add("anisotropy", "Flat patches: anisotropy",
        "Ulichney's anisotropy in dB (0 dB: no direction, like white noise; positive: power "
        "gathered in some directions, such as rows of dots): `worst plane / printed luminance`, over "
        "each patch's window after the halftone has settled. The same ink amounts through the "
        "pipeline (inkband), textbook Floyd–Steinberg (FS) and a blue-noise mask.",
        "patch");
    add("rows", "Flat patches: rows of dots",
        "The row statistic in dB, worst plane: 10·log10 of the variance of row means over that of "
        "column means (each scaled by its length); 0 for any pattern without a direction, large "
        "for rows of dots.",
        "patch");
    add("grain", "Flat patches: grain",
        "Mean S-CIELAB ΔE*ab of the window's pixels from the window's own mean colour.", "patch");
    add("coverage", "Flat patches: coverage against the amount asked",
        "Mean coverage of the window's dots less the separation's mean amount there, in percentage "
        "points, the plane farthest off.",
        "patch");
    add("first-dot", "Areas below white paper: the first dot",
        "Rows from the area's top to the first row with a dot, the latest plane, and (in "
        "brackets) the share of the ink asked for in the top 32 rows that is missing, in %.",
        "area");
    add("handover", "Light-ink hand-over",
        "Grain along sRGB cyan and magenta tints from paper to full, on six inks: the rise at the "
        "hand-over (most grain in the quarter of the ramp from the step where the dark ink starts, "
        "over the most grain in the quarter below it), the mean over the ramp's placements a "
        "fraction of a step apart, and (in brackets) the least and the most of them and the "
        "hand-over step's tint.",
        "ramp");
    add("handover-grain", "Light-ink hand-over, grain by step",
        "S-CIELAB grain of each step of the ramps (tint of the full colour).", "tint");
    add("dot-colour", "The dots' own colour error",
        "How far the halftoned print is from the same amounts with no halftoning. The photograph: "
        "S-CIELAB mean ΔE*ab. Each skin-ramp step: `mean colour · S-CIELAB · pile-up`, the ΔE*ab "
        "between the window's mean colours, the S-CIELAB mean ΔE*ab (grain included), and how "
        "often dots of two or more inks share a pixel against independent placement (1×: as if "
        "independent; dots piled onto each other darken and shift the colour).",
        "chart");
    Table &headline = At("headline").table;
    for (const char *figure : {kPhotoMean, kPhotoP95, kGreyRamp, kGreyLightness, kMaxInk, kPale, kAnisotropy, kRows,
                               kFirstDot, kMissing, kCoverage, kGrain, kGrainFs, kGrainBlue, kRise,
                               kRiseFs, kRiseBlue, kSkinDots}) {
        headline.Reserve(figure);
    }
}

Report::~Report() = default;

// sections_.at throws for an unknown key, so a misspelt section key makes the run fail instead of
// adding a new section.
Report::Section &Report::At(const std::string &key) { return sections_.at(key); }

// The headline's row is the figure and its column is the quality.
void Report::Headline(const std::string &quality, const std::string &figure, std::string text) {
    At("headline").table.Set(figure, quality, std::move(text));
}

void Report::Run(std::ostream &log) {
    const auto start = std::chrono::steady_clock::now();
    // The spectra file is opened and its header written before any chart is made, so a path that
    // cannot be written fails before any measuring.
    if (!options_.spectraFile.empty()) {
        spectra_.open(options_.spectraFile);
        if (!spectra_) throw std::runtime_error("cannot write " + options_.spectraFile);
        spectra_ << "chart,patch,quality,halftoner,field,k,cycles_per_pixel,power,anisotropy\n";
    }
    // Every picture must open before any measuring starts.
    for (const auto &path : options_.pictures) inkprint::OpenPicture(path);
    // Picture files follow the drawn charts, and `drawn` marks the boundary: indices below it go
    // to MakeChart and the rest go to PictureChart.
    std::vector<std::string> names = options_.charts;
    names.insert(names.end(), options_.pictures.begin(), options_.pictures.end());
    const std::size_t drawn = options_.charts.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto chartStart = std::chrono::steady_clock::now();
        const Chart chart = i < drawn ? MakeChart(names[i], options_.quick)
                                      : PictureChart(names[i], options_.pictureSide, options_.threads);
        // A picture file is always compared with its input if it has a colour; a drawn chart is
        // compared only if it is listed in kColourCharts. CMYK pictures are never compared.
        const bool colour = chart.picture.hasColour() && (i >= drawn || kColourCharts.count(chart.name));
        FloatImage inputLab;
        if (colour) {
            const FloatImage input = LinearOfPicture(chart.picture);
            // The input's S-CIELAB is taken once per chart and shared by every quality.
            inputLab = scielab_.Lab(input, input.whole(), pool_.get());
            WritePng(chart.name + "-input", input);
        }
        // A null input Lab tells Measure that this chart has no colour to match.
        for (PrintQuality q : options_.qualities) Measure(chart, q, colour ? &inputLab : nullptr);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - chartStart).count();
        log << "  " << chart.name << " (" << chart.picture.width << " x " << chart.picture.height
            << "): " << Fixed(seconds, 1) << " s\n";
    }
    // Called after every chart, because worst_ and the other running figures gather across charts.
    ComposeHeadline();
    // The flush is checked so that a failed write to the spectra file becomes an exception rather
    // than a short CSV.
    if (spectra_.is_open() && !spectra_.flush()) throw std::runtime_error("cannot write " + options_.spectraFile);
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report::Measure(const Chart &chart, PrintQuality quality, const FloatImage *inputLab) {
    const std::string q = Quality(quality);
    const inkprint::InkLayout layout = LayoutFor(quality, chart.picture.width);
    inkprint::PipelineOptions pipeline;
    pipeline.threads = options_.threads;
    // The picture is separated once here, so the baselines, the no-halftoning print and the ink
    // totals all work from the same amounts.
    const InkAmounts amounts = SeparateAmounts(chart.picture, layout, pipeline);
    InkTotals(chart, q, amounts);

    const bool baselines = kBaselineCharts.count(chart.name) > 0;
    FloatImage contone, contoneLab;
    // The no-halftoning print is needed both for the comparison with the input and for the
    // baselines' dot-colour figures. Its S-CIELAB is taken only when a comparison needs it: colour
    // charts, and the photo's dot-colour figure.
    if (inputLab || baselines) {
        contone = RenderAmounts(amounts);
        if (inputLab || chart.name == "photo") contoneLab = scielab_.Lab(contone, contone.whole(), pool_.get());
        WritePng(chart.name + "-" + q + "-contone", contone);
    }
    for (Halftoner h : kHalftoners) {
        // Relies on the pipeline being first in kHalftoners: a chart without baselines gets only
        // the pipeline's print.
        if (h != Halftoner::kPipeline && !baselines) break;
        const DotPlanes dots = h == Halftoner::kPipeline         ? PrintDots(chart.picture, layout, pipeline)
                               : h == Halftoner::kFloydSteinberg ? FloydSteinbergBaseline(amounts)
                                                                 : BlueNoiseBaseline(amounts);
        const FloatImage print = RenderDots(dots);
        WritePng(chart.name + "-" + q + kHalftonerNames[std::size_t(h)].fileSuffix, print);
        const Printed p{chart, q, h, amounts, dots, print, contone};
        // The colour, grey-ramp and black-ink figures are taken from the pipeline's print alone.
        if (h == Halftoner::kPipeline) {
            if (inputLab) ColourAgainstInput(p, *inputLab, contoneLab);
            if (chart.name == "grey-ramp") GreyRamp(p);
            if (kPaleCheckCharts.count(chart.name) || chart.name == "black-text") BlackInk(p);
        }
        if (chart.name == "flat-grey" || chart.name == "flat-inks") FlatPatches(p);
        if (chart.name == "below-white") FirstDots(p);
        // Only six-ink layouts have the light inks c and m, so only they have a hand-over to
        // measure.
        if (chart.name == "handover" && layout.planeCount == 6) HandOver(p);
        // The photo passes its whole-picture no-halftoning Lab, which selects DotColour's
        // whole-picture branch. The skin chart passes null, which selects the per-step branch.
        if (chart.name == "skin" || chart.name == "photo") DotColour(p, chart.name == "photo" ? &contoneLab : nullptr);
    }
}

// ------------------------------------------------------------------ colour

void Report::ColourAgainstInput(const Printed &p, const FloatImage &inputLab, const FloatImage &contoneLab) {
    // The print's S-CIELAB is taken once. Its ΔE*ab image serves both the summary and
    // PatchColours' per-patch means.
    const FloatImage printLab = scielab_.Lab(p.print, p.print.whole(), pool_.get());
    const std::vector<float> deltaE = DeltaE76Image(inputLab, printLab, pool_.get());
    const DeltaEStats print = Summarise(deltaE, DeltaE2000Image(inputLab, printLab, pool_.get()));
    const DeltaEStats contone = Summarise(DeltaE76Image(inputLab, contoneLab, pool_.get()),
                                          DeltaE2000Image(inputLab, contoneLab, pool_.get()));
    const auto cell = [](const DeltaEStats &s) {
        // A cell reads like "1.2 / 3.4 (0.9)": mean, 95th percentile, then mean ΔE00.
        return Fixed(s.mean, 1) + " / " + Fixed(s.p95, 1) + " (" + Fixed(s.mean2000, 1) + ")";
    };
    At("colour").table.Set(p.chart.name, p.quality + " print", cell(print));
    At("colour").table.Set(p.chart.name, p.quality + " no halftoning", cell(contone));
    if (p.chart.name == "photo") {
        Headline(p.quality, kPhotoMean, Fixed(print.mean, 1) + " / " + Fixed(contone.mean, 1));
        Headline(p.quality, kPhotoP95, Fixed(print.p95, 1));
    }
    // These two charts also get one row per patch. The section key equals the chart name, and
    // PatchColours writes to that key.
    if (p.chart.name == "dark-neutrals" || p.chart.name == "skin") PatchColours(p, deltaE);
}

void Report::GreyRamp(const Printed &p) {
    bool monotonic = true, monotonicContone = true;
    // The lasts start at 1e9, so the first step always passes. After that, each step's L* must be
    // strictly below the one before, so two equal steps make the ramp non-monotonic. Patches are
    // taken in chart order.
    double lastL = 1e9, lastContone = 1e9, maxA = 0, maxB = 0, maxDL = 0;
    for (const Patch &patch : p.chart.patches) {
        const Lab in = InputLab(patch);
        const Lab out = MeanLab(p.print, patch.window);
        // p.contone must not be empty here. Measure renders it whenever the chart is compared with
        // its input.
        const Lab contone = MeanLab(p.contone, patch.window);
        monotonic = monotonic && out.l < lastL;
        monotonicContone = monotonicContone && contone.l < lastContone;
        lastL = out.l;
        lastContone = contone.l;
        maxA = std::max(maxA, std::abs(out.a));
        maxB = std::max(maxB, std::abs(out.b));
        // The largest lightness error of any step against the input grey's own L*.
        maxDL = std::max(maxDL, std::abs(out.l - in.l));
        Table &t = At("grey").table;
        t.Set(patch.name, "input L*", Fixed(in.l, 1));
        t.Set(patch.name, p.quality, LabText(out));
    }
    Table &s = At("grey-summary").table;
    s.Set(p.quality, "monotonic (print)", monotonic ? "yes" : "no");
    s.Set(p.quality, "monotonic (no halftoning)", monotonicContone ? "yes" : "no");
    s.Set(p.quality, "max \\|a*\\|", Fixed(maxA, 2));
    s.Set(p.quality, "max \\|b*\\|", Fixed(maxB, 2));
    s.Set(p.quality, "max \\|ΔL*\\|", Fixed(maxDL, 1));
    Headline(p.quality, kGreyRamp,
             std::string(monotonic ? "yes" : "no") + ", " + Fixed(maxA, 2) + ", " + Fixed(maxB, 2));
    Headline(p.quality, kGreyLightness, Fixed(maxDL, 1));
}

void Report::PatchColours(const Printed &p, const std::vector<float> &deltaE) {
    for (const Patch &patch : p.chart.patches) {
        const Lab in = InputLab(patch);
        // The row label carries the input's L* a* b* and hue angle, so each patch row shows its
        // target beside its name.
        const std::string row = patch.name + " (" + LabText(in) + ", " + Fixed(HueDegrees(in), 0) + "°)";
        At(p.chart.name).table.Set(row, p.quality,
                                   LabText(MeanLab(p.print, patch.window)) + " · " +
                                       Fixed(MeanOver(deltaE, p.print.width, patch.window), 1));
    }
}

void Report::BlackInk(const Printed &p) {
    const int planes = p.dots.layout.planeCount;
    // The black-text chart is measured over its inked pixels. Every other chart that reaches here
    // goes through the pale-colour check below.
    if (p.chart.name == "black-text") {
        for (const Patch &patch : p.chart.patches) {
            // The patch's inked pixels: those not white in the input.
            std::array<double, 6> sum{};
            long long inked = 0;
            for (int y = patch.area.y; y < patch.area.y + patch.area.height; ++y) {
                for (int x = patch.area.x; x < patch.area.x + patch.area.width; ++x) {
                    const uint8_t *px = p.chart.picture.At(x, y);
                    // The AND of the three channels is 255 only when all three are 255, so only
                    // pure white input pixels are skipped. The picture is read as three channels a
                    // pixel.
                    if ((px[0] & px[1] & px[2]) == 255) continue;
                    ++inked;
                    for (int i = 0; i < planes; ++i) sum[std::size_t(i)] += p.dots.Coverage(i, x, y);
                }
            }
            // The max with 1 keeps a patch with no inked pixels at 0 % instead of dividing by
            // zero.
            const auto share = [&](int i) { return 100 * sum[std::size_t(i)] / double(std::max(1LL, inked)); };
            std::string cell = "K " + Fixed(share(kBlack), 1) + " ·";
            double stray = 0;
            for (int i = 0; i < planes; ++i) {
                if (i == kBlack) continue;
                // stray keeps the largest share of any ink other than black, which is the
                // headline's "most of one".
                stray = std::max(stray, share(i));
                cell += std::string(" ") + kPlaneNames[i] + " " + Fixed(share(i), 1);
            }
            At("black").table.Set(patch.name, p.quality, cell);
            const auto startsWith = [&](const char *prefix) { return patch.name.rfind(prefix, 0) == 0; };
            // Only patches whose names start with these prefixes get their own headline rows, each
            // named after the patch.
            if (startsWith("text black") || startsWith("K 50 %") || startsWith("grey 50 %")) {
                Headline(p.quality, "dots of another ink than K (most of one, %): " + patch.name,
                         Fixed(stray, 1));
            }
            if (startsWith("grey 50 %")) {
                Headline(p.quality, "L* of " + patch.name + " (input " + Fixed(InputLab(patch).l, 1) + ")",
                         Fixed(MeanLab(p.print, patch.window).l, 1));
            }
        }
        return;
    }
    // Per quality: first counts pale patches with any black dot, and second counts pale patches
    // checked, across every pale-check chart. The headline is rewritten after each chart, so its
    // last value holds the totals.
    auto &count = paleDots_[p.quality];
    for (const Patch &patch : p.chart.patches) {
        const double grey = GreyComponent(patch.pixel[0], patch.pixel[1], patch.pixel[2]);
        const bool paper = (patch.pixel[0] & patch.pixel[1] & patch.pixel[2]) == 255;
        // Patches with a grey component of 25 % or more are skipped, and so is pure white paper,
        // which asks for no ink at all.
        if (grey >= 0.25 || paper) continue;
        const double dots = MeanCoverage(p.dots, kBlack, patch.window);
        const double asked = MeanAmount(p.amounts, kBlack, patch.window);
        At("pale").table.Set(patch.name + " (" + Fixed(100 * grey, 1) + " %)", p.quality,
                             Fixed(100 * dots, 2) + " (" + Fixed(100 * asked, 2) + ")");
        ++count.second;
        count.first += dots > 0;
    }
    Headline(p.quality, kPale, std::to_string(count.first) + " of " + std::to_string(count.second));
}

void Report::InkTotals(const Chart &chart, const std::string &q, const InkAmounts &amounts) {
    const InkTotal total = TotalInk(amounts, {0, 0, amounts.width, amounts.height});
    At("ink").table.Set(chart.name, q,
                        Fixed(total.max, 0) + " / " + Fixed(total.p99, 0) + " · " +
                            Fixed(100 * total.over200, 1) + " % / " + Fixed(100 * total.over280, 1) + " %");
    // operator[] creates the quality's entry at 0 on first use. The running maximum over the
    // charts so far is rewritten into the headline after each chart.
    double &most = maxInk_[q];
    most = std::max(most, total.max);
    Headline(q, kMaxInk, Fixed(most, 0));
}

// --------------------------------------------------------------- halftoning

void Report::FlatPatches(const Printed &p) {
    // The worst figures are kept per quality and per halftoner, indexed by the halftoner's value.
    Worst &worst = worst_[p.quality][std::size_t(p.halftoner)];
    for (const Patch &patch : p.chart.patches) {
        // Minus infinity lets the first inked plane's figure replace it. If no plane is inked it
        // stays infinite, and the patch is skipped below.
        double anisotropy = -std::numeric_limits<double>::infinity();
        double rows = -std::numeric_limits<double>::infinity();
        double coverage = 0;
        for (int plane : InkedPlanes(p.amounts, patch.window)) {
            const Field field = CoverageField(p.dots, plane, patch.window);
            const Spectrum spectrum = AnalyseSpectrum(field);
            WriteSpectrum(p, patch, kPlaneNames[plane], spectrum);
            anisotropy = std::max(anisotropy, spectrum.anisotropyDb);
            rows = std::max(rows, RowStatisticDb(field));
            const double error =
                100 * (MeanCoverage(p.dots, plane, patch.window) - MeanAmount(p.amounts, plane, patch.window));
            // Keeps the signed error of the plane farthest off. With +0.5 on one plane and −1.2 on
            // another, the cell shows −1.20.
            if (std::abs(error) > std::abs(coverage)) coverage = error;
        }
        if (std::isinf(anisotropy)) continue;  // no ink asked for
        const Spectrum luminance = AnalyseSpectrum(LuminanceField(p.print, patch.window));
        WriteSpectrum(p, patch, "print", luminance);
        const double printed = luminance.anisotropyDb;
        const double grain = Grain(p.print, patch.window, scielab_, pool_.get());
        At("anisotropy").table.Set(patch.name, p.Column(), Fixed(anisotropy, 1) + " / " + Fixed(printed, 1));
        At("rows").table.Set(patch.name, p.Column(), Fixed(rows, 1));
        At("grain").table.Set(patch.name, p.Column(), Fixed(grain, 2));
        At("coverage").table.Set(patch.name, p.Column(), Fixed(coverage, 2));
        worst.anisotropy = std::max(worst.anisotropy, anisotropy);
        worst.rows = std::max(worst.rows, rows);
        if (std::abs(coverage) > std::abs(worst.coverage)) worst.coverage = coverage;
        // Grey grain is keyed by the level in whole percent, so a level of 0.25 becomes 25, one of
        // the keys ComposeHeadline looks up.
        if (patch.group == "grey") worst.greyGrain[int(std::lround(patch.level * 100))] = grain;
    }
}

void Report::FirstDots(const Printed &p) {
    Worst &worst = worst_[p.quality][std::size_t(p.halftoner)];
    for (const Patch &patch : p.chart.patches) {
        // The result is the latest first dot over the inked planes. It stays −1 when no plane is
        // inked, and the area is then skipped.
        int first = -1;
        double missing = -std::numeric_limits<double>::infinity();
        // The top band is kTopRows rows, or the whole area when the area is shorter.
        const Window top{patch.area.x, patch.area.y, patch.area.width, std::min(kTopRows, patch.area.height)};
        for (int plane : InkedPlanes(p.amounts, patch.area)) {
            first = std::max(first, RowsBeforeFirstDot(p.dots, plane, patch.area));
            const double asked = MeanAmount(p.amounts, plane, top);
            // Missing ink is the share of the asked amount that the dots do not cover. With 0.02
            // asked and 0.015 covered, 25 % is missing. Planes asked for nothing in the band are
            // left out.
            if (asked > 0) missing = std::max(missing, 100 * (1 - MeanCoverage(p.dots, plane, top) / asked));
        }
        if (first < 0) continue;
        At("first-dot").table.Set(patch.name, p.Column(), std::to_string(first) + " (" + Fixed(missing, 0) + ")");
        worst.firstDot = std::max(worst.firstDot, first);
        worst.missing = std::max(worst.missing, missing);
    }
}

void Report::HandOver(const Printed &p) {
    Worst &worst = worst_[p.quality][std::size_t(p.halftoner)];
    for (const char *ink : {"cyan", "magenta"}) {
        // The dark ink's plane: 0 for cyan and 1 for magenta, beside the light planes c and m.
        const int dark = std::string(ink) == "cyan" ? 0 : 1;
        std::vector<double> grain, darkAmounts;
        std::vector<const Patch *> steps;
        for (const Patch &patch : p.chart.patches) {
            if (patch.group != ink) continue;
            steps.push_back(&patch);
            grain.push_back(Grain(p.print, patch.window, scielab_, pool_.get()));
            // The dark ink's mean amount at each step goes with the grain to
            // HandOverAcrossPlacements.
            darkAmounts.push_back(MeanAmount(p.amounts, dark, patch.window));
        }
        const HandOverFigures rise =
            HandOverAcrossPlacements(grain, darkAmounts, kHandOverPlacements);
        // A negative step means no hand-over step was found, and the cell then reads "none".
        const std::string where =
            rise.step < 0 ? "none" : Fixed(100 * steps[std::size_t(rise.step)]->level, 0) + " %";
        const std::string spread = Fixed(rise.least, 2) + "–" + Fixed(rise.most, 2);
        At("handover").table.Set(ink, p.Column(),
                                 Fixed(rise.mean, 2) + "× (" + spread + "; " + where + ")");
        for (std::size_t i = 0; i < steps.size(); ++i) {
            At("handover-grain").table.Set(Fixed(100 * steps[i]->level, 1) + " %",
                                           p.quality + " " + ink + " " + Name(p.halftoner), Fixed(grain[i], 2));
        }
        (dark == 0 ? worst.riseCyan : worst.riseMagenta) = rise.mean;
    }
}

void Report::DotColour(const Printed &p, const FloatImage *contoneLab) {
    // The photo's branch compares the whole print with the no-halftoning print in S-CIELAB. ΔE00
    // is not wanted, so an empty vector is passed in its place.
    if (contoneLab) {
        const FloatImage printLab = scielab_.Lab(p.print, p.print.whole(), pool_.get());
        const DeltaEStats s = Summarise(DeltaE76Image(*contoneLab, printLab, pool_.get()), {});
        At("dot-colour").table.Set(p.chart.name + " (S-CIELAB mean)", p.Column(), Fixed(s.mean, 2));
        return;
    }
    Worst &worst = worst_[p.quality][std::size_t(p.halftoner)];
    for (const Patch &patch : p.chart.patches) {
        // Only the skin-ramp steps are measured. Other skin patches are left to the colour
        // sections.
        if (patch.group != "skin ramp") continue;
        const double error = DeltaE76(MeanLab(p.print, patch.window), MeanLab(p.contone, patch.window));
        const DeltaEStats seen = CompareScielab(p.print, p.contone, patch.window, scielab_, pool_.get());
        At("dot-colour").table.Set(patch.name, p.Column(),
                                   Fixed(error, 2) + " · " + Fixed(seen.mean, 2) + " · " +
                                       Fixed(PileUp(p.dots, patch.window), 2) + "×");
        worst.skinDarkEnd = error;  // the ramp runs from pale to dark: the last step stays
    }
}

void Report::ComposeHeadline() {
    for (const auto &entry : worst_) {
        const std::string &quality = entry.first;
        const std::array<Worst, 3> &figures = entry.second;
        // Joins one value per halftoner with " / ", in Halftoner order, so a cell reads "inkband /
        // FS / blue noise".
        const auto all = [&](auto value) {
            std::string text;
            for (const Worst &w : figures) text += (text.empty() ? "" : " / ") + value(w);
            return text;
        };
        const Worst &first = figures[0];
        // The pipeline's figures decide whether a group is written. An infinite anisotropy, or a
        // negative first dot or skin figure, is taken as not measured in this quality.
        if (!std::isinf(first.anisotropy)) {
            Headline(quality, kAnisotropy, all([](const Worst &w) { return Fixed(w.anisotropy, 1); }));
            Headline(quality, kRows, all([](const Worst &w) { return Fixed(w.rows, 1); }));
            Headline(quality, kCoverage, all([](const Worst &w) { return Fixed(w.coverage, 2); }));
        }
        if (first.firstDot >= 0) {
            Headline(quality, kFirstDot, all([](const Worst &w) { return std::to_string(w.firstDot); }));
            Headline(quality, kMissing, all([](const Worst &w) { return Fixed(w.missing, 0); }));
        }
        const char *grainRows[] = {kGrain, kGrainFs, kGrainBlue};
        const char *riseRows[] = {kRise, kRiseFs, kRiseBlue};
        for (std::size_t h = 0; h < 3; ++h) {
            const Worst &w = figures[h];
            std::string grain;
            for (int level : {10, 25, 50, 75, 90}) {
                const auto found = w.greyGrain.find(level);
                if (found == w.greyGrain.end()) continue;
                grain += (grain.empty() ? "" : " / ") + Fixed(found->second, 2);
            }
            if (!grain.empty()) Headline(quality, grainRows[h], grain);
            // A rise of 0 for both inks is taken as no hand-over measured.
            if (w.riseCyan > 0 || w.riseMagenta > 0) {
                Headline(quality, riseRows[h], Fixed(w.riseCyan, 2) + " / " + Fixed(w.riseMagenta, 2));
            }
        }
        if (first.skinDarkEnd >= 0) {
            Headline(quality, kSkinDots, all([](const Worst &w) { return Fixed(w.skinDarkEnd, 2); }));
        }
    }
}

void Report::WriteSpectrum(const Printed &p, const Patch &patch, const std::string &field, const Spectrum &s) {
    if (!spectra_.is_open()) return;
    // Bin 0 is left out. Frequency is k over the segment length: with k = 8 and a 64-pixel
    // segment, 0.125 cycles per pixel.
    for (std::size_t k = 1; k < s.power.size(); ++k) {
        const auto quoted = [](std::string text) {
            // Doubles each quote for CSV, stepping past the pair it inserts, so a"b is written as
            // "a""b".
            for (std::size_t i = 0; (i = text.find('"', i)) != std::string::npos; i += 2) text.insert(i, 1, '"');
            return '"' + text + '"';
        };
        spectra_ << quoted(p.chart.name) << ',' << quoted(patch.name) << ',' << p.quality << ',' << Name(p.halftoner) << ','
                 << field << ',' << k << ',' << Fixed(double(k) / s.segment, 5) << ',' << Fixed(s.power[k], 5)
                 << ',' << Fixed(s.anisotropy[k], 5) << '\n';
    }
}

void Report::WritePng(const std::string &name, const FloatImage &linear) const {
    // Without --png this does nothing, so callers need not check.
    if (options_.pngDirectory.empty()) return;
    const Picture srgb = SrgbPicture(linear, options_.pngReduce);
    inkstream::Image image;
    image.width = srgb.width;
    image.height = srgb.height;
    image.channels = 3;
    image.pixels = srgb.pixels;
    // Only the last path component of the name is kept, so each PNG lands in pngDirectory itself.
    std::string file = std::filesystem::path(name).filename().string();
    const auto path = std::filesystem::path(options_.pngDirectory) / (file + ".png");
    if (!inkstream::WritePng(path.string(), image)) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void Report::Write(std::ostream &out) const {
    out << "# inkband quality report\n\n"
        << "Every chart goes through the print pipeline (separation, halftoning) at 600 dpi in each "
           "quality and is seen through the reference printer (ideal block inks, overlapping "
           "independently) with S-CIELAB at 300 mm ("
        << Fixed(scielab_.samplesPerDegree(), 1)
        << " pixels per degree). Colour differences are ΔE*ab (CIE 1976) unless marked ΔE00"
        << (options_.quick ? "; quick charts (small, few patches)" : "") << ".\n\n";
    for (const std::string &key : order_) {
        const Section &s = sections_.at(key);
        // Sections whose table is empty are left out, for example those of charts that were not
        // measured.
        if (s.table.empty()) continue;
        out << "## " << s.title << "\n\n" << s.text << "\n\n";
        s.table.Write(out);
        out << '\n';
    }
    // seconds_ is set at the end of Run, so Write is meant to follow Run.
    out << "Measured in " << Fixed(seconds_, 1) << " s.\n";
}

}  // namespace inkquality
