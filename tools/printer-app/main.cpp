// inkband-printer-app: the inkband printers as IPP Everywhere printers.
//
//   inkband-printer-app server -o listen-hostname=127.0.0.1 -o server-port=8631
//   inkband-printer-app add -d inkjet -m inkband -v file:///tmp/out
//   inkband-printer-app submit -d inkjet picture.jpg
//
// The sub-commands, the web interface and the IPP service are PAPPL's; the
// server's options are listed by Usage (--help) and in inkband-printer-app(8),
// who may do what in access.h.
#include <pappl/pappl.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "access.h"
#include "copies.h"
#include "discovery.h"
#include "documents.h"
#include "drivers.h"
#include "inkband_version.h"
#include "job_queue.h"
#include "profiles.h"
#include "raster_job.h"
#include "shield.h"
#include "state.h"
#include "state_check.h"

namespace {

// Used for the --version reply, for papplMainloop and for the version record MakeSystem gives the
// system.
constexpr const char *kVersion = INKBAND_VERSION;
constexpr const char *kName = "inkband-printer-app";

// Lives in main's frame and reaches MakeSystem and the driver callbacks through papplMainloop's
// data pointer; the save callback keeps a pointer to stateFile, so the App must stay alive for as
// long as the system runs.
struct App {
    std::string stateFile;
    // Running the "server" sub-command (PAPPL makes a system for some other
    // sub-commands too, such as "drivers", which neither listen nor touch
    // the state file).
    bool serving = false;
};

// Tried in order, with an empty variable counted as unset: XDG_CONFIG_HOME, then HOME/.config,
// then /tmp with the uid in the name. For example, with XDG_CONFIG_HOME unset and HOME=/home/u the
// result is /home/u/.config/inkband-printer-app.state; with neither set and uid 1000 it is
// /tmp/inkband-printer-app1000.state.
std::string DefaultStateFile() {
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        return std::string(xdg) + "/" + kName + ".state";
    }
    if (const char *home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.config/" + kName + ".state";
    }
    return std::string("/tmp/") + kName + std::to_string(getuid()) + ".state";
}

// A missing option gives warn, and so does any name not listed here (such as "warning"), with no
// error reported.
pappl_loglevel_t LogLevel(const char *name) {
    const std::string_view n = name ? name : "warn";
    if (n == "debug") return PAPPL_LOGLEVEL_DEBUG;
    if (n == "info") return PAPPL_LOGLEVEL_INFO;
    if (n == "error") return PAPPL_LOGLEVEL_ERROR;
    if (n == "fatal") return PAPPL_LOGLEVEL_FATAL;
    return PAPPL_LOGLEVEL_WARN;
}

// The system options: one or more printers, PAPPL's web interface, plus what
// "server-options" adds or takes away. Unknown names are an error.
bool SystemOptions(const char *list, pappl_soptions_t &options) {
    // The starting set, before the list adds or removes bits; with no list, this set is the
    // result.
    options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
    if (!list) return true;
    struct Flag {
        std::string_view name;
        pappl_soptions_t bit;
        bool set;
    };
    static constexpr Flag kFlags[] = {
        {"no-web-interface", PAPPL_SOPTIONS_WEB_INTERFACE, false},
        {"web-log", PAPPL_SOPTIONS_WEB_LOG, true},
        {"web-network", PAPPL_SOPTIONS_WEB_NETWORK, true},
        {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, true},
        {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, true},
        {"web-tls", PAPPL_SOPTIONS_WEB_TLS, true},
        {"no-tls", PAPPL_SOPTIONS_NO_TLS, true},
        {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, true},
        {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, true},
    };
    // Splits on commas and skips empty words, so "web-log,,no-tls," sets both bits; the last word
    // has no comma after it, so rest becomes empty and the loop ends.
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view word = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (word.empty()) continue;
        bool known = false;
        // The names are distinct, so at most one entry matches; an entry with set false clears its
        // bit, so "no-web-interface" removes the web interface from the starting set.
        for (const Flag &f : kFlags) {
            if (f.name != word) continue;
            options = f.set ? (options | f.bit) : (options & ~f.bit);
            known = true;
        }
        // Stops at the first unknown word, leaving options partly changed; the caller then
        // abandons the system, so the partial value is never used.
        if (!known) {
            std::fprintf(stderr, "%s: unknown server option '%.*s'\n", kName,
                         static_cast<int>(word.size()), word.data());
            return false;
        }
    }
    return true;
}

