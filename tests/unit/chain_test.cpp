// Chained buffers: memory primitives, appending and freeing chunks, reopening
// and closing chains, taking empty command chunks, and segments.
#include "output/chain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "inkband/output.h"
#include "output/context.h"
#include "output/memory.h"
#include "support/fault_memory.h"

namespace inkband::testing {
namespace {

class ChainTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAllocationCounters(); }
    void TearDown() override {
        FreeChain(head_);
        EXPECT_EQ(LiveBlocks(), 0);
        ResetAllocationCounters();
    }
    BufferChunk head_{};
};

TEST_F(ChainTest, MemoryPrimitivesRefuseSizesBelowOneAndIgnoreEmptySlots) {
    EXPECT_EQ(MemAlloc(0), nullptr);
    EXPECT_EQ(MemAlloc(-4096), nullptr);
    EXPECT_EQ(Allocations(), 0);  // the platform was not asked
    MemFree(nullptr);
    Handle empty = nullptr;
    MemFree(&empty);
    EXPECT_EQ(empty, nullptr);

    Handle block = MemAlloc(16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MemLock(block), block);
    const uint8_t zeros[16] = {};
    EXPECT_EQ(std::memcmp(block, zeros, sizeof zeros), 0);
    MemFree(&block);
    EXPECT_EQ(block, nullptr);
}

TEST_F(ChainTest, AppendChunkHangsAnEmptyChunkBehindTheLast) {
    ASSERT_TRUE(AllocateHead(head_, 64));
    BufferChunk *added = AppendChunk(head_, 4096);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(head_.nextHandle, static_cast<Handle>(added));
    EXPECT_EQ(head_.next, added);
    EXPECT_NE(added->dataHandle, nullptr);
    EXPECT_EQ(added->base, MemLock(added->dataHandle));
    EXPECT_EQ(added->cursor, added->base);
    EXPECT_EQ(added->capacity, 4096);
    EXPECT_EQ(added->used, 0);
    EXPECT_EQ(added->nextHandle, nullptr);
    EXPECT_EQ(added->next, nullptr);
    EXPECT_EQ(LiveBlocks(), 3);
}

// Size 0, or a failing allocation of the record or of the data block: no
// chunk, the chain as it was and nothing left allocated.
TEST_F(ChainTest, AppendChunkThatCannotAllocateLeavesTheChainUnchanged) {
    struct Case {
        const char *name;
        int32_t size;
        long failAt;
    };
    ASSERT_TRUE(AllocateHead(head_, 64));
    const BufferChunk before = head_;
    for (const Case &c : {Case{"size 0", 0, 0}, Case{"negative size", -1, 0},
                          Case{"record", 4096, 1}, Case{"data block", 4096, 2}}) {
        FailAllocationAfter(c.failAt);
        EXPECT_EQ(AppendChunk(head_, c.size), nullptr) << c.name;
        FailAllocationAfter(0);
        EXPECT_EQ(std::memcmp(&head_, &before, sizeof head_), 0) << c.name;
        EXPECT_EQ(LiveBlocks(), 1) << c.name;
    }
}

TEST_F(ChainTest, FreeChainOfThreeChunksFreesTwoRecordsAndThreeBlocks) {
    ASSERT_TRUE(AllocateHead(head_, 64));
    BufferChunk *second = AppendChunk(head_, 128);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(AppendChunk(*second, 256), nullptr);
    ASSERT_EQ(LiveBlocks(), 5);
    FreeChain(head_);
    EXPECT_EQ(LiveBlocks(), 0);
    EXPECT_EQ(head_.dataHandle, nullptr);
    EXPECT_EQ(head_.base, nullptr);
    EXPECT_EQ(head_.nextHandle, nullptr);
    EXPECT_EQ(head_.next, nullptr);
    FreeChain(head_);  // nothing left: nothing happens
    EXPECT_EQ(LiveBlocks(), 0);
}

// Between calls only the handles and `used` count: a reopened chain finds its
// cursors from them, in every chunk.
TEST_F(ChainTest, ReopenedChainPutsEachCursorWhereTheLastCallLeftIt) {
    ASSERT_TRUE(AllocateHead(head_, 64));
    BufferChunk *second = AppendChunk(head_, 64);
    ASSERT_NE(second, nullptr);
    RecordChainUse(head_);
    EXPECT_EQ(head_.used, 0);

    // The addresses of a call are stale by the next one.
    head_.base = head_.cursor = nullptr;
    head_.next = nullptr;
    ReopenChain(head_);
    ASSERT_EQ(head_.next, second);
    EXPECT_EQ(head_.base, MemLock(head_.dataHandle));
    EXPECT_EQ(head_.cursor, head_.base);
    EXPECT_EQ(second->cursor, second->base);

    for (int i = 0; i < 12; ++i) *head_.cursor++ = 0xA5;
    for (int i = 0; i < 3; ++i) *second->cursor++ = 0x5A;
    RecordChainUse(head_);
    EXPECT_EQ(head_.used, 12);
    EXPECT_EQ(second->used, 3);

    head_.base = head_.cursor = nullptr;
    second->base = second->cursor = nullptr;
    head_.next = nullptr;
    ReopenChain(head_);
    EXPECT_EQ(head_.cursor, head_.base + 12);
    EXPECT_EQ(second->cursor, second->base + 3);
}

