// file: devices, for trying printers out and for tests: off unless the
// administrator names a directory (server option file-directory), and then
// confined to it. A printer's device URI names that directory or one inside
// it (file:///DIR, see FileDeviceDirectory in access.h); each job writes a
// file of its own there, named after the
// printer, the job id and the job's name ("inkjet-12-holiday.jpg.prn"),
// created new (never over another file, never through a symbolic link) with
// mode 0640.
//
// PAPPL 1.3.1's own file: device writes wherever the URI points and names
// its file after the job's name, so that two "Untitled" jobs overwrite each
// other. The program replaces it: PAPPL registers its file: scheme through
// papplDeviceAddScheme, which the program interposes (file_device.cpp), and
// the open callback checks the directory again at every job, whatever the
// state file says.
#pragma once

#include <string>
#include <string_view>

namespace printerapp {

// The job whose stream the calling thread writes next: its file is created
// at the first write. Called on the job's thread before it writes.
void SetDeviceJob(std::string_view printer, int jobId);

// The name of a job's file: PRINTER-ID-NAME.prn, the printer's and the job's
// names with every character but letters, digits, '-', '_' and '.' made '_'
// (and at most 64 of them each).
std::string JobFileName(std::string_view printer, int jobId, std::string_view jobName);

}  // namespace printerapp
