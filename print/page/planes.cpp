#include "inkprint/page/planes.h"

#include <algorithm>
#include <cstring>

namespace inkprint {

PlaneRaster::PlaneRaster(int w, int h, const InkLayout &l) : width(w), height(h), layout(l) {
    planes.resize(l.planeCount);
    for (int i = 0; i < l.planeCount; ++i) {
        planes[i].bits = l.bits[i];
        planes[i].stride = PackedRowBytes(w, l.bits[i]);
        planes[i].data.assign(std::size_t(planes[i].stride) * std::size_t(h), 0);
    }
}

void CopyPixels(const uint8_t *src, int from, int count, int bits, uint8_t *dst, int to) {
    if (count <= 0) return;
    const long long srcBit = static_cast<long long>(from) * bits;
    const long long dstBit = static_cast<long long>(to) * bits;
    const long long length = static_cast<long long>(count) * bits;
    if (srcBit % 8 == 0 && dstBit % 8 == 0) {
        // Whole bytes, and the last one's leading bits.
        std::memcpy(dst + dstBit / 8, src + srcBit / 8, std::size_t(length / 8));
        if (const int rest = int(length % 8)) {
            const uint8_t keep = uint8_t(0xFF >> rest);
            uint8_t &last = dst[(dstBit + length) / 8];
            last = uint8_t((last & keep) | (src[(srcBit + length) / 8] & ~keep));
        }
        return;
    }
    // Pixel by pixel where a destination byte is shared with pixels around
    // the copy (a pixel never straddles a byte); the whole destination bytes
    // between, each from the two source bytes it straddles.
    const int top = (1 << bits) - 1;
    const auto pixels = [&](long long begin, long long end) {  // destination bits
        for (long long d = begin; d < end; d += bits) {
            const long long s = srcBit + (d - dstBit);
            const int value = (src[s / 8] >> (8 - bits - s % 8)) & top;
            uint8_t &out = dst[d / 8];
            const int shift = int(8 - bits - d % 8);
            out = uint8_t((out & ~(top << shift)) | (value << shift));
        }
    };
    const long long end = dstBit + length;
    const long long wholeFrom = std::min(end, (dstBit + 7) / 8 * 8);
    const long long wholeTo = std::max(wholeFrom, end / 8 * 8);
    pixels(dstBit, wholeFrom);
    const long long s = srcBit + (wholeFrom - dstBit);
    const int shift = int(s % 8);
    const uint8_t *in = src + s / 8;
    for (long long d = wholeFrom / 8; d < wholeTo / 8; ++d, ++in) {
        dst[d] = shift == 0 ? in[0] : uint8_t(in[0] << shift | in[1] >> (8 - shift));
    }
    pixels(wholeTo, end);
}

}  // namespace inkprint
