// Two halftoners the report compares the pipeline's with, on the same ink
// amounts: textbook Floyd–Steinberg error diffusion and a blue-noise
// threshold mask. Used by the report only; neither prints anything.
#pragma once

#include <cstdint>
#include <vector>

#include "inkquality/printed.h"

namespace inkquality {

// Floyd–Steinberg as published: serpentine (even rows left to right), 7/16
// of a pixel's error ahead and 3/16, 5/16, 1/16 to the row below, in floating
// point, each plane to its layout's levels on its own; error that would leave
// the page is dropped.
DotPlanes FloydSteinbergBaseline(const InkAmounts &amounts);

// A blue-noise threshold mask (BlueNoiseMask) tiled over the page: a plane of
// L levels prints floor(a·(L−1)) and one level more where the rest of
// a·(L−1) exceeds the mask's threshold. Each plane reads the mask from its
// own offset (kMaskOffsets), so that the dots of different inks do not pile
// onto the same pixels.
DotPlanes BlueNoiseBaseline(const InkAmounts &amounts);

constexpr int kMaskSize = 128;

// The threshold rank (0 .. size² − 1) of every pixel of a size × size tile,
// by Ulichney's void-and-cluster method (1993): a Gaussian filter of spread
// `sigma` on the torus; an initial pattern of size²/10 ones from a fixed
// pseudo-random sequence (`seed`), relaxed by moving the tightest cluster into
// the largest void until that changes nothing; then ones ranked by removing
// tightest clusters, and the rest by filling largest voids up to half and,
// from there, the tightest clusters of the zeros. Energies are integers, so
// the mask is the same on every machine.
std::vector<int> VoidAndClusterRanks(int size, double sigma, uint32_t seed);

// The report's mask: VoidAndClusterRanks(kMaskSize, 1.5, 1), made once.
const std::vector<int> &BlueNoiseMask();

}  // namespace inkquality
