#include "band/command_writer.h"

#include <cstring>

#include "output/chain.h"

namespace inkband {

void CommandWriter::Put(Command command) {
    const int size = static_cast<int>(command.size());
    if (inChunk_ && fill_ + size > kCommandChunkSize) EndPiece();
    if (!inChunk_) {
        inChunk_ = true;
        fill_ = 0;
        ++chunks_;
        // Calls reserve their chunks first, so this take finds an empty one.
        chunk_ = ctx_ != nullptr ? TakeEmptyCommandChunk(*ctx_) : nullptr;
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
    ++segments_;
    if (chunk_ != nullptr) AppendSegment(*ctx_, *chunk_);
    chunk_ = nullptr;
}

void CommandWriter::AddBlock(const BufferChunk &chunk) {
    ++segments_;
    if (ctx_ != nullptr) AppendSegment(*ctx_, chunk);
}

}  // namespace inkband