// The application's own --help: PAPPL's sub-commands and options, and the
// server's options with their defaults.
void Usage(void * /*data*/) {
    // The arguments fill the four conversions in order: the program name, the copies limit, the
    // default PAM service and the state file's name; "%%" prints a literal percent sign.
    std::printf(
        "Usage: %s SUB-COMMAND [OPTIONS] [FILE]\n"
        "\n"
        "Sub-commands:\n"
        "  server           run a server (see the server options below)\n"
        "  add              add a printer (-d PRINTER -m DRIVER -v DEVICE-URI)\n"
        "  autoadd          add every connected inkband printer\n"
        "  modify           change a printer (-d PRINTER, -v, -m, -o)\n"
        "  delete           delete a printer (-d PRINTER)\n"
        "  default          make a printer the default one (-d PRINTER)\n"
        "  pause, resume    stop and start printing on a printer (-d PRINTER)\n"
        "  printers, jobs, status, options\n"
        "                   list printers, jobs, the state of things, a printer's options\n"
        "  devices, drivers list devices and drivers (printer models)\n"
        "  submit           print FILE (-d PRINTER, -n COPIES, -o NAME=VALUE)\n"
        "  cancel           cancel a job (-j JOB-ID) or all (-a)\n"
        "  shutdown         stop the server\n"
        "\n"
        "Options:\n"
        "  -a               all jobs (cancel)\n"
        "  -d PRINTER       the printer\n"
        "  -j JOB-ID        the job (cancel)\n"
        "  -m DRIVER        the driver: inkband or inkband_photo (add, modify)\n"
        "  -n COPIES        copies, 1 to %d (submit; the same as -c COPIES and -o copies=COPIES)\n"
        "  -o NAME=VALUE    an option (add, modify, server, submit)\n"
        "  -u URI           the server or printer at URI (ipp: or ipps:) instead of the local one\n"
        "  -v DEVICE-URI    usb://..., socket://HOST[:PORT] or file:///DIR (add, modify)\n"
        "  --help, --version\n"
        "\n"
        "Server options (server -o NAME=VALUE):\n"
        "  listen-hostname=ADDRESS  where to listen: localhost (default), an address or\n"
        "                           host name, or * for every address\n"
        "  server-port=N            TCP port (default 8000 + uid %% 1000)\n"
        "  server-hostname=NAME     host name in printer URIs\n"
        "  remote-admin=yes         allow administration from other machines (over TLS)\n"
        "  admin-group=GROUP        administrators' group (default lpadmin)\n"
        "  auth-service=SERVICE     PAM service for their passwords (default %s)\n"
        "  file-directory=DIR       allow file: devices, writing into DIR only\n"
        "  profile-directory=DIR    ICC output profiles (NAME.icc) administrators may\n"
        "                           choose for a printer (inkband-icc-profile-default)\n"
        "  state-file=FILE          printers and settings (default\n"
        "                           $XDG_CONFIG_HOME/%s.state)\n"
        "  spool-directory=DIR      job files (default: under $TMPDIR)\n"
        "  log-file=FILE            a file, - for standard error, or syslog (default -)\n"
        "  log-level=LEVEL          debug, info, warn (default), error, fatal\n"
        "  server-options=LIST      no-web-interface, web-log, web-network, web-remote,\n"
        "                           web-security, web-tls, no-tls, raw-socket, dnssd-host\n"
        "\n"
        "Anyone who reaches the server may print; administering it needs a member of\n"
        "the admin group and their password, or root on the local socket.\n"
        "See inkband-printer-app(8).\n",
        kName, printerapp::kMaxCopies, kName, kName);
}

// Tells systemd (Type=notify) the server is ready: run by PAPPL's main
// loop once, when it starts accepting connections.
bool NotifyReady(pappl_system_t * /*system*/, void * /*data*/) {
    // sd_notify does nothing when no notify socket is set, so running outside systemd is harmless.
    // Returning false ends this timer, so the message is sent only once.
    sd_notify(0, "READY=1");
    return false;
}


