// Writes printer commands into the command chain of a producing call, and
// appends the call's segments. Every command lands whole in one 4096-byte
// chunk; a piece of commands that outgrows its chunk continues in the next
// empty chunk with a segment of its own.
//
// A writer made with Counter() writes nothing: it goes through the same steps
// to tell how many chunks and segments the real call will need, so that a
// call can reserve its chunks before it changes anything.
#pragma once

#include "band/commands.h"
#include "output/context.h"

namespace inkband {

class CommandWriter {
public:
    explicit CommandWriter(OutputContext &ctx) : ctx_(&ctx) {}
    static CommandWriter Counter() { return CommandWriter(); }

    // Adds one command to the current piece.
    void Put(Command command);
    // Ends the current piece: its chunk, if anything was written, becomes a segment.
    void EndPiece();
    // A band block handed out in place, as a segment of its own.
    void AddBlock(const BufferChunk &chunk);

    int SegmentsLeft() const { return kMaxSegments - segments_; }
    int ChunksUsed() const { return chunks_; }

private:
    CommandWriter() = default;

    OutputContext *ctx_ = nullptr;  // nullptr: counting only
    BufferChunk *chunk_ = nullptr;
    bool inChunk_ = false;
    int fill_ = 0;
    int chunks_ = 0;
    int segments_ = 0;
};

}  // namespace inkband
