// Copying packed pixels between rows at any pixel offsets.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "inkprint/page/planes.h"

namespace inkprint {
namespace {

using Bytes = std::vector<uint8_t>;

// Pixels are packed most significant bit first. For bits 2 and x 5: at is 10, so byte 1 is read,
// shifted right by 8 - 2 - 2 = 4, and masked with 3.
int PixelOf(const Bytes &row, int x, int bits) {
    const int at = x * bits;
    return (row[std::size_t(at / 8)] >> (8 - bits - at % 8)) & ((1 << bits) - 1);
}

// Clears the pixel's bits, then ORs in the value. The value is assumed to fit in bits.
void SetPixel(Bytes &row, int x, int bits, int value) {
    const int at = x * bits, shift = 8 - bits - at % 8;
    uint8_t &b = row[std::size_t(at / 8)];
    b = uint8_t((b & ~(((1 << bits) - 1) << shift)) | (value << shift));
}

TEST(CopyPixels, EveryOffsetAndLengthAsPixelByPixel) {
    std::mt19937 random(5);
    for (int bits : {1, 2, 4}) {
        // 640, 320 or 160 pixels. Since from and to stay below 20, a count of pixels - 20 still
        // ends inside the 80 bytes.
        const int pixels = 80 * 8 / bits;  // rows of 80 bytes
        Bytes src(80);
        for (uint8_t &b : src) b = uint8_t(random());
        for (int from = 0; from < 20; ++from) {
            for (int to = 0; to < 20; ++to) {
                for (int count : {0, 1, 2, 3, 5, 8, 9, 16, 17, 31, 40, 63, pixels - 20}) {
                    // The destination is random-filled, so any bit outside the copied span that
                    // CopyPixels changes shows as a mismatch.
                    Bytes dst(81), expected(81);
                    for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = expected[i] = uint8_t(random());
                    for (int i = 0; i < count; ++i) SetPixel(expected, to + i, bits, PixelOf(src, from + i, bits));
                    CopyPixels(src.data(), from, count, bits, dst.data(), to);
                    ASSERT_EQ(dst, expected) << bits << " bits, " << count << " pixels from " << from
                                             << " to " << to;
                }
            }
        }
    }
}

}  // namespace
}  // namespace inkprint
