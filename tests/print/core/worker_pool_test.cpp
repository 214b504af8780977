// The worker pool's queue of posted tasks: chains of tasks that post the
// next run to the end, waiting ends when what it waits for is done, the
// first task that fails stops the rest, and batches share the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "inkprint/core/worker_pool.h"

namespace inkprint {
namespace {

// Chains of tasks, each link posting the next, as the colour pipeline's
// planes do; every link adds itself to its chain's record.
struct Chains {
    WorkerPool &pool;
    std::mutex lock;
    std::vector<std::vector<int>> done;
    int length;

    void Post(int chain, int link) {
        pool.Post([this, chain, link] {
            {
                std::lock_guard guard(lock);
                done[std::size_t(chain)].push_back(link);
            }
            if (link + 1 < length) Post(chain, link + 1);
        });
    }

    bool Finished() {
        std::lock_guard guard(lock);
        for (const std::vector<int> &chain : done) {
            if (int(chain.size()) < length) return false;
        }
        return true;
    }

    // Waits until every chain ends; each ran every link, in order.
    void Finish() {
        pool.HelpUntil([&] { return Finished(); });
        std::vector<int> inOrder(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i) inOrder[std::size_t(i)] = i;
        for (const std::vector<int> &chain : done) EXPECT_EQ(chain, inOrder);
    }
};

// Batches (Run) share the pool with the chains: every task of a batch runs
// once while the chains go on; a batch's failure is thrown by the batch
// alone and leaves the posted tasks running.
TEST(WorkerPoolQueue, ChainsOfPostedTasksRunInOrderToTheEndBesideBatches) {
    for (const int threads : {1, 2, 5}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        WorkerPool pool(threads);
        Chains chains{pool, {}, std::vector<std::vector<int>>(6), 200};
        for (int c = 0; c < 6; ++c) chains.Post(c, 0);
        std::vector<std::atomic<int>> ran(64);
        for (int round = 0; round < 5; ++round) {
            pool.Run(64, [&](int i) { ++ran[std::size_t(i)]; });
        }
        for (const std::atomic<int> &r : ran) EXPECT_EQ(r.load(), 5);
        try {
            pool.Run(8, [](int i) {
                if (i == 3) throw std::runtime_error("task 3");
            });
            ADD_FAILURE() << "Run returned although a task failed";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "task 3");
        }
        chains.Finish();
        pool.Quiesce();
    }
}

TEST(WorkerPoolQueue, TheFirstFailureIsThrownAndStopsTheQueue) {
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        WorkerPool pool(threads);
        std::atomic<int> ran{0};
        std::atomic<bool> never{false};
        pool.Post([] { throw std::runtime_error("the first"); });
        // Queued behind the failure: whatever of them runs, HelpUntil stops.
        for (int i = 0; i < 50; ++i) pool.Post([&] { ++ran; });
        try {
            pool.HelpUntil([&] { return never.load(); });
            ADD_FAILURE() << "HelpUntil returned although a task failed";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "the first");
        }
        pool.Quiesce();  // returns: what is left is dropped
        const int after = ran.load();
        // Nothing runs once the failure is known.
        pool.Post([&] { ++ran; });
        pool.Quiesce();
        EXPECT_EQ(ran.load(), after);
    }
}

}  // namespace
}  // namespace inkprint
