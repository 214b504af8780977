#include "inkprint/colour/printer_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
// density, -ln(1 - D)) until it carries all of it at kLightEnd. Chosen with
// the quality report's hand-over grain rise (bench/README.md): an early,
// long overlap keeps the dark dots' grain near the light ink's. The start
// lies just above the density of the table's first node below white (sRGB
// 247), so that the palest tints print with light ink alone.
constexpr double kDarkStart = 0.065;
constexpr double kLightEnd = 0.85;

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
double Boundary(double lo, double hi, bool rising, const Fits &fits, int steps = 24) {
    for (int i = 0; i < steps; ++i) {
        const double mid = (lo + hi) / 2;
        (fits(mid) == rising ? lo : hi) = mid;
    }
    return rising ? lo : hi;
}

}  // namespace

namespace {

// Linear sRGB and CIE XYZ (D65, white 1): sRGB's own matrices.
constexpr double kToXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                 {0.2126729, 0.7151522, 0.0721750},
                                 {0.0193339, 0.1191920, 0.9503041}};
constexpr double kFromXyz[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                                   {-0.9692660, 1.8760108, 0.0415560},
                                   {0.0556434, -0.2040259, 1.0572252}};
constexpr double kWhite[3] = {0.95047, 1.0, 1.08883};

double LabF(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }
double LabFInverse(double f) { return f * f * f > 216.0 / 24389 ? f * f * f : (116 * f - 16) * 27 / 24389; }

// The most black a colour may take: its whole grey component, as far as
// BlackAllowed lets it. `allowed` (0..1) lowers it further: a colour moved into the gamut keeps
// the allowance of the colour it came from, so that a saturated colour with
// little grey component gets no black dots on its way in either.
double MostBlack(const LinearRgb &c, const InkRules &rules, double allowed) {
    const double all = std::min(1 - std::clamp(Max3(c), 0.0, 1.0), rules.inkLimit[3]);
    return all * std::min(BlackAllowed(c), allowed);
}

bool InGamutAllowing(const LinearRgb &c, const InkRules &rules, double allowed) {
    constexpr double kSlack = 1e-9;
    for (double v : {c.r, c.g, c.b}) {
        if (v < -kSlack || v > 1 + kSlack) return false;
    }
    // The least ink: all the black the colour allows, dark inks alone.
    return Fits(Plan(WithBlack(c, MostBlack(c, rules, allowed)), rules, 0), rules);
}

}  // namespace

