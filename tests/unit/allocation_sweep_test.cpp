// Every allocation a job makes, made to fail in turn. The call that meets the
// failure reports its documented code and changes nothing the caller sees;
// the job then either goes on (the failed call is repeated) and sends exactly
// the stream of a run without failure, or is closed and leaves no block.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "inkband/output.h"
#include "support/fault_memory.h"

namespace inkband::testing {
namespace {

constexpr uint64_t kSentinel = 0xA110CA7EDull;
constexpr int kKeyPlane = 3;

struct Step {
    enum Kind { kOpen, kInitTwo, kInitPart, kLine, kComplete, kFlush, kFormFeed };
    explicit Step(Kind k, int16_t v = 0) : kind(k), value(v) {}

    Kind kind;
    int16_t value = 0;   // modeFlag of OutputInitTwo; pixelCount of a line
    SetupBlock setup{};
    int32_t row = 0;     // of a line; form length of a form feed
    std::vector<std::vector<uint8_t>> planes;  // rows of a line; empty: null plane
};

const char *Name(Step::Kind kind) {
    static const char *const kNames[] = {"OutputOpen", "OutputInitTwo", "OutputInitPart", "OutputProduceTwo",
                                         "OutputComplete", "OutputFlush", "OutputFormFeed"};
    return kNames[kind];
}

SetupBlock Setup(int16_t inkRowCode, int16_t inkColumnCode, int16_t bandSelect, int16_t rotateFlag) {
    SetupBlock setup{};
    setup.inkRowCode = inkRowCode;
    setup.inkColumnCode = inkColumnCode;
    setup.bandSelect = bandSelect;
    setup.rotateFlag = rotateFlag;
    return setup;
}

// A job as a list of calls; every line is followed by its completion.
class Script {
public:
    Script &Open(int16_t modeFlag) {
        steps_.emplace_back(Step::kOpen);
        steps_.emplace_back(Step::kInitTwo, modeFlag);
        return *this;
    }
    Script &Page(const SetupBlock &setup, int planes, int bits, int bytes) {
        steps_.emplace_back(Step::kInitPart).setup = setup;
        planes_ = planes;
        bytes_ = bytes;
        pixels_ = static_cast<int16_t>(bytes * 8 / bits);
        return *this;
    }
    // Lines with ink; with keyOnly, in the black plane alone.
    Script &Lines(int32_t first, int count, bool keyOnly = false) {
        for (int32_t row = first; row < first + count; ++row) {
            Step line(Step::kLine, pixels_);
            line.row = row;
            for (int i = 0; i < planes_; ++i) {
                line.planes.push_back(keyOnly && i != kKeyPlane ? std::vector<uint8_t>{} : Row(row, i));
            }
            steps_.push_back(std::move(line));
            steps_.emplace_back(Step::kComplete);
        }
        return *this;
    }
    Script &Flush() {
        steps_.emplace_back(Step::kFlush);
        steps_.emplace_back(Step::kComplete);
        return *this;
    }
    Script &FormFeed(int32_t formLength) {
        steps_.emplace_back(Step::kFormFeed).row = formLength;
        steps_.emplace_back(Step::kComplete);
        return *this;
    }
    const std::vector<Step> &steps() const { return steps_; }

private:
    // Ink in most planes, a null plane now and then, some blank rows.
    std::vector<uint8_t> Row(int32_t row, int plane) const {
        std::mt19937 random(static_cast<uint32_t>(row * 7 + plane));
        if (random() % 7 == 0) return {};
        std::vector<uint8_t> bytes(static_cast<std::size_t>(bytes_), 0);
        if (random() % 5 == 0) return bytes;
        for (uint8_t &byte : bytes) {
            if (random() % 4 == 0) byte = static_cast<uint8_t>(random());
        }
        return bytes;
    }

