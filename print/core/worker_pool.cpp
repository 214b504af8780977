#include "inkprint/core/worker_pool.h"

#include <algorithm>
#include <utility>

namespace inkprint {

int ThreadCount(int requested) {
    if (requested > 0) return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? int(cores) : 1;
}

WorkerPool::WorkerPool(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
}

void WorkerPool::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (!queue_.empty() && !queueError_); });
        if (stopping_) return;
        RunQueued(lock);
    }
}

void WorkerPool::RunQueued(std::unique_lock<std::mutex> &lock) {
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    ++queuedRunning_;
    lock.unlock();
    std::exception_ptr error;
    try {
        task();
    } catch (...) {
        error = std::current_exception();
    }
    task = nullptr;  // what it holds goes before the others are told
    lock.lock();
    if (error && !queueError_) queueError_ = error;
    --queuedRunning_;
    progress_.notify_all();
}

void WorkerPool::Post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    wake_.notify_one();
}

void WorkerPool::HelpUntil(const std::function<bool()> &ready) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queueError_) {
            const std::exception_ptr error = queueError_;
            lock.unlock();
            std::rethrow_exception(error);
        }
        if (ready()) return;
        if (!queue_.empty()) {
            RunQueued(lock);
        } else {
            progress_.wait(lock);
        }
    }
}

void WorkerPool::Quiesce() {
    std::unique_lock lock(mutex_);
    while (!queue_.empty() || queuedRunning_ > 0) {
        if (!queue_.empty() && !queueError_) {
            RunQueued(lock);
        } else if (!queue_.empty()) {
            queue_.clear();  // after an error nothing more runs
        } else {
            progress_.wait(lock);
        }
    }
}

void WorkerPool::Drain(Batch &batch, std::unique_lock<std::mutex> &lock) {
    while (batch.next < batch.count) {
        const int i = batch.next++;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*batch.task)(i);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !batch.error) batch.error = error;
        if (++batch.done == batch.count) progress_.notify_all();
    }
}

void WorkerPool::Run(int count, const std::function<void(int)> &task) {
    if (workers_.empty() || count <= 1) {
        for (int i = 0; i < count; ++i) task(i);
        return;
    }
    Start(count, task);
    Wait();
}

void WorkerPool::Start(int count, const std::function<void(int)> &task) {
    auto batch = std::make_shared<Batch>();
    batch->task = &task;
    batch->count = count;
    std::unique_lock lock(mutex_);
    batch_ = batch;
    if (workers_.empty()) {
        Drain(*batch, lock);
        return;
    }
    // A taker per worker that can have a task of it, in front of the queue.
    // One that starts after every task is taken finds nothing to do: the
    // batch's tasks end before Wait returns, the batch itself when the last
    // taker lets it go.
    const int takers = std::min<int>(count, int(workers_.size()));
    for (int i = 0; i < takers; ++i) {
        queue_.push_front([this, batch] {
            std::unique_lock here(mutex_);
            Drain(*batch, here);
        });
    }
    wake_.notify_all();
}

void WorkerPool::Wait() {
    std::unique_lock lock(mutex_);
    const std::shared_ptr<Batch> batch = std::move(batch_);
    if (!batch) return;
    // Tasks no worker has taken yet are run here rather than waited for;
    // then the workers' end. (Not a posted task meanwhile: the caller, who
    // waits for the batch, goes on sooner.)
    Drain(*batch, lock);
    progress_.wait(lock, [&] { return batch->done == batch->count; });
    // Taken out of the batch: a taker that starts late lets the batch go on
    // its thread, and the exception must not go with it.
    const std::exception_ptr error = std::exchange(batch->error, nullptr);
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

}  // namespace inkprint
