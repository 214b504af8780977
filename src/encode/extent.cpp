#include "encode/extent.h"

#include <cstddef>

#include "encode/byte_scan.h"

namespace inkband {
namespace {

bool ValidDepth(int b) { return b == 1 || b == 2 || b == 4 || b == 8; }

}  // namespace

int16_t FindInkedRange(const uint8_t *row, int16_t bitsPerPixel, int16_t *start, int16_t *count) {
    const int b = bitsPerPixel;
    if (row == nullptr || start == nullptr || count == nullptr) return -1;
    if (!ValidDepth(b) || *start < 0 || *count < 0 || *start + *count > 32767) return -1;
    if (*count == 0) return 0;

    const int p = 8 / b;
    const int end = *start + *count;
    int k = *start;
    int first = -1;

    // Forward: a partial first byte, then whole zero bytes, then pixel by pixel.
    if (k % p != 0) {
        const uint8_t byte = row[k / p];
        unsigned mask = kFirstPixelMask[b] >> (b * (k % p));
        while (k < end && mask != 0) {
            if (byte & mask) {
                first = k;
                break;
            }
            ++k;
            mask >>= b;
        }
        if (first < 0 && k >= end) {
            *count = 0;
            return 0;
        }
    }
    if (first < 0) {
        // k is at a byte boundary: whole zero bytes are stepped over.
        const int zeroBytes = static_cast<int>(
            scan::LeadingRun(row + k / p, static_cast<std::size_t>(end / p - k / p), 0));
        k += zeroBytes * p;
        if (k < end) {
            const uint8_t byte = row[k / p];
            for (unsigned mask = kFirstPixelMask[b]; k < end; ++k, mask >>= b) {
                if (byte & mask) {
                    first = k;
                    break;
                }
            }
        }
        if (first < 0) {
            *count = 0;
            return 0;
        }
    }

    // Backward, with an exclusive bound e.
    int e = end;
    bool found = false;
    if (end % p != 0) {
        const uint8_t byte = row[end / p];
        unsigned mask = kFirstPixelMask[b] >> (b * (end % p - 1));
        while (!(byte & mask)) {
            --e;
            mask = (mask << b) & 0xFF;
            if (mask == 0) break;
        }
        found = mask != 0;
    }
    if (!found) {
        // Back over zero bytes to the last non-zero one; the byte of the
        // first inked pixel stops the scan at the latest.
        const int lastByte = e / p - 1;
        const int zeroBytes = static_cast<int>(scan::TrailingRun(
            row + first / p, static_cast<std::size_t>(lastByte - first / p + 1), 0));
        const int byteIndex = lastByte - zeroBytes;
        e -= zeroBytes * p;
        const uint8_t byte = row[byteIndex];
        for (unsigned mask = kLastPixelMask[b]; !(byte & mask); mask <<= b) --e;
    }

    *start = static_cast<int16_t>(first);
    *count = static_cast<int16_t>(e - first);
    return 0;
}

int16_t TrimToBytes(const uint8_t *row, int16_t bitsPerPixel, int16_t *start, int16_t *count,
                    uint8_t *edge) {
    if (row == nullptr || start == nullptr || count == nullptr || edge == nullptr) return -1;
    edge[0] = edge[1] = 0;
    if (FindInkedRange(row, bitsPerPixel, start, count) != 0) return -1;
    if (*count == 0) {
        *start = 0;
        return 0;
    }
    const int b = bitsPerPixel;
    const int p = 8 / b;
    const int f = *start;
    const int e = f + *count;
    const int firstByte = f / p;
    const int endByte = e / p;
    int between = endByte - firstByte - 1;

    uint8_t head = row[firstByte];
    if (f % p != 0) head &= static_cast<uint8_t>(0xFF >> (b * (f % p)));
    uint8_t tail = 0;
    if (e % p != 0) tail = row[endByte] & static_cast<uint8_t>(0xFF << (8 - b * (e % p)));
    if (between < 0) {  // first and last inked pixel share one byte
        between = 0;
        head &= tail;
        tail = 0;
    }
    *start = static_cast<int16_t>(firstByte);
    *count = static_cast<int16_t>(between);
    edge[0] = head;
    edge[1] = tail;
    return 0;
}

namespace {

// Whether a pixel of [l, e) (e > l) is inked, for a row whose bytes from
// firstByte (the byte of pixel l) to lastByte (the byte of pixel e - 1) are
// zero but for those from `inked` to `lastInked`. Pixels outside the range
// lie in the first and last byte only; whole bytes in between are tested by
// what is already known of them, or else scanned.
bool InkBetweenMargins(const uint8_t *row, int b, int32_t l, int32_t e, int32_t firstByte,
                       int32_t lastByte, int32_t inked, int32_t lastInked) {
    const int p = 8 / b;
    const auto head = static_cast<uint8_t>(0xFF >> (b * (l % p)));
    const auto tail = static_cast<uint8_t>(0xFF << (8 - b * ((e - 1) % p + 1)));
    if (firstByte == lastByte) return (row[firstByte] & head & tail) != 0;
    if ((row[firstByte] & head) != 0 || (row[lastByte] & tail) != 0) return true;
    if (inked > firstByte) return inked < lastByte;
    if (lastInked < lastByte) return lastInked > firstByte;
    const int32_t between = lastByte - firstByte - 1;
    return static_cast<int32_t>(scan::LeadingRun(row + firstByte + 1, static_cast<std::size_t>(between), 0)) <
           between;
}

}  // namespace

// One pass over the byte window: its first and last non-zero byte, then the
// pixels of the margins' bytes. The answers are those of finding the inked
// pixel range (FindInkedRange) between the margins.
int16_t ScanLineExtent(const PlaneLine &line, int16_t pixelShift, int32_t *left, int32_t *right) {
    *left = *right = 0;
    const int32_t n = line.pixelCount;
    const int32_t l = line.leftMargin;
    const int32_t r = line.rightMargin;
    if (line.data == nullptr || l == n) return 1;
    if (l < 0 || r < 0) return -1;

    const int32_t firstByte = l >> pixelShift;
    const int32_t lastByte = (n - r - 1) >> pixelShift;
    if (firstByte > lastByte) return 1;

    const uint8_t *row = line.data;
    const auto window = static_cast<std::size_t>(lastByte - firstByte + 1);
    const auto zeroBytes = static_cast<int32_t>(scan::LeadingRun(row + firstByte, window, 0));
    if (zeroBytes == static_cast<int32_t>(window)) return 1;
    const int32_t i = firstByte + zeroBytes;
    const int32_t j = lastByte - static_cast<int32_t>(scan::TrailingRun(
                                     row + i, static_cast<std::size_t>(lastByte - i + 1), 0));
    *left = i;
    *right = j;

    // Margins that overlap inside the window, or a depth that is none, are
    // refused once ink is found; margins that meet leave no pixel.
    const int b = 8 >> pixelShift;
    const int32_t e = n - r;
    if (!ValidDepth(b) || e < l) return -1;
    if (e > l && InkBetweenMargins(row, b, l, e, firstByte, lastByte, i, j)) return 0;
    *left = *right = 0;
    return 1;
}

}  // namespace inkband
