// The printers and jobs kept between runs (PAPPL's state file), and what a
// start does with the jobs of a run that ended without saying so.
//
// A job PAPPL saved as processing was printing when the program stopped
// (a crash, kill -9, the power). It is ended, aborted with the reason
// "aborted-by-system" and a message, rather than printed again: its device
// has had part of its stream, and a job that made the program crash would
// make it crash again at every start. Jobs that were waiting run at once,
// oldest first, through the job queue.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <utility>
#include <vector>

namespace printerapp {

// A job ended by RewriteInterruptedJobs: printer id and job id.
using JobKey = std::pair<int, int>;

// Rewrites the state file `text` (as PAPPL writes it) so that every job saved
// as processing (or stopped) is aborted at `now`; returns the new text and
// adds the jobs it ended to `ended`.
std::string RewriteInterruptedJobs(const std::string &text, long now, std::vector<JobKey> &ended);

// Before papplSystemLoadState: RewriteInterruptedJobs on the file, in place.
std::vector<JobKey> EndInterruptedJobs(const std::string &stateFile);

// After papplSystemLoadState: tells the clients of the ended jobs why, and
// gives the job queue every job waiting to print.
void QueueRestoredJobs(pappl_system_t *system, const std::vector<JobKey> &ended);

// PAPPL's save callback: asks the job queue to save (see job_queue.h); at the
// end of a run saves at once.
bool SaveState(pappl_system_t *system, void *stateFile);

}  // namespace printerapp
