#include "shield.h"

#include <avahi-client/client.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "access.h"
#include "copies.h"
#include "interpose.h"
#include "job_queue.h"
#include "profiles.h"

namespace printerapp {
namespace {

// The operation code a refused request goes on to PAPPL with (a vendor code
// PAPPL does not use), and the refusal the operation callback gives for it.
constexpr int kRefusedOperation = 0x4FFF;
thread_local std::optional<Refusal> refusal;

std::atomic<pappl_system_t *> shieldedSystem{nullptr};  // set once the server runs

struct Settable {
    std::string_view name;
    ipp_tag_t tag;
    int maxCount;
    int low = 0, high = 0;  // range of an enum or integer (0, 0: any)
};

// The attributes PAPPL 1.3.1 sets from Set-Printer-Attributes and
// Create-Printer (its own table, which it checks but then applies anyway),
// with the ranges PAPPL stores into enumerations unchecked.
constexpr std::array kSettable{
    Settable{"label-mode-configured", IPP_TAG_KEYWORD, 1},
    Settable{"label-tear-off-configured", IPP_TAG_INTEGER, 1},
    Settable{"media-col-default", IPP_TAG_BEGIN_COLLECTION, 1},
    Settable{"media-col-ready", IPP_TAG_BEGIN_COLLECTION, PAPPL_MAX_SOURCE},
    Settable{"media-default", IPP_TAG_KEYWORD, 1},
    Settable{"media-ready", IPP_TAG_KEYWORD, PAPPL_MAX_SOURCE},
    Settable{"orientation-requested-default", IPP_TAG_ENUM, 1, 3, 7},
    Settable{"print-color-mode-default", IPP_TAG_KEYWORD, 1},
    Settable{"print-content-optimize-default", IPP_TAG_KEYWORD, 1},
    Settable{"print-darkness-default", IPP_TAG_INTEGER, 1, 0, 100},
    Settable{"print-quality-default", IPP_TAG_ENUM, 1, 3, 5},
    Settable{"print-speed-default", IPP_TAG_INTEGER, 1, 0, 1000000},
    Settable{"printer-contact-col", IPP_TAG_BEGIN_COLLECTION, 1},
    Settable{"printer-darkness-configured", IPP_TAG_INTEGER, 1, 0, 100},
    Settable{"printer-geo-location", IPP_TAG_URI, 1},
    Settable{"printer-location", IPP_TAG_TEXT, 1},
    Settable{"printer-organization", IPP_TAG_TEXT, 1},
    Settable{"printer-organizational-unit", IPP_TAG_TEXT, 1},
    Settable{"printer-resolution-default", IPP_TAG_RESOLUTION, 1},
    Settable{"system-geo-location", IPP_TAG_URI, 1},
};

// A value tag as PAPPL compares it: text and name with or without language.
ipp_tag_t PlainTag(ipp_attribute_t *attr) {
    const ipp_tag_t tag = ippGetValueTag(attr);
    if (tag == IPP_TAG_TEXTLANG) return IPP_TAG_TEXT;
    if (tag == IPP_TAG_NAMELANG) return IPP_TAG_NAME;
    return tag;
}

Refusal Unsupported(ipp_attribute_t *attr, const std::string &why) {
    return Refusal{IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES,
                   std::string("Bad ") + ippGetName(attr) + ": " + why, ippGetName(attr)};
}

std::optional<Refusal> CheckSettable(ipp_attribute_t *attr, const Settable &s) {
    const int count = ippGetCount(attr);
    if (PlainTag(attr) != s.tag) return Unsupported(attr, "wrong syntax.");
    if (count < 1 || count > s.maxCount) return Unsupported(attr, "wrong number of values.");
    for (int i = 0; i < count; ++i) {
        if (s.tag == IPP_TAG_BEGIN_COLLECTION) {
            ipp_t *col = ippGetCollection(attr, i);
            if (!col || !ippFirstAttribute(col)) return Unsupported(attr, "empty collection.");
        } else if ((s.tag == IPP_TAG_ENUM || s.tag == IPP_TAG_INTEGER) && s.high > 0) {
            const int v = ippGetInteger(attr, i);
            if (v < s.low || v > s.high) return Unsupported(attr, "value out of range.");
        } else if (s.tag == IPP_TAG_URI) {
            const char *uri = ippGetString(attr, i, nullptr);
            if (!uri || std::strncmp(uri, "geo:", 4) != 0) return Unsupported(attr, "not a geo: URI.");
        } else if (s.tag == IPP_TAG_RESOLUTION) {
            ipp_res_t units;
            int y = 0;
            const int x = ippGetResolution(attr, i, &y, &units);
            if (units != IPP_RES_PER_INCH || x < 1 || y < 1 || x > 9600 || y > 9600) {
                return Unsupported(attr, "resolution out of range.");
            }
        }
    }
    return std::nullopt;
}

// The printer a request's printer-uri names, or null.
pappl_printer_t *PrinterOf(ipp_t *request) {
    pappl_system_t *system = shieldedSystem.load();
    const char *uri = ippGetString(ippFindAttribute(request, "printer-uri", IPP_TAG_URI), 0, nullptr);
    if (!system || !uri) return nullptr;
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
        return nullptr;
    }
    return papplSystemFindPrinter(system, resource, 0, nullptr);
}

bool UsesDnsSd(const char *uri) { return uri && std::strncmp(uri, "dnssd://", 8) == 0; }

const Refusal kNoDnsSd{IPP_STATUS_ERROR_SERVICE_UNAVAILABLE,
                       "The printer's device is found through DNS-SD, which this machine cannot "
                       "use now (no DNS-SD daemon).",
                       ""};

// Release-Job: a job without a document is refused (PAPPL would process it
// with no document format); a job the queue holds, or a held job with its
// document, goes to the queue and the request is answered here.
std::optional<Refusal> CheckRelease(ipp_t *request) {
    pappl_printer_t *printer = PrinterOf(request);
    const int id = ippGetInteger(ippFindAttribute(request, "job-id", IPP_TAG_INTEGER), 0);
    pappl_job_t *job = printer && id > 0 ? papplPrinterFindJob(printer, id) : nullptr;
    if (!job || papplJobGetState(job) != IPP_JSTATE_HELD) return std::nullopt;  // PAPPL answers
    if (!papplJobGetFilename(job)) {
        return Refusal{IPP_STATUS_ERROR_NOT_POSSIBLE, "The job has no document yet.", ""};
    }
    JobQueue &queue = JobQueue::Get();
    if (!queue.Holds(printer, id)) queue.Adopt(printer, id);
    return Refusal{IPP_STATUS_OK, "", ""};
}

// A job's copies outside 1 to kMaxCopies, or not one integer: refused with
// the range (PAPPL would take up to 999).
std::optional<Refusal> CheckCopies(ipp_t *request) {
    ipp_attribute_t *copies = ippFindAttribute(request, "copies", IPP_TAG_ZERO);
    if (!copies) return std::nullopt;
    char value[256] = "";
    ippAttributeString(copies, value, sizeof value);
    if (ippGetCount(copies) == 1 && ippGetValueTag(copies) == IPP_TAG_INTEGER &&
        ParseCopies(value)) {
        return std::nullopt;
    }
    return Refusal{IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, CopiesError(value) + ".", "copies"};
}

// A profile choice that is not one of the printer's profiles (profiles.h).
std::optional<Refusal> CheckProfileChoice(ipp_t *request, const char *name) {
    if (auto why = RefusedProfileChoice(request, name)) {
        return Refusal{IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, *why + ".", name};
    }
    return std::nullopt;
}

// Sets up a request that creates a job or adds its document: the job enters
// PAPPL held for the queue, and raster is spooled rather than printed on the
// client's connection.
void PrepareJobRequest(http_t *http, ipp_t *request, ipp_op_t op) {
    if (op == IPP_OP_PRINT_JOB || op == IPP_OP_CREATE_JOB) {
        ipp_attribute_t *hold = ippFindAttribute(request, "job-hold-until", IPP_TAG_ZERO);
        const char *until = ippGetString(hold, 0, nullptr);
        const bool ours = !hold || (until && std::strcmp(until, "no-hold") == 0);
        if (ours) {
            if (hold) ippDeleteAttribute(request, hold);
            ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr,
                         "indefinite");
        }
        JobQueue::Get().HoldNextJobOfThisThread(ours);
    }
    if (op != IPP_OP_PRINT_JOB && op != IPP_OP_SEND_DOCUMENT) return;
    const char *format =
        ippGetString(ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE), 0, nullptr);
    bool raster = format && (std::strcmp(format, "image/pwg-raster") == 0 ||
                             std::strcmp(format, "image/urf") == 0);
    if (!format || std::strcmp(format, "application/octet-stream") == 0) {
        char head[8] = {};
        if (httpPeek(http, head, sizeof head) >= 4) {
            raster = std::memcmp(head, "RaS2", 4) == 0 || std::memcmp(head, "UNIRAST", 7) == 0;
        }
    }
    if (raster) {
        // PAPPL takes the job's format from document-format-detected first.
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_MIMETYPE, "document-format-detected", nullptr,
                     "application/octet-stream");
    }
}