    std::vector<Step> steps_;
    int planes_ = 0;
    int bytes_ = 0;
    int16_t pixels_ = 0;
};

// Normal mode: two pages of different set-ups, band changes, a gap of more
// than two skip commands' worth of bands, and the flushes.
Script NormalJob() {
    Script script;
    script.Open(0)
        .Page(Setup(5, 0, 0, 0), 6, 2, 120)  // six planes, 2 bits, bands of 16
        .Lines(0, 20)
        .Lines(16 * 70000, 3)             // three skip commands for the gap
        .Lines(16 * 70000 + 40, 4)
        .Flush()
        .Page(Setup(15, 0, 300, 0), 4, 1, 60)  // four planes, 1 bit, bands of 8
        .Lines(3, 10)
        .Flush();
    return script;
}

// Rotate mode: the first page sets up the buffers, later pages keep them;
// every form feed's completion turns the bands. A band of black alone
// between bands of all inks makes the band changes and the form feed send a
// colour selection before their skips and blocks.
Script RotateJob() {
    Script script;
    script.Open(1)
        .Page(Setup(10, 0, 0, 1), 4, 2, 80)  // four planes, 2 bits
        .Lines(0, 11)
        .Lines(16, 3, true)
        .Lines(40, 3)                        // skips bands 3 and 4
        .FormFeed(64)
        .Page(Setup(10, 0, 0, 1), 4, 2, 80)
        .Lines(2, 14)
        .FormFeed(24)
        .Page(Setup(10, 0, 0, 1), 4, 2, 80)
        .Lines(20, 3)                        // first line in band 2
        .FormFeed(200);
    return script;
}

class Runner {
public:
    ~Runner() { OutputClose(&slot_); }

    uint16_t Run(const Step &step) {
        out_ = kSentinel;
        switch (step.kind) {
            case Step::kOpen:
                return OutputOpen(&slot_);
            case Step::kInitTwo: {
                JobInfo info{};
                info.modeFlag = step.value;
                return OutputInitTwo(&slot_, &info, OUTPUT_INIT_CHECK);
            }
            case Step::kInitPart:
                return OutputInitPart(&slot_, &step.setup);
            case Step::kLine: {
                RasterLine line{};
                line.row = step.row;
                for (std::size_t i = 0; i < step.planes.size(); ++i) {
                    PlaneLine &plane = line.planeLines[i];
                    plane.data = step.planes[i].empty() ? nullptr : step.planes[i].data();
                    plane.pixelCount = step.value;
                }
                return Collect(OutputProduceTwo(&slot_, &line, &out_));
            }
            case Step::kComplete:
                return OutputComplete(&slot_);
            case Step::kFlush:
                return Collect(OutputFlush(&slot_, &out_));
            case Step::kFormFeed:
                return Collect(OutputFormFeed(&slot_, &out_, step.row));
        }
        return ResultInvalid;
    }

    void Close() { OutputClose(&slot_); }
    uint64_t out() const { return out_; }
    uint64_t slot() const { return slot_; }
    const std::vector<uint8_t> &stream() const { return stream_; }

private:
    uint16_t Collect(uint16_t result) {
        if (result != ResultOk) return result;
        const auto *list = reinterpret_cast<const SegmentList *>(out_);
        for (int i = 0; i < list->count; ++i) {
            const Segment &segment = list->segments[i];
            stream_.insert(stream_.end(), segment.data, segment.data + segment.length);
        }
        return result;
    }

