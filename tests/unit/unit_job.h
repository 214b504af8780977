// A job of the unit tests, driven through the exports as a driver does, with
// its context open for inspection: call states, page fields, band blocks,
// carry buffers, the command chain. Every segment a call hands out is kept
// (segments() for the last call, stream() for all of them in order).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "inkband/output.h"
#include "output/call_state.h"
#include "output/chain.h"
#include "output/context.h"
#include "support/layouts.h"

namespace inkband::testing {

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

// Rows of a plane: bytes of packed pixels; empty means a null plane (no ink).
using PlaneBytes = std::vector<uint8_t>;
using LinePlanes = std::vector<PlaneBytes>;

// A line with `bytes` in the given planes and null planes elsewhere.
inline LinePlanes InkIn(std::initializer_list<int> planes, PlaneBytes bytes = {0xFF}) {
    LinePlanes line(6);
    for (int plane : planes) line[static_cast<std::size_t>(plane)] = bytes;
    return line;
}
inline LinePlanes NoInk() { return LinePlanes(6); }

inline bool SameLineState(const LineState &a, const LineState &b) {
    return a.left == b.left && a.right == b.right && a.rowInBand == b.rowInBand &&
           a.bandIndex == b.bandIndex && a.blank == b.blank;
}

// The bytes of a block: its chunk from its start to its write position as
// the chain recorded it between calls.
inline std::vector<uint8_t> ChunkContent(const BufferChunk &chunk) {
    const uint8_t *base = MemLock(chunk.dataHandle);
    if (base == nullptr) return {};
    return {base, base + chunk.used};
}
// A carry buffer keeps its start and write position from call to call.
inline std::vector<uint8_t> CarryContent(const BufferChunk &carry) {
    if (carry.base == nullptr) return {};
    return {carry.base, carry.cursor};
}

// The chunks of a job's command chain, head first.
inline std::vector<const BufferChunk *> CommandChunks(const OutputContext &ctx) {
    std::vector<const BufferChunk *> chunks;
    for (const BufferChunk *chunk = &ctx.commandChain; chunk != nullptr;
         chunk = chunk->nextHandle == nullptr
                     ? nullptr
                     : reinterpret_cast<const BufferChunk *>(MemLock(chunk->nextHandle))) {
        chunks.push_back(chunk);
    }
    return chunks;
}

// Opens a job on construction (and initialises it unless told not to) and
// closes it on destruction.
class UnitJob {
public:
    enum Init { kOpenOnly, kNormal, kRotate };

    explicit UnitJob(Init init = kNormal) {
        EXPECT_EQ(OutputOpen(&slot_), ResultOpened);
        if (init == kOpenOnly) return;
        JobInfo info{};
        info.modeFlag = init == kRotate ? 1 : 0;
        EXPECT_EQ(OutputInitTwo(&slot_, &info, OUTPUT_INIT_CHECK), ResultOk);
    }
    ~UnitJob() { OutputClose(&slot_); }
    UnitJob(const UnitJob &) = delete;
    UnitJob &operator=(const UnitJob &) = delete;

    uint64_t *slot() { return &slot_; }
    OutputContext &ctx() { return *ContextFromSlot(&slot_); }
    int16_t state() { return CurrentCallState(&ctx().callStateHandle); }
    int16_t mode() { return reinterpret_cast<CallState *>(ctx().callStateHandle)->mode; }

    uint16_t SetUp(const SetupBlock &setup) { return OutputInitPart(&slot_, &setup); }
    // The layout also gives the pixel counts of the lines Produce(row, planes) makes.
    uint16_t SetUp(const Layout &layout, int16_t bandSelect = kEightLineBands,
                   int16_t rotateFlag = 0) {
        layout_ = layout;
        return SetUp(SetupFor(layout, bandSelect, rotateFlag));
    }

    // A line of the set-up layout: every plane's pixel count is what its bytes hold.
    RasterLine MakeLine(int32_t row, const LinePlanes &planes) const {
        RasterLine line{};
        line.row = row;
        for (std::size_t i = 0; i < planes.size() && i < 6; ++i) {
            PlaneLine &plane = line.planeLines[i];
            const int bits = layout_.depths[i] != 0 ? layout_.depths[i] : layout_.depths[0];
            plane.data = planes[i].empty() ? nullptr : planes[i].data();
            plane.pixelCount =
                static_cast<int16_t>(planes[i].size() * static_cast<std::size_t>(8 / bits));
        }
        return line;
    }