// Called by papplMainloop to build the system; returning null ends the sub-command with a failure.
// Options are checked, and the state file is locked, before the system exists; only then are
// listeners, drivers and filters added, and for the server alone the saved state is repaired,
// loaded and handed to the job queue.
pappl_system_t *MakeSystem(int num_options, cups_option_t *options, void *data) {
    App &app = *static_cast<App *>(data);
    const auto option = [&](const char *name) { return cupsGetOption(name, num_options, options); };
    static constexpr std::string_view kServerOptions[] = {
        "listen-hostname", "server-port",     "server-hostname", "remote-admin",
        "admin-group",     "auth-service",    "file-directory",  "state-file",
        "spool-directory", "log-file",        "log-level",       "server-options",
        "private-server",  "profile-directory"};
    // Any option name outside this list rejects the whole command before any system is created.
    for (int i = 0; i < num_options; ++i) {
        if (std::find(std::begin(kServerOptions), std::end(kServerOptions), options[i].name) ==
            std::end(kServerOptions)) {
            std::fprintf(stderr, "%s: unknown server option '%s' (see --help)\n", kName,
                         options[i].name);
            return nullptr;
        }
    }
    // A sub-command run by root that finds no server starts none of its own
    // (PAPPL would, as root, on every address): root's is the system service.
    if (option("private-server") && getuid() == 0) {
        // Ends the command instead of letting PAPPL start a server of its own for root.
        std::fprintf(stderr,
                     "%s: the system service is not running (systemctl start %s), or "
                     "INKBAND_PRINTER_APP_SOCKET does not name a running server's socket\n",
                     kName, kName);
        return nullptr;
    }

    // The default port follows the uid: uid 1234 gives 8234, and both root and uid 1000 give 8000.
    int port = 8000 + static_cast<int>(getuid() % 1000);
    if (const char *value = option("server-port")) {
        char *end = nullptr;
        const long n = std::strtol(value, &end, 10);
        // This rejects an empty value, trailing characters ("80x"), 0 and anything above 65535;
        // strtol stops at the first non-digit, which is why end must point at the terminator.
        if (*value == '\0' || *end != '\0' || n < 1 || n > 65535) {
            std::fprintf(stderr, "%s: bad server-port '%s' (use 1 to 65535)\n", kName, value);
            return nullptr;
        }
        port = static_cast<int>(n);
    }
    pappl_soptions_t soptions = 0;
    if (!SystemOptions(option("server-options"), soptions)) return nullptr;
    std::string error;
    // The policy is built from the same options list; on failure the error text says why, and
    // nothing has been created yet.
    const auto policy = printerapp::AccessPolicyFromOptions(num_options, options, error);
    if (!policy) {
        std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
        return nullptr;
    }
    if (const char *directory = option("profile-directory")) {
        const auto real = printerapp::DirectoryOption("profile-directory", directory, error);
        if (!real) {
            std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
            return nullptr;
        }
        printerapp::SetProfileDirectory(*real);
    }
    const char *logFile = option("log-file");
    // An explicit state-file wins; otherwise the per-user default is used.
    app.stateFile = option("state-file") ? option("state-file") : DefaultStateFile();
    // Only the server takes the lock; other sub-commands get an empty string and go on. Because
    // the lock comes before papplSystemCreate, a second server on the same state file exits before
    // it listens.
    if (const std::string held = app.serving ? printerapp::LockStateFile(app.stateFile) : "";
        !held.empty()) {
        std::fprintf(stderr, "%s: %s\n", kName, held.c_str());
        return nullptr;
    }

    // A null spool directory leaves the choice to PAPPL, and "-" sends the log to standard error
    // when no log-file is given.
    pappl_system_t *system =
        papplSystemCreate(soptions, "inkband", port, "_print,_universal", option("spool-directory"),
                          logFile ? logFile : "-", LogLevel(option("log-level")),
                          /*auth_service=*/nullptr, /*tls_only=*/false);
    if (!system) {
        std::fprintf(stderr, "%s: cannot create the printer system\n", kName);
        return nullptr;
    }
    // This machine only, unless told: "*" is every address.
    const char *listen = option("listen-hostname") ? option("listen-hostname") : "localhost";
    if (app.serving &&
        !papplSystemAddListeners(system, std::strcmp(listen, "*") == 0 ? nullptr : listen)) {
        std::fprintf(stderr, "%s: cannot listen on %s port %d\n", kName,
                     std::strcmp(listen, "*") == 0 ? "every address" : listen, port);
        // The system is deleted here because papplMainloop receives null and would never delete
        // it.
        papplSystemDelete(system);
        return nullptr;
    }
    if (const char *host = option("server-hostname")) papplSystemSetHostName(system, host);
    printerapp::InstallAccessPolicy(system, *policy);

    // &app is passed as the data for the driver callbacks, the same pointer MakeSystem received.
    const auto drivers = printerapp::DriverTable();
    papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()), drivers.data(),
                                 printerapp::AutoAddCallback, printerapp::CreateCallback,
                                 printerapp::DriverCallback, &app);
    // PNG and JPEG pictures through the application's own readers (found
    // before PAPPL's filters to raster; see documents.h).
    papplSystemAddMIMEFilter(system, "image/png", printerapp::kStreamFormat, printerapp::PrintPng,
                             nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", printerapp::kStreamFormat,
                             printerapp::PrintJpeg, nullptr);
    // PWG and Apple raster arrive spooled under this type (see shield.h).
    papplSystemAddMIMEFilter(system, "application/octet-stream", printerapp::kStreamFormat,
                             printerapp::PrintSpooled, nullptr);
    // Printer streams are known by their first bytes (PAPPL types a document
    // in a format of its own as application/octet-stream).
    papplSystemSetMIMECallback(system, printerapp::DetectFormat, nullptr);
    papplSystemSetFooterHTML(system,
                             "inkband printer application: halftoned raster to the printer's "
                             "command stream.");
    // The struct starts zeroed and strncpy writes at most size-1 bytes, so both strings stay
    // terminated even when truncated.
    pappl_version_t version{};
    std::strncpy(version.name, kName, sizeof version.name - 1);
    std::strncpy(version.sversion, kVersion, sizeof version.sversion - 1);
    // Gives a numeric version of 1 with the remaining parts left at zero.
    version.version[0] = 1;
    papplSystemSetVersions(system, 1, &version);

    printerapp::InstallShield(system);
    printerapp::AddPrinterPage(system);

    // Non-server sub-commands return here, so they never repair, load or save the state file, and
    // no queue thread starts for them.
    if (!app.serving) return system;  // the printers' state is the server's alone
    // Runs on the raw file before PAPPL reads it; the predicate keeps the drivers FindModel knows,
    // and each message goes both to standard error and to the system log.
    printerapp::RepairStateFile(
        app.stateFile, [](std::string_view driver) { return printerapp::FindModel(driver) != nullptr; },
        [system](const std::string &message) {
            std::fprintf(stderr, "%s: %s\n", kName, message.c_str());
            papplLog(system, PAPPL_LOGLEVEL_WARN, "%s", message.c_str());
        });
    // Reads the file before papplSystemLoadState does; its result is handed to QueueRestoredJobs
    // once the printers exist.
    const auto ended = printerapp::EndInterruptedJobs(app.stateFile);
    // A failed load is only information: on a first run no state file exists.
    if (!papplSystemLoadState(system, app.stateFile.c_str())) {
        papplLog(system, PAPPL_LOGLEVEL_INFO, "No saved state in '%s'; starting with no printers.",
                 app.stateFile.c_str());
    }
    printerapp::QueueRestoredJobs(system, ended);
    // The pointer into app stays valid because app lives in main until papplMainloop returns.
    papplSystemSetSaveCallback(system, printerapp::SaveState, &app.stateFile);
    // Start records the calling thread as the one running PAPPL's loop and later sends SIGTERM to
    // it, so this call must stay on the thread where papplMainloop runs the system.
    printerapp::JobQueue::Get().Start(system);
    // First run at the current time with interval 0; NotifyReady's false return removes it after
    // that one run.
    papplSystemAddTimerCallback(system, time(nullptr), 0, NotifyReady, nullptr);
    return system;
}

}  // namespace

