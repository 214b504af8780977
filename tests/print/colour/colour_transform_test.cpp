// Colour management and the default characterisation, judged through the
// reference printer: colours come back as they went in, inks stay within the
// paper's limits, black is black, and profiles that cannot be used are never
// used.
#include "inkprint/colour/colour_transform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "inkprint/colour/printer_model.h"
#include "inkprint/colour/reference_printer.h"
#include "inkprint/core/errors.h"
#include "inkprint/input/raster_format.h"
#include "support/icc_profiles.h"

namespace inkprint {
namespace {

const InkLayout kFour{4, {2, 2, 2, 2, 0, 0}};
const InkLayout kSix{6, {2, 2, 2, 2, 2, 2}};

// The amounts (0..1) of one pixel.
std::array<double, 6> Amounts(const ColourTransform &t, std::vector<uint8_t> pixel) {
    uint16_t a[6] = {};
    t.Pixel(pixel.data(), a);
    std::array<double, 6> out{};
    for (int i = 0; i < t.planes(); ++i) out[std::size_t(i)] = double(a[i]) / kAmountOne;
    return out;
}

// What the reference printer prints for an sRGB pixel, in CIELAB.
Lab Printed(const ColourTransform &t, std::vector<uint8_t> pixel) {
    return ToLab(ReferencePrinterColour(Amounts(t, pixel)));
}

Lab Wanted(std::vector<uint8_t> rgb) {
    return ToLab({DecodeSrgb(rgb[0] / 255.0), DecodeSrgb(rgb[1] / 255.0), DecodeSrgb(rgb[2] / 255.0)});
}

double DeltaE(const Lab &x, const Lab &y) {
    return std::hypot(x.l - y.l, x.a - y.a, x.b - y.b);
}

std::shared_ptr<const ColourTransform> Transform(const InkLayout &layout, MediaType media,
                                                 RenderingIntent intent = RenderingIntent::kPerceptual,
                                                 const InputColour &input = {},
                                                 PixelFormat format = PixelFormat::kRgb) {
    ColourSettings s;
    s.media = media;
    s.intent = intent;
    return ColourTransform::For(format, layout, input, s);
}

TEST(ColourTransform, PrintsTheColoursItIsGiven) {
    // Colours inside the paper's gamut come back within a unit or two of
    // CIELAB (the table interpolates) under the reference printer.
    const std::vector<std::vector<uint8_t>> colours = {
        {224, 172, 150}, {141, 85, 36},  {120, 170, 230}, {200, 230, 250}, {60, 140, 60},
        {230, 200, 40},  {180, 40, 60},  {245, 255, 255}, {90, 90, 90},    {128, 128, 128},
        {20, 20, 20},    {250, 250, 250}, {33, 47, 79},
    };
    for (const InkLayout &layout : {kFour, kSix}) {
        for (MediaType media : {MediaType::kPlain, MediaType::kGlossy}) {
            const auto t = Transform(layout, media);
            const InkRules rules = InkRules::For(media, layout.planeCount == 6);
            int inside = 0;
            for (const auto &c : colours) {
                SCOPED_TRACE(DescribeLayout(layout) + " media " + std::to_string(int(media)) + ": " +
                             std::to_string(c[0]) + "," + std::to_string(c[1]) + "," +
                             std::to_string(c[2]));
                const Lab wanted = Wanted(c);
                // Browns, deep reds and greens take more ink than plain paper
                // holds (dark navy more than glossy paper): they are moved.
                if (!InGamut(FromLab(wanted), rules)) continue;
                ++inside;
                EXPECT_LT(DeltaE(Printed(*t, c), wanted), 2.0);
            }
            EXPECT_GE(inside, media == MediaType::kGlossy ? 12 : 8);
        }
    }
}

TEST(ColourTransform, GreysRiseSteadilyAndStayNeutral) {
    for (const InkLayout &layout : {kFour, kSix}) {
        const auto t = Transform(layout, MediaType::kAuto);
        double last = 101;
        for (int v = 0; v < 256; ++v) {
            SCOPED_TRACE(DescribeLayout(layout) + ", grey " + std::to_string(v));
            const Lab lab = Printed(*t, {uint8_t(v), uint8_t(v), uint8_t(v)});
            EXPECT_LE(std::abs(lab.a), 2.0);
            EXPECT_LE(std::abs(lab.b), 2.0);
            if (v > 0) {
                EXPECT_GT(lab.l, last);  // a lighter grey is never darker
            }
            last = lab.l;
        }
    }
}

TEST(ColourTransform, InkStaysWithinThePapersLimitAndPaleColoursGetNoBlack) {
    // Every 3rd value of every channel: the total ink of each pixel, and no
    // black where the grey component is below 25 %.
    for (const InkLayout &layout : {kFour, kSix}) {
        for (MediaType media : {MediaType::kPlain, MediaType::kMatte, MediaType::kGlossy}) {
            SCOPED_TRACE(DescribeLayout(layout) + " media " + std::to_string(int(media)));
            const double limit = ChoiceFor(media, layout.planeCount == 6).totalInk;
            const auto t = Transform(layout, media, RenderingIntent::kRelativeColorimetric);
            double most = 0;
            int paleWithBlack = 0;
            std::vector<uint8_t> row;
            std::vector<std::vector<uint16_t>> planes(6, std::vector<uint16_t>(86));
            uint16_t *const rows[6] = {planes[0].data(), planes[1].data(), planes[2].data(),
                                       planes[3].data(), planes[4].data(), planes[5].data()};
            for (int r = 0; r < 256; r += 3) {
                for (int g = 0; g < 256; g += 3) {
                    row.clear();
                    for (int b = 0; b < 256; b += 3) row.insert(row.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
                    t->Row(row.data(), 86, rows);
                    for (int x = 0; x < 86; ++x) {
                        double total = 0;
                        for (int p = 0; p < layout.planeCount; ++p) total += planes[p][x];
                        most = std::max(most, total / kAmountOne);
                        const int high = std::max({r, g, 3 * x});
                        if (1 - high / 255.0 < 0.25 && planes[3][x] > 0) ++paleWithBlack;
                    }
                }
            }
            EXPECT_LE(most, limit);
            EXPECT_EQ(paleWithBlack, 0);
        }
    }
}

TEST(ColourTransform, BlackAndNearNeutralsPrintWithBlackAlone) {
    struct Case {
        const char *name;
        std::vector<uint8_t> pixel;
        Content content;
        bool blackAlone;
    };
    const Case cases[] = {
        {"black", {0, 0, 0}, Content::kAuto, true},
        {"Ghostscript's K = 1", {35, 31, 32}, Content::kText, true},
        {"Ghostscript's 50 % K", {147, 149, 152}, Content::kText, true},
        {"50 % grey", {128, 128, 128}, Content::kPhoto, true},
        {"near grey in a photo", {128, 125, 126}, Content::kPhoto, true},
        {"tinted grey in a photo", {140, 128, 128}, Content::kPhoto, false},
        {"pale grey: colour inks", {230, 230, 230}, Content::kText, false},
    };
    for (const Case &c : cases) {
        for (const InkLayout &layout : {kFour, kSix}) {
            SCOPED_TRACE(std::string(c.name) + ", " + DescribeLayout(layout));
            ColourSettings s;
            s.content = c.content;
            const auto a = Amounts(*ColourTransform::For(PixelFormat::kRgb, layout, {}, s), c.pixel);
            double colour = 0;
            for (int p : {0, 1, 2, 4, 5}) colour += a[std::size_t(p)];
            EXPECT_EQ(colour == 0 && a[3] > 0, c.blackAlone) << "colour inks " << colour << ", K " << a[3];
        }
    }
    // A raster page (a document) is text: Ghostscript's K = 1 prints black alone.
    const auto raster = ColourTransform::For(PixelFormat::kRgb, kSix, RasterInputColour(19), {});
    EXPECT_EQ(Amounts(*raster, {35, 31, 32})[0], 0);
    EXPECT_EQ(Amounts(*raster, {35, 31, 32})[5], 0);
}

TEST(ColourTransform, NearNeutralsMoveSmoothlyToTheColourTable) {
    // From neutral outwards the printed colour changes a little from one
    // value to the next, with no step where black alone gives way.
    for (Content content : {Content::kPhoto, Content::kText}) {
        ColourSettings s;
        s.content = content;
        s.media = MediaType::kGlossy;
        const auto t = ColourTransform::For(PixelFormat::kRgb, kSix, {}, s);
        for (int base : {60, 120, 200}) {
            for (int channel = 0; channel < 3; ++channel) {
                std::vector<uint8_t> pixel(3, uint8_t(base));
                Lab last = Printed(*t, pixel);
                for (int d = 1; d < 40; ++d) {
                    pixel[std::size_t(channel)] = uint8_t(base + d);
                    const Lab lab = Printed(*t, pixel);
                    // One value of green at 60 is itself more than one unit.
                    EXPECT_LT(DeltaE(lab, last), 2.5) << "base " << base << " +" << d << " in " << channel;
                    // Text snaps further to neutral than a photo.
                    EXPECT_LT(DeltaE(lab, Wanted(pixel)), content == Content::kText ? 6.0 : 4.5)
                        << "base " << base << " +" << d << " in " << channel;
                    last = lab;
                }
            }
        }
    }
}

TEST(ColourTransform, LightInksHandOverWithOverlap) {
    // A cyan ramp on six inks: light ink alone first, then both, then dark
    // alone; the total ink never jumps (light ink takes three times the
    // coverage for its density).
    const auto t = Transform(kSix, MediaType::kGlossy);
    bool lightAlone = false, both = false, darkAlone = false;
    double lastTotal = 0;
    for (int v = 255; v >= 0; --v) {
        const auto a = Amounts(*t, {uint8_t(v), 255, 255});
        lightAlone = lightAlone || (a[4] > 0 && a[0] == 0);
        both = both || (a[4] > 0.1 && a[0] > 0.1);
        darkAlone = darkAlone || (a[0] > 0 && a[4] == 0);
        EXPECT_LT(std::abs(a[0] + a[4] - lastTotal), 0.06) << v;
        lastTotal = a[0] + a[4];
    }
    EXPECT_TRUE(lightAlone);
    EXPECT_TRUE(both);
    EXPECT_TRUE(darkAlone);
}

TEST(ColourTransform, MonochromeIsBlackAlone) {
    ColourSettings s;
    s.mode = ColourMode::kMonochrome;
    for (PixelFormat format : {PixelFormat::kRgb, PixelFormat::kGrey, PixelFormat::kCmyk}) {
        const auto t = ColourTransform::For(format, kSix, {}, s);
        for (uint8_t v : {0, 40, 128, 200, 250}) {
            const std::vector<uint8_t> pixel(std::size_t(Channels(format)), v);
            const auto a = Amounts(*t, pixel);
            for (int p : {0, 1, 2, 4, 5}) EXPECT_EQ(a[std::size_t(p)], 0) << int(format) << " " << int(v);
        }
    }
}

TEST(ColourTransform, RasterColourSpacesAreTakenAsTheyAre) {
    // Device CMYK is the printer's own: black alone stays black alone, and
    // a CMYK colour prints as the reference printer shows those amounts.
    const auto cmyk = Transform(kFour, MediaType::kGlossy, RenderingIntent::kPerceptual,
                                RasterInputColour(kRasterCmyk), PixelFormat::kCmyk);
    const auto k = Amounts(*cmyk, {0, 0, 0, 255});
    EXPECT_EQ(k[0] + k[1] + k[2], 0);
    EXPECT_NEAR(k[3], 1, 1e-3);
    const auto blue = Amounts(*cmyk, {200, 120, 0, 0});
    EXPECT_LT(DeltaE(ToLab(ReferencePrinterColour(blue)),
                     ToLab(ReferencePrinterColour({200 / 255.0, 120 / 255.0, 0, 0, 0, 0}))),
              2.0);
    // Adobe RGB's green lies outside sRGB's: not what sRGB's green gives.
    const auto srgb = Transform(kFour, MediaType::kGlossy, RenderingIntent::kPerceptual,
                                RasterInputColour(19));
    const auto adobe = Transform(kFour, MediaType::kGlossy, RenderingIntent::kPerceptual,
                                 RasterInputColour(20));
    EXPECT_NE(Amounts(*srgb, {40, 160, 60}), Amounts(*adobe, {40, 160, 60}));
}

TEST(PictureInputColour, UsesASoundProfileAndSaysWhyItDropsAnother) {
    const std::vector<uint8_t> adobe = WideRgbProfile();
    std::vector<uint8_t> truncated(adobe.begin(), adobe.begin() + std::ptrdiff_t(adobe.size() / 2));
    std::vector<uint8_t> garbage(600, 0x41);
    std::vector<uint8_t> lab = SavedProfile(cmsCreateLab4Profile(nullptr));
    struct Case {
        const char *name;
        EmbeddedProfile profile;
        PixelFormat format;
        bool used;
        std::string said;  // part of the warning
    };
    const Case cases[] = {
        {"none", {}, PixelFormat::kRgb, false, ""},
        {"Adobe RGB-like", {adobe, adobe.size()}, PixelFormat::kRgb, true, ""},
        {"on a grey picture", {adobe, adobe.size()}, PixelFormat::kGrey, false, "for RGB pictures, not grey"},
        {"truncated", {truncated, truncated.size()}, PixelFormat::kRgb, false, "cannot convert colours"},
        {"not a profile", {garbage, garbage.size()}, PixelFormat::kRgb, false, "not an ICC profile"},
        {"an abstract profile", {lab, lab.size()}, PixelFormat::kRgb, false, "abstract"},
        {"too large", {{}, kMaxProfileBytes + 1}, PixelFormat::kRgb, false, "more than"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string warning;
        const InputColour input = PictureInputColour(c.profile, c.format, "photo.jpg",
                                                     [&](const std::string &w) { warning = w; });
        EXPECT_EQ(input.profile != nullptr, c.used);
        if (c.said.empty()) {
            EXPECT_EQ(warning, "");
        } else {
            EXPECT_NE(warning.find(c.said), std::string::npos) << warning;
            EXPECT_EQ(warning.rfind("photo.jpg: ", 0), 0u) << warning;
            EXPECT_NE(warning.find("printing it as s"), std::string::npos) << warning;
        }
        // Whatever was said, the picture prints.
        const auto t = ColourTransform::For(c.format, kFour, input, {});
        const std::vector<uint8_t> pixel(std::size_t(Channels(c.format)), 100);
        uint16_t a[6];
        t->Pixel(pixel.data(), a);
    }
}

TEST(PrinterProfile, OnlyACmykPrinterProfileIsTaken) {
    const auto rgb = IccProfile::Read(WideRgbProfile(), "rgb.icc");
    EXPECT_THROW(CheckPrinterProfile(*rgb), InputError);
    EXPECT_THROW(IccProfile::Read(std::vector<uint8_t>(100, 0), "short.icc"), InputError);
    EXPECT_THROW(IccProfile::ReadFile("/nonexistent/printer.icc"), InputError);
    // Ghostscript's CMYK output profile, where it is installed.
    const std::string gs = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (access(gs.c_str(), R_OK) != 0) GTEST_SKIP() << gs << " is not installed (ghostscript)";
    const auto cmyk = IccProfile::ReadFile(gs);
    EXPECT_NO_THROW(CheckPrinterProfile(*cmyk));
    ColourSettings s;
    s.printer = cmyk;
    for (const InkLayout &layout : {kFour, kSix}) {
        const auto t = ColourTransform::For(PixelFormat::kRgb, layout, {}, s);
        const auto white = Amounts(*t, {255, 255, 255});
        EXPECT_EQ(white, (std::array<double, 6>{}));
        // Black text is black alone, as the profile's black gives it.
        const auto black = Amounts(*t, {0, 0, 0});
        EXPECT_GT(black[3], 0.9);
        EXPECT_EQ(black[0] + black[1] + black[2] + black[4] + black[5], 0);
        const auto cyan = Amounts(*t, {0, 160, 230});
        EXPECT_GT(cyan[0] + cyan[4], 0.3);
    }
}

}  // namespace
}  // namespace inkprint
