// One job at a time on each printer, oldest first, each job opening and
// closing the device it prints to.
//
// PAPPL 1.3 starts a thread for the newest pending job whenever a request or
// a job's end checks for work, and marks the printer busy only once that
// thread runs; a job ending marks the printer free before it closes the
// device. Left alone, two threads print at once into one device (pages in the
// wrong output, a device written after it was closed), and a queue runs
// newest first. So PAPPL never gets to choose:
//
//  - every job enters PAPPL held (the operation callback adds
//    job-hold-until=indefinite to each request that creates a job, unless the
//    client asked for a hold itself), so a job arriving never starts a thread;
//  - this queue releases one job of a printer at a time, the oldest whose
//    document has arrived, and only once the thread of the job before has
//    ended: PAPPL closes the device on that thread just before it ends, so the
//    next job opens the device afresh and writes to its own output;
//  - a job whose device cannot be opened is given a bounded time (PAPPL retries
//    every 5 s), then canceled with the reason in its job-state-message; its
//    thread never reaches our filters, so the printer is taken as free a
//    moment after the job has ended.
//
// Who owns what:
//  - the queue thread (started by Start) alone calls PAPPL to release or
//    cancel jobs, and never while it holds the queue's lock;
//  - a job's thread (PAPPL's, one a job) tells the queue it runs (Enter, in
//    our filters) and, at its exit, that it has ended; it owns the job's
//    output and device from Enter to its end;
//  - client threads (the operation callback) and PAPPL's event callback only
//    record what the queue must know under the queue's lock, and call nothing
//    of PAPPL's while they hold it;
//  - the state is saved on the queue thread, never while a client thread
//    may be receiving a document: PAPPL's document copy, when a client breaks
//    off, takes the printer's lock and then the system's, while saving takes
//    them the other way round. A request carrying a document waits while a
//    save runs, and a save waits until every document in flight has arrived
//    (or its job has ended). PAPPL's own save callback only asks for a save,
//    until SIGTERM: from then on it saves at once, on PAPPL's loop, before
//    PAPPL deletes anything (see job_queue.cpp).
// The queue's lock is never held while PAPPL is called, so no lock of ours
// and PAPPL's can be taken in opposite orders.
#pragma once

#include <pappl/pappl.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace printerapp {

class JobQueue {
public:
    static JobQueue &Get();

    // The time a job may spend opening its device before it is canceled.
    static constexpr std::chrono::seconds kOpenTimeout{12};
    // How long a printer stays taken after a job that never reached our
    // filters has ended (its thread still closes the device).
    static constexpr std::chrono::milliseconds kGrace{1500};

    // Starts the queue thread for `system`, from the thread that then runs
    // PAPPL's loop; Stop ends and joins it.
    void Start(pappl_system_t *system);
    void Stop();

    // PAPPL created or deleted a printer (create and delete callbacks).
    void AddPrinter(pappl_printer_t *printer);
    void ForgetPrinter(pappl_printer_t *printer);

    // The next job created on the calling thread is the queue's to release
    // (set by the operation callback before PAPPL creates the job).
    void HoldNextJobOfThisThread(bool hold);
    // PAPPL's job-created event, on the creating thread.
    void JobCreated(pappl_printer_t *printer, int jobId);
    // A job held by its client is released (Release-Job): the queue takes it.
    void Adopt(pappl_printer_t *printer, int jobId);
    // Whether the queue holds the job (for Release-Job).
    bool Holds(pappl_printer_t *printer, int jobId);

    // Called by every filter on the job's thread before it prints. Returns
    // once the job may write to `device`.
    void Enter(pappl_job_t *job);

    // Wakes the queue thread (a request arrived, a job may be ready).
    void Wake();

    // A request that carries a document (Print-Job, Send-Document for job
    // `jobId`, 0 for a new job) begins on the calling thread: waits while a
    // save runs. Any request, and the thread's end, ends the thread's earlier
    // one.
    void BeginRequest(bool carriesDocument, pappl_printer_t *printer, int jobId);
    // Asks for the state to be saved with `save` on the queue thread as soon
    // as no document is in flight. The queue also saves after every job's
    // end (PAPPL saves only when a request wakes its run loop, so a job that
    // ended after the last request would run again after a crash).
    void RequestSave(bool (*save)(pappl_system_t *, void *), void *data);
    // SIGTERM has come: saves are no longer the queue thread's (see
    // job_queue.cpp).
    static bool Terminating();

private:
    using Clock = std::chrono::steady_clock;
    struct Printer {
        std::set<int> waiting;     // held by the queue, oldest first
        int released = 0;          // released, its thread not yet in a filter
        Clock::time_point releasedAt;
        bool openFailed = false;   // the released job was canceled for its device
        int running = 0;           // its thread is in a filter or ending
        Clock::time_point freeAt;  // taken until then (after a job without a run)
    };

    struct Upload {
        pappl_printer_t *printer = nullptr;
        int jobId = 0;  // 0 until PAPPL creates the job
    };

    void Run();
    void Step();
    bool UploadsDone();
    void Exited(pappl_printer_t *printer, int jobId);
    void ThreadEnded(std::thread::id thread);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<pappl_printer_t *, Printer> printers_;
    pappl_system_t *system_ = nullptr;
    pthread_t runThread_{};  // the thread that started the queue: PAPPL's loop runs there
    bool stop_ = false;
    bool woken_ = false;
    std::thread thread_;
    std::map<std::thread::id, Upload> uploads_;  // documents in flight
    bool saving_ = false;
    bool (*save_)(pappl_system_t *, void *) = nullptr;  // how to save
    void *saveData_ = nullptr;
    bool saveWanted_ = false;  // asked for by PAPPL, or a job has ended

    friend struct ThreadGuard;
};

}  // namespace printerapp
