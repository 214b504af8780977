#include "job_queue.h"

#include <signal.h>

#include <algorithm>
#include <atomic>

namespace printerapp {

// Ends, at the exit of the thread it belongs to, the job run or the request
// the thread had: a job's thread exits just after PAPPL has closed the job's
// device; a client's thread exits when its connection closes.
struct ThreadGuard {
    pappl_printer_t *printer = nullptr;
    int jobId = 0;
    bool client = false;
    ~ThreadGuard() {
        if (jobId != 0) JobQueue::Get().Exited(printer, jobId);
        if (client) JobQueue::Get().ThreadEnded(std::this_thread::get_id());
    }
};

namespace {

thread_local ThreadGuard guard;

// SIGTERM: a flag for the queue thread. Once its save in progress, if any,
// has ended, the queue thread makes no more saves of its own, marks the
// configuration changed and only then sends the signal again to the thread
// that runs PAPPL's loop, where it reaches PAPPL's handler (and wakes the
// loop's poll). From the flag on, the save callback saves at once on PAPPL's
// loop (SaveState), and the mark makes PAPPL call it once more before it
// deletes anything: no change made just before SIGTERM is lost, and no save
// of the queue's runs while PAPPL deletes the printers. A SIGTERM once the
// flag is set goes to PAPPL's handler at once.
std::atomic<bool> terminating{false};
struct sigaction papplTerm {};

void PassToPappl(int sig) {
    if (papplTerm.sa_handler && papplTerm.sa_handler != SIG_DFL && papplTerm.sa_handler != SIG_IGN) {
        papplTerm.sa_handler(sig);
    }
}

void OnTerm(int sig) {
    if (terminating.exchange(true)) PassToPappl(sig);
}
thread_local bool holdNext = false;

bool Ended(ipp_jstate_t state) { return state >= IPP_JSTATE_CANCELED; }

}  // namespace

JobQueue &JobQueue::Get() {
    // Never destroyed: job and client threads may end after main() returns.
    static JobQueue *queue = new JobQueue;
    return *queue;
}

void JobQueue::Start(pappl_system_t *system) {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    system_ = system;
    runThread_ = pthread_self();
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void JobQueue::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void JobQueue::AddPrinter(pappl_printer_t *printer) {
    std::lock_guard lock(mutex_);
    printers_[printer];
}

void JobQueue::ForgetPrinter(pappl_printer_t *printer) {
    {
        std::lock_guard lock(mutex_);
        printers_.erase(printer);
        for (auto &[thread, upload] : uploads_) {
            if (upload.printer == printer) upload = Upload{};
        }
    }
    wake_.notify_all();
}

void JobQueue::HoldNextJobOfThisThread(bool hold) { holdNext = hold; }

void JobQueue::JobCreated(pappl_printer_t *printer, int jobId) {
    std::lock_guard lock(mutex_);
    const auto upload = uploads_.find(std::this_thread::get_id());
    if (upload != uploads_.end() && upload->second.printer == printer &&
        upload->second.jobId == 0) {
        upload->second.jobId = jobId;
    }
    if (!holdNext) return;
    holdNext = false;
    if (const auto found = printers_.find(printer); found != printers_.end()) {
        found->second.waiting.insert(jobId);
    }
    // The queue marks the job "job-queued" before its client asks about it.
    woken_ = true;
    wake_.notify_all();
}

void JobQueue::Adopt(pappl_printer_t *printer, int jobId) {
    {
        std::lock_guard lock(mutex_);
        if (const auto found = printers_.find(printer); found != printers_.end()) {
            found->second.waiting.insert(jobId);
        }
    }
    Wake();
}

bool JobQueue::Holds(pappl_printer_t *printer, int jobId) {
    std::lock_guard lock(mutex_);
    const auto found = printers_.find(printer);
    return found != printers_.end() && found->second.waiting.contains(jobId);
}

void JobQueue::Enter(pappl_job_t *job) {
    pappl_printer_t *printer = papplJobGetPrinter(job);
    const int id = papplJobGetID(job);
    bool waited = false;
    {
        std::unique_lock lock(mutex_);
        Printer &p = printers_[printer];
        if (p.released == id) p.released = 0;
        // Only a job PAPPL started on its own (an administrator's Resume or
        // Release on the web pages) finds another running; it waits its turn.
        while (p.running != 0 && p.running != id && !stop_) {
            waited = true;
            wake_.wait(lock);
        }
        p.running = id;
    }
    guard.printer = printer;
    guard.jobId = id;
    if (waited) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                    "Started by PAPPL while another job printed; it printed after it.");
    }
}

void JobQueue::Exited(pappl_printer_t *printer, int jobId) {
    {
        std::lock_guard lock(mutex_);
        const auto found = printers_.find(printer);
        if (found != printers_.end() && found->second.running == jobId) {
            found->second.running = 0;
        }
        saveWanted_ = true;
        woken_ = true;
    }
    wake_.notify_all();
}

void JobQueue::BeginRequest(bool carriesDocument, pappl_printer_t *printer, int jobId) {
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    uploads_.erase(self);
    if (!carriesDocument) return;
    while (saving_) wake_.wait(lock);
    uploads_[self] = Upload{printer, jobId};
    guard.client = true;
}

void JobQueue::ThreadEnded(std::thread::id thread) {
    {
        std::lock_guard lock(mutex_);
        uploads_.erase(thread);
    }
    wake_.notify_all();
}

void JobQueue::RequestSave(bool (*save)(pappl_system_t *, void *), void *data) {
    {
        std::lock_guard lock(mutex_);
        save_ = save;
        saveData_ = data;
        saveWanted_ = true;
    }
    Wake();
}

bool JobQueue::Terminating() { return terminating; }

void JobQueue::Wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

