// Drives jobs through the ten exports exactly as a driver does: every segment
// of every handed-out list is sent in order, then OutputComplete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inkband/output.h"
#include "support/layouts.h"

namespace inkband::testing {

// One plane's row of a raster line. Empty data means a null plane.
struct PlaneRow {
    std::vector<uint8_t> data;
    int16_t pixelCount = 0;
    int16_t leftMargin = 0;
    int16_t rightMargin = 0;
};

// A row of 1-bit pixels, 8 to a byte: ink where `bytes` has set bits.
PlaneRow Ink(std::vector<uint8_t> bytes);

// The raster line the driver hands to OutputProduceTwo. It points into
// `planes`, which must outlive it (hence no temporaries).
RasterLine MakeLine(int32_t row, const std::vector<PlaneRow> &planes);
RasterLine MakeLine(int32_t row, std::vector<PlaneRow> &&planes) = delete;

class Job {
public:
    explicit Job(int16_t modeFlag = 0);
    ~Job();
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    uint64_t *slot() { return &slot_; }
    uint16_t SetUp(const SetupBlock &setup);
    uint16_t SetUp(const Layout &layout, int16_t bandSelect = 0, int16_t rotateFlag = 0);

    // A producing call; on success its segments are appended to stream() and
    // kept in lastSegments(). Complete() is not called.
    uint16_t Produce(int32_t row, const std::vector<PlaneRow> &planes);
    uint16_t Flush();
    uint16_t FormFeed(int32_t formLength);
    uint16_t Complete();

    // A producing call followed by its completion; both must succeed.
    void Line(int32_t row, const std::vector<PlaneRow> &planes);
    void EndPage();                 // OutputFlush + OutputComplete
    void EndForm(int32_t formLength);  // OutputFormFeed + OutputComplete

    const std::vector<uint8_t> &stream() const { return stream_; }
    const std::vector<std::vector<uint8_t>> &lastSegments() const { return lastSegments_; }
    const SegmentList *lastList() const { return list_; }

private:
    void Collect();
    uint64_t slot_ = 0;
    uint64_t out_ = 0;
    const SegmentList *list_ = nullptr;
    std::vector<uint8_t> stream_;
    std::vector<std::vector<uint8_t>> lastSegments_;
};

// The segments of the last list handed out, as hexadecimal.
std::vector<std::string> HexSegments(const Job &job);

// Deterministic rows: `coverage` in [0, 1] of the pixels inked, with random
// values of `bits` bits.
std::vector<uint8_t> RandomRow(uint32_t seed, int pixels, int bits, double coverage);

// What a plane line puts on the page after decoding: zero bytes up to its
// first non-zero byte, then the bytes up to its last non-zero byte; empty for
// a line without ink between its margins.
std::vector<uint8_t> ExpectedLine(const PlaneRow &row, int bits);

}  // namespace inkband::testing
