// Device discovery that works on a machine with no DNS-SD daemon. PAPPL
// 1.3.1 lists DNS-SD printers through an Avahi client it never checks, and
// aborts where no daemon answers; these list every other kind of device and
// say in a log line that DNS-SD was skipped.
#pragma once

#include <pappl/pappl.h>

namespace printerapp {

// The device kinds this machine can list now: all, or all but DNS-SD.
pappl_devtype_t ListableDevices();

// The "devices" sub-command, run in place of PAPPL's when no DNS-SD daemon
// answers: prints each device URI (and with --verbose its description and
// IEEE-1284 device ID). Returns the exit status.
int ShowDevices(bool verbose);

// The web interface's Add Printer page (/addprinter), in place of PAPPL's:
// the same form, its device list from ListableDevices.
void AddPrinterPage(pappl_system_t *system);

}  // namespace printerapp