// The command chain of a fresh job, as a producing call sees it.
class CommandChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAllocationCounters();
        ASSERT_EQ(OutputOpen(&slot_), ResultOpened);
        ctx_ = ContextFromSlot(&slot_);
        opened_ = LiveBlocks();
        ReopenChain(ctx_->commandChain);
    }
    void TearDown() override {
        OutputClose(&slot_);
        EXPECT_EQ(LiveBlocks(), 0);
        ResetAllocationCounters();
    }
    uint64_t slot_ = 0;
    OutputContext *ctx_ = nullptr;
    long opened_ = 0;
};

TEST_F(CommandChainTest, TakesTheHeadThenAFreshChunkThenOneLeftEmpty) {
    BufferChunk &head = ctx_->commandChain;
    EXPECT_EQ(head.capacity, kCommandChunkSize);
    BufferChunk *first = TakeEmptyCommandChunk(*ctx_);
    ASSERT_EQ(first, &head);
    *first->cursor++ = 0x1B;

    BufferChunk *second = TakeEmptyCommandChunk(*ctx_);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, &head);
    EXPECT_EQ(head.next, second);
    EXPECT_EQ(second->capacity, kCommandChunkSize);
    EXPECT_EQ(LiveBlocks(), opened_ + 2);

    // Left empty by its writer, it is what the next writer gets.
    EXPECT_EQ(TakeEmptyCommandChunk(*ctx_), second);
    EXPECT_EQ(LiveBlocks(), opened_ + 2);
    *second->cursor++ = 0x28;
    BufferChunk *third = TakeEmptyCommandChunk(*ctx_);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(second->next, third);
    EXPECT_EQ(LiveBlocks(), opened_ + 4);

    // Trimmed back to an empty head, the chain starts over there.
    TrimCommandChain(*ctx_);
    EXPECT_EQ(LiveBlocks(), opened_);
    EXPECT_EQ(head.nextHandle, nullptr);
    EXPECT_EQ(TakeEmptyCommandChunk(*ctx_), &head);
}

TEST_F(CommandChainTest, TakeThatCannotAppendAnswersNone) {
    *ctx_->commandChain.cursor++ = 0x1B;
    FailAllocationAfter(2);
    EXPECT_EQ(TakeEmptyCommandChunk(*ctx_), nullptr);
    EXPECT_EQ(ctx_->commandChain.nextHandle, nullptr);
    EXPECT_EQ(LiveBlocks(), opened_);
}

// Reserving makes room before anything is written; a reservation that runs
// out of memory leaves only empty chunks behind.
TEST_F(CommandChainTest, ReserveAppendsOnlyTheMissingEmptyChunks) {
    EXPECT_TRUE(ReserveCommandChunks(*ctx_, 1));
    EXPECT_EQ(LiveBlocks(), opened_);
    EXPECT_TRUE(ReserveCommandChunks(*ctx_, 3));
    EXPECT_EQ(LiveBlocks(), opened_ + 4);
    EXPECT_TRUE(ReserveCommandChunks(*ctx_, 3));
    EXPECT_EQ(LiveBlocks(), opened_ + 4);

    FailAllocationAfter(3);
    EXPECT_FALSE(ReserveCommandChunks(*ctx_, 5));
    int chunks = 0;
    for (BufferChunk *chunk = &ctx_->commandChain; chunk != nullptr; chunk = chunk->next) {
        EXPECT_EQ(chunk->cursor, chunk->base);
        ++chunks;
    }
    EXPECT_EQ(chunks, 4);
    EXPECT_EQ(TakeEmptyCommandChunk(*ctx_), &ctx_->commandChain);
}

TEST_F(CommandChainTest, SegmentOfAFullBandChunkHasLength0xB000) {
    BufferChunk band{};
    ASSERT_TRUE(AllocateHead(band, kBandChunkSize));
    band.cursor = band.base + kBandChunkSize;
    *ctx_->commandChain.cursor++ = 0x1B;
    *ctx_->commandChain.cursor++ = 0x28;

    OpenSegmentList(*ctx_);
    AppendSegment(*ctx_, ctx_->commandChain);
    AppendSegment(*ctx_, band);
    const SegmentList &list = *ctx_->segmentList;
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.items, static_cast<Segment *>(ctx_->segmentArrayHandle));
    EXPECT_EQ(list.items[0].data, ctx_->commandChain.base);
    EXPECT_EQ(list.items[0].length, 2);
    EXPECT_EQ(list.items[1].data, band.base);
    EXPECT_EQ(list.items[1].length, 0xB000u);
    FreeChain(band);

    // A reopened list starts empty.
    OpenSegmentList(*ctx_);
    EXPECT_EQ(ctx_->segmentList->count, 0);
}

// The segment array has room for 132 entries and nothing is written beyond;
// an append to a full list says so.
TEST_F(CommandChainTest, SegmentListStopsAtItsCapacity) {
    *ctx_->commandChain.cursor++ = 0x1B;
    OpenSegmentList(*ctx_);
    for (int i = 0; i < kMaxSegments; ++i) EXPECT_TRUE(AppendSegment(*ctx_, ctx_->commandChain));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(AppendSegment(*ctx_, ctx_->commandChain));
    EXPECT_EQ(ctx_->segmentList->count, kMaxSegments);
}

}  // namespace
}  // namespace inkband::testing