int main(int argc, char *argv[]) {
    // PAPPL prints the bare version number; say whose it is, as the other
    // programs do.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        // This applies only when --version is the sole argument; in any other position PAPPL
        // handles the option itself.
        std::printf("%s %s\n", kName, kVersion);
        return 0;
    }
    // PAPPL's own device listing aborts where no DNS-SD daemon answers.
    if (argc >= 2 && std::string_view(argv[1]) == "devices" && !printerapp::DnsSdUsable()) {
        // Any --verbose after the sub-command turns on verbose output.
        bool verbose = false;
        for (int i = 2; i < argc; ++i) verbose = verbose || std::string_view(argv[i]) == "--verbose";
        return printerapp::ShowDevices(verbose);
    }
    // submit: -n as -o copies (PAPPL 1.3.1 drops -n), every number of
    // copies checked before anything is sent.
    std::vector<std::string> args(argv, argv + argc);
    // These pointers point into args' strings and replace argv for papplMainloop, so both vectors
    // must outlive that call and args must not change after this point.
    std::vector<char *> rewritten;
    if (argc >= 2 && args[1] == "submit") {
        // Only the arguments after "submit" are rewritten; the program name and the sub-command
        // stay as they are.
        std::vector<std::string> rest(args.begin() + 2, args.end());
        if (const auto error = printerapp::RewriteSubmitCopies(rest)) {
            std::fprintf(stderr, "%s: %s\n", kName, error->c_str());
            return 1;
        }
        std::copy(rest.begin(), rest.end(), args.begin() + 2);
        // Builds a new argv ending in a null pointer, as a C argument vector does.
        for (std::string &arg : args) rewritten.push_back(arg.data());
        rewritten.push_back(nullptr);
        argv = rewritten.data();
    }
    App app;
    // Decided from argv[1], which the submit rewrite never touches; MakeSystem reads this flag to
    // decide whether to listen and to use the state file.
    app.serving = argc >= 2 && std::string_view(argv[1]) == "server";
    const auto drivers = printerapp::DriverTable();
    // &app goes to both MakeSystem and Usage; Usage ignores it.
    return papplMainloop(argc, argv, kVersion, nullptr, static_cast<int>(drivers.size()),
                         drivers.data(), printerapp::AutoAddCallback, printerapp::DriverCallback,
                         /*subcmd_name=*/nullptr, /*subcmd_cb=*/nullptr, MakeSystem,
                         Usage, &app);
}
