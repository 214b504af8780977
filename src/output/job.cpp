// The job's lifecycle: open, initialise, close, and the line call that
// produces nothing.
#include "inkband/output.h"
#include "output/call_state.h"
#include "output/chain.h"
#include "output/context.h"

using namespace inkband;

namespace {

// Sized for exactly kMaxSegments entries, the cap AppendSegment enforces.
constexpr int32_t kSegmentArraySize = kMaxSegments * static_cast<int32_t>(sizeof(Segment));

// Releases every block a context holds, the context included.
void ReleaseJob(Handle contextHandle) {
    // Works on a partly built context too. Every block was zero-filled and each free step ignores
    // an empty handle, so OutputOpen can call this after any failed allocation.
    auto *ctx = reinterpret_cast<OutputContext *>(MemLock(contextHandle));
    FreeCallState(&ctx->callStateHandle);
    ReleasePlaneBuffers(*ctx);
    FreeChain(ctx->commandChain);
    MemFree(&ctx->segmentArrayHandle);
    MemFree(&ctx->segmentListHandle);
    MemUnlock(contextHandle);
    MemFree(&contextHandle);
}

}  // namespace

// The slot is zeroed first, so a failed open leaves it empty and a later OutputClose does nothing.
extern "C" INKBAND_API uint16_t OutputOpen(uint64_t *jobSlot) {
    if (jobSlot == nullptr) return ResultOpenFailed;
    *jobSlot = 0;
    Handle handle = MemAlloc(static_cast<int32_t>(sizeof(OutputContext)));
    if (handle == nullptr) return ResultOpenFailed;
    auto *ctx = reinterpret_cast<OutputContext *>(MemLock(handle));

    ctx->segmentListHandle = MemAlloc(static_cast<int32_t>(sizeof(SegmentList)));
    // MemLock of a failed allocation gives nullptr, which stops the array from being allocated and
    // makes the open fail.
    ctx->segmentList = reinterpret_cast<SegmentList *>(MemLock(ctx->segmentListHandle));
    ctx->segmentArrayHandle = ctx->segmentList == nullptr ? nullptr : MemAlloc(kSegmentArraySize);
    // Short-circuit evaluation attempts each allocation only after the ones before it have
    // succeeded.
    const bool complete = ctx->segmentArrayHandle != nullptr &&
                          AllocateHead(ctx->commandChain, kCommandChunkSize) &&
                          CreateCallState(&ctx->callStateHandle) == 0;
    if (!complete) {
        ReleaseJob(handle);
        return ResultOpenFailed;
    }
    // Saves the command head's used as 0, so the first call's ReopenChain finds it empty.
    RecordChainUse(ctx->commandChain);
    MemUnlock(handle);
    *jobSlot = reinterpret_cast<uint64_t>(handle);
    return ResultOpened;
}

extern "C" INKBAND_API uint16_t OutputInit(void) { return ResultUnsupported; }

// The mode is selected before CheckCall, so a rotate-mode job is checked against the mode 1 table
// from state 9.
extern "C" INKBAND_API uint16_t OutputInitTwo(uint64_t *jobSlot, const JobInfo *jobInfo, uint16_t check) {
    OutputContext *ctx = ContextFromSlot(jobSlot);
    if (ctx == nullptr) return ResultRefused;
    if (jobInfo == nullptr) {
        // Without a record nothing can be selected; outside the first state
        // the call is refused as it would be with one.
        return CurrentCallState(&ctx->callStateHandle) == 1 ? ResultInvalid : ResultRefused;
    }
    if (SelectCallMode(&ctx->callStateHandle, jobInfo) < 0) return ResultRefused;
    if (CheckCall(&ctx->callStateHandle, kOpInitTwo) < 0) return ResultRefused;
    if (check != OUTPUT_INIT_CHECK) return ResultUnsupported;

    // Plane buffers from any earlier use are dropped. rotateMode 0 makes the next OutputInitPart
    // do a full set-up.
    ReleasePlaneBuffers(*ctx);
    ctx->rotateMode = 0;
    return ApplyCall(&ctx->callStateHandle, kOpInitTwo) < 0 ? ResultRefused : ResultOk;
}

// A missing context answers ResultNoMemory here, where the other exports answer ResultRefused.
// Only the call state moves, for example from 3 to 4 in mode 0.
extern "C" INKBAND_API uint16_t OutputProduce(uint64_t *jobSlot) {
    OutputContext *ctx = ContextFromSlot(jobSlot);
    if (ctx == nullptr) return ResultNoMemory;
    if (CheckCall(&ctx->callStateHandle, kOpProduce) < 0) return ResultRefused;
    return ApplyCall(&ctx->callStateHandle, kOpProduce) < 0 ? ResultRefused : ResultOk;
}

// The slot is cleared, so a repeated close does nothing.
extern "C" INKBAND_API void OutputClose(uint64_t *jobSlot) {
    if (jobSlot == nullptr || *jobSlot == 0) return;
    ReleaseJob(reinterpret_cast<Handle>(*jobSlot));
    *jobSlot = 0;
}