    // The calls; on success the segments handed out are kept.
    uint16_t Produce(const RasterLine &line) {
        const uint16_t result = OutputProduceTwo(&slot_, &line, &out_);
        if (result == ResultOk) Collect();
        return result;
    }
    uint16_t Produce(int32_t row, const LinePlanes &planes) {
        return Produce(MakeLine(row, planes));
    }
    uint16_t Produce(int32_t row) { return Produce(*InkedLine(row).get()); }
    uint16_t Flush() {
        const uint16_t result = OutputFlush(&slot_, &out_);
        if (result == ResultOk) Collect();
        return result;
    }
    uint16_t FormFeed(int32_t formLength) {
        const uint16_t result = OutputFormFeed(&slot_, &out_, formLength);
        if (result == ResultOk) Collect();
        return result;
    }
    uint16_t Complete() { return OutputComplete(&slot_); }

    // A producing call and its completion, both expected to succeed.
    void Line(const RasterLine &line) {
        ASSERT_EQ(Produce(line), ResultOk) << "row " << line.row;
        ASSERT_EQ(Complete(), ResultOk) << "row " << line.row;
    }
    void Line(int32_t row, const LinePlanes &planes) { Line(MakeLine(row, planes)); }
    void Line(int32_t row) { Line(*InkedLine(row).get()); }
    void EndPage() {
        ASSERT_EQ(Flush(), ResultOk);
        ASSERT_EQ(Complete(), ResultOk);
    }
    void EndForm(int32_t formLength) {
        ASSERT_EQ(FormFeed(formLength), ResultOk);
        ASSERT_EQ(Complete(), ResultOk);
    }

    const SegmentList &list() const { return *reinterpret_cast<const SegmentList *>(out_); }
    // The caller's out slot, as the last call left it.
    uint64_t outSlot() const { return out_; }
    void SetOutSlot(uint64_t value) { out_ = value; }
    const std::vector<std::vector<uint8_t>> &segments() const { return segments_; }
    const std::vector<uint8_t> &stream() const { return stream_; }

private:
    void Collect() {
        const SegmentList &handed = list();
        segments_.clear();
        for (int i = 0; i < handed.count; ++i) {
            const Segment &segment = handed.segments[i];
            segments_.emplace_back(segment.data, segment.data + segment.length);
            stream_.insert(stream_.end(), segment.data, segment.data + segment.length);
        }
    }

    uint64_t slot_ = 0;
    uint64_t out_ = 0;
    Layout layout_ = kFourPlanes1Bit;
    std::vector<std::vector<uint8_t>> segments_;
    std::vector<uint8_t> stream_;
};

// What a caller or a later call could notice of a job between calls.
struct JobSnapshot {
    int16_t callState = 0;
    int32_t lastAction = 0;
    bool completionDue = false;
    int16_t headerSent = 0;
    int16_t colourSet = 0;
    int32_t pendingSkip = 0;
    int32_t formLength = 0;
    std::vector<LineState> previous, current;
    std::vector<std::vector<uint8_t>> blocks, carries;
    std::vector<uint8_t> commands;  // bytes written in the command chain

    static JobSnapshot Of(UnitJob &job) {
        OutputContext &ctx = job.ctx();
        JobSnapshot s;
        s.callState = job.state();
        s.lastAction = ctx.lastAction;
        s.completionDue = ctx.completionDue;
        s.headerSent = ctx.headerSent;
        s.colourSet = ctx.colourSet;
        s.pendingSkip = ctx.pendingSkip;
        s.formLength = ctx.formLength;
        for (int i = 0; i < ctx.planeCount; ++i) {
            s.previous.push_back(ctx.planes[i].previous);
            s.current.push_back(ctx.planes[i].current);
            s.blocks.push_back(ChunkContent(ctx.planes[i].band));
            s.carries.push_back(CarryContent(ctx.carry[i]));
        }
        for (const BufferChunk *chunk : CommandChunks(ctx)) {
            const std::vector<uint8_t> bytes = ChunkContent(*chunk);
            s.commands.insert(s.commands.end(), bytes.begin(), bytes.end());
        }
        return s;
    }

    bool operator==(const JobSnapshot &o) const {
        if (previous.size() != o.previous.size()) return false;
        for (std::size_t i = 0; i < previous.size(); ++i) {
            if (!SameLineState(previous[i], o.previous[i]) ||
                !SameLineState(current[i], o.current[i])) {
                return false;
            }
        }
        return callState == o.callState && lastAction == o.lastAction &&
               completionDue == o.completionDue && headerSent == o.headerSent &&
               colourSet == o.colourSet && pendingSkip == o.pendingSkip &&
               formLength == o.formLength && blocks == o.blocks && carries == o.carries &&
               commands == o.commands;
    }
};

}  // namespace inkband::testing
