// Pattern rows. Everything here is integer arithmetic on fixed-width types,
// so a script gives the same bytes on every platform.
#include "patterns.h"

#include <algorithm>

namespace jobrun {

// Four bits a pixel, rounded up to whole bytes, and never less than one byte: 5 pixels give (20 +
// 7) / 8 = 3 bytes, and 0 or a negative count still gives 1.
std::size_t RowBytes(int16_t pixelCount) {
    const int pixels = std::max<int>(pixelCount, 0);
    return std::max<std::size_t>(1, (static_cast<std::size_t>(pixels) * 4 + 7) / 8);
}

namespace {

// xorshift32: small, fast and fully specified.
class Noise {
public:
    // Mixes the seed, the row and the plane into the start state; plane + 1 keeps plane 0 in the
    // mix.
    Noise(uint32_t seed, int32_t row, int plane) {
        state_ = seed * 2654435761u ^ static_cast<uint32_t>(row) * 40503u ^
                 static_cast<uint32_t>(plane + 1) * 0x9E3779B9u;
        // A zero xorshift state would stay zero forever, so it is replaced by a fixed non-zero
        // value; the four warm-up steps spread the inputs through the bits.
        if (state_ == 0) state_ = 0x6A09E667u;
        for (int i = 0; i < 4; ++i) Next();
    }
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    uint32_t state_;
};

}  // namespace

std::vector<uint8_t> MakeRow(const PlaneRecipe &recipe, int plane, int32_t row) {
    const Pattern &p = recipe.pattern;
    if (p.kind == Pattern::Kind::None) return {};
    std::vector<uint8_t> bytes(RowBytes(recipe.pixelCount), 0);
    switch (p.kind) {
        case Pattern::Kind::None:
        case Pattern::Kind::Zero:
            break;
        case Pattern::Kind::Solid:
            std::fill(bytes.begin(), bytes.end(), p.value);
            break;
        case Pattern::Kind::Ramp:
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                // The row number shifts the ramp: in row 3, byte 0 is 3 and byte 253 wraps to 0.
                bytes[i] = static_cast<uint8_t>((i + static_cast<uint32_t>(row)) & 0xFF);
            }
            break;
        case Pattern::Kind::Span: {
            // Both ends are clamped to the row length, so a span reaching past the row stops at
            // its end.
            const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(p.from), bytes.size());
            const std::size_t to = std::min<std::size_t>(static_cast<std::size_t>(p.to), bytes.size());
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes.begin() + static_cast<std::ptrdiff_t>(to), p.value);
            break;
        }
        case Pattern::Kind::Noise: {
            Noise noise(p.seed, row, plane);
            for (uint8_t &byte : bytes) {
                const uint32_t r = noise.Next();
                // A byte is set when r % 100 is below the percentage, so 0 sets none and 100 sets
                // all; it takes the top 8 bits, and a zero there becomes 0x5A so set bytes stay
                // non-zero.
                if (static_cast<int32_t>(r % 100) < p.percent) {
                    byte = static_cast<uint8_t>(r >> 24);
                    if (byte == 0) byte = 0x5A;
                }
            }
            break;
        }
    }
    return bytes;
}

}  // namespace jobrun
