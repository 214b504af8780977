// Runs a job script through the library's ten exports, as a printer driver
// does, and collects the printer stream.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include "job_script.h"

namespace jobrun {

// A call gave another result than the script expects, or the library handed
// out something a driver cannot use. The message names the script line.
class JobFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The output could not be written.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RunTotals {
    long calls = 0;        // exports called
    long segments = 0;     // segments written
    long long bytes = 0;   // stream bytes written
};

// Runs `script`: every segment of every handed-out list goes to `stream` in
// order. When `log` is not null, one line per export call is written to it
// (the call, its argument of note, its result, and what it handed out).
// `source` names the script in messages. Throws JobFailed or OutputError.
RunTotals RunJob(const JobScript &script, const std::string &source, std::FILE *stream, std::FILE *log);

}  // namespace jobrun
