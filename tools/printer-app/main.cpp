// inkband-printer-app: the inkband printers as IPP Everywhere printers.
//
//   inkband-printer-app server -o listen-hostname=127.0.0.1 -o server-port=8631
//   inkband-printer-app add -d inkjet -m inkband -v file:///tmp/out
//   inkband-printer-app submit -d inkjet picture.jpg
//
// The sub-commands, the web interface and the IPP service are PAPPL's. Server
// options (-o NAME=VALUE with "server"):
//   server-port       TCP port (default 8000 + uid % 1000)
//   listen-hostname   address or name to listen on (default: every address)
//   server-hostname   host name in printer URIs
//   log-file          file name, "-" for stderr, "syslog" (default "-")
//   log-level         debug, info, warn, error, fatal (default warn)
//   spool-directory   where job files wait (default: PAPPL's, under $TMPDIR)
//   state-file        printers and settings kept between runs (default
//                     $XDG_CONFIG_HOME/inkband-printer-app.state, or under ~/.config)
//   server-options    comma-separated: no-web-interface, web-log, web-network,
//                     web-remote, web-security, web-tls, no-tls, raw-socket,
//                     dnssd-host
#include <pappl/pappl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "discovery.h"
#include "documents.h"
#include "drivers.h"
#include "inkband_version.h"
#include "job_queue.h"
#include "raster_job.h"
#include "shield.h"
#include "state.h"

namespace {

constexpr const char *kVersion = INKBAND_VERSION;
constexpr const char *kName = "inkband-printer-app";

struct App {
    std::string stateFile;
};

std::string DefaultStateFile() {
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        return std::string(xdg) + "/" + kName + ".state";
    }
    if (const char *home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.config/" + kName + ".state";
    }
    return std::string("/tmp/") + kName + std::to_string(getuid()) + ".state";
}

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
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view word = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (word.empty()) continue;
        bool known = false;
        for (const Flag &f : kFlags) {
            if (f.name != word) continue;
            options = f.set ? (options | f.bit) : (options & ~f.bit);
            known = true;
        }
        if (!known) {
            std::fprintf(stderr, "%s: unknown server option '%.*s'\n", kName,
                         static_cast<int>(word.size()), word.data());
            return false;
        }
    }
    return true;
}

pappl_system_t *MakeSystem(int num_options, cups_option_t *options, void *data) {
    App &app = *static_cast<App *>(data);
    const auto option = [&](const char *name) { return cupsGetOption(name, num_options, options); };

    int port = 8000 + static_cast<int>(getuid() % 1000);
    if (const char *value = option("server-port")) {
        char *end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (*value == '\0' || *end != '\0' || n < 1 || n > 65535) {
            std::fprintf(stderr, "%s: bad server-port '%s' (use 1 to 65535)\n", kName, value);
            return nullptr;
        }
        port = static_cast<int>(n);
    }
    pappl_soptions_t soptions = 0;
    if (!SystemOptions(option("server-options"), soptions)) return nullptr;
    const char *logFile = option("log-file");
    app.stateFile = option("state-file") ? option("state-file") : DefaultStateFile();

    pappl_system_t *system =
        papplSystemCreate(soptions, "inkband", port, "_print,_universal", option("spool-directory"),
                          logFile ? logFile : "-", LogLevel(option("log-level")),
                          /*auth_service=*/nullptr, /*tls_only=*/false);
    if (!system) {
        std::fprintf(stderr, "%s: cannot create the printer system\n", kName);
        return nullptr;
    }
    if (!papplSystemAddListeners(system, option("listen-hostname"))) {
        std::fprintf(stderr, "%s: cannot listen on %s port %d\n", kName,
                     option("listen-hostname") ? option("listen-hostname") : "every address", port);
        papplSystemDelete(system);
        return nullptr;
    }
    if (const char *host = option("server-hostname")) papplSystemSetHostName(system, host);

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
    pappl_version_t version{};
    std::strncpy(version.name, kName, sizeof version.name - 1);
    std::strncpy(version.sversion, kVersion, sizeof version.sversion - 1);
    version.version[0] = 1;
    papplSystemSetVersions(system, 1, &version);

    printerapp::InstallShield(system);
    printerapp::AddPrinterPage(system);

    const auto ended = printerapp::EndInterruptedJobs(app.stateFile);
    if (!papplSystemLoadState(system, app.stateFile.c_str())) {
        papplLog(system, PAPPL_LOGLEVEL_INFO, "No saved state in '%s'; starting with no printers.",
                 app.stateFile.c_str());
    }
    printerapp::QueueRestoredJobs(system, ended);
    papplSystemSetSaveCallback(system, printerapp::SaveState, &app.stateFile);
    printerapp::JobQueue::Get().Start(system);
    return system;
}

}  // namespace

int main(int argc, char *argv[]) {
    // PAPPL prints the bare version number; say whose it is, as the other
    // programs do.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("%s %s\n", kName, kVersion);
        return 0;
    }
    // PAPPL's own device listing aborts where no DNS-SD daemon answers.
    if (argc >= 2 && std::string_view(argv[1]) == "devices" && !printerapp::DnsSdUsable()) {
        bool verbose = false;
        for (int i = 2; i < argc; ++i) verbose = verbose || std::string_view(argv[i]) == "--verbose";
        return printerapp::ShowDevices(verbose);
    }
    App app;
    const auto drivers = printerapp::DriverTable();
    return papplMainloop(argc, argv, kVersion, nullptr, static_cast<int>(drivers.size()),
                         drivers.data(), printerapp::AutoAddCallback, printerapp::DriverCallback,
                         /*subcmd_name=*/nullptr, /*subcmd_cb=*/nullptr, MakeSystem,
                         /*usage_cb=*/nullptr, &app);
}
