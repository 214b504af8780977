// Chained byte buffers and the segment list.
#pragma once

#include <cstdint>

#include "output/context.h"

namespace inkband {

// Gives a head chunk a data block of `capacity` bytes, empty. False when the
// block cannot be allocated (the head is then left without one).
bool AllocateHead(BufferChunk &head, int32_t capacity);

// Hangs a new chunk of `size` bytes behind `chunk` (the last of its chain).
// Returns the new chunk, or nullptr (chain unchanged) when allocation fails.
BufferChunk *AppendChunk(BufferChunk &chunk, int32_t size);

// Releases every block of the chain; the head record itself stays.
void FreeChain(BufferChunk &head);

// Start of a call: addresses from handles, cursors from `used`.
void ReopenChain(BufferChunk &head);

// End of a call: `used` from the cursors, addresses given up.
void RecordChainUse(BufferChunk &head);

// The chunk at `position` of a chain whose length is `ringDepth`; a remainder
// of 0 or less selects the head. Band chains hold one chunk, so the common
// case costs nothing.
BufferChunk &ChunkAtPosition(BufferChunk &head, int64_t position, int16_t ringDepth);
inline BufferChunk &ChunkAt(BufferChunk &head, int64_t position, int16_t ringDepth) {
    if (ringDepth <= 1 || head.nextHandle == nullptr) return head;
    return ChunkAtPosition(head, position, ringDepth);
}

// Bytes written into a chunk.
inline int32_t ChunkBytes(const BufferChunk &chunk) {
    return static_cast<int32_t>(chunk.cursor - chunk.base);
}

// Makes sure the command chain holds at least `count` empty chunks, appending
// 4096-byte chunks as needed. False when an allocation fails; the chain then
// holds what could be appended, all of it empty.
bool ReserveCommandChunks(OutputContext &ctx, int count);

// The first empty chunk of the command chain, appending one when there is
// none. nullptr only when that allocation fails.
BufferChunk *TakeEmptyCommandChunk(OutputContext &ctx);

// Frees every command chunk behind the head and leaves the head empty.
void TrimCommandChain(OutputContext &ctx);

// The segment list of a producing call. AppendSegment answers false, and
// appends nothing, when the list is full.
void OpenSegmentList(OutputContext &ctx);
bool AppendSegment(OutputContext &ctx, const BufferChunk &chunk);

// Releases every plane's band chain and carry buffer.
void ReleasePlaneBuffers(OutputContext &ctx);

// Reopens the command chain and (unless told otherwise) every plane's band
// chain for one call and records their use when the call ends, on every way
// out.
class ChainBracket {
public:
    explicit ChainBracket(OutputContext &ctx, bool bandChains = true);
    ~ChainBracket();
    ChainBracket(const ChainBracket &) = delete;
    ChainBracket &operator=(const ChainBracket &) = delete;

private:
    OutputContext &ctx_;
    bool bandChains_;
};

}  // namespace inkband
