#include "measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>

#include "inkquality/colour_stats.h"
#include "inkstream/render.h"

namespace inkquality {

using inkprint::PrintQuality;

namespace {

// Charts whose input is a colour to match (the others are for halftoning).
const std::set<std::string> kColourCharts{"grey-ramp", "colour-ramps", "skin", "dark-neutrals",
                                          "pale",      "black-text",   "photo"};
// Charts whose patches are checked for black dots in pale colours.
const std::set<std::string> kPaleCheckCharts{"grey-ramp", "skin", "dark-neutrals", "pale"};

constexpr const char *kPlaneNames[6] = {"C", "M", "Y", "K", "c", "m"};
constexpr int kBlack = 3;

// Headline figures, in the order they are listed.
const char *const kPhotoMean = "photo: mean S-CIELAB ΔE, print / no halftoning";
const char *const kPhotoP95 = "photo: 95th percentile ΔE, print";
const char *const kGreyRamp = "grey ramp: monotonic, max \\|a*\\|, max \\|b*\\|";
const char *const kMaxInk = "most total ink (%)";
const char *const kPale = "pale colours (grey component < 25 %) with black dots";

std::string Quality(PrintQuality q) { return std::string(inkprint::ChoiceFor(q).name); }

std::string LabText(const Lab &c) {
    return Fixed(c.l, 1) + " " + Fixed(c.a, 1) + " " + Fixed(c.b, 1);
}

// Mean of per-pixel values over a window of a picture `width` wide.
double MeanOver(const std::vector<float> &values, int width, const Window &w) {
    double sum = 0;
    for (int y = w.y; y < w.y + w.height; ++y) {
        for (int x = w.x; x < w.x + w.width; ++x) sum += values[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    return sum / double(std::max(1LL, w.pixels()));
}

}  // namespace

// One chart printed in one quality, and what is seen of it.
struct Report::Printed {
    DotPlanes dots;
    InkAmounts amounts;
    FloatImage print;      // the dots' light
    FloatImage contone;    // the amounts' light, no halftoning
    std::vector<float> deltaE;  // S-CIELAB ΔE*ab of every pixel, print against input
};

Report::Report(const ReportOptions &options)
    : options_(options), pool_(std::make_unique<inkprint::WorkerPool>(inkprint::ThreadCount(options.threads))) {
    const auto add = [&](const std::string &key, std::string title, std::string text, std::string corner) {
        order_.push_back(key);
        sections_.emplace(key, Section{std::move(title), std::move(text), Table(std::move(corner))});
    };
    add("headline", "Headline figures",
        "The figures the colour and halftoning work is judged by, one column per quality; "
        "the sections below give them chart by chart.",
        "figure");
    add("colour", "Colour against the input",
        "S-CIELAB ΔE*ab between the print and the input picture, over every pixel of the chart: "
        "`mean / 95th percentile (mean ΔE00)`. *print*: the halftoned dots through the reference "
        "printer; *no halftoning*: the separation's ink amounts taken as coverages, which isolates "
        "the separation's error from the dots'.",
        "chart");
    add("grey-summary", "Grey ramp",
        "The grey ramp's steps, each the mean colour of its window (halftoned print): L* should fall "
        "step by step (*monotonic*) and stay neutral (|a*|, |b*|). ΔL* is against the input grey's L*.",
        "quality");
    add("grey", "Grey ramp, step by step", "L* a* b* of each step's print; the input's L* in the first column.",
        "step");
    add("dark-neutrals", "Dark near-neutral colours",
        "Mean colour of each patch's window in the print, `L* a* b* · ΔE`, ΔE the mean S-CIELAB ΔE*ab "
        "of the window against the input; the input's L* a* b* and hue angle beside the name.",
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
    Table &headline = At("headline").table;
    for (const char *figure : {kPhotoMean, kPhotoP95, kGreyRamp, kMaxInk, kPale}) headline.Reserve(figure);
}

Report::~Report() = default;

void Report::Headline(const std::string &quality, const std::string &figure, std::string text) {
    At("headline").table.Set(figure, quality, std::move(text));
}

Report::Section &Report::At(const std::string &key) { return sections_.at(key); }

void Report::Run(std::ostream &log) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<Chart> charts;
    for (const auto &name : options_.charts) charts.push_back(MakeChart(name, options_.quick));
    for (const auto &path : options_.pictures) {
        charts.push_back(PictureChart(path, options_.pictureSide, options_.threads));
    }
    for (const Chart &chart : charts) {
        const auto chartStart = std::chrono::steady_clock::now();
        const bool colour = chart.picture.hasColour() &&
                            (kColourCharts.count(chart.name) || chart.patches.empty());
        FloatImage input, inputLab;
        if (colour) {
            input = LinearOfPicture(chart.picture);
            inputLab = scielab_.Lab(input, input.whole(), pool_.get());
            WritePng(chart.name + "-input", input);
        }
        for (PrintQuality q : options_.qualities) {
            Measure(chart, q, colour ? &inputLab : nullptr);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - chartStart).count();
        log << "  " << chart.name << " (" << chart.picture.width << " x " << chart.picture.height
            << "): " << Fixed(seconds, 1) << " s\n";
    }
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report::Measure(const Chart &chart, PrintQuality quality, const FloatImage *inputLab) {
    const std::string q = Quality(quality);
    const inkprint::InkLayout layout = LayoutFor(quality, chart.picture.width);
    inkprint::PipelineOptions pipeline;
    pipeline.threads = options_.threads;
    Printed p;
    p.dots = PrintDots(chart.picture, layout, pipeline);
    p.amounts = SeparateAmounts(chart.picture, layout, pipeline);
    p.print = RenderDots(p.dots);
    p.contone = RenderAmounts(p.amounts);
    WritePng(chart.name + "-" + q, p.print);
    WritePng(chart.name + "-" + q + "-contone", p.contone);

    if (inputLab) ColourAgainstInput(chart, q, p, *inputLab);
    if (chart.name == "grey-ramp") GreyRamp(chart, q, p);
    if ((chart.name == "dark-neutrals" || chart.name == "skin") && inputLab) PatchColours(chart, q, p);
    if (kPaleCheckCharts.count(chart.name) || chart.name == "black-text") BlackInk(chart, q, p);

    const InkTotal total = TotalInk(p.amounts, p.print.whole());
    At("ink").table.Set(chart.name, q,
                        Fixed(total.max, 0) + " / " + Fixed(total.p99, 0) + " · " +
                            Fixed(100 * total.over200, 1) + " % / " + Fixed(100 * total.over280, 1) + " %");
    double &maxInk = maxInk_[q];
    maxInk = std::max(maxInk, total.max);
    Headline(q, kMaxInk, Fixed(maxInk, 0));
}

void Report::ColourAgainstInput(const Chart &chart, const std::string &q, Printed &p,
                                const FloatImage &inputLab) {
    const Window whole = p.print.whole();
    const FloatImage printLab = scielab_.Lab(p.print, whole, pool_.get());
    const FloatImage contoneLab = scielab_.Lab(p.contone, whole, pool_.get());
    p.deltaE = DeltaE76Image(inputLab, printLab, pool_.get());
    const DeltaEStats print = Summarise(p.deltaE, DeltaE2000Image(inputLab, printLab, pool_.get()));
    const DeltaEStats contone = Summarise(DeltaE76Image(inputLab, contoneLab, pool_.get()),
                                          DeltaE2000Image(inputLab, contoneLab, pool_.get()));
    const auto cell = [](const DeltaEStats &s) {
        return Fixed(s.mean, 1) + " / " + Fixed(s.p95, 1) + " (" + Fixed(s.mean2000, 1) + ")";
    };
    At("colour").table.Set(chart.name, q + " print", cell(print));
    At("colour").table.Set(chart.name, q + " no halftoning", cell(contone));
    if (chart.name == "photo") {
        Headline(q, kPhotoMean, Fixed(print.mean, 1) + " / " + Fixed(contone.mean, 1));
        Headline(q, kPhotoP95, Fixed(print.p95, 1));
    }
}

void Report::GreyRamp(const Chart &chart, const std::string &q, const Printed &p) {
    bool monotonic = true, monotonicContone = true;
    double lastL = 1e9, lastContone = 1e9, maxA = 0, maxB = 0, maxDL = 0;
    for (const Patch &patch : chart.patches) {
        const Lab in = LabOf(LinearOfSrgb8(patch.pixel[0], patch.pixel[1], patch.pixel[2]));
        const Lab out = MeanLab(p.print, patch.window);
        const Lab contone = MeanLab(p.contone, patch.window);
        monotonic = monotonic && out.l < lastL;
        monotonicContone = monotonicContone && contone.l < lastContone;
        lastL = out.l;
        lastContone = contone.l;
        maxA = std::max(maxA, std::abs(out.a));
        maxB = std::max(maxB, std::abs(out.b));
        maxDL = std::max(maxDL, std::abs(out.l - in.l));
        Table &t = At("grey").table;
        t.Set(patch.name, "input L*", Fixed(in.l, 1));
        t.Set(patch.name, q, LabText(out));
    }
    Table &s = At("grey-summary").table;
    s.Set(q, "monotonic (print)", monotonic ? "yes" : "no");
    s.Set(q, "monotonic (no halftoning)", monotonicContone ? "yes" : "no");
    s.Set(q, "max \\|a*\\|", Fixed(maxA, 2));
    s.Set(q, "max \\|b*\\|", Fixed(maxB, 2));
    s.Set(q, "max \\|ΔL*\\|", Fixed(maxDL, 1));
    Headline(q, kGreyRamp, std::string(monotonic ? "yes" : "no") + ", " + Fixed(maxA, 2) + ", " + Fixed(maxB, 2));
}

void Report::PatchColours(const Chart &chart, const std::string &q, const Printed &p) {
    for (const Patch &patch : chart.patches) {
        const Lab in = LabOf(LinearOfSrgb8(patch.pixel[0], patch.pixel[1], patch.pixel[2]));
        const std::string row =
            patch.name + " (" + LabText(in) + ", " + Fixed(HueDegrees(in), 0) + "°)";
        const Lab out = MeanLab(p.print, patch.window);
        At(chart.name).table.Set(row, q,
                                 LabText(out) + " · " + Fixed(MeanOver(p.deltaE, p.print.width, patch.window), 1));
    }
}

void Report::BlackInk(const Chart &chart, const std::string &q, const Printed &p) {
    const int planes = p.dots.layout.planeCount;
    if (chart.name == "black-text") {
        for (const Patch &patch : chart.patches) {
            // The patch's inked pixels: those not white in the input.
            std::array<double, 6> sum{};
            long long inked = 0;
            for (int y = patch.area.y; y < patch.area.y + patch.area.height; ++y) {
                for (int x = patch.area.x; x < patch.area.x + patch.area.width; ++x) {
                    const uint8_t *px = chart.picture.At(x, y);
                    if ((px[0] & px[1] & px[2]) == 255) continue;
                    ++inked;
                    for (int i = 0; i < planes; ++i) sum[std::size_t(i)] += p.dots.Coverage(i, x, y);
                }
            }
            std::string cell = "K " + Fixed(100 * sum[kBlack] / double(std::max(1LL, inked)), 1) + " ·";
            double stray = 0;
            for (int i = 0; i < planes; ++i) {
                if (i == kBlack) continue;
                const double share = 100 * sum[std::size_t(i)] / double(std::max(1LL, inked));
                stray = std::max(stray, share);
                cell += std::string(" ") + kPlaneNames[i] + " " + Fixed(share, 1);
            }
            At("black").table.Set(patch.name, q, cell);
            const auto startsWith = [&](const char *prefix) { return patch.name.rfind(prefix, 0) == 0; };
            if (startsWith("text black") || startsWith("K 50 %") || startsWith("grey 50 %")) {
                Headline(q, "dots of another ink than K (most of one, %): " + patch.name, Fixed(stray, 1));
            }
            if (startsWith("grey 50 %")) {
                const Lab in = LabOf(LinearOfSrgb8(patch.pixel[0], patch.pixel[1], patch.pixel[2]));
                Headline(q, "L* of " + patch.name + " (input " + Fixed(in.l, 1) + ")",
                         Fixed(MeanLab(p.print, patch.window).l, 1));
            }
        }
        return;
    }
    int pale = 0, withBlack = 0;
    for (const Patch &patch : chart.patches) {
        const double grey = GreyComponent(patch.pixel[0], patch.pixel[1], patch.pixel[2]);
        if (grey >= 0.25) continue;
        const double dots = MeanCoverage(p.dots, kBlack, patch.window);
        const double asked = MeanAmount(p.amounts, kBlack, patch.window);
        At("pale").table.Set(patch.name + " (" + Fixed(100 * grey, 1) + " %)", q,
                             Fixed(100 * dots, 2) + " (" + Fixed(100 * asked, 2) + ")");
        ++pale;
        withBlack += dots > 0;
    }
    auto &count = paleDots_[q];
    count.first += withBlack;
    count.second += pale;
    Headline(q, kPale, std::to_string(count.first) + " of " + std::to_string(count.second));
}

void Report::WritePng(const std::string &name, const FloatImage &linear) const {
    if (options_.pngDirectory.empty()) return;
    const Picture srgb = SrgbPicture(linear, options_.pngReduce);
    inkstream::Image image;
    image.width = srgb.width;
    image.height = srgb.height;
    image.channels = 3;
    image.pixels = srgb.pixels;
    std::string file = name;
    std::replace(file.begin(), file.end(), '/', '_');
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
        if (s.table.empty()) continue;
        out << "## " << s.title << "\n\n" << s.text << "\n\n";
        s.table.Write(out);
        out << '\n';
    }
    out << "Measured in " << Fixed(seconds_, 1) << " s.\n";
}

}  // namespace inkquality
