#include "page/completion.h"

#include <algorithm>
#include <cstring>

#include "band/emit.h"
#include "inkband/output.h"
#include "output/band_block.h"
#include "output/call_state.h"
#include "output/chain.h"

namespace inkband {
namespace {

int32_t FormBands(const OutputContext &ctx) { return ctx.formLength / ctx.bandHeight; }

// Clears the chunks of the bands the producing call emitted (up to `limit`)
// and moves every plane's previous.bandIndex past them.
void ClearEmittedBands(OutputContext &ctx, int64_t limit) {
    const int64_t bands = BandsToEmit(ctx, limit);
    for (int64_t k = 0; k < bands; ++k) {
        for (int i = 0; i < ctx.planeCount; ++i) ClearToEmptyBlock(EmittedChunk(ctx, i, k));
    }
    for (int i = 0; i < ctx.planeCount; ++i) ctx.planes[i].previous.bandIndex += static_cast<int32_t>(bands);
}

void CopyCurrentToPrevious(OutputContext &ctx) {
    for (int i = 0; i < ctx.planeCount; ++i) ctx.planes[i].previous = ctx.planes[i].current;
}

// Copies a block (from its start up to its write position) over another.
void CopyBlock(BufferChunk &to, const BufferChunk &from) {
    const int32_t bytes = ChunkBytes(from);
    if (bytes > 0) std::memcpy(to.base, from.base, static_cast<std::size_t>(bytes));
    to.cursor = to.base + std::max(0, bytes);
}

// After a band change: the emitted band's blocks are cleared and the new
// band's first line moves from each carry buffer into the band chunk.
void RecycleBandChange(OutputContext &ctx) {
    ClearEmittedBands(ctx, ctx.planes[ctx.keyPlane].current.bandIndex);
    for (int i = 0; i < ctx.planeCount; ++i) {
        PlaneBand &plane = ctx.planes[i];
        BufferChunk &chunk = ChunkAt(plane.band, plane.current.bandIndex, ctx.ringDepth);
        CopyBlock(chunk, ctx.carry[i]);
        ClearToEmptyBlock(ctx.carry[i]);
    }
    CopyCurrentToPrevious(ctx);
}

// After a form feed: the sent band's blocks are cleared. A band at or beyond
// the form's end was not sent; it is dropped in every plane, so that the next
// form starts with empty blocks.
void RecycleFormFeed(OutputContext &ctx) {
    ClearEmittedBands(ctx, FormBands(ctx));
    for (int i = 0; i < ctx.planeCount; ++i) {
        PlaneBand &plane = ctx.planes[i];
        for (BufferChunk *chunk = &plane.band; chunk != nullptr;
             chunk = chunk->nextHandle == nullptr ? nullptr : chunk->next) {
            if (chunk->base != nullptr) ClearToEmptyBlock(*chunk);
        }
    }
    if (ctx.rotateMode == 1) RotateBands(ctx);
}

}  // namespace

void RotateBands(OutputContext &ctx) {
    const int64_t turn = FormBands(ctx);
    BufferChunk temporary{};
    BufferChunk *last = &temporary;
    const int32_t capacity = ctx.planes[ctx.keyPlane].band.capacity;
    for (int j = 0; j < ctx.ringDepth && last != nullptr; ++j) last = AppendChunk(*last, capacity);
    if (last != nullptr) {
        for (int i = 0; i < ctx.planeCount; ++i) {
            BufferChunk &head = ctx.planes[i].band;
            for (int j = 0; j < ctx.ringDepth; ++j) {
                CopyBlock(ChunkAt(*temporary.next, j, ctx.ringDepth),
                          ChunkAt(head, j + turn, ctx.ringDepth));
            }
            for (int j = 0; j < ctx.ringDepth; ++j) {
                CopyBlock(ChunkAt(head, j, ctx.ringDepth), ChunkAt(*temporary.next, j, ctx.ringDepth));
            }
        }
    }
    FreeChain(temporary);
}

}  // namespace inkband

using namespace inkband;

extern "C" INKBAND_API uint16_t OutputComplete(uint64_t *jobSlot) {
    OutputContext *ctx = ContextFromSlot(jobSlot);
    if (ctx == nullptr) return ResultNoMemory;
    if (CheckCall(&ctx->callStateHandle, kOpComplete) < 0) return ResultRefused;
    // Only a band change and a form feed leave work on the band chunks.
    const bool bandWork = ctx->completionDue && (ctx->lastAction == kActionBandChange ||
                                                 ctx->lastAction == kActionFormFeed);
    ChainBracket chains(*ctx, bandWork);

    // Each producing call's work is finished once: a completion after
    // OutputProduce, which hands out nothing, repeats no recycling.
    if (ctx->completionDue) {
        switch (ctx->lastAction) {
            case kActionSameBand:
            case kActionFirstLine:
                CopyCurrentToPrevious(*ctx);
                break;
            case kActionBandChange:
                RecycleBandChange(*ctx);
                break;
            case kActionFlush:
                ReleasePlaneBuffers(*ctx);
                break;
            case kActionFormFeed:
                RecycleFormFeed(*ctx);
                break;
            default:
                break;
        }
        ctx->completionDue = false;
    }
    TrimCommandChain(*ctx);
    return ApplyCall(&ctx->callStateHandle, kOpComplete) < 0 ? ResultRefused : ResultOk;
}
