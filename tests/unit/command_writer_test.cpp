// The command writer within its plan: work that needs more chunks or
// segments than its counting run counted (a plan that undercounts) never
// drops bytes unnoticed. A debug build stops at an assertion; a release
// build writes nothing beyond the plan and answers ResultNoMemory.
#include "band/command_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "band/commands.h"
#include "unit_job.h"

namespace inkband::testing {
namespace {

using Work = std::function<void(CommandWriter &)>;

struct OverrunCase {
    const char *name;
    Work plan;  // what the counting run went through
    Work work;  // what the writing run goes through
    int segmentsKept;
};

void PrintTo(const OverrunCase &c, std::ostream *os) { *os << c.name; }

void Skip(CommandWriter &out) {
    out.Put(SkipCommand(1));
    out.EndPiece();
}

// Enough skip commands to go on into a second chunk.
void TwoChunksOfSkips(CommandWriter &out) {
    for (int k = 0; k < kCommandChunkSize / kSkipCommandSize + 1; ++k) out.Put(SkipCommand(1));
    out.EndPiece();
}

class WriterBeyondPlan : public ::testing::TestWithParam<OverrunCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(job_.SetUp(kFourPlanes1Bit), ResultOk);
        ctx_ = &job_.ctx();
        chains_.emplace(*ctx_);
    }

    // Counts with the plan, reserves, and writes with the work.
    uint16_t Run(const OverrunCase &c) {
        CommandWriter plan = CommandWriter::Counter();
        c.plan(plan);
        EXPECT_TRUE(ReserveCommandChunks(*ctx_, plan.ChunksUsed()));
        OpenSegmentList(*ctx_);
        CommandWriter out(*ctx_, plan);
        c.work(out);
        return out.Result();
    }

    UnitJob job_;
    OutputContext *ctx_ = nullptr;
    std::optional<ChainBracket> chains_;
};

TEST_P(WriterBeyondPlan, FailsInsteadOfDroppingBytes) {
    const OverrunCase &c = GetParam();
#ifdef NDEBUG
    EXPECT_EQ(Run(c), ResultNoMemory);
    EXPECT_EQ(ctx_->segmentList->count, c.segmentsKept);
#else
    EXPECT_DEATH(Run(c), "more than its plan");
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Undercounts, WriterBeyondPlan,
    ::testing::Values(
        OverrunCase{"NoChunkCounted", [](CommandWriter &) {}, Skip, 0},
        OverrunCase{"OneChunkCountedTwoNeeded", Skip, TwoChunksOfSkips, 1},
        OverrunCase{"OneSegmentCountedTwoNeeded",
                    [](CommandWriter &out) { out.AddBlock(BufferChunk{}); },
                    [](CommandWriter &out) {
                        out.AddBlock(BufferChunk{});
                        out.AddBlock(BufferChunk{});
                    },
                    1},
        OverrunCase{"MoreSegmentsThanTheList",
                    [](CommandWriter &out) {
                        for (int k = 0; k <= kMaxSegments; ++k) out.AddBlock(BufferChunk{});
                    },
                    [](CommandWriter &out) {
                        for (int k = 0; k <= kMaxSegments; ++k) out.AddBlock(BufferChunk{});
                    },
                    kMaxSegments}),
    [](const auto &info) { return std::string(info.param.name); });

// Work that stays within its plan writes every byte and answers ResultOk.
TEST(CommandWriter, WorkWithinItsPlanSucceeds) {
    UnitJob job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit), ResultOk);
    OutputContext &ctx = job.ctx();
    ChainBracket chains(ctx);
    EXPECT_EQ(PlanAndWrite(ctx, TwoChunksOfSkips), ResultOk);
    ASSERT_EQ(ctx.segmentList->count, 2);
    EXPECT_EQ(ctx.segmentList->items[0].length + ctx.segmentList->items[1].length,
              (kCommandChunkSize / kSkipCommandSize + 1) * kSkipCommandSize);
}

}  // namespace
}  // namespace inkband::testing
