/*
 * Scales a fraction, clamped to 0..1, by kAmountOne and rounds to the nearest amount.
 */
#include "inkprint/colour/ink_amount.h"

#include <algorithm>
#include <cmath>

namespace inkprint {

uint16_t AmountFromFraction(float fraction) {
    return static_cast<uint16_t>(std::lround(std::clamp(fraction, 0.0f, 1.0f) * kAmountOne));
}

}  // namespace inkprint
