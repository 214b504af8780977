/*
 * Makes PAPPL's state file safe to load after a run that ended abruptly, and acts as PAPPL's save
 * callback. EndInterruptedJobs reads the file and passes its text through RewriteInterruptedJobs,
 * which aborts each job saved as processing or stopped. If any job was ended, it writes the file
 * back before PAPPL loads it. After the load, QueueRestoredJobs gives those jobs a message and
 * hands each waiting job to the job queue. SaveState either defers each save to the job queue or,
 * once the run is over, saves and ends the process itself.
 */
#include "state.h"

#include <cups/cups.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "inkprint/job/atomic_file.h"
#include "job_queue.h"

namespace printerapp {
namespace {

// One "name=value" list as PAPPL's state file writes it: every value quoted,
// backslash and quote escaped.
std::string Options(int count, cups_option_t *options) {
    // Each pair starts with a space, so "Job" + Options(...) rebuilds a job line; the name a with
    // the value x"y becomes  a="x\"y".
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += ' ';
        out += options[i].name;
        out += "=\"";
        for (const char *c = options[i].value; *c; ++c) {
            if (*c == '\\' || *c == '"') out += '\\';
            out += *c;
        }
        out += '"';
    }
    return out;
}

// A missing option gives `fallback`; a value that is not a number gives 0, because strtol returns
// 0.
int IntOption(const char *name, int count, cups_option_t *options, int fallback) {
    const char *v = cupsGetOption(name, count, options);
    return v ? static_cast<int>(std::strtol(v, nullptr, 10)) : fallback;
}

}  // namespace

std::string RewriteInterruptedJobs(const std::string &text, long now, std::vector<JobKey> &ended) {
    std::istringstream in(text);
    std::string out, line;
    // Holds the id from the latest "<Printer " line; each job line that follows is counted as that
    // printer's job.
    int printerId = 0;
    while (std::getline(in, line)) {
        if (line.rfind("<Printer ", 0) == 0) {
            cups_option_t *options = nullptr;
            // Skips the 9 characters of "<Printer ".
            const int count = cupsParseOptions(line.c_str() + 9, 0, &options);
            printerId = IntOption("id", count, options, 0);
            cupsFreeOptions(count, options);
        } else if (line.rfind("Job ", 0) == 0) {
            cups_option_t *options = nullptr;
            int count = cupsParseOptions(line.c_str() + 4, 0, &options);
            const int state = IntOption("state", count, options, 0);
            // Only processing and stopped jobs are rewritten; every other line is copied
            // unchanged.
            if (state == IPP_JSTATE_PROCESSING || state == IPP_JSTATE_STOPPED) {
                // OR keeps the reasons the job already had and adds aborted-by-system.
                const int reasons = IntOption("state_reasons", count, options, 0) |
                                    PAPPL_JREASON_ABORTED_BY_SYSTEM;
                // cupsAddIntegerOption and cupsAddOption replace an existing option of the same
                // name, so the state and state_reasons options are overwritten, not repeated.
                count = cupsAddIntegerOption("state", IPP_JSTATE_ABORTED, count, &options);
                count = cupsAddIntegerOption("state_reasons", reasons, count, &options);
                count = cupsAddOption("completed", std::to_string(now).c_str(), count, &options);
                // A job line with no id is recorded with job id 0.
                ended.emplace_back(printerId, IntOption("id", count, options, 0));
                line = "Job" + Options(count, options);
            }
            cupsFreeOptions(count, options);
        }
        // Every line ends in '\n' here, including a last line that had none in `text`.
        out += line;
        out += '\n';
    }
    return out;
}

std::vector<JobKey> EndInterruptedJobs(const std::string &stateFile) {
    std::vector<JobKey> ended;
    std::ifstream in(stateFile, std::ios::binary);
    // A missing or unreadable file ends no jobs.
    if (!in) return ended;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string rewritten = RewriteInterruptedJobs(text.str(), std::time(nullptr), ended);
    // When no job was ended, the file is left untouched.
    if (ended.empty()) return ended;
    try {
        inkprint::AtomicFile out(stateFile);
        out.Write(reinterpret_cast<const uint8_t *>(rewritten.data()), rewritten.size());
        out.Commit();
    } catch (const std::exception &) {
        // PAPPL then loads the jobs as processing; they never end, but print nothing.
        ended.clear();
    }
    // Empty when the write failed, so QueueRestoredJobs gives no job the aborted message.
    return ended;
}

void QueueRestoredJobs(pappl_system_t *system, const std::vector<JobKey> &ended) {
    for (const auto &[printerId, jobId] : ended) {
        // A printer or job that is no longer found after the load is skipped silently.
        pappl_printer_t *printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
        if (pappl_job_t *job = printer ? papplPrinterFindJob(printer, jobId) : nullptr) {
            papplJobSetMessage(job,
                               "The printer application stopped while this job printed; its "
                               "output may be incomplete. Send it again.");
            papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                        "Was printing when the program stopped; ended as aborted.");
        }
    }
    // Before the system runs, this thread alone calls PAPPL.
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t *printer, void *) {
            // The jobs are collected inside the iteration and are held and adopted only after it
            // has finished.
            std::vector<pappl_job_t *> jobs;
            // The start index 1 and limit 0 pass over every active job of the printer.
            papplPrinterIterateActiveJobs(
                printer,
                [](pappl_job_t *job, void *list) {
                    static_cast<std::vector<pappl_job_t *> *>(list)->push_back(job);
                },
                &jobs, 1, 0);
            for (pappl_job_t *job : jobs) {
                const ipp_jstate_t state = papplJobGetState(job);
                // A held job counts as waiting only if it carries the job-queued reason; jobs held
                // for any other reason are left alone.
                const bool queued = state == IPP_JSTATE_PENDING ||
                                    (state == IPP_JSTATE_HELD &&
                                     (papplJobGetReasons(job) & PAPPL_JREASON_JOB_QUEUED));
                if (!queued) continue;
                // A pending job is held indefinitely before the queue adopts it, so that PAPPL
                // does not start it on its own.
                if (state == IPP_JSTATE_PENDING) papplJobHold(job, nullptr, "indefinite", 0);
                JobQueue::Get().Adopt(printer, papplJobGetID(job));
            }
        },
        nullptr);
}

bool SaveState(pappl_system_t *system, void *stateFile) {
    // A capture-free static lambda, so it can be handed to the queue along with the std::string
    // pointer that arrives as `stateFile`.
    static const auto save = [](pappl_system_t *s, void *file) {
        return papplSystemSaveState(s, static_cast<const std::string *>(file)->c_str());
    };
    if (papplSystemIsRunning(system)) {
        // After SIGTERM the queue saves no more: the save is made here, on
        // PAPPL's loop, before PAPPL deletes anything.
        if (JobQueue::Terminating()) return save(system, stateFile);
        JobQueue::Get().RequestSave(save, stateFile);
        // True means that the save has been requested, not that it has been done.
        return true;
    }
    // The run has ended: the queue stops, the last save, and the program
    // ends here. PAPPL would go on to free the system while client threads
    // (connections still open at SIGTERM) use it.
    JobQueue::Get().Stop();
    const bool saved = save(system, stateFile);
    papplLog(system, PAPPL_LOGLEVEL_INFO, "State saved; stopping.");
    // _Exit runs no destructors and no atexit handlers, so PAPPL's cleanup never runs. The exit
    // status is 0 only if the last save succeeded.
    std::_Exit(saved ? 0 : 1);
}

}  // namespace printerapp
