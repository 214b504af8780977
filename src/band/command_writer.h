// Writes printer commands into the command chain of a producing call, and
// appends the call's segments. Every command lands whole in one 4096-byte
// chunk; a piece of commands that outgrows its chunk continues in the next
// empty chunk with a segment of its own.
//
// A call does its work twice with one routine: first on a counting writer
// (Counter()), which writes nothing and changes nothing but counts the chunks
// and segments the work needs, so that the call can reserve its chunks before
// it changes anything; then on a writer that writes, within that count.
#pragma once

#include <cstdint>

#include "band/commands.h"
#include "output/chain.h"
#include "output/context.h"

namespace inkband {

class CommandWriter {
public:
    static CommandWriter Counter() { return CommandWriter(); }

    // Writes into the command chain and segment list of `ctx`, within the
    // chunks and segments `plan` counted; the chunks must be reserved.
    CommandWriter(OutputContext &ctx, const CommandWriter &plan);

    // False on a counting writer: the work must then change nothing.
    bool Writing() const { return ctx_ != nullptr; }

    // Adds one command to the current piece.
    void Put(Command command);
    // Ends the current piece: its chunk, if anything was written, becomes a segment.
    void EndPiece();
    // A band block handed out in place, as a segment of its own.
    void AddBlock(const BufferChunk &chunk);

    int SegmentsLeft() const { return kMaxSegments - segments_; }
    int ChunksUsed() const { return chunks_; }

    // ResultOk, or ResultNoMemory when the work needed more chunks or
    // segments than its plan counted. That is a fault of the plan: a debug
    // build stops at an assertion; a release build writes nothing beyond the
    // plan, and the call answers this code instead of handing out a stream
    // with bytes missing. The job's page is then unusable: close the job.
    uint16_t Result() const;

private:
    CommandWriter() = default;

    BufferChunk *TakeChunk();
    void AddSegment(const BufferChunk *chunk);
    void Overrun();

    OutputContext *ctx_ = nullptr;  // nullptr: counting only
    BufferChunk *chunk_ = nullptr;
    bool inChunk_ = false;
    bool overrun_ = false;
    int fill_ = 0;
    int chunks_ = 0;
    int segments_ = 0;
    int chunkLimit_ = 0;
    int segmentLimit_ = 0;
};

// Runs `work` (callable with a CommandWriter &) on a counting writer,
// reserves the command chunks it counted and runs it again on a writer of
// the call. ResultNoMemory, with nothing changed, when the chunks cannot be
// reserved; otherwise the writer's Result().
template <class Work>
uint16_t PlanAndWrite(OutputContext &ctx, Work &&work);

template <class Work>
uint16_t PlanAndWrite(OutputContext &ctx, Work &&work) {
    CommandWriter plan = CommandWriter::Counter();
    work(plan);
    if (!ReserveCommandChunks(ctx, plan.ChunksUsed())) return ResultNoMemory;
    OpenSegmentList(ctx);
    CommandWriter out(ctx, plan);
    work(out);
    return out.Result();
}

}  // namespace inkband
