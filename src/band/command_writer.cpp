#include "band/command_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "output/chain.h"

namespace inkband {

CommandWriter::CommandWriter(OutputContext &ctx, const CommandWriter &plan)
    : ctx_(&ctx), chunkLimit_(plan.chunks_), segmentLimit_(std::min(plan.segments_, kMaxSegments)) {}

void CommandWriter::Put(Command command) {
    const int size = static_cast<int>(command.size());
    if (inChunk_ && fill_ + size > kCommandChunkSize) EndPiece();
    if (!inChunk_) {
        inChunk_ = true;
        fill_ = 0;
        chunk_ = Writing() ? TakeChunk() : nullptr;
        ++chunks_;
    }
    if (chunk_ != nullptr) {
        std::memcpy(chunk_->cursor, command.data(), command.size());
        chunk_->cursor += size;
    }
    fill_ += size;
}

void CommandWriter::EndPiece() {
    if (!inChunk_) return;
    inChunk_ = false;
    if (fill_ == 0) return;
    AddSegment(chunk_);
    chunk_ = nullptr;
}

void CommandWriter::AddBlock(const BufferChunk &chunk) { AddSegment(&chunk); }

uint16_t CommandWriter::Result() const { return overrun_ ? ResultNoMemory : ResultOk; }

// The call reserved the chunks its plan counted, so a take within the plan
// finds an empty one.
BufferChunk *CommandWriter::TakeChunk() {
    BufferChunk *chunk = chunks_ < chunkLimit_ ? TakeEmptyCommandChunk(*ctx_) : nullptr;
    if (chunk == nullptr) Overrun();
    return chunk;
}

// A segment for a chunk; nullptr stands for a chunk that could not be taken.
void CommandWriter::AddSegment(const BufferChunk *chunk) {
    if (Writing() && (chunk == nullptr || segments_ >= segmentLimit_ || !AppendSegment(*ctx_, *chunk))) {
        Overrun();
    }
    ++segments_;
}

void CommandWriter::Overrun() {
    assert(!"the command writer needed more than its plan counted");
    overrun_ = true;
}

}  // namespace inkband
