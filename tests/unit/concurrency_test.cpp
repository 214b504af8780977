// Jobs on many threads at once share nothing: each job's stream is the one
// the same job gives when it runs alone. Built with -fsanitize=thread as well
// (scripts/sanitizers.sh), where a data race between jobs is a failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "inkband/output.h"
#include "inkstream/check.h"

namespace inkband::testing {
namespace {

struct JobPlan {
    const char *name;
    int16_t modeFlag;      // 1: rotate-mode job
    int16_t inkRowCode;
    int16_t inkColumnCode;
    int16_t bandSelect;    // 300: bands of 8
    int planes;
    // Bits per pixel of each plane. A plane's row takes (pixels * depth + 7) / 8 bytes, for
    // example 151 bytes for 301 pixels at 4 bits.
    int depths[6];
    int pixels;
    int pages;
    // Seeds the generator so a plan gives the same rows every time it runs; that is what lets the
    // streams be compared.
    uint32_t seed;
};

// Every layout, both band heights and both modes.
const JobPlan kJobs[] = {
    {"four planes 1 bit", 0, 15, 0, 0, 4, {1, 1, 1, 1}, 900, 3, 1},
    {"four planes 1 bit, bands of 8", 0, 15, 0, 300, 4, {1, 1, 1, 1}, 640, 2, 2},
    {"four planes 2 bits", 0, 10, 0, 0, 4, {2, 2, 2, 2}, 517, 3, 3},
    {"six planes 2 bits", 0, 5, 0, 300, 6, {2, 2, 2, 2, 2, 2}, 400, 2, 4},
    {"six planes mixed", 0, 0, 27, 0, 6, {4, 4, 2, 2, 4, 4}, 301, 3, 5},
    {"six planes mixed, bands of 8", 0, 0, 27, 300, 6, {4, 4, 2, 2, 4, 4}, 1000, 2, 6},
    {"rotate, four planes 2 bits", 1, 10, 0, 0, 4, {2, 2, 2, 2}, 700, 3, 7},
    {"rotate, six planes 2 bits", 1, 5, 0, 0, 6, {2, 2, 2, 2, 2, 2}, 350, 4, 8},
    {"rotate, six planes mixed", 1, 0, 27, 0, 6, {4, 4, 2, 2, 4, 4}, 256, 3, 9},
    {"four planes, wide rows", 0, 10, 0, 300, 4, {2, 2, 2, 2}, 4000, 2, 10},
};

struct JobRun {
    std::vector<uint8_t> stream;
    std::string error;  // the first call that did not succeed
};

// Runs a whole job through the exports: random rows with ink, null planes,
// gaps of rows and of bands; each page ended as the job's mode requires.
JobRun RunJob(const JobPlan &plan) {
    JobRun run;
    uint64_t slot = 0;
    uint64_t out = 0;
    // Records only the first call whose result differs from the one wanted, and tells the caller
    // whether this call got it.
    auto call = [&](const char *what, uint16_t result, uint16_t wanted = ResultOk) {
        if (result != wanted && run.error.empty()) run.error = std::string(what) + " gave " + std::to_string(result);
        return result == wanted;
    };
    auto collect = [&] {
        // `out` holds the address of the segment list the last call handed out. Its segments are
        // appended to the stream in order.
        const auto *list = reinterpret_cast<const SegmentList *>(out);
        for (int i = 0; i < list->count; ++i) {
            const Segment &segment = list->segments[i];
            run.stream.insert(run.stream.end(), segment.data, segment.data + segment.length);
        }
    };

    // Opening answers ResultOpened, not ResultOk.
    call("OutputOpen", OutputOpen(&slot), ResultOpened);
    JobInfo info{};
    info.modeFlag = plan.modeFlag;
    call("OutputInitTwo", OutputInitTwo(&slot, &info, OUTPUT_INIT_CHECK));
    std::mt19937 random(plan.seed);
    for (int page = 0; page < plan.pages; ++page) {
        SetupBlock setup{};
        setup.inkRowCode = plan.inkRowCode;
        setup.inkColumnCode = plan.inkColumnCode;
        setup.bandSelect = plan.bandSelect;
        setup.rotateFlag = plan.modeFlag;
        call("OutputInitPart", OutputInitPart(&slot, &setup));
        int32_t row = static_cast<int32_t>(random() % 20);
        for (int k = 0; k < 120; ++k) {
            // The plane bytes live in `rows` until the produce call has read them.
            std::vector<std::vector<uint8_t>> rows(static_cast<std::size_t>(plan.planes));
            RasterLine line{};
            line.row = row;
            for (int i = 0; i < plan.planes; ++i) {
                PlaneLine &plane = line.planeLines[i];
                plane.pixelCount = static_cast<int16_t>(plan.pixels);
                // A null plane keeps its pixel count but gets no data.
                if (random() % 6 == 0) continue;  // null plane
                std::vector<uint8_t> &bytes = rows[static_cast<std::size_t>(i)];
                bytes.assign(static_cast<std::size_t>((plan.pixels * plan.depths[i] + 7) / 8), 0);
                // Each byte becomes random with chance density/8, so density 0 leaves the plane's
                // row all zero bytes.
                const uint32_t density = random() % 8;
                for (uint8_t &byte : bytes) {
                    if (random() % 8 < density) byte = static_cast<uint8_t>(random());
                }
                plane.data = bytes.data();
            }
            // Segments are collected only after a successful produce, so a failed call adds
            // nothing to the stream.
            if (call("OutputProduceTwo", OutputProduceTwo(&slot, &line, &out))) collect();
            call("OutputComplete", OutputComplete(&slot));
            const uint32_t step = random() % 16;
            // Out of 16 steps, 12 move one row, 3 jump 2 to 21 rows and 1 jumps 100 rows, which
            // gives gaps of rows and of whole bands.
            row += step < 12 ? 1 : step < 15 ? 2 + static_cast<int32_t>(random() % 20) : 100;
        }
        if (plan.modeFlag == 1) {
            if (call("OutputFormFeed", OutputFormFeed(&slot, &out, row - 20 * page))) collect();
        } else {
            if (call("OutputFlush", OutputFlush(&slot, &out))) collect();
        }
        call("OutputComplete", OutputComplete(&slot));
    }
    // Rotate-mode jobs end with one flush after their last form feed.
    if (plan.modeFlag == 1 && call("OutputFlush", OutputFlush(&slot, &out))) collect();
    OutputClose(&slot);
    return run;
}

TEST(Concurrency, JobsOnManyThreadsGiveTheStreamsTheyGiveAlone) {
    constexpr std::size_t kJobCount = std::size(kJobs);
    static_assert(kJobCount >= 8);
    std::vector<JobRun> alone;
    for (const JobPlan &plan : kJobs) {
        alone.push_back(RunJob(plan));
        ASSERT_EQ(alone.back().error, "") << plan.name;
        // Over 1000 bytes, so each later comparison covers real output.
        ASSERT_GT(alone.back().stream.size(), 1000u) << plan.name;
        if (plan.modeFlag == 0) {
            EXPECT_TRUE(inkstream::IsWellFormed(alone.back().stream)) << plan.name;
        }
    }

    // Every thread runs its job several times, all threads released at once.
    constexpr int kRounds = 3;
    std::vector<std::vector<JobRun>> together(kJobCount);
    // Each thread arrives and then waits, so no job starts until every thread is ready, and their
    // runs overlap.
    std::latch start(static_cast<std::ptrdiff_t>(kJobCount));
    std::vector<std::thread> threads;
    for (std::size_t j = 0; j < kJobCount; ++j) {
        // j is captured by value, and thread j writes only together[j]. The outer vector was sized
        // before any thread started, so it never reallocates.
        threads.emplace_back([&, j] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) together[j].push_back(RunJob(kJobs[j]));
        });
    }
    // Results are read only after every thread has joined.
    for (std::thread &thread : threads) thread.join();

    for (std::size_t j = 0; j < kJobCount; ++j) {
        for (int round = 0; round < kRounds; ++round) {
            const JobRun &run = together[j][static_cast<std::size_t>(round)];
            EXPECT_EQ(run.error, "") << kJobs[j].name << ", round " << round;
            // Every round on every thread must give the same bytes as the job run alone.
            EXPECT_TRUE(run.stream == alone[j].stream) << kJobs[j].name << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace inkband::testing
