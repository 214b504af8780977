/*
 * Test helpers that drive one output job through its C-style calls and collect what it emits. Job
 * opens and initialises a slot on construction and closes it on destruction. On success, Produce,
 * Flush and FormFeed each append the emitted segments to the whole stream. Line, EndPage and
 * EndForm assert on each call and on the Complete that follows it. RandomRow and ExpectedLine
 * build packed pixel rows and the trimmed line a test expects for them.
 */
#include "job_driver.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "support/bytes.h"

namespace inkband::testing {

Job::Job(int16_t modeFlag) {
    EXPECT_EQ(OutputOpen(&slot_), ResultOpened);
    JobInfo info{};
    info.modeFlag = modeFlag;
    EXPECT_EQ(OutputInitTwo(&slot_, &info, OUTPUT_INIT_CHECK), ResultOk);
}

Job::~Job() { OutputClose(&slot_); }

uint16_t Job::SetUp(const SetupBlock &setup) { return OutputInitPart(&slot_, &setup); }

uint16_t Job::SetUp(const Layout &layout, int16_t bandSelect, int16_t rotateFlag) {
    return SetUp(SetupFor(layout, bandSelect, rotateFlag));
}

void Job::Collect() {
    // out_ is read as a SegmentList. lastSegments_ holds only the latest successful call's
    // segments, while stream_ keeps growing across calls.
    list_ = reinterpret_cast<const SegmentList *>(out_);
    lastSegments_.clear();
    for (int i = 0; i < list_->count; ++i) {
        const Segment &segment = list_->segments[i];
        lastSegments_.emplace_back(segment.data, segment.data + segment.length);
        stream_.insert(stream_.end(), segment.data, segment.data + segment.length);
    }
}

PlaneRow Ink(std::vector<uint8_t> bytes) {
    PlaneRow row;
    // The pixel count assumes 1 bit per pixel, so 3 bytes give 24 pixels.
    row.pixelCount = static_cast<int16_t>(bytes.size() * 8);
    row.data = std::move(bytes);
    return row;
}

RasterLine MakeLine(int32_t row, const std::vector<PlaneRow> &planes) {
    RasterLine line{};
    line.row = row;
    // At most six planes are copied. The line points into the callers' vectors, which must outlive
    // its use, and an empty row becomes a null pointer.
    for (std::size_t i = 0; i < planes.size() && i < 6; ++i) {
        PlaneLine &plane = line.planeLines[i];
        plane.data = planes[i].data.empty() ? nullptr : planes[i].data.data();
        plane.pixelCount = planes[i].pixelCount;
        plane.leftMargin = planes[i].leftMargin;
        plane.rightMargin = planes[i].rightMargin;
    }
    return line;
}

uint16_t Job::Produce(int32_t row, const std::vector<PlaneRow> &planes) {
    const RasterLine line = MakeLine(row, planes);
    const uint16_t result = OutputProduceTwo(&slot_, &line, &out_);
    if (result == ResultOk) Collect();
    return result;
}

uint16_t Job::Flush() {
    const uint16_t result = OutputFlush(&slot_, &out_);
    if (result == ResultOk) Collect();
    return result;
}

uint16_t Job::FormFeed(int32_t formLength) {
    const uint16_t result = OutputFormFeed(&slot_, &out_, formLength);
    if (result == ResultOk) Collect();
    return result;
}

uint16_t Job::Complete() { return OutputComplete(&slot_); }

void Job::Line(int32_t row, const std::vector<PlaneRow> &planes) {
    // A failed ASSERT_EQ returns only from this helper, not from the calling test.
    ASSERT_EQ(Produce(row, planes), ResultOk) << "row " << row;
    ASSERT_EQ(Complete(), ResultOk) << "row " << row;
}

void Job::EndPage() {
    ASSERT_EQ(Flush(), ResultOk);
    ASSERT_EQ(Complete(), ResultOk);
}

void Job::EndForm(int32_t formLength) {
    ASSERT_EQ(FormFeed(formLength), ResultOk);
    ASSERT_EQ(Complete(), ResultOk);
}

std::vector<std::string> HexSegments(const Job &job) {
    std::vector<std::string> all;
    for (const auto &segment : job.lastSegments()) all.push_back(Hex(segment));
    return all;
}

std::vector<uint8_t> RandomRow(uint32_t seed, int pixels, int bits, double coverage) {
    // The same seed always gives the same row.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // Each inked pixel gets a non-zero value.
    std::uniform_int_distribution<int> value(1, (1 << bits) - 1);
    const int perByte = 8 / bits;
    std::vector<uint8_t> row(static_cast<std::size_t>((pixels + perByte - 1) / perByte), 0);
    for (int k = 0; k < pixels; ++k) {
        if (chance(random) >= coverage) continue;
        // Pixels are packed high bits first: with 2 bits per pixel, pixel 5 lands in byte 1 at
        // shift 4.
        const int shift = 8 - bits * (k % perByte + 1);
        row[static_cast<std::size_t>(k / perByte)] |= static_cast<uint8_t>(value(random) << shift);
    }
    return row;
}

std::vector<uint8_t> ExpectedLine(const PlaneRow &row, int bits) {
    // The result is empty when there is no data, when the margins leave nothing, or when no
    // non-zero pixel lies between the margins.
    if (row.data.empty() || row.leftMargin == row.pixelCount) return {};
    const int perByte = 8 / bits;
    auto pixel = [&](int k) {
        const int shift = 8 - bits * (k % perByte + 1);
        return (row.data[static_cast<std::size_t>(k / perByte)] >> shift) & ((1 << bits) - 1);
    };
    bool inked = false;
    for (int k = row.leftMargin; k < row.pixelCount - row.rightMargin && !inked; ++k) {
        inked = pixel(k) != 0;
    }
    if (!inked) return {};
    // Trimming works on whole bytes. With 1 bit per pixel, 32 pixels, leftMargin 8 and data FF 00
    // 0F 00, left and right both reach byte 2 and the line is 00 00 0F: its leading bytes are
    // zeroed rather than removed.
    const int firstByte = row.leftMargin / perByte;
    const int lastByte = (row.pixelCount - row.rightMargin - 1) / perByte;
    int left = firstByte;
    while (row.data[static_cast<std::size_t>(left)] == 0) ++left;
    int right = lastByte;
    while (row.data[static_cast<std::size_t>(right)] == 0) --right;
    std::vector<uint8_t> line(static_cast<std::size_t>(right + 1), 0);
    for (int i = left; i <= right; ++i) line[static_cast<std::size_t>(i)] = row.data[static_cast<std::size_t>(i)];
    return line;
}

}  // namespace inkband::testing