void JobQueue::Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // A document's arrival wakes no one: look every 50 ms.
        wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return woken_ || stop_; });
        woken_ = false;
        if (stop_) break;
        lock.unlock();
        Step();
        if (UploadsDone()) {
            lock.lock();
            if (save_ && saveWanted_ && !stop_ && !terminating) {
                auto *save = save_;
                void *data = saveData_;
                saveWanted_ = false;
                saving_ = true;
                lock.unlock();
                save(system_, data);
                lock.lock();
                saving_ = false;
                wake_.notify_all();
            }
            lock.unlock();
        }
        lock.lock();
    }
}

bool JobQueue::UploadsDone() {
    std::vector<std::pair<std::thread::id, Upload>> uploads;
    {
        std::lock_guard lock(mutex_);
        uploads.assign(uploads_.begin(), uploads_.end());
    }
    bool done = true;
    for (const auto &[thread, upload] : uploads) {
        if (upload.printer == nullptr || upload.jobId == 0) {
            done = done && upload.printer == nullptr;
            continue;
        }
        // Called without our lock: the printer may have been deleted since,
        // which PAPPL does only when a client asks (see the README).
        pappl_job_t *job = papplPrinterFindJob(upload.printer, upload.jobId);
        if (!job || papplJobGetFilename(job) || Ended(papplJobGetState(job))) {
            std::lock_guard lock(mutex_);
            if (const auto found = uploads_.find(thread);
                found != uploads_.end() && found->second.jobId == upload.jobId) {
                uploads_.erase(found);
            }
        } else {
            done = false;
        }
    }
    return done;
}

void JobQueue::Step() {
    // Nothing is released before PAPPL runs the system, or after: PAPPL
    // would end such a job at once.
    if (!papplSystemIsRunning(system_)) return;
    // PAPPL sets its SIGTERM handler as its run starts: ours goes in front.
    struct sigaction current {};
    sigaction(SIGTERM, nullptr, &current);
    if (current.sa_handler != OnTerm) {
        struct sigaction ours {};
        ours.sa_handler = OnTerm;
        sigemptyset(&ours.sa_mask);
        sigaction(SIGTERM, &ours, &papplTerm);
    }
    static bool marked = false;
    if (terminating && !marked) {
        marked = true;
        char location[256] = "";
        papplSystemGetLocation(system_, location, sizeof location);
        papplSystemSetLocation(system_, location);
        pthread_kill(runThread_, SIGTERM);
    }
    struct Look {
        pappl_printer_t *printer;
        Printer state;
    };
    std::vector<Look> looks;
    {
        std::lock_guard lock(mutex_);
        for (const auto &[printer, state] : printers_) looks.push_back({printer, state});
    }
    const auto now = Clock::now();
    for (Look &look : looks) {
        pappl_printer_t *printer = look.printer;
        const Printer &p = look.state;
        // "job-queued" tells clients why a job waits, and a restart which
        // held jobs are the queue's.
        for (const int id : p.waiting) {
            pappl_job_t *job = papplPrinterFindJob(printer, id);
            if (job && papplJobGetState(job) == IPP_JSTATE_HELD &&
                !(papplJobGetReasons(job) & PAPPL_JREASON_JOB_QUEUED)) {
                papplJobSetReasons(job, PAPPL_JREASON_JOB_QUEUED, PAPPL_JREASON_NONE);
            }
        }
        if (p.running != 0) continue;
        if (p.released != 0) {
            pappl_job_t *job = papplPrinterFindJob(printer, p.released);
            const ipp_jstate_t state = job ? papplJobGetState(job) : IPP_JSTATE_ABORTED;
            if (Ended(state)) {
                // Ended before any filter of ours ran: its thread may still be
                // closing the device.
                std::lock_guard lock(mutex_);
                if (auto found = printers_.find(printer);
                    found != printers_.end() && found->second.released == p.released) {
                    found->second.released = 0;
                    found->second.freeAt = now + kGrace;
                }
            } else if (state == IPP_JSTATE_PROCESSING && !p.openFailed &&
                       now - p.releasedAt > kOpenTimeout) {
                const char *uri = papplPrinterGetDeviceURI(printer);
                papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                            "Cannot open the printer's device '%s'; the job is stopped.",
                            uri ? uri : "");
                papplJobSetMessage(job,
                                   "Cannot open the printer's device '%s' (tried for %d "
                                   "seconds); the job is stopped.",
                                   uri ? uri : "", static_cast<int>(kOpenTimeout.count()));
                papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
                {
                    std::lock_guard lock(mutex_);
                    if (auto found = printers_.find(printer); found != printers_.end()) {
                        found->second.openFailed = true;
                    }
                }
                papplJobCancel(job);
            }
            continue;
        }
        if (now < p.freeAt) continue;
        for (const int id : p.waiting) {
            pappl_job_t *job = papplPrinterFindJob(printer, id);
            const ipp_jstate_t state = job ? papplJobGetState(job) : IPP_JSTATE_ABORTED;
            if (state == IPP_JSTATE_HELD && !papplJobGetFilename(job)) continue;  // arriving
            std::unique_lock lock(mutex_);
            auto found = printers_.find(printer);
            if (found == printers_.end()) break;
            found->second.waiting.erase(id);
            // Canceled while it waited, or released by someone else.
            if (state != IPP_JSTATE_HELD) continue;
            found->second.released = id;
            found->second.releasedAt = now;
            found->second.openFailed = false;
            lock.unlock();
            papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_QUEUED);
            if (!papplJobRelease(job, nullptr)) {
                lock.lock();
                if (found = printers_.find(printer);
                    found != printers_.end() && found->second.released == id) {
                    found->second.released = 0;
                }
            }
            break;
        }
    }
}

}  // namespace printerapp
