// The work of the CUPS filter: every page of a CUPS raster stream printed
// through libinkband, with CUPS-style messages.
#pragma once

#include <csignal>
#include <iosfwd>
#include <string>

#include "output_job.h"

namespace inkprint {

// Reads the raster from `fd` (called `name` in messages) and sends the stream to `sink`. Messages go to
// `log` with the prefixes CUPS reads: "ERROR:", "INFO:", "DEBUG:" and
// "PAGE: n 1" as each page starts. When `cancel` becomes non-zero the page in
// progress is ended with the lines delivered so far and the job is closed.
// Returns the exit status: 0 done (or cancelled), 1 on any failure.
int RunRasterFilter(int fd, const std::string &name, const ByteSink &sink, std::ostream &log,
                    const volatile std::sig_atomic_t *cancel);

}  // namespace inkprint
