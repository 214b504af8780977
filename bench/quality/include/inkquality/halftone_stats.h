// Statistics of halftone patterns: their power spectrum and anisotropy, rows
// of dots, where the first dots fall, coverage against the amount asked
// for, grain, and the grain rise where light inks hand over to dark ones.
#pragma once

#include <vector>

#include "inkprint/core/worker_pool.h"
#include "inkquality/images.h"
#include "inkquality/printed.h"
#include "inkquality/scielab.h"

namespace inkquality {

// The coverage (0..1) of one plane's dots over a window.
Field CoverageField(const DotPlanes &dots, int plane, const Window &window);
// The luminance (CIE Y, 0..1) of a print over a window: the printed colour's pattern.
Field LuminanceField(const FloatImage &linear, const Window &window);

// The power spectrum of a pattern, in square segments cut from the field.
//
// Each segment less its mean is transformed (FFTW), its power |F|² divided by
// the segment's variance times its pixel count (so that white noise has power
// 1 at every frequency), and the frequency plane is cut into annuli one
// sample wide: annulus k holds the frequencies whose distance from zero
// rounds to k (k / segment cycles per pixel), for k up to half the segment.
// The radially averaged power spectrum is the mean power of each annulus.
// Ulichney's anisotropy of an annulus is the variance of the power within it
// over its mean squared: 1 (0 dB) for white noise and for any pattern
// without a direction, more where power gathers in some directions (rows of
// dots put it on the vertical frequency axis), less where the power is more
// even around the circle than noise makes it. Each segment is one
// periodogram; the anisotropy of the pattern is the mean over the segments
// and over annuli 2 .. segment/2 − 1 that hold power, in dB.
struct Spectrum {
    int segment = 0;                 // side of the segments, pixels
    int segments = 0;                // segments analysed
    std::vector<double> power;       // per annulus k = 0 .. segment/2 − 1 (0 at k = 0)
    std::vector<double> anisotropy;  // per annulus (ratio; 0 where the annulus has no power)
    double anisotropyDb = 0;
};

// The spectrum of a field in segments of `segment` pixels (smaller when the
// field is). A field with no variation has anisotropy 0 dB and no power.
Spectrum AnalyseSpectrum(const Field &field, int segment = 128);

// Rows of dots: 10·log10 of the variance of the field's row means over the
// variance of its column means, each times the length it averages over (so
// that white noise gives 0 dB whatever the field's shape). This is the sum
// of the pattern's autocorrelation along a row over its sum down a column:
// rows of dots and empty rows make it strongly positive, columns of dots (or
// rows more even than the columns) negative, any pattern without a
// direction about 0. A field with neither gives 0.
double RowStatisticDb(const Field &field);

// Rows from the top of `area` to the first row with a dot of `plane` in the
// area's columns; area.height when there is none.
int RowsBeforeFirstDot(const DotPlanes &dots, int plane, const Window &area);

// Grain: the mean S-CIELAB ΔE*ab of the window's pixels from the window's
// own mean colour (mean light, in CIELAB).
double Grain(const FloatImage &linear, const Window &window, const Scielab &scielab,
             inkprint::WorkerPool *pool = nullptr);

// Dots of different inks on the same pixels: the share of the window's
// pixels two or more planes put a dot on (of any level), over the share that
// placing each plane's dots independently would give (the planes' shares of
// dotted pixels multiplied out, as the reference printer overlaps its inks).
// 1: as if independent; more: piled onto each other; less: kept apart. 0
// when fewer than two planes have dots there.
double PileUp(const DotPlanes &dots, const Window &window);

// The light-ink hand-over along a ramp of n equal steps from paper to the
// full ink (step i at i / (n − 1)). The hand-over step is the first whose
// dark ink takes at least `darkFrom` (1 %) with no halftoning; -1 if none.
int HandOverStep(const std::vector<double> &darkAmounts, double darkFrom = 0.01);
// The rise of grain there: the most grain over the quarter of the ramp from
// the hand-over step up (steps h .. h + q − 1, q = (n − 1) / 4) over the most
// grain over the quarter below it (steps max(1, h − q) .. h − 1, paper
// excluded). 0 when there are no steps below.
double HandOverRise(const std::vector<double> &grain, int handOverStep);

// The rise of a ramp drawn at `placements` placements interleaved, steps in
// tint order: step j (j > 0) belongs to placement j mod placements, and each
// placement's ramp is paper (step 0) and its own steps — the same ramp moved
// by a fraction of its step. Which tints a ramp happens to sample moves the
// rise of a single ramp by several tenths (few steps lie below the
// hand-over); the figure is its mean over the placements, with the least
// and the most. `step` is placement 0's hand-over step, in the interleaved
// steps (-1 if none). Placements with nothing below their hand-over take no
// part; all zero when none has.
struct HandOverFigures {
    double mean = 0, least = 0, most = 0;
    int step = -1;
};
HandOverFigures HandOverAcrossPlacements(const std::vector<double> &grain,
                                         const std::vector<double> &darkAmounts, int placements);

}  // namespace inkquality
