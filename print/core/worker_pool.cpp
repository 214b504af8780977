#include "inkprint/core/worker_pool.h"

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

void WorkerPool::Drain(std::unique_lock<std::mutex> &lock) {
    while (task_ && next_ < count_) {
        const int i = next_++;
        ++running_;
        const std::function<void(int)> &task = *task_;
        lock.unlock();
        std::exception_ptr error;
        try {
            task(i);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !error_) error_ = error;
        if (--running_ == 0 && next_ >= count_) done_.notify_all();
    }
}

void WorkerPool::Work() {
    std::unique_lock lock(mutex_);
    unsigned seen = 0;  // the generation before any batch, even if this thread starts late
    for (;;) {
        wake_.wait(lock, [&] {
            return stopping_ || generation_ != seen || (!queue_.empty() && !queueError_);
        });
        if (stopping_) return;
        if (!queue_.empty() && !queueError_) {
            RunQueued(lock);
            continue;
        }
        seen = generation_;
        Drain(lock);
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

void WorkerPool::Run(int count, const std::function<void(int)> &task) {
    if (workers_.empty() || count <= 1) {
        for (int i = 0; i < count; ++i) task(i);
        return;
    }
    Start(count, task);
    {
        std::unique_lock lock(mutex_);
        Drain(lock);
    }
    Wait();
}

void WorkerPool::Start(int count, const std::function<void(int)> &task) {
    if (workers_.empty()) {
        std::exception_ptr error;
        for (int i = 0; i < count; ++i) {
            try {
                task(i);
            } catch (...) {
                if (!error) error = std::current_exception();
            }
        }
        std::lock_guard lock(mutex_);
        error_ = error;
        return;
    }
    std::lock_guard lock(mutex_);
    task_ = &task;
    next_ = 0;
    count_ = count;
    error_ = nullptr;
    ++generation_;
    wake_.notify_all();
}

void WorkerPool::Wait() {
    std::unique_lock lock(mutex_);
    // Tasks no worker has taken yet are run here rather than waited for.
    Drain(lock);
    done_.wait(lock, [&] { return running_ == 0 && next_ >= count_; });
    task_ = nullptr;
    const std::exception_ptr error = error_;
    error_ = nullptr;
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

}  // namespace inkprint