    uint64_t slot_ = 0;
    uint64_t out_ = kSentinel;
    std::vector<uint8_t> stream_;
};

// The code of a call that succeeds.
uint16_t Success(Step::Kind kind) { return kind == Step::kOpen ? ResultOpened : ResultOk; }

// The code a call reports when an allocation it makes fails. A completion
// allocates only to turn the bands of a rotate-mode form, and goes on
// without turning them.
uint16_t ExpectedCode(Step::Kind kind) {
    switch (kind) {
        case Step::kOpen: return ResultOpenFailed;
        case Step::kComplete: return ResultOk;
        default: return ResultNoMemory;
    }
}

struct Baseline {
    std::vector<uint8_t> stream;
    long allocations = 0;
};

Baseline RunWithoutFailure(const Script &script) {
    ResetAllocationCounters();
    Runner runner;
    for (const Step &step : script.steps()) {
        const uint16_t result = runner.Run(step);
        EXPECT_EQ(result, Success(step.kind)) << Name(step.kind);
    }
    runner.Close();
    EXPECT_EQ(LiveBlocks(), 0);
    return {runner.stream(), Allocations()};
}

enum class After { kGoOn, kClose };

// Runs the script with allocation `n` failing; answers the call that met the failure.
Step::Kind RunWithFailure(const Script &script, const Baseline &baseline, long n, After after) {
    ResetAllocationCounters();
    FailAllocationAfter(n);
    Runner runner;
    bool failed = false;
    Step::Kind failing = Step::kOpen;
    for (const Step &step : script.steps()) {
        const long before = Allocations();
        const uint64_t slotBefore = runner.slot();
        const uint16_t result = runner.Run(step);
        const bool hit = before < n && Allocations() >= n;
        if (!hit) {
            EXPECT_EQ(result, Success(step.kind)) << Name(step.kind);
            if (result != Success(step.kind)) break;
            continue;
        }
        failed = true;
        failing = step.kind;
        SCOPED_TRACE(std::string("failing call: ") + Name(step.kind));
        EXPECT_EQ(result, ExpectedCode(step.kind));
        if (result != ExpectedCode(step.kind)) break;
        if (OUTPUT_FAILED(result)) {
            // Nothing the caller sees has changed.
            EXPECT_EQ(runner.out(), kSentinel);
            EXPECT_EQ(runner.slot(), step.kind == Step::kOpen ? 0u : slotBefore);
            if (after == After::kClose) break;
            const uint16_t repeated = runner.Run(step);
            EXPECT_EQ(repeated, Success(step.kind)) << "repeated";
            if (repeated != Success(step.kind)) break;
        }
    }
    EXPECT_TRUE(failed) << "allocation " << n << " was not made";
    if (after == After::kGoOn) {
        EXPECT_TRUE(runner.stream() == baseline.stream) << "the stream differs from the run without failure";
    }
    runner.Close();
    EXPECT_EQ(LiveBlocks(), 0);
    return failing;
}

struct SweepCase {
    const char *name;
    Script (*make)();
    std::set<Step::Kind> allocating;  // the calls that allocate in this job
};

void PrintTo(const SweepCase &c, std::ostream *out) { *out << c.name; }

class AllocationSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(AllocationSweep, EveryAllocationCanFail) {
    const Script script = GetParam().make();
    const Baseline baseline = RunWithoutFailure(script);
    ASSERT_FALSE(baseline.stream.empty());
    // Open, page set-ups, command chunks of the gap or form feeds.
    ASSERT_GT(baseline.allocations, 13);
    std::set<Step::Kind> allocating;
    for (long n = 1; n <= baseline.allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(baseline.allocations));
        allocating.insert(RunWithFailure(script, baseline, n, After::kGoOn));
        RunWithFailure(script, baseline, n, After::kClose);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(allocating, GetParam().allocating);
}

INSTANTIATE_TEST_SUITE_P(Jobs, AllocationSweep,
                         ::testing::Values(SweepCase{"Normal", NormalJob,
                                                     {Step::kOpen, Step::kInitPart, Step::kLine}},
                                           SweepCase{"Rotate", RotateJob,
                                                     {Step::kOpen, Step::kInitPart, Step::kLine,
                                                      Step::kFormFeed, Step::kComplete}}),
                         [](const ::testing::TestParamInfo<SweepCase> &info) { return info.param.name; });

}  // namespace
}  // namespace inkband::testing
