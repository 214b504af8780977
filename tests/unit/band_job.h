// A job driven through the exports, with its context open for inspection:
// the fixture of the band, page-end and completion unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "inkband/output.h"
#include "output/call_state.h"
#include "output/chain.h"
#include "output/context.h"

namespace inkband::bandtest {

// Page set-ups by what they give.
struct PageLayout {
    // Copied into SetupBlock by UnitJob::SetUp, together with inkColumnCode; planes and
    // pixelsPerByte never reach the library and serve only the test helpers.
    int16_t inkRowCode;
    int16_t inkColumnCode;
    int planes;
    // MakeLine multiplies a plane's byte count by this to get its pixelCount: four bytes give 32
    // pixels with kFourPlanes and 16 with kSixPlanes.
    int pixelsPerByte;  // of every plane
};
inline constexpr PageLayout kFourPlanes{15, 0, 4, 8};  // C M Y K, 1 bit
inline constexpr PageLayout kSixPlanes{5, 0, 6, 4};    // C M Y K c m, 2 bits

// Passed as SetupBlock::bandSelect by SetUp, which uses kEightLineBands when none is given.
inline constexpr int16_t kEightLineBands = 300;
inline constexpr int16_t kSixteenLineBands = 0;

// Writes each byte as two upper-case hex digits with one space between bytes and none at the end,
// so {0x1B, 0x28} gives "1B 28" and an empty range gives "". The buffer holds two digits and the
// terminator.
inline std::string Hex(const uint8_t *bytes, std::size_t size) {
    std::string text;
    char buffer[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02X", bytes[i]);
        if (!text.empty()) text += ' ';
        text += buffer;
    }
    return text;
}
inline std::string Hex(const std::vector<uint8_t> &bytes) { return Hex(bytes.data(), bytes.size()); }

// Reads Hex text back: whitespace-separated hex tokens, stopping at the first one that does not
// parse. A token above FF keeps only its low byte, so "1B 28" gives {0x1B, 0x28}.
inline std::vector<uint8_t> Bytes(const std::string &hex) {
    std::vector<uint8_t> bytes;
    std::istringstream in(hex);
    unsigned value = 0;
    while (in >> std::hex >> value) bytes.push_back(static_cast<uint8_t>(value));
    return bytes;
}

// Joins the pieces in the order given; an empty list gives an empty vector.
inline std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>> &pieces) {
    std::vector<uint8_t> all;
    for (const auto &piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// A skip command for 1 to 32767 bands, and the commands for any count.
inline std::vector<uint8_t> Skip(int32_t bands) {
    // Five fixed bytes, then the count high byte first with its top bit cleared. For example, 300
    // gives 1B 28 65 02 00 01 2C.
    return {0x1B, 0x28, 0x65, 0x02, 0x00, static_cast<uint8_t>((bands >> 8) & 0x7F),
            static_cast<uint8_t>(bands & 0xFF)};
}
// Splits the count into commands of at most 32767 bands each, so 40000 gives Skip(32767) followed
// by Skip(7233); zero or a negative count gives no bytes.
inline std::vector<uint8_t> Skips(int64_t bands) {
    std::vector<uint8_t> all;
    for (; bands > 0; bands -= 32767) {
        const auto piece = Skip(static_cast<int32_t>(bands > 32767 ? 32767 : bands));
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

// Rows of a plane: bytes of packed pixels; empty means a null plane (no ink).
using PlaneBytes = std::vector<uint8_t>;
using LinePlanes = std::vector<PlaneBytes>;

// A line with `bytes` in the given planes and null planes elsewhere.
inline LinePlanes InkIn(std::initializer_list<int> planes, PlaneBytes bytes = {0xFF}) {
    // Always builds six planes whatever the layout, so every index in `planes` must be 0 to 5;
    // MakeLine ignores planes past the sixth.
    LinePlanes line(6);
    for (int plane : planes) line[static_cast<std::size_t>(plane)] = bytes;
    return line;
}
inline LinePlanes NoInk() { return LinePlanes(6); }

// Compares field by field the five members JobSnapshot checks: left, right, rowInBand, bandIndex
// and blank.
inline bool SameLineState(const LineState &a, const LineState &b) {
    return a.left == b.left && a.right == b.right && a.rowInBand == b.rowInBand &&
           a.bandIndex == b.bandIndex && a.blank == b.blank;
}

// The bytes of a block: its chunk from its start to its write position as
// the chain recorded it between calls.
inline std::vector<uint8_t> ChunkContent(const BufferChunk &chunk) {
    // Locks dataHandle afresh instead of reading `base`, and takes `used` bytes rather than
    // stopping at `cursor`. A chunk whose handle locks to null reads as empty.
    const uint8_t *base = MemLock(chunk.dataHandle);
    if (base == nullptr) return {};
    return {base, base + chunk.used};
}
// A carry buffer keeps its start and write position from call to call.
inline std::vector<uint8_t> CarryContent(const BufferChunk &carry) {
    // Unlike ChunkContent this reads the live base and cursor pointers; a carry without a base
    // reads as empty.
    if (carry.base == nullptr) return {};
    return {carry.base, carry.cursor};
}

// The chunks of a job's command chain, head first.
inline std::vector<const BufferChunk *> CommandChunks(const OutputContext &ctx) {
    // Starts at the head chunk held inside the context and reaches each later chunk by locking its
    // nextHandle. The walk stops at the first null handle; the head is always listed, even when it
    // holds nothing.
    std::vector<const BufferChunk *> chunks;
    for (const BufferChunk *chunk = &ctx.commandChain; chunk != nullptr;
         chunk = chunk->nextHandle == nullptr
                     ? nullptr
                     : reinterpret_cast<const BufferChunk *>(MemLock(chunk->nextHandle))) {
        chunks.push_back(chunk);
    }
    return chunks;
}

// Owns one job slot from OutputOpen to OutputClose. Each producing call that succeeds copies the
// segments it handed out into segments_ and also appends them to stream_. Copying is deleted
// because the destructor closes the slot.
class UnitJob {
public:
    // Failures here are recorded with EXPECT, and construction goes on. modeFlag reaches
    // OutputInitTwo through JobInfo; the call-state tests show that only the value 1 switches to
    // the rotate-mode table.
    explicit UnitJob(int16_t modeFlag = 0) {
        EXPECT_EQ(OutputOpen(&slot_), ResultOpened);
        JobInfo info{};
        info.modeFlag = modeFlag;
        EXPECT_EQ(OutputInitTwo(&slot_, &info, OUTPUT_INIT_CHECK), ResultOk);
    }
    ~UnitJob() { Close(); }
    UnitJob(const UnitJob &) = delete;
    UnitJob &operator=(const UnitJob &) = delete;

    void Close() { OutputClose(&slot_); }
    uint64_t *slot() { return &slot_; }
    // Resolved from the slot on every call rather than cached.
    OutputContext &ctx() { return *ContextFromSlot(&slot_); }
    // Reads the state through the context's call-state handle; with no record the call-state tests
    // show the answer is -1.
    int16_t callState() { return CurrentCallState(&ctx().callStateHandle); }

    // Remembers the layout so that later MakeLine calls use its pixelsPerByte, and returns the
    // OutputInitPart result unchanged.
    uint16_t SetUp(const PageLayout &layout, int16_t bandSelect = kEightLineBands,
                   int16_t rotateFlag = 0) {
        layout_ = layout;
        SetupBlock setup{};
        setup.inkRowCode = layout.inkRowCode;
        setup.inkColumnCode = layout.inkColumnCode;
        setup.bandSelect = bandSelect;
        setup.rotateFlag = rotateFlag;
        return OutputInitPart(&slot_, &setup);
    }

    // Each non-empty plane's data points into the caller's vector, so that vector must outlive
    // every use of the line. An empty plane gets null data and a pixel count of 0. Planes not
    // given stay zero-initialised.
    RasterLine MakeLine(int32_t row, const LinePlanes &planes) const {
        RasterLine line{};
        line.row = row;
        for (std::size_t i = 0; i < planes.size() && i < 6; ++i) {
            PlaneLine &plane = line.planeLines[i];
            // The pixel count is narrowed to int16_t.
            plane.data = planes[i].empty() ? nullptr : planes[i].data();
            plane.pixelCount = static_cast<int16_t>(planes[i].size() * static_cast<std::size_t>(layout_.pixelsPerByte));
        }
        return line;
    }

    // The export fills out_. Segments are collected only on ResultOk, so after a refused call
    // segments() still shows the previous call's output.
    uint16_t Produce(const RasterLine &line) {
        const uint16_t result = OutputProduceTwo(&slot_, &line, &out_);
        if (result == ResultOk) Collect();
        return result;
    }
    uint16_t Produce(int32_t row, const LinePlanes &planes) { return Produce(MakeLine(row, planes)); }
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
    // Completion hands back no segment list, so nothing is collected.
    uint16_t Complete() { return OutputComplete(&slot_); }

    // ASSERT in a void helper returns only from the helper; a failed line does not stop the
    // calling test unless the test checks for the fatal failure.
    void Line(int32_t row, const LinePlanes &planes) {
        ASSERT_EQ(Produce(row, planes), ResultOk) << "row " << row;
        ASSERT_EQ(Complete(), ResultOk) << "row " << row;
    }
    void EndPage() {
        ASSERT_EQ(Flush(), ResultOk);
        ASSERT_EQ(Complete(), ResultOk);
    }
    void EndForm(int32_t formLength) {
        ASSERT_EQ(FormFeed(formLength), ResultOk);
        ASSERT_EQ(Complete(), ResultOk);
    }

    // Reinterprets the out slot value as the address of the SegmentList, so it is only meaningful
    // after a producing call has filled it.
    const SegmentList &list() const { return *reinterpret_cast<const SegmentList *>(out_); }
    // The caller's out slot, as the last call left it.
    uint64_t outSlot() const { return out_; }
    // Lets a test plant a value in the out slot before a call and see whether the call changed it.
    void SetOutSlot(uint64_t value) { out_ = value; }
    // Holds only the last successful producing call's segments; stream() holds every call's bytes
    // in order.
    const std::vector<std::vector<uint8_t>> &segments() const { return segments_; }
    const std::vector<uint8_t> &stream() const { return stream_; }

private:
    // Copies the bytes at once into vectors the test owns.
    void Collect() {
        const SegmentList &handed = list();
        segments_.clear();
        for (int i = 0; i < handed.count; ++i) {
            const Segment &segment = handed.segments[i];
            segments_.emplace_back(segment.data, segment.data + segment.length);
            stream_.insert(stream_.end(), segment.data, segment.data + segment.length);
        }
    }

    // Holds the job's handle word; it is zero until OutputOpen fills it.
    uint64_t slot_ = 0;
    uint64_t out_ = 0;
    // The default lets MakeLine work before any SetUp.
    PageLayout layout_ = kFourPlanes;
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

    // Covers ctx.planeCount planes and joins the bytes of every command chunk. Snapshots therefore
    // agree even if the same bytes are split across chunks differently.
    static JobSnapshot Of(UnitJob &job) {
        OutputContext &ctx = job.ctx();
        JobSnapshot s;
        s.callState = job.callState();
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

    // previous and current are filled together for each plane, so checking one size covers both.
    bool operator==(const JobSnapshot &o) const {
        if (previous.size() != o.previous.size()) return false;
        for (std::size_t i = 0; i < previous.size(); ++i) {
            if (!SameLineState(previous[i], o.previous[i]) || !SameLineState(current[i], o.current[i])) {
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

}  // namespace inkband::bandtest
