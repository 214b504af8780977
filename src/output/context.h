// The job context: everything a job owns hangs off one OutputContext.
#pragma once

#include <cstdint>

#include "inkband/output.h"
#include "output/memory.h"

namespace inkband {

constexpr int kMaxPlanes = 6;
constexpr int kKeyPlane = 3;                  // black, in both ink layouts
constexpr int32_t kCommandChunkSize = 4096;   // command chain chunks
constexpr int32_t kBandChunkSize = 0xB000;    // band chunks and carry buffers: 45,056 bytes
constexpr int kMaxSegments = 132;             // entries of the segment array

// What a producing call did, and so what the OutputComplete that follows it
// must finish. The first three are also how a raster line is placed.
enum Action : int32_t {
    kActionSameBand = 0,    // a line in the band in progress
    kActionFirstLine = 1,   // the page's first line
    kActionBandChange = 2,  // a line in a later band: the band in progress went out
    kActionFlush = 3,
    kActionFormFeed = 4,
};

// A chunk of a chained byte buffer. Between calls only dataHandle,
// nextHandle, capacity and used carry meaning (carry buffers excepted: their
// base and cursor stay valid from call to call).
struct BufferChunk {
    Handle dataHandle;
    uint8_t *base;
    uint8_t *cursor;     // the next byte is written here
    Handle nextHandle;   // next chunk record, or nullptr at the end
    BufferChunk *next;
    int32_t capacity;
    int32_t used;        // cursor - base when the chain was last closed
};

// Where one plane's line lies and what of it is encoded.
struct LineState {
    int32_t left;        // first non-zero byte of the byte window; 0 when blank
    int32_t right;       // last non-zero byte of the byte window; 0 when blank
    int16_t rowInBand;   // row modulo bandHeight; -1 in `previous`: no line yet
    int32_t bandIndex;   // row / bandHeight
    int16_t blank;       // 1 no ink, 0 ink, -1 rejected
};

constexpr LineState kPageStartLineState{0, 0, -1, 0, 1};

struct PlaneBand {
    BufferChunk band;    // head of the band chain (ringDepth chunks)
    LineState previous;  // the last line written into the band blocks
    LineState current;   // the line of the running call
    int16_t pixelShift;  // log2 of pixels per byte: 3, 2 or 1
};

struct OutputContext {
    Handle segmentListHandle;
    SegmentList *segmentList;
    int16_t ringDepth;
    PlaneBand planes[kMaxPlanes];
    BufferChunk carry[kMaxPlanes];
    BufferChunk commandChain;
    int16_t bandHeight;
    Action lastAction;
    int16_t headerSent;   // 2 once the page header went out
    int16_t colourSet;    // selection last sent: 0 none, 1 key only, 2 all planes
    int16_t rotateMode;
    int32_t formLength;
    int32_t pendingSkip;  // blank bands not yet announced with a skip command
    Handle callStateHandle;
    Handle segmentArrayHandle;
    int16_t inkLayout;    // 1 CMYK, 2 CMYKcm
    int16_t planeCount;
    int16_t keyPlane;
    // Set when a producing call hands out work that the next OutputComplete
    // must finish; cleared by that completion, so that no recycling is ever
    // done twice for one call.
    bool completionDue;
};

// The context a job slot names, or nullptr when the slot address is null or
// the slot holds no job.
inline OutputContext *ContextFromSlot(const uint64_t *slot) {
    if (slot == nullptr || *slot == 0) return nullptr;
    return reinterpret_cast<OutputContext *>(MemLock(reinterpret_cast<Handle>(*slot)));
}

}  // namespace inkband