// The refusal for a request PAPPL would mishandle, or nothing; may also
// prepare the request (see PrepareJobRequest).
std::optional<Refusal> Check(http_t *http, ipp_t *request) {
    const ipp_op_t op = ippGetOperation(request);
    const char *device = ippGetString(
        ippFindAttribute(request, "smi55357-device-uri", IPP_TAG_URI), 0, nullptr);
    // A device the access policy refuses (a file: device outside the file
    // directory), with the reason (access.h).
    if ((op == IPP_OP_CREATE_PRINTER || op == IPP_OP_SET_PRINTER_ATTRIBUTES) && device) {
        if (auto why = RefusedDeviceUri(device)) {
            return Refusal{IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, *why, "smi55357-device-uri"};
        }
    }
    switch (static_cast<int>(op)) {
    case IPP_OP_SET_PRINTER_ATTRIBUTES:
        if (auto refused = CheckProfileChoice(request, kProfileDefault)) return refused;
        return CheckSettableAttributes(request);
    case IPP_OP_SET_SYSTEM_ATTRIBUTES:
        return CheckSettableAttributes(request);
    case IPP_OP_CREATE_PRINTER: {
        if (auto refused = CheckProfileChoice(request, kProfileDefault)) return refused;
        if (auto refused = CheckSettableAttributes(request)) return refused;
        if (UsesDnsSd(device) && !DnsSdUsable()) return kNoDnsSd;
        return std::nullopt;
    }
    case IPP_OP_RELEASE_JOB:
        return CheckRelease(request);
    case IPP_OP_PAPPL_FIND_DEVICES:
        if (!DnsSdUsable()) {
            // Everything but DNS-SD browsing, which needs the daemon.
            ippDeleteAttribute(request,
                               ippFindAttribute(request, "smi55357-device-type", IPP_TAG_ZERO));
            static const char *const kTypes[] = {"local", "other-network"};
            ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "smi55357-device-type", 2,
                          nullptr, kTypes);
            if (pappl_system_t *system = shieldedSystem.load()) {
                papplLog(system, PAPPL_LOGLEVEL_INFO,
                         "No DNS-SD daemon: Find-Devices lists local devices only.");
            }
        }
        return std::nullopt;
    case IPP_OP_PRINT_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_VALIDATE_JOB:
        if (pappl_printer_t *printer = PrinterOf(request);
            printer && UsesDnsSd(papplPrinterGetDeviceURI(printer)) && !DnsSdUsable()) {
            return kNoDnsSd;
        }
        if (auto refused = CheckCopies(request)) return refused;
        if (auto refused = CheckProfileChoice(request, kProfileAttribute)) return refused;
        PrepareJobRequest(http, request, op);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Reads an IPP message as libcups' ippRead does, through a scanner that
// stops at absurd nesting.
struct ReadState {
    ipp_t *ipp = nullptr;
    http_t *http = nullptr;
    NestingScanner scanner;
};
thread_local ReadState reading;

ssize_t ReadChecked(void *src, ipp_uchar_t *buffer, size_t length) {
    http_t *http = static_cast<http_t *>(src);
    ssize_t total = 0;
    while (total < static_cast<ssize_t>(length)) {
        if (httpGetState(http) == HTTP_STATE_WAITING) break;
        // As libcups, wait for more only so long (10 s on a non-blocking
        // connection; a request cut short on a blocking one fails after 1 s).
        if (!httpGetReady(http) && !httpWait(http, httpGetBlocking(http) ? 1000 : 10000)) {
            return total > 0 ? total : -1;
        }
        const ssize_t got = httpRead2(http, reinterpret_cast<char *>(buffer) + total,
                                      length - static_cast<size_t>(total));
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return total > 0 ? total : -1;
        }
        if (got == 0) break;
        total += got;
    }
    if (total > 0 && !reading.scanner.Take(buffer, static_cast<size_t>(total))) return -1;
    return total;
}

