// A job driven through the exports, with a look inside its context: the unit
// tests of the job spine use it to see call states, fields and buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "inkband/output.h"
#include "output/call_state.h"
#include "output/context.h"

namespace inkband::testing {

inline SetupBlock SetupFor(int16_t inkRowCode, int16_t inkColumnCode, int16_t fourInkFlag = 0,
                           int16_t bandSelect = 0, int16_t rotateFlag = 0) {
    SetupBlock setup{};
    setup.inkRowCode = inkRowCode;
    setup.inkColumnCode = inkColumnCode;
    setup.fourInkFlag = fourInkFlag;
    setup.bandSelect = bandSelect;
    setup.rotateFlag = rotateFlag;
    return setup;
}

// Six planes of 2 bits, and four planes of 1 bit.
inline SetupBlock SixPlanes(int16_t bandSelect = 0, int16_t rotateFlag = 0) {
    return SetupFor(5, 0, 0, bandSelect, rotateFlag);
}
inline SetupBlock FourPlanes(int16_t bandSelect = 0, int16_t rotateFlag = 0) {
    return SetupFor(15, 0, 0, bandSelect, rotateFlag);
}

// A raster line with the same few inked bytes in every plane.
class InkedLine {
public:
    explicit InkedLine(int32_t row, uint8_t ink = 0x5A) : data_(16, 0) {
        data_[3] = ink;
        data_[9] = ink;
        line_.row = row;
        for (PlaneLine &plane : line_.planeLines) {
            plane.data = data_.data();
            plane.pixelCount = 32;  // 2 bits per pixel: 8 bytes read
        }
    }
    const RasterLine *get() const { return &line_; }

private:
    std::vector<uint8_t> data_;
    RasterLine line_{};
};

// Opens a job on construction (and initialises it unless told not to) and
// closes it on destruction.
class TestJob {
public:
    enum Init { kOpenOnly, kNormal, kRotate };

    explicit TestJob(Init init = kNormal) {
        EXPECT_EQ(OutputOpen(&slot_), ResultOpened);
        if (init == kOpenOnly) return;
        JobInfo info{};
        info.modeFlag = init == kRotate ? 1 : 0;
        EXPECT_EQ(OutputInitTwo(&slot_, &info, OUTPUT_INIT_CHECK), ResultOk);
    }
    ~TestJob() { OutputClose(&slot_); }
    TestJob(const TestJob &) = delete;
    TestJob &operator=(const TestJob &) = delete;

    uint64_t *slot() { return &slot_; }
    OutputContext &ctx() { return *ContextFromSlot(&slot_); }
    int16_t state() { return CurrentCallState(&ctx().callStateHandle); }
    int16_t mode() { return reinterpret_cast<CallState *>(ctx().callStateHandle)->mode; }

    uint16_t SetUp(const SetupBlock &setup) { return OutputInitPart(&slot_, &setup); }
    uint16_t Produce(int32_t row) {
        InkedLine line(row);
        return OutputProduceTwo(&slot_, line.get(), &out_);
    }
    uint16_t Flush() { return OutputFlush(&slot_, &out_); }
    uint16_t FormFeed(int32_t formLength) { return OutputFormFeed(&slot_, &out_, formLength); }
    uint16_t Complete() { return OutputComplete(&slot_); }

    // A producing call and its completion, both expected to succeed.
    void Line(int32_t row) {
        ASSERT_EQ(Produce(row), ResultOk) << "row " << row;
        ASSERT_EQ(Complete(), ResultOk) << "row " << row;
    }

    const SegmentList &list() const { return *reinterpret_cast<const SegmentList *>(out_); }

private:
    uint64_t slot_ = 0;
    uint64_t out_ = 0;
};

}  // namespace inkband::testing
