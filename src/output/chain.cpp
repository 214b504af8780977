/*
 * Manages chains of fixed-address byte blocks. The head chunk is held inside the context, and each
 * further chunk record sits in its own block, linked by nextHandle. Between calls only handles and
 * `used` are kept, so a call brackets its work with ReopenChain (addresses, and cursors rebuilt
 * from `used`) and RecordChainUse (`used` saved from the cursors); ChainBracket does both on every
 * way out. The command chain grows by 4096-byte chunks, finds empty ones by cursor == base, and is
 * cut back to its head by TrimCommandChain. The segment list records the address and length of
 * filled chunks.
 */
#include "output/chain.h"

namespace inkband {

// The head is reset first, so it ends with no next chunk and used 0. Blocks it held before are not
// freed here.
bool AllocateHead(BufferChunk &head, int32_t capacity) {
    head = BufferChunk{};
    head.dataHandle = MemAlloc(capacity);
    if (head.dataHandle == nullptr) return false;
    head.base = head.cursor = MemLock(head.dataHandle);
    head.capacity = capacity;
    return true;
}

// Both blocks are allocated before the chain is touched, so a failure changes nothing. The record
// block is zero-filled, so the new chunk's nextHandle, next and used start empty.
BufferChunk *AppendChunk(BufferChunk &chunk, int32_t size) {
    Handle record = MemAlloc(static_cast<int32_t>(sizeof(BufferChunk)));
    if (record == nullptr) return nullptr;
    Handle data = MemAlloc(size);
    if (data == nullptr) {
        MemFree(&record);
        return nullptr;
    }
    auto *added = reinterpret_cast<BufferChunk *>(MemLock(record));
    added->dataHandle = data;
    added->base = added->cursor = MemLock(data);
    added->capacity = size;
    chunk.nextHandle = record;
    chunk.next = added;
    return added;
}

// Each following handle is read before the record holding it is freed. The head's fields are
// cleared and MemFree empties its data handle, so a second FreeChain on the same head does
// nothing.
void FreeChain(BufferChunk &head) {
    MemUnlock(head.dataHandle);
    MemFree(&head.dataHandle);
    Handle record = head.nextHandle;
    while (record != nullptr) {
        auto *chunk = reinterpret_cast<BufferChunk *>(MemLock(record));
        Handle following = chunk->nextHandle;
        MemUnlock(chunk->dataHandle);
        MemFree(&chunk->dataHandle);
        MemUnlock(record);
        MemFree(&record);
        record = following;
    }
    head.base = head.cursor = nullptr;
    head.nextHandle = nullptr;
    head.next = nullptr;
    head.used = 0;
}

// Rebuilds each cursor as base + used. A chunk without a data block gets a null cursor, which
// RecordChainUse later counts as 0 bytes.
void ReopenChain(BufferChunk &head) {
    BufferChunk *chunk = &head;
    for (;;) {
        chunk->base = MemLock(chunk->dataHandle);
        chunk->cursor = chunk->base == nullptr ? nullptr : chunk->base + chunk->used;
        if (chunk->nextHandle == nullptr) break;
        chunk->next = reinterpret_cast<BufferChunk *>(MemLock(chunk->nextHandle));
        chunk = chunk->next;
    }
}

// next is followed only while nextHandle is set. The head lives inside the context, so only the
// records behind it are unlocked.
void RecordChainUse(BufferChunk &head) {
    for (BufferChunk *chunk = &head; chunk != nullptr;
         chunk = chunk->nextHandle == nullptr ? nullptr : chunk->next) {
        chunk->used = chunk->base == nullptr ? 0 : ChunkBytes(*chunk);
        MemUnlock(chunk->dataHandle);
        if (chunk != &head) MemUnlock(chunk);
    }
}

// The remainder picks the chunk, and the walk stops at the last chunk if the chain is shorter. For
// example, ringDepth 3 and position 7 give index 1, the second chunk; a negative position gives
// the head.
BufferChunk &ChunkAtPosition(BufferChunk &head, int64_t position, int16_t ringDepth) {
    int64_t index = ringDepth > 0 ? position % ringDepth : 0;
    BufferChunk *chunk = &head;
    for (; index > 0 && chunk->nextHandle != nullptr; --index) chunk = chunk->next;
    return *chunk;
}

// The chain must be open, because emptiness is judged from the cursors. For example, a chain of
// three chunks with one empty and count 2 gets one chunk appended.
bool ReserveCommandChunks(OutputContext &ctx, int count) {
    BufferChunk *last = &ctx.commandChain;
    int empty = 0;
    for (BufferChunk *chunk = &ctx.commandChain; chunk != nullptr;
         chunk = chunk->nextHandle == nullptr ? nullptr : chunk->next) {
        if (chunk->cursor == chunk->base) ++empty;
        last = chunk;
    }
    for (; empty < count; ++empty) {
        last = AppendChunk(*last, kCommandChunkSize);
        if (last == nullptr) return false;
    }
    return true;
}

BufferChunk *TakeEmptyCommandChunk(OutputContext &ctx) {
    BufferChunk *chunk = &ctx.commandChain;
    for (;;) {
        if (chunk->cursor == chunk->base) return chunk;
        if (chunk->nextHandle == nullptr) return AppendChunk(*chunk, kCommandChunkSize);
        chunk = chunk->next;
    }
}

// Unlike FreeChain, this keeps the head's data block and only rewinds its cursor, so the head is
// left empty.
void TrimCommandChain(OutputContext &ctx) {
    BufferChunk &head = ctx.commandChain;
    Handle record = head.nextHandle;
    while (record != nullptr) {
        auto *chunk = reinterpret_cast<BufferChunk *>(MemLock(record));
        Handle following = chunk->nextHandle;
        MemFree(&chunk->dataHandle);
        MemFree(&record);
        record = following;
    }
    head.nextHandle = nullptr;
    head.next = nullptr;
    head.used = 0;
    head.cursor = head.base;
}

// The count restarts at 0, so each producing call builds its list from scratch.
void OpenSegmentList(OutputContext &ctx) {
    ctx.segmentList = reinterpret_cast<SegmentList *>(MemLock(ctx.segmentListHandle));
    ctx.segmentList->items = reinterpret_cast<Segment *>(MemLock(ctx.segmentArrayHandle));
    ctx.segmentList->count = 0;
}

// Segments point into the chunks' data blocks, so they stay valid only while those chunks are
// kept. Both chunk sizes, 4096 and 0xB000, fit the 16-bit length.
bool AppendSegment(OutputContext &ctx, const BufferChunk &chunk) {
    SegmentList &list = *ctx.segmentList;
    if (list.count >= kMaxSegments) return false;
    Segment &segment = list.items[list.count];
    segment.data = chunk.base;
    segment.length = static_cast<uint16_t>(ChunkBytes(chunk));
    ++list.count;
    return true;
}

// All kMaxPlanes planes are freed, not just planeCount, so buffers left by a six-plane layout go
// too. Heads never allocated are zero-filled and free as nothing.
void ReleasePlaneBuffers(OutputContext &ctx) {
    for (int i = 0; i < kMaxPlanes; ++i) {
        FreeChain(ctx.planes[i].band);
        FreeChain(ctx.carry[i]);
    }
}

// Only the first planeCount band chains are reopened.
ChainBracket::ChainBracket(OutputContext &ctx, bool bandChains) : ctx_(ctx), bandChains_(bandChains) {
    ReopenChain(ctx_.commandChain);
    if (!bandChains_) return;
    for (int i = 0; i < ctx_.planeCount; ++i) ReopenChain(ctx_.planes[i].band);
}

// The destructor runs on every return, so `used` is saved before the call's addresses are given
// up.
ChainBracket::~ChainBracket() {
    RecordChainUse(ctx_.commandChain);
    if (!bandChains_) return;
    for (int i = 0; i < ctx_.planeCount; ++i) RecordChainUse(ctx_.planes[i].band);
}

}  // namespace inkband
