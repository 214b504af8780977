// Which run of a job prints, and one job at a time on a printer's device.
//
// PAPPL 1.3 does not guarantee either. Its check for new jobs starts a thread
// for a pending job, and the job is marked processing only once that thread
// runs: a second check in between (any Print-Job, Send-Document, Release-Job
// or job end calls one) starts another thread, for the same job or the next
// pending one, and both run filters and raster callbacks at the same time. A job released
// with Release-Job after it printed is processed again, its document gone. A
// streamed raster job (PWG or Apple raster) is processed on the client's
// connection thread as it arrives, while another job of the printer may be
// printing on its own thread. (And every job it processes at once writes to
// the printer's one device, which it closes when any of them ends: see
// LeaveTogether in raster_job.cpp.)
//
// So every run of a job begins here, at the first callback of the run, and
// ends here. The job's first run gets the job's state and the printer's device
// to itself until it ends; a run of another job of the printer waits for it;
// a second run of the same job waits for the first to end and then prints
// nothing. No lock is held from one callback to the next: a busy printer is
// a flag the next run waits on.
//
// PAPPL calls a run's filter and raster callbacks on one thread (the job's
// own, or the client's for streamed raster), so a run is known by its thread,
// and the state a run gets is used by that thread alone.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace printerapp {

template <class State>
class JobRuns {
public:
    // Begins a run of job `id` of `printer` (job ids count per printer) on
    // the calling thread. The job's first run gets a new State, and has the
    // printer until End. Returns
    // null when a run of the job has ended before. Waits while the printer
    // prints another job, and while another run of this job goes on.
    std::shared_ptr<State> Begin(const void *printer, int id) {
        const Key key{printer, id};
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto found = jobs_.find(key);
            if (found != jobs_.end()) {
                if (found->second.ended) return nullptr;
            } else if (!busy_.contains(printer)) {
                break;
            }
            changed_.wait(lock);
        }
        auto state = std::make_shared<State>();
        jobs_[key] = Entry{state, std::this_thread::get_id(), false};
        busy_.insert(printer);
        return state;
    }

    // The state of the run of job `id` of `printer` going on on the calling
    // thread, or null: no run, a run on another thread, or a run that has
    // ended.
    std::shared_ptr<State> Current(const void *printer, int id) {
        std::lock_guard lock(mutex_);
        const auto found = jobs_.find(Key{printer, id});
        if (found == jobs_.end() || found->second.ended ||
            found->second.thread != std::this_thread::get_id()) {
            return nullptr;
        }
        return found->second.state;
    }

    // Ends the run of job `id` of `printer` begun on the calling thread: its
    // state is dropped, the printer is free for the next job, and the job
    // never runs again (the last kRemembered ended jobs are remembered).
    void End(const void *printer, int id) {
        std::shared_ptr<State> state;  // dropped once the lock is released
        {
            std::lock_guard lock(mutex_);
            const auto found = jobs_.find(Key{printer, id});
            if (found == jobs_.end() || found->second.ended ||
                found->second.thread != std::this_thread::get_id()) {
                return;
            }
            found->second.ended = true;
            state = std::move(found->second.state);
            busy_.erase(printer);
            ended_.push_back(found->first);
            if (ended_.size() > kRemembered) {
                jobs_.erase(ended_.front());
                ended_.pop_front();
            }
        }
        changed_.notify_all();
    }

    // PAPPL deletes a printer once its jobs have ended; a new printer may
    // get its address.
    void ForgetPrinter(const void *printer) {
        {
            std::lock_guard lock(mutex_);
            busy_.erase(printer);
            std::erase_if(jobs_, [&](const auto &job) { return job.first.first == printer; });
            std::erase_if(ended_, [&](const Key &key) { return key.first == printer; });
        }
        changed_.notify_all();
    }

    static constexpr std::size_t kRemembered = 1000;

private:
    using Key = std::pair<const void *, int>;  // printer, job id
    struct Entry {
        std::shared_ptr<State> state;  // null once ended
        std::thread::id thread;
        bool ended;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, Entry> jobs_;
    std::set<const void *> busy_;  // printers with a run going on
    std::deque<Key> ended_;        // ended jobs, oldest first
};

}  // namespace printerapp
