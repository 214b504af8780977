/*
 * Converts 8-bit RGB to CMYK fractions, taking a clamped gcr share of the common grey as black,
 * and splits one ink amount into dark and light inks.
 */
#include "inkprint/colour/colour.h"

#include <algorithm>

namespace inkprint {

Cmyk RgbToCmyk(uint8_t r, uint8_t g, uint8_t b, float gcr) {
    const float c = 1.0f - r / 255.0f;
    const float m = 1.0f - g / 255.0f;
    const float y = 1.0f - b / 255.0f;
    const float k = std::clamp(gcr, 0.0f, 1.0f) * std::min({c, m, y});
    // Full black leaves rest at zero, so it returns before dividing by it.
    if (k >= 1.0f) return {0, 0, 0, 1};
    const float rest = 1.0f - k;
    return {std::clamp((c - k) / rest, 0.0f, 1.0f), std::clamp((m - k) / rest, 0.0f, 1.0f),
            std::clamp((y - k) / rest, 0.0f, 1.0f), k};
}

InkSplit SplitLightInk(float amount, float lightDensity) {
    const float a = std::clamp(amount, 0.0f, 1.0f);
    if (a <= lightDensity) return {0.0f, a / lightDensity};
    const float span = 1.0f - lightDensity;
    return {(a - lightDensity) / span, (1.0f - a) / span};
}

}  // namespace inkprint
