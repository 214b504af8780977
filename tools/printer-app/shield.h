// The shield in front of PAPPL 1.3.1 and libcups 2.4.2: requests known to
// crash them are refused before PAPPL sees them, with the status a printer
// gives for such a request, and every request that creates a job is set up
// for the job queue (job_queue.h). The table of shielded cases and the
// upstream bug each covers is in tools/printer-app/README.md.
//
// PAPPL hands its operation callback only operations it does not know, so
// the shield sits where PAPPL reads a request: this program's ippRead (which
// the dynamic linker binds PAPPL's call to) reads the request with a nesting
// limit, then checks it. A refused request goes on to PAPPL under an
// operation code of its own, which PAPPL passes to the operation callback,
// which answers with the refusal.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>

namespace printerapp {

// Deepest collection nesting a request may have (media-col holds media-size:
// two levels; a margin of safety over the deepest real attribute).
constexpr int kMaxCollectionDepth = 16;

// The answer to a refused request: its status, message and, for a refused
// attribute, the attribute's name (copied to the unsupported group).
struct Refusal {
    ipp_status_t status;
    std::string message;
    std::string attribute;
};

// Counts collection nesting in an IPP message read byte by byte; false from
// Take once the nesting goes deeper than kMaxCollectionDepth.
class NestingScanner {
public:
    bool Take(const unsigned char *bytes, std::size_t length);

private:
    enum class Part { kHeader, kTag, kExtension, kNameLength, kName, kValueLength, kValue, kDone };
    void Expect(Part part, std::size_t bytes) {
        part_ = part;
        left_ = bytes;
        length_ = 0;
    }
    Part part_ = Part::kHeader;
    std::size_t left_ = 8;  // bytes left in the current part
    unsigned length_ = 0;   // a length being read
    int tag_ = 0;
    int depth_ = 0;
};

// The checks that need no printer: a refusal for a Set-Printer-Attributes,
// Create-Printer or Set-System-Attributes request whose settable attributes
// have the wrong syntax, number of values or range.
std::optional<Refusal> CheckSettableAttributes(ipp_t *request);

// Whether this machine can browse DNS-SD now (a DNS-SD daemon answers).
bool DnsSdUsable();

// Installs the shield and the operation callback on `system`.
void InstallShield(pappl_system_t *system);

}  // namespace printerapp
