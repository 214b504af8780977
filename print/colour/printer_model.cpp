#include "inkprint/colour/printer_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace inkprint {
namespace {

// Black generation: no black below this grey component; all of the grey
// component from kBlackFull on, and a smooth curve between. The start sits
// a little above 25 % so that a colour transform's table, which interpolates
// between colours a few values apart, puts no black below 25 % either.
constexpr double kBlackStart = 0.29;
constexpr double kBlackFull = 0.40;

// The light-ink hand-over: light ink alone up to a density of kDarkStart;
// from there the dark ink takes a growing share of the density (in optical
// density, -ln(1 - D)) until it carries all of it at kLightEnd.
constexpr double kDarkStart = 0.10;
constexpr double kLightEnd = 0.80;

// What the light inks absorb of their channel (a third), from the model.
constexpr double kLightAbsorption = kReferenceAbsorption[4][0];
static_assert(kReferenceAbsorption[5][1] == kLightAbsorption);

// The ink limit is kept this far below the paper's: a colour transform's
// table interpolates between nodes that each keep it.
constexpr double kTotalInkMargin = 0.02;

double SmoothStep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

double Max3(const LinearRgb &c) { return std::max({c.r, c.g, c.b}); }

// The densities C, M, Y that black `k` leaves to the colour inks.
struct Densities {
    double c = 0, m = 0, y = 0, k = 0;
};

Densities WithBlack(const LinearRgb &c, double k) {
    const double rest = 1 - k;
    if (rest <= 1e-12) return {0, 0, 0, k};
    const auto density = [rest](double channel) { return std::clamp(1 - channel / rest, 0.0, 1.0); };
    return {density(c.r), density(c.g), density(c.b), k};
}

// The plan for densities, with `lightShare` of the light inks' part.
InkPlan Plan(const Densities &d, const InkRules &rules, double lightShare) {
    if (!rules.sixInks) return {d.c, d.m, d.y, d.k, 0, 0};
    const InkSplit c = SplitDensity(d.c, rules.inkLimit[4], lightShare);
    const InkSplit m = SplitDensity(d.m, rules.inkLimit[5], lightShare);
    return {c.dark, m.dark, d.y, d.k, c.light, m.light};
}

// True when a plan keeps every ink's limit and the paper's total.
bool Fits(const InkPlan &p, const InkRules &rules) {
    double total = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] > rules.inkLimit[i] + 1e-12) return false;
        total += p[i];
    }
    return total <= rules.totalInk + 1e-12;
}

// The largest x in [lo, hi] for which `fits(x)` holds, given fits(lo) and
// not fits(hi) (or the smallest, with `rising` false: fits(hi), not fits(lo)).
template <class Fits>
double Boundary(double lo, double hi, bool rising, const Fits &fits) {
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (fits(mid) == rising ? lo : hi) = mid;
    }
    return rising ? lo : hi;
}

}  // namespace

