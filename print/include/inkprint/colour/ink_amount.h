// Ink amounts as the separation hands them to the halftoner.
#pragma once

#include <cstdint>

namespace inkprint {

// Ink amounts in fixed point: 0 is paper, kAmountOne full coverage. 4080 is
// 16 times 255, so 8-bit values map exactly, and it divides by 3 and by 15,
// so every level of a 1-, 2- or 4-bit plane is an exact amount.
constexpr int kAmountOne = 4080;

// The amount nearest to `fraction` (0..1, clamped).
uint16_t AmountFromFraction(float fraction);

}  // namespace inkprint