bool OnOperation(pappl_client_t *client, void * /*data*/) {
    if (papplClientGetOperation(client) != kRefusedOperation || !refusal) return false;
    const Refusal r = *refusal;
    refusal.reset();
    if (r.status == IPP_STATUS_OK) {
        papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
        return true;
    }
    // The attribute goes to the unsupported group first: PAPPL's answer for
    // it sets a message of its own, which the refusal's then replaces.
    if (!r.attribute.empty()) {
        if (ipp_attribute_t *attr =
                ippFindAttribute(papplClientGetRequest(client), r.attribute.c_str(), IPP_TAG_ZERO)) {
            papplClientRespondIPPUnsupported(client, attr);
        }
    }
    papplClientRespondIPP(client, r.status, "%s", r.message.c_str());
    return true;
}

void OnEvent(pappl_system_t * /*system*/, pappl_printer_t *printer, pappl_job_t *job,
             pappl_event_t event, void * /*data*/) {
    // Called with PAPPL's locks held: records only, calls nothing of PAPPL's
    // but the job's id (a field read).
    if ((event & PAPPL_EVENT_JOB_CREATED) && printer && job) {
        JobQueue::Get().JobCreated(printer, papplJobGetID(job));
    }
}

}  // namespace

bool NestingScanner::Take(const unsigned char *bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char b = bytes[i];
        switch (part_) {
        case Part::kDone:
            return true;
        case Part::kHeader:
            if (--left_ == 0) part_ = Part::kTag;
            break;
        case Part::kTag:
            tag_ = b;
            if (b == IPP_TAG_END) {
                part_ = Part::kDone;
            } else if (b == IPP_TAG_EXTENSION) {
                Expect(Part::kExtension, 4);
            } else if (b >= 0x10) {
                Expect(Part::kNameLength, 2);
            }
            break;
        case Part::kExtension:
            if (--left_ == 0) Expect(Part::kNameLength, 2);
            break;
        case Part::kNameLength:
        case Part::kValueLength:
            length_ = length_ << 8 | b;
            if (--left_ == 0) {
                const bool name = part_ == Part::kNameLength;
                left_ = length_;
                part_ = name ? Part::kName : Part::kValue;
                if (left_ == 0) Expect(name ? Part::kValueLength : Part::kTag, 2);
            }
            break;
        case Part::kName:
            if (--left_ == 0) Expect(Part::kValueLength, 2);
            break;
        case Part::kValue:
            if (--left_ == 0) part_ = Part::kTag;
            break;
        }
        // A value ends: count the collections it opens and closes.
        if (part_ == Part::kTag) {
            if (tag_ == IPP_TAG_BEGIN_COLLECTION) {
                if (++depth_ > kMaxCollectionDepth) return false;
            } else if (tag_ == IPP_TAG_END_COLLECTION && depth_ > 0) {
                --depth_;
            }
            tag_ = 0;
        }
    }
    return true;
}

