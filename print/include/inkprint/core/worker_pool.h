// A fixed set of worker threads that run the parts of one job at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace inkprint {

// The number of threads `requested` stands for: itself when positive, else
// one per core.
int ThreadCount(int requested);

class WorkerPool {
public:
    // `threads` counts the calling thread: a pool of 1 starts no thread and
    // runs everything in the caller.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int threads() const { return int(workers_.size()) + 1; }

    // Runs task(0) .. task(count - 1), each once, on the workers and the
    // calling thread, and returns when all have finished. The first exception
    // a task throws is thrown again here once every task has ended.
    void Run(int count, const std::function<void(int)> &task);

    // Starts task(0) .. task(count - 1) on the workers alone and returns at
    // once, so that the calling thread can do other work; Wait() ends the
    // batch. A pool without workers runs the tasks here, before returning.
    // One batch at a time: Start after Wait, and `task` must live until Wait.
    // A batch goes before the tasks posted and not yet started (whoever
    // started it waits for it), and may be mixed with them.
    void Start(int count, const std::function<void(int)> &task);
    // Runs the started tasks no worker has taken yet, waits for the workers
    // to end the others (running no posted task meanwhile: whoever waits for
    // a batch goes on as soon as it is done), and throws the first exception
    // one of the batch threw.
    void Wait();

    // Work without batches: tasks queued one at a time, which may queue
    // more, run by the workers in the order they came.
    void Post(std::function<void()> task);
    // Runs queued tasks on the calling thread, and sleeps while the others
    // run, until `ready()` is true; it is asked again whenever a queued task
    // ends, so what it looks at must change in queued tasks. It is called
    // with the pool's lock held: it may take a lock of its own, which must
    // then never be held while posting. The first exception a posted task
    // threw is thrown here, and from then on no posted task runs.
    void HelpUntil(const std::function<bool()> &ready);
    // Runs or waits out every queued task; errors are left for HelpUntil.
    void Quiesce();

private:
    struct Batch {
        const std::function<void(int)> *task = nullptr;
        int count = 0;
        int next = 0;  // the next task to take
        int done = 0;  // tasks ended
        std::exception_ptr error;
    };

    void Work();
    // Takes and runs tasks of `batch` until none is left to take.
    void Drain(Batch &batch, std::unique_lock<std::mutex> &lock);
    // Runs the queued task in front, with the lock released meanwhile.
    void RunQueued(std::unique_lock<std::mutex> &lock);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
    // The batch started and not yet waited for.
    std::shared_ptr<Batch> batch_;
    // Queued tasks: a batch's takers in front, then posted tasks.
    std::deque<std::function<void()>> queue_;
    int queuedRunning_ = 0;
    std::exception_ptr queueError_;
    std::condition_variable progress_;  // a queued task or a batch ended
};

}  // namespace inkprint