Oklab ToOklab(const LinearRgb &c) {
    const double l = std::cbrt(0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b);
    const double m = std::cbrt(0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b);
    const double s = std::cbrt(0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

LinearRgb FromOklab(const Oklab &c) {
    const double l = std::pow(c.l + 0.3963377774 * c.a + 0.2158037573 * c.b, 3);
    const double m = std::pow(c.l - 0.1055613458 * c.a - 0.0638541728 * c.b, 3);
    const double s = std::pow(c.l - 0.0894841775 * c.a - 1.2914855480 * c.b, 3);
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

double EncodeSrgb(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

double DecodeSrgb(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double GreyComponent(const LinearRgb &c) { return 1 - EncodeSrgb(Max3(c)); }

double BlackShare(double greyComponent) {
    return SmoothStep((greyComponent - kBlackStart) / (kBlackFull - kBlackStart));
}

InkSplit SplitDensity(double density, double lightLimit, double lightShare) {
    if (density <= 0) return {};
    if (density >= 1) return {1, 0};
    const double optical = -std::log1p(-density);
    const double darkShare = SmoothStep((density - kDarkStart) / (kLightEnd - kDarkStart));
    // The light ink's part, as much as its limit allows; the dark ink the rest.
    const double lightMost = -std::log1p(-std::min(lightLimit, 1.0) * kLightAbsorption);
    const double lightPart = std::min((1 - darkShare) * std::clamp(lightShare, 0.0, 1.0) * optical,
                                      lightMost);
    return {-std::expm1(-(optical - lightPart)), -std::expm1(-lightPart) / kLightAbsorption};
}

InkRules InkRules::For(MediaType media, bool sixInks) {
    const MediaChoice &choice = ChoiceFor(media);
    InkRules rules;
    rules.sixInks = sixInks;
    rules.totalInk = choice.totalInk - kTotalInkMargin;
    rules.inkLimit = choice.inkLimit;
    return rules;
}

bool InGamut(const LinearRgb &c, const InkRules &rules) {
    constexpr double kSlack = 1e-9;
    for (double v : {c.r, c.g, c.b}) {
        if (v < -kSlack || v > 1 + kSlack) return false;
    }
    // The least ink: all the black the colour allows, dark inks alone.
    const double k = std::min(1 - std::clamp(Max3(c), 0.0, 1.0), rules.inkLimit[3]);
    return Fits(Plan(WithBlack(c, k), rules, 0), rules);
}

InkPlan SeparateColour(const LinearRgb &target, const InkRules &rules) {
    const LinearRgb c{std::clamp(target.r, 0.0, 1.0), std::clamp(target.g, 0.0, 1.0),
                      std::clamp(target.b, 0.0, 1.0)};
    const double most = std::min(1 - Max3(c), rules.inkLimit[3]);
    const double k = most * BlackShare(GreyComponent(c));
    const Densities d = WithBlack(c, k);
    if (Fits(Plan(d, rules, 1), rules)) return Plan(d, rules, 1);
    // Less light ink (dark ink takes its density with less ink)...
    if (Fits(Plan(d, rules, 0), rules)) {
        const double share =
            Boundary(0, 1, true, [&](double s) { return Fits(Plan(d, rules, s), rules); });
        return Plan(d, rules, share);
    }
    // ... then more black, which takes less ink in all.
    const double more = Boundary(k, most, false, [&](double black) {
        return Fits(Plan(WithBlack(c, black), rules, 0), rules);
    });
    return Plan(WithBlack(c, more), rules, 0);
}

InkPlan SeparateGrey(const LinearRgb &c, const InkRules &rules) {
    const double luminance = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    return {0, 0, 0, std::clamp(1 - luminance, 0.0, rules.inkLimit[3]), 0, 0};
}

double GamutChroma(const Oklab &lab, const InkRules &rules) {
    if (lab.l <= 0 || lab.l >= 1) return 0;
    const double chroma = std::hypot(lab.a, lab.b);
    const double ca = chroma > 1e-12 ? lab.a / chroma : 1, cb = chroma > 1e-12 ? lab.b / chroma : 0;
    const auto inside = [&](double c) {
        return InGamut(FromOklab({lab.l, c * ca, c * cb}), rules);
    };
    double lo = 0, hi = 0.5;
    if (inside(hi)) return hi;
    for (int i = 0; i < 30; ++i) {
        const double mid = (lo + hi) / 2;
        (inside(mid) ? lo : hi) = mid;
    }
    return lo;
}

namespace {

int LightIndex(double l) {
    return std::clamp(int(l * SourceGamut::kLightSteps), 0, SourceGamut::kLightSteps - 1);
}

double HuePosition(const Oklab &lab) {
    const double turn = std::atan2(lab.b, lab.a) / (2 * std::numbers::pi);
    return (turn < 0 ? turn + 1 : turn) * SourceGamut::kHueSteps;
}

}  // namespace

void SourceGamut::Add(const Oklab &lab) {
    float &cell = chroma_[std::size_t(LightIndex(lab.l))]
                         [std::size_t(int(HuePosition(lab)) % kHueSteps)];
    cell = std::max(cell, float(std::hypot(lab.a, lab.b)));
}

void SourceGamut::Finish() {
    // A cell no sample reached takes the larger of its lightness neighbours,
    // nearest first.
    for (int h = 0; h < kHueSteps; ++h) {
        for (int pass = 0; pass < kLightSteps; ++pass) {
            bool empty = false;
            auto next = chroma_;
            for (int l = 0; l < kLightSteps; ++l) {
                if (chroma_[l][h] > 0) continue;
                const float below = l > 0 ? chroma_[l - 1][h] : 0;
                const float above = l + 1 < kLightSteps ? chroma_[l + 1][h] : 0;
                next[l][h] = std::max(below, above);
                empty = empty || next[l][h] == 0;
            }
            chroma_ = next;
            if (!empty) break;
        }
    }
}

double SourceGamut::Chroma(const Oklab &lab) const {
    // Interpolated between the cells' centres around the colour.
    const double lp = std::clamp(lab.l * kLightSteps - 0.5, 0.0, kLightSteps - 1.0);
    const double hp = HuePosition(lab) - 0.5 + kHueSteps;
    const int l0 = std::min(int(lp), kLightSteps - 2), h0 = int(hp);
    const double fl = lp - l0, fh = hp - h0;
    const auto at = [&](int l, int h) { return double(chroma_[l][std::size_t(h % kHueSteps)]); };
    const double c = (1 - fl) * ((1 - fh) * at(l0, h0) + fh * at(l0, h0 + 1)) +
                     fl * ((1 - fh) * at(l0 + 1, h0) + fh * at(l0 + 1, h0 + 1));
    return std::max(c, std::hypot(lab.a, lab.b));
}

LinearRgb MapIntoGamut(const LinearRgb &rgb, const InkRules &rules, RenderingIntent intent,
                       const SourceGamut *source) {
    const Oklab lab = ToOklab(rgb);
    const double chroma = std::hypot(lab.a, lab.b);
    const double l = std::clamp(lab.l, 0.0, 1.0);
    // Knee of the perceptual compression, and how far past the printer's
    // edge a source must reach before it is compressed rather than clipped.
    constexpr double kKnee = 0.9, kCompressBeyond = 1.02;
    double wanted = chroma;
    if (l > 0 && l < 1 && chroma > 1e-9) {
        const Oklab at{l, lab.a, lab.b};
        const double edge = GamutChroma(at, rules);
        if (intent == RenderingIntent::kPerceptual && chroma > kKnee * edge) {
            // Without a source of its own the source is sRGB, whose gamut is
            // the printer's before the ink limit: what the limit cuts off is
            // compressed, the rest printed as it is.
            InkRules unlimited = rules;
            unlimited.totalInk = 6;
            double reach = GamutChroma(at, unlimited);
            if (source) reach = std::max(reach, source->Chroma(at));
            if (reach > edge * kCompressBeyond) {
                wanted = kKnee * edge +
                         (1 - kKnee) * edge * (chroma - kKnee * edge) / (reach - kKnee * edge);
            }
        }
        wanted = std::min(wanted, edge);
    }
    if (wanted == chroma && l == lab.l && InGamut(rgb, rules)) return rgb;
    const double scale = chroma > 1e-9 ? wanted / chroma : 0;
    const LinearRgb mapped = FromOklab({l, lab.a * scale, lab.b * scale});
    return {std::clamp(mapped.r, 0.0, 1.0), std::clamp(mapped.g, 0.0, 1.0),
            std::clamp(mapped.b, 0.0, 1.0)};
}

}  // namespace inkprint
