// The default characterisation: colours to ink amounts for the reference
// printer (reference_printer.h), within a paper's ink limits.
//
// Colours are the printer's own: linear RGB with sRGB's primaries and white,
// which is also the reference printer's colour space (white paper is 1, 1, 1).
// Every step below is worked out from the model, at start-up, for the nodes
// of a colour transform's table (colour_transform.h):
//
// - gamut mapping: a colour the inks cannot print within the paper's limits
//   (outside sRGB's gamut, or a dark saturated colour that would take more
//   ink than the paper holds) moves to the printable colour nearest to it in
//   CIELAB, on a line towards the grey axis (relative colorimetric); the
//   perceptual intent also moves the colours near that edge, so that
//   gradations into it stay gradations;
// - black generation: black replaces the grey component of a colour only
//   once it is substantial (none below a grey component of 25 %), smoothly
//   up to all of it, and further where the ink limit asks for it;
// - the light inks: cyan and magenta densities are split between the dark
//   ink and its light one, with the dark ink coming in while the light one
//   still rises, so that the ink and the grain change smoothly.
#pragma once

#include <array>

#include "inkprint/colour/media.h"
#include "inkprint/colour/reference_printer.h"

namespace inkprint {

// A colour in CIELAB, relative to white paper (L 0 black .. 100 white).
struct Lab {
    double l = 0, a = 0, b = 0;
};
Lab ToLab(const LinearRgb &rgb);
LinearRgb FromLab(const Lab &lab);

// sRGB's transfer curve: linear light to the encoded value and back, 0..1.
double EncodeSrgb(double linear);
double DecodeSrgb(double encoded);

// The grey component of a colour, 0..1: what all three of its channels lack,
// as an sRGB-encoded value (1 - the largest encoded channel). A 30 % cyan
// tint has none; sRGB 128 grey about 50 %.
double GreyComponent(const LinearRgb &rgb);

// The share of a colour's grey component that black ink takes: none below a
// grey component of 25 %, all of it from 40 % on, a smooth curve between.
double BlackShare(double greyComponent);

// How much of its grey component a colour may print with black at all
// (0..1), whatever the ink limit asks: nothing below a grey component of
// 25 % (with a margin for the tables that interpolate between colours).
double BlackAllowed(const LinearRgb &rgb);

// The light-ink split of a cyan or magenta density D (1 - the share of its
// channel's light that gets through): dark and light coverage with
// (1 - dark) * (1 - light * absorption) == 1 - D, light alone for pale
// colours, the dark ink starting while the light one still rises, dark
// alone for deep ones. `lightShare` (0..1) scales the light ink's part of the
// density down, where the paper's ink limit asks for less ink (dark ink
// alone, at 0, takes the least); `lightLimit` caps the light ink's coverage.
struct InkSplit {
    double dark = 0;
    double light = 0;
};
InkSplit SplitDensity(double density, double lightLimit = 1.0, double lightShare = 1.0);

// The rules of the default characterisation for one job.
struct InkRules {
    bool sixInks = false;
    double totalInk = 2.0;            // the paper's limit, with a little kept back
    std::array<double, 6> inkLimit{1, 1, 1, 1, 1, 1};  // C, M, Y, K, c, m

    static InkRules For(MediaType media, bool sixInks);
};

// Ink amounts of the default characterisation, in plane order C, M, Y, K, c,
// m (light inks 0 on four-ink layouts).
using InkPlan = std::array<double, 6>;

// True when the printer can print `rgb` within the rules.
bool InGamut(const LinearRgb &rgb, const InkRules &rules);

// The ink amounts for a colour inside the gamut (see InGamut): black by the
// grey-component curve and the light inks by their split; where that is
// more ink than the paper takes, first less light ink, then more black.
// `blackAllowed` lowers the black further: BlackAllowed of the colour a
// gamut-mapped one came from.
InkPlan SeparateColour(const LinearRgb &rgb, const InkRules &rules, double blackAllowed = 1);

// Black ink alone for the colour's luminance.
InkPlan SeparateGrey(const LinearRgb &rgb, const InkRules &rules);

enum class RenderingIntent { kPerceptual, kRelativeColorimetric };

// Moves a colour into the gamut (see the top of this file). A colour inside
// it stays as it is, except near the edge the ink limit cuts with the
// perceptual intent. A colour with too little grey component for black
// moves to one the colour inks print without black.
LinearRgb MapIntoGamut(const LinearRgb &rgb, const InkRules &rules, RenderingIntent intent);

}  // namespace inkprint