std::optional<Refusal> CheckSettableAttributes(ipp_t *request) {
    for (ipp_attribute_t *attr = ippFirstAttribute(request); attr;
         attr = ippNextAttribute(request)) {
        const char *name = ippGetName(attr);
        if (!name || ippGetGroupTag(attr) == IPP_TAG_OPERATION) continue;
        for (const Settable &s : kSettable) {
            if (s.name != name) continue;
            if (auto refused = CheckSettable(attr, s)) return refused;
        }
    }
    return std::nullopt;
}

bool DnsSdUsable() {
    // PAPPL 1.3.1 creates its DNS-SD client the same way and, when that
    // fails, browses with no client, which aborts in Avahi.
    AvahiSimplePoll *poll = avahi_simple_poll_new();
    if (!poll) return false;
    int error = 0;
    AvahiClient *client = avahi_client_new(avahi_simple_poll_get(poll), AVAHI_CLIENT_NO_FAIL,
                                           nullptr, nullptr, &error);
    const bool usable = client != nullptr;
    if (client) avahi_client_free(client);
    avahi_simple_poll_free(poll);
    return usable;
}

void InstallShield(pappl_system_t *system) {
    shieldedSystem = system;
    papplSystemSetOperationCallback(system, OnOperation, nullptr);
    papplSystemSetEventCallback(system, OnEvent, nullptr);
}

}  // namespace printerapp

