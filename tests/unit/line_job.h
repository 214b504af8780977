// A job of the line encoding tests, driven through the exports as a driver
// does: every segment handed out is appended to the stream, in order. The
// context stays reachable for looking at band blocks and line states.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "inkband/output.h"
#include "output/context.h"

namespace inkband::encode_test {

// Set-ups by what they give: ink table row and column codes.
struct InkSetup {
    int16_t inkRowCode;
    int16_t inkColumnCode;
    int planes;
    int depths[6];
};
constexpr InkSetup kFourPlanes1Bit{15, 0, 4, {1, 1, 1, 1, 0, 0}};
constexpr InkSetup kFourPlanes2Bit{10, 0, 4, {2, 2, 2, 2, 0, 0}};
constexpr InkSetup kSixPlanes4And2Bit{0, 27, 6, {4, 4, 2, 2, 4, 4}};

inline void PrintTo(const InkSetup &ink, std::ostream *os) {
    *os << ink.planes << " planes of " << ink.depths[0] << "/" << ink.depths[2] << " bits";
}

constexpr int16_t kEightLineBands = 300;  // bandSelect for bands of 8 lines

class LineJob {
public:
    LineJob() {
        EXPECT_EQ(OutputOpen(&slot_), ResultOpened);
        JobInfo info{};
        EXPECT_EQ(OutputInitTwo(&slot_, &info, OUTPUT_INIT_CHECK), ResultOk);
    }
    ~LineJob() { OutputClose(&slot_); }
    LineJob(const LineJob &) = delete;
    LineJob &operator=(const LineJob &) = delete;

    uint16_t SetUp(const InkSetup &ink, int16_t bandSelect) {
        SetupBlock setup{};
        setup.inkRowCode = ink.inkRowCode;
        setup.inkColumnCode = ink.inkColumnCode;
        setup.bandSelect = bandSelect;
        return OutputInitPart(&slot_, &setup);
    }

    // A producing call; on success its segments go to the stream.
    uint16_t Produce(const RasterLine &line) {
        const uint16_t result = OutputProduceTwo(&slot_, &line, &out_);
        if (result == ResultOk) Collect();
        return result;
    }
    uint16_t Flush() {
        const uint16_t result = OutputFlush(&slot_, &out_);
        if (result == ResultOk) Collect();
        return result;
    }
    uint16_t Complete() { return OutputComplete(&slot_); }

    // A line and its completion, both expected to succeed.
    void Line(const RasterLine &line) {
        ASSERT_EQ(Produce(line), ResultOk) << "row " << line.row;
        ASSERT_EQ(Complete(), ResultOk) << "row " << line.row;
    }
    void EndPage() {
        ASSERT_EQ(Flush(), ResultOk);
        ASSERT_EQ(Complete(), ResultOk);
    }

    uint64_t *slot() { return &slot_; }
    uint64_t outSlot() const { return out_; }
    OutputContext &ctx() { return *ContextFromSlot(&slot_); }
    const std::vector<uint8_t> &stream() const { return stream_; }

private:
    void Collect() {
        const auto *list = reinterpret_cast<const SegmentList *>(out_);
        for (int i = 0; i < list->count; ++i) {
            const Segment &segment = list->segments[i];
            stream_.insert(stream_.end(), segment.data, segment.data + segment.length);
        }
    }

    uint64_t slot_ = 0;
    uint64_t out_ = 0;
    std::vector<uint8_t> stream_;
};

}  // namespace inkband::encode_test
