#include "access.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

#include "interpose.h"
#include "profiles.h"

namespace printerapp {
namespace {

// The policy the server runs with, set once before it serves (read-only
// from then on, by every client thread).
struct Installed {
    AccessPolicy policy;
    gid_t adminGid = 0;
    uid_t serverUid = 0;
};
const Installed *installed = nullptr;

// The user and primary group of an account.
std::optional<std::pair<uid_t, gid_t>> Account(const char *user) {
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> strings(16384);
    if (getpwnam_r(user, &entry, strings.data(), strings.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    return std::pair{found->pw_uid, found->pw_gid};
}

std::optional<std::string> RealDirectory(const std::string &path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

// PAM's conversation: the user name for a prompt that echoes, the password
// for one that does not.
struct Credentials {
    const std::string *user;
    const std::string *password;
};

int Converse(int count, const struct pam_message **messages, struct pam_response **responses,
             void *data) {
    if (count <= 0) return PAM_CONV_ERR;
    auto *replies = static_cast<pam_response *>(std::calloc(std::size_t(count), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    const auto *credentials = static_cast<const Credentials *>(data);
    for (int i = 0; i < count; ++i) {
        const std::string *answer = nullptr;
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) answer = credentials->password;
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) answer = credentials->user;
        replies[i].resp = answer ? strdup(answer->c_str()) : nullptr;
    }
    *responses = replies;
    return PAM_SUCCESS;
}

bool PamAuthenticate(const std::string &user, const std::string &password, void *data) {
    const auto *policy = static_cast<const AccessPolicy *>(data);
    Credentials credentials{&user, &password};
    const pam_conv conversation{Converse, &credentials};
    pam_handle_t *pam = nullptr;
    int status = pam_start(policy->authService.c_str(), user.c_str(), &conversation, &pam);
    if (status == PAM_SUCCESS) status = pam_authenticate(pam, PAM_SILENT);
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(pam, PAM_SILENT);
    if (pam) pam_end(pam, status);
    return status == PAM_SUCCESS;
}

// A client thread's last administrator, so that a request PAPPL checks twice
// (a web form: the page, then the form) asks PAM once.
struct Remembered {
    const pappl_client_t *client = nullptr;
    std::string authorization;
    std::chrono::steady_clock::time_point when;
};
thread_local Remembered remembered;
constexpr auto kRemember = std::chrono::seconds(10);

// A request about a job that its owner sends: Send-Document, Send-URI,
// Close-Job, Cancel-Job, Hold-Job, Release-Job or Set-Job-Attributes whose
// requesting-user-name is the one the job was printed under. CUPS's default
// policy lets the owner do these (@OWNER, by the name the request gives),
// and so does this program.
bool OwnersJobRequest(pappl_client_t *client) {
    switch (papplClientGetOperation(client)) {
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_SEND_URI:
    case IPP_OP_CLOSE_JOB:
    case IPP_OP_CANCEL_JOB:
    case IPP_OP_HOLD_JOB:
    case IPP_OP_RELEASE_JOB:
    case IPP_OP_SET_JOB_ATTRIBUTES: break;
    default: return false;
    }
    ipp_t *request = papplClientGetRequest(client);
    pappl_printer_t *printer = papplClientGetPrinter(client);
    const char *user = ippGetString(
        ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME), 0, nullptr);
    ipp_attribute_t *id = ippFindAttribute(request, "job-id", IPP_TAG_INTEGER);
    pappl_job_t *job = papplClientGetJob(client);
    if (!job && printer && id) job = papplPrinterFindJob(printer, ippGetInteger(id, 0));
    const char *owner = job ? papplJobGetUsername(job) : nullptr;
    return user && *user && owner && std::strcmp(user, owner) == 0;
}

// Requests that only read, open to everyone as in CUPS's default policy
// (PAPPL asks for an administrator to read another user's job).
bool ReadingRequest(pappl_client_t *client) {
    switch (papplClientGetOperation(client)) {
    case IPP_OP_GET_JOB_ATTRIBUTES:
    case IPP_OP_GET_JOBS:
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
    case IPP_OP_GET_SYSTEM_ATTRIBUTES:
    case IPP_OP_GET_PRINTERS: return true;
    default: return false;
    }
}

// PAPPL's authentication callback: printing (no group) and reading are open,
// and so are a job owner's requests about the job; anything else needs an
// administrator.
http_status_t Authenticate(pappl_client_t *client, const char *group, gid_t /*groupid*/,
                           void * /*data*/) {
    if (!group || !*group || !installed || ReadingRequest(client) || OwnersJobRequest(client)) {
        return HTTP_STATUS_CONTINUE;
    }
    const char *authorization = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    const auto now = std::chrono::steady_clock::now();
    if (authorization && *authorization && remembered.client == client &&
        remembered.authorization == authorization && now - remembered.when < kRemember) {
        return HTTP_STATUS_CONTINUE;
    }
    const http_status_t status =
        CheckCredentials(authorization, installed->adminGid, installed->serverUid, PamAuthenticate,
                         const_cast<AccessPolicy *>(&installed->policy));
    if (status == HTTP_STATUS_CONTINUE) {
        remembered = Remembered{client, authorization, now};
        papplClientSetUsername(client, BasicCredentials(authorization)->first.c_str());
    } else if (authorization && *authorization) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Administration refused (%s).",
                       httpStatus(status));
    }
    return status;
}

// A local-socket peer that administers: root and the server's own user.
bool PeerAdministers(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    return peer.uid == 0 || peer.uid == installed->serverUid;
}

}  // namespace

std::optional<AccessPolicy> AccessPolicyFromOptions(int num_options, cups_option_t *options,
                                                    std::string &error) {
    AccessPolicy policy;
    const auto option = [&](const char *name) { return cupsGetOption(name, num_options, options); };
    if (const char *service = option("auth-service")) {
        if (!*service) {
            error = "auth-service is empty (name a PAM service)";
            return std::nullopt;
        }
        policy.authService = service;
    }
    if (const char *group = option("admin-group")) policy.adminGroup = group;
    if (!getgrnam(policy.adminGroup.c_str())) {
        error = "admin-group '" + policy.adminGroup + "': no such group";
        return std::nullopt;
    }
    if (const char *remote = option("remote-admin")) {
        const std::string_view value = remote;
        if (value == "yes" || value == "true") {
            policy.remoteAdmin = true;
        } else if (value != "no" && value != "false") {
            error = "remote-admin='" + std::string(value) + "' (use yes or no)";
            return std::nullopt;
        }
    }
    if (const char *directory = option("file-directory")) {
        const auto real = DirectoryOption("file-directory", directory, error);
        if (!real) return std::nullopt;
        policy.fileDirectory = *real;
    }
    return policy;
}

std::optional<std::string> DirectoryOption(const char *name, const char *value,
                                           std::string &error) {
    const auto real = *value == '/' ? RealDirectory(value) : std::nullopt;
    struct stat info {};
    if (!real || stat(real->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = std::string(name) + " '" + value +
                "' is not an existing directory given by its absolute path";
        return std::nullopt;
    }
    return real;
}

void InstallAccessPolicy(pappl_system_t *system, const AccessPolicy &policy) {
    auto *state = new Installed{policy, getgrnam(policy.adminGroup.c_str())->gr_gid, getuid()};
    installed = state;  // kept for the life of the program
    papplSystemSetAdminGroup(system, policy.adminGroup.c_str());
    papplSystemSetAuthCallback(system, "Basic", Authenticate, nullptr);
}

bool UserInGroup(const char *user, gid_t gid) {
    const auto account = Account(user);
    if (!account) return false;
    if (account->second == gid) return true;
    std::vector<gid_t> groups(64);
    for (;;) {
        int count = static_cast<int>(groups.size());
        if (getgrouplist(user, account->second, groups.data(), &count) >= 0) {
            groups.resize(std::size_t(count));
            break;
        }
        if (groups.size() >= 65536) return false;
        groups.resize(std::max<std::size_t>(groups.size() * 2, std::size_t(count)));
    }
    for (gid_t g : groups) {
        if (g == gid) return true;
    }
    return false;
}

std::optional<std::pair<std::string, std::string>> BasicCredentials(const char *authorization) {
    if (!authorization || strncasecmp(authorization, "Basic ", 6) != 0) return std::nullopt;
    const char *encoded = authorization + 6;
    while (*encoded == ' ' || *encoded == '\t') ++encoded;
    // user:password of at most 1 KiB; longer credentials are refused.
    if (std::strlen(encoded) > 1400) return std::nullopt;
    char decoded[1100];
    int length = sizeof decoded - 1;
    httpDecode64_2(decoded, &length, encoded);
    if (length < 0 || length >= static_cast<int>(sizeof decoded)) return std::nullopt;
    const std::string both(decoded, std::size_t(length));
    const std::size_t colon = both.find(':');
    if (colon == std::string::npos || colon == 0 || both.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return std::pair{both.substr(0, colon), both.substr(colon + 1)};
}

http_status_t CheckCredentials(const char *authorization, gid_t adminGid, uid_t serverUid,
                               Authenticator authenticate, void *data) {
    const auto credentials = BasicCredentials(authorization);
    if (!credentials || !authenticate(credentials->first, credentials->second, data)) {
        return HTTP_STATUS_UNAUTHORIZED;
    }
    const char *user = credentials->first.c_str();
    const auto account = Account(user);
    if (!account) return HTTP_STATUS_UNAUTHORIZED;
    if (account->first == serverUid || UserInGroup(user, adminGid)) return HTTP_STATUS_CONTINUE;
    return HTTP_STATUS_FORBIDDEN;
}

std::optional<std::string> FileDeviceDirectory(std::string_view uri, const AccessPolicy &policy,
                                               std::string &why) {
    if (policy.fileDirectory.empty()) {
        why = "file: devices are off (start the server with -o file-directory=DIR to print "
              "into files in DIR)";
        return std::nullopt;
    }
    why = "file: devices may only name the directory " + policy.fileDirectory +
          " or a directory inside it";
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    const std::string text(uri);
    if (httpSeparateURI(HTTP_URI_CODING_ALL, text.c_str(), scheme, sizeof scheme, user,
                        sizeof user, host, sizeof host, &port, resource,
                        sizeof resource) < HTTP_URI_STATUS_OK ||
        strcasecmp(scheme, "file") != 0 || (*host && std::strcmp(host, "localhost") != 0)) {
        return std::nullopt;
    }
    const auto real = RealDirectory(resource);
    struct stat info {};
    if (!real || stat(real->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    if (*real != policy.fileDirectory && !real->starts_with(policy.fileDirectory + "/")) {
        return std::nullopt;
    }
    why.clear();
    return real;
}

std::optional<std::string> RefuseDeviceUri(std::string_view uri, const AccessPolicy &policy) {
    if (uri.size() < 5 || strncasecmp(uri.data(), "file:", 5) != 0) return std::nullopt;
    std::string why;
    if (FileDeviceDirectory(uri, policy, why)) return std::nullopt;
    return why;
}

std::optional<std::string> FileDeviceDirectory(std::string_view uri, std::string &why) {
    static const AccessPolicy kNoFiles;  // names no file directory
    return FileDeviceDirectory(uri, installed ? installed->policy : kNoFiles, why);
}

std::optional<std::string> RefusedDeviceUri(std::string_view uri) {
    return installed ? RefuseDeviceUri(uri, installed->policy) : std::nullopt;
}

}  // namespace printerapp

using printerapp::installed;

// PAPPL asks this before every administrative request and web page. A local
// socket's peer is known by its credentials; administration from another
// machine needs remote-admin; the rest goes to PAPPL, which asks the
// authentication callback (and requires TLS from another machine).
extern "C" http_status_t papplClientIsAuthorized(pappl_client_t *client) {
    static const auto next =
        printerapp::Next<http_status_t (*)(pappl_client_t *)>("papplClientIsAuthorized");
    if (!installed || !client) return next(client);
    http_t *http = papplClientGetHTTP(client);
    http_addr_t *address = httpGetAddress(http);
    if (address && httpAddrFamily(address) == AF_LOCAL) {
        return printerapp::PeerAdministers(httpGetFd(http)) ? HTTP_STATUS_CONTINUE
                                                            : HTTP_STATUS_FORBIDDEN;
    }
    if (!installed->policy.remoteAdmin && (!address || !httpAddrLocalhost(address))) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN,
                       "Administration from another machine refused (remote-admin is off).");
        return HTTP_STATUS_FORBIDDEN;
    }
    return next(client);
}

// PAPPL reads every web form through this. A form posted by anyone but an
// administrator is answered 401 (or 403) and the connection closed, so that
// the page that asked for the form finds it empty and changes nothing. A
// printer profile that is not one of the printer's choices (the page offers
// only those: a form made by hand) empties the form the same way, and the
// page says the form is invalid.
extern "C" int papplClientGetForm(pappl_client_t *client, cups_option_t **form) {
    static const auto next =
        printerapp::Next<int (*)(pappl_client_t *, cups_option_t **)>("papplClientGetForm");
    if (installed && client && papplClientGetMethod(client) == HTTP_STATE_POST &&
        !papplClientHTMLAuthorize(client)) {
        httpShutdown(papplClientGetHTTP(client));
        if (form) *form = nullptr;
        return 0;
    }
    const int count = next(client, form);
    const char *profile =
        count > 0 && form ? cupsGetOption(printerapp::kProfileAttribute, count, *form) : nullptr;
    if (profile && !printerapp::IsProfileChoice(profile)) {
        papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Form refused: %s=%s is not a profile choice.",
                       printerapp::kProfileAttribute, profile);
        cupsFreeOptions(count, *form);
        *form = nullptr;
        return 0;
    }
    return count;
}

// The local socket the sub-commands reach the server through. PAPPL puts a
// per-user server's under TMPDIR and root's at /run/inkband-printer-app.sock,
// where every server started as root (a test's too) would take it from the
// last. Here INKBAND_PRINTER_APP_SOCKET names it when set (the system unit
// and the tests set it); otherwise root's is the system service's, in its
// runtime directory (/run/inkband-printer-app, which only the service's user
// and root may enter), and a user's is PAPPL's.
extern "C" char *_papplMainloopGetServerPath(const char *base_name, uid_t uid, char *buffer,
                                             size_t bufsize) {
    static const auto next = printerapp::Next<char *(*)(const char *, uid_t, char *, size_t)>(
        "_papplMainloopGetServerPath");
    const char *path = std::getenv("INKBAND_PRINTER_APP_SOCKET");
    if (!path || !*path) path = uid == 0 ? printerapp::kSystemSocket : nullptr;
    if (!path || !buffer || bufsize == 0) return next(base_name, uid, buffer, bufsize);
    std::snprintf(buffer, bufsize, "%s", path);
    return buffer;
}

// Every printer PAPPL makes (Create-Printer, the web interface, the state
// file) is made here: one whose device the policy refuses is not made, and
// the log says why. (Create-Printer requests are refused before this, with
// the reason in the answer.)
extern "C" pappl_printer_t *papplPrinterCreate(pappl_system_t *system, int printer_id,
                                               const char *printer_name, const char *driver_name,
                                               const char *device_id, const char *device_uri) {
    static const auto next = printerapp::Next<pappl_printer_t *(*)(
        pappl_system_t *, int, const char *, const char *, const char *, const char *)>(
        "papplPrinterCreate");
    if (installed && device_uri) {
        if (const auto why = printerapp::RefuseDeviceUri(device_uri, installed->policy)) {
            papplLog(system, PAPPL_LOGLEVEL_ERROR, "Printer '%s' not made: %s.",
                     printer_name ? printer_name : "", why->c_str());
            errno = EPERM;
            return nullptr;
        }
    }
    return next(system, printer_id, printer_name, driver_name, device_id, device_uri);
}