namespace printerapp {
namespace {

// PAPPL 1.3.1 lists a job's reasons only up to "warnings-detected": a job
// whose only reason is "job-hold-until-specified" (held for its turn or by
// its client) gets a job-state-reasons with no values, which libcups leaves
// out of the answer. Every job's answer must carry the attribute, so where
// the answer's job group (its last group) has none, the reason is put back:
// "job-hold-until-specified" for a held job, else what PAPPL says of a job
// in that state with no reasons set.
const char *ReasonForState(int state) {
    switch (state) {
    case IPP_JSTATE_HELD: return "job-hold-until-specified";
    case IPP_JSTATE_PROCESSING: return "job-printing";
    case IPP_JSTATE_STOPPED: return "job-stopped";
    case IPP_JSTATE_CANCELED: return "job-canceled-by-user";
    case IPP_JSTATE_ABORTED: return "aborted-by-system";
    case IPP_JSTATE_COMPLETED: return "job-completed-successfully";
    default: return "none";
    }
}

void RestoreHeldReason(ipp_t *ipp) {
    // The last group's job-state and job-state-reasons.
    ipp_attribute_t *state = nullptr;
    ipp_attribute_t *reasons = nullptr;
    ipp_attribute_t *last = nullptr;
    for (ipp_attribute_t *a = ippFirstAttribute(ipp); a; a = ippNextAttribute(ipp)) {
        last = a;
        const char *name = ippGetName(a);
        if (!name) {  // a separator: a new group starts
            state = reasons = nullptr;
        } else if (!std::strcmp(name, "job-state")) {
            state = a;
        } else if (!std::strcmp(name, "job-state-reasons")) {
            reasons = a;
        }
    }
    if (!state || !last || ippGetGroupTag(last) != IPP_TAG_JOB ||
        ippGetGroupTag(state) != IPP_TAG_JOB || ippGetValueTag(state) != IPP_TAG_ENUM ||
        (reasons && ippGetCount(reasons) > 0)) {
        return;
    }
    // PAPPL leaves an attribute with no values, or none.
    if (reasons) ippDeleteAttribute(ipp, reasons);
    ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr,
                 ReasonForState(ippGetInteger(state, 0)));
}

// PAPPL 1.3.1 answers copies-supported 1-999, or 1-1 when the client names
// a raster format (it cannot print raster again); the application prints
// copies of every format, up to kMaxCopies.
// (Get-Printers answers a group a printer.)
void AdvertiseCopies(ipp_t *ipp) {
    for (ipp_attribute_t *a = ippFirstAttribute(ipp); a; a = ippNextAttribute(ipp)) {
        const char *name = ippGetName(a);
        if (name && !std::strcmp(name, "copies-supported") &&
            ippGetGroupTag(a) == IPP_TAG_PRINTER && ippGetValueTag(a) == IPP_TAG_RANGE) {
            ippSetRange(ipp, &a, 0, 1, kMaxCopies);
        }
    }
}

// What the answers of the two calls below put right.
void Amend(ipp_t *ipp) {
    RestoreHeldReason(ipp);
    AdvertiseCopies(ipp);
}

}  // namespace
}  // namespace printerapp

// PAPPL measures every answer with libcups' ippLength (for its
// Content-Length) and then writes it with ippWrite; these definitions are
// the ones PAPPL's calls bind to. Both amend the answer the same way (the
// reason and copies-supported above), so the length counts what is written.
extern "C" size_t ippLength(ipp_t *ipp) {
    static const auto next = printerapp::Next<size_t (*)(ipp_t *)>("ippLength");
    if (printerapp::shieldedSystem.load() && ipp) printerapp::Amend(ipp);
    return next(ipp);
}

extern "C" ipp_state_t ippWrite(http_t *http, ipp_t *ipp) {
    static const auto next = printerapp::Next<ipp_state_t (*)(http_t *, ipp_t *)>("ippWrite");
    if (printerapp::shieldedSystem.load() && ipp) printerapp::Amend(ipp);
    return next(http, ipp);
}

// PAPPL reads every request with libcups' ippRead; this definition, in the
// program, is the one the dynamic linker binds that call to. It reads as
// libcups does (the same callback loop, through public calls) with a limit on
// collection nesting (libcups 2.4.2 recurses once a level and overflows the
// stack), then lets the shield check the request.
extern "C" ipp_state_t ippRead(http_t *http, ipp_t *ipp) {
    using namespace printerapp;
    if (!shieldedSystem.load()) {
        // Not serving (a sub-command talking to the server): libcups' own.
        static const auto next = Next<ipp_state_t (*)(http_t *, ipp_t *)>("ippRead");
        return next(http, ipp);
    }
    if (!http) return IPP_STATE_ERROR;
    if (reading.ipp != ipp || reading.http != http) {
        reading = ReadState{ipp, http, {}};
        refusal.reset();
    }
    const ipp_state_t state =
        ippReadIO(http, ReadChecked, httpGetBlocking(http), nullptr, ipp);
    if (state != IPP_STATE_DATA) return state;
    reading = ReadState{};
    const ipp_op_t op = ippGetOperation(ipp);
    const bool document = op == IPP_OP_PRINT_JOB || op == IPP_OP_SEND_DOCUMENT;
    JobQueue::Get().BeginRequest(document, document ? PrinterOf(ipp) : nullptr,
                                 ippGetInteger(ippFindAttribute(ipp, "job-id", IPP_TAG_INTEGER), 0));
    if (auto refused = Check(http, ipp)) {
        refusal = std::move(refused);
        ippSetOperation(ipp, static_cast<ipp_op_t>(kRefusedOperation));
    }
    return state;
}