Lab ToLab(const LinearRgb &c) {
    double f[3];
    for (int i = 0; i < 3; ++i) {
        f[i] = LabF((kToXyz[i][0] * c.r + kToXyz[i][1] * c.g + kToXyz[i][2] * c.b) / kWhite[i]);
    }
    return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

LinearRgb FromLab(const Lab &lab) {
    const double fy = (lab.l + 16) / 116;
    const double xyz[3] = {LabFInverse(fy + lab.a / 500) * kWhite[0], LabFInverse(fy) * kWhite[1],
                           LabFInverse(fy - lab.b / 200) * kWhite[2]};
    double rgb[3];
    for (int i = 0; i < 3; ++i) {
        rgb[i] = kFromXyz[i][0] * xyz[0] + kFromXyz[i][1] * xyz[1] + kFromXyz[i][2] * xyz[2];
    }
    return {rgb[0], rgb[1], rgb[2]};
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

double BlackAllowed(const LinearRgb &c) {
    // Rising to all of it over a short span, so that the gamut has no step.
    constexpr double kSpan = 0.03;
    // Most colours lie clear of the span (and sRGB's curve takes a power).
    static const double none = DecodeSrgb(1 - kBlackStart), all = DecodeSrgb(1 - kBlackStart - kSpan);
    const double most = Max3(c);
    if (most >= none) return 0;
    if (most <= all) return 1;
    return std::clamp((GreyComponent(c) - kBlackStart) / kSpan, 0.0, 1.0);
}

double BlackShare(double greyComponent) {
    return SmoothStep((greyComponent - kBlackStart) / (kBlackFull - kBlackStart));
}

InkSplit SplitDensity(double density, double lightLimit, double lightShare) {
    if (density <= 0) return {};
    if (density >= 1 || lightShare <= 0) return {std::min(density, 1.0), 0};
    const double optical = -std::log1p(-density);
    const double darkShare = SmoothStep((density - kDarkStart) / (kLightEnd - kDarkStart));
    // The light ink's part, as much as its limit allows; the dark ink the rest.
    const double lightMost = -std::log1p(-std::min(lightLimit, 1.0) * kLightAbsorption);
    const double lightPart = std::min((1 - darkShare) * std::clamp(lightShare, 0.0, 1.0) * optical,
                                      lightMost);
    return {-std::expm1(-(optical - lightPart)), -std::expm1(-lightPart) / kLightAbsorption};
}

InkRules InkRules::For(MediaType media, bool sixInks) {
    const MediaChoice &choice = ChoiceFor(media, sixInks);
    InkRules rules;
    rules.sixInks = sixInks;
    rules.totalInk = choice.totalInk - kTotalInkMargin;
    rules.inkLimit = choice.inkLimit;
    return rules;
}

bool InGamut(const LinearRgb &c, const InkRules &rules) { return InGamutAllowing(c, rules, 1); }

InkPlan SeparateColour(const LinearRgb &target, const InkRules &rules, double blackAllowed) {
    const LinearRgb c{std::clamp(target.r, 0.0, 1.0), std::clamp(target.g, 0.0, 1.0),
                      std::clamp(target.b, 0.0, 1.0)};
    const double most = MostBlack(c, rules, blackAllowed);
    const double k = std::min(1 - Max3(c), rules.inkLimit[3]) * BlackShare(GreyComponent(c)) *
                     std::clamp(blackAllowed, 0.0, 1.0);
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

namespace {

double Distance(const Lab &x, const Lab &y) {
    return std::sqrt((x.l - y.l) * (x.l - y.l) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

Lab Along(const Lab &from, const Lab &to, double t) {
    return {from.l + t * (to.l - from.l), from.a + t * (to.a - from.a), from.b + t * (to.b - from.b)};
}

// How far along the line from `from` (inside) to `to` a gamut reaches, 0..1.
double Reach(const Lab &from, const Lab &to, const InkRules &rules, double allowed) {
    const auto inside = [&](const Lab &lab) { return InGamutAllowing(FromLab(lab), rules, allowed); };
    if (inside(to)) return 1;
    // To a 4096th of the line: a few hundredths of a unit of CIELAB.
    return Boundary(0, 1, true, [&](double t) { return inside(Along(from, to, t)); }, 12);
}

}  // namespace

LinearRgb MapIntoGamut(const LinearRgb &rgb, const InkRules &rules, RenderingIntent intent) {
    const double allowed = BlackAllowed(rgb);
    const bool inside = InGamutAllowing(rgb, rules, allowed);
    if (inside && intent == RenderingIntent::kRelativeColorimetric) return rgb;
    const Lab target = ToLab(rgb);
    const double l = std::clamp(target.l, 0.0, 100.0);
    // Outside: the nearest printable colour, on one of the lines towards the
    // printable greys of nearby lightness (white paper, when none is: a
    // colour that may not take black has none but light greys). A coarse
    // look along the greys, then a closer one around the best.
    Lab anchor{l, 0, 0}, nearest = target;
    if (!inside) {
        double best = std::numeric_limits<double>::infinity();
        const auto tryGrey = [&](double lightness) {
            const Lab grey{std::clamp(lightness, 0.5, 99.5), 0, 0};
            if (!InGamutAllowing(FromLab(grey), rules, allowed)) return;
            const Lab edge = Along(grey, target, Reach(grey, target, rules, allowed));
            const double d = Distance(edge, target);
            if (d < best) best = d, nearest = edge, anchor = grey;
        };
        constexpr double kSpan = 36, kStep = 8;
        tryGrey(99.5);
        for (double g = l - kSpan; g <= l + kSpan; g += kStep) tryGrey(g);
        const double centre = anchor.l;
        for (double step = kStep / 2; step >= 2; step /= 2) {
            tryGrey(centre - step);
            tryGrey(centre + step);
        }
    }
    if (intent == RenderingIntent::kPerceptual && l > 0.5 && l < 99.5 &&
        InGamutAllowing(FromLab(anchor), rules, allowed)) {
        // Along the line, with the target at 1: where the ink limit's edge
        // lies and where the printer's would without the limit (sRGB's gamut).
        // Between 93 % of the first and the second, colours are drawn in.
        constexpr double kKnee = 0.93, kFar = 4, kCompressBeyond = 1.02;
        // Well inside: nothing to do.
        if (inside && InGamutAllowing(FromLab(Along(anchor, target, 1 / kKnee)), rules, allowed)) {
            return rgb;
        }
        InkRules unlimited = rules;
        unlimited.totalInk = 6;
        const Lab far = Along(anchor, target, kFar);
        const double limitEdge = kFar * Reach(anchor, far, rules, allowed);
        const double sourceEdge = kFar * Reach(anchor, far, unlimited, allowed);
        const double knee = kKnee * limitEdge;
        if (sourceEdge > limitEdge * kCompressBeyond && knee < 1) {
            const double t = std::min(1.0, sourceEdge);
            const double mapped = knee + (limitEdge - knee) * (t - knee) / (sourceEdge - knee);
            nearest = Along(anchor, target, std::min(mapped, limitEdge));
        } else if (inside) {
            return rgb;
        }
    } else if (inside) {
        return rgb;
    }
    const LinearRgb out = FromLab(nearest);
    return {std::clamp(out.r, 0.0, 1.0), std::clamp(out.g, 0.0, 1.0), std::clamp(out.b, 0.0, 1.0)};
}

}  // namespace inkprint
