// Who may do what: the application's security model.
//
//  - Printing, and reading printers' and jobs' attributes, are open to
//    everyone who can reach the server, as CUPS's default policy has it.
//  - Administration (adding, changing, pausing, resuming and deleting
//    printers, system settings, shutting down; every web form) needs a member
//    of the admin group (default lpadmin, as Debian's CUPS) who gives their
//    password, checked by PAM (service default inkband-printer-app). The
//    user the server runs as counts as an administrator too (the per-user
//    mode: whoever started their own server administers it).
//  - On the local socket the sub-commands use, the peer's credentials are
//    asked instead: root and the server's own user administer, no one else.
//  - Administration from other machines is refused unless the server is
//    started with remote-admin=yes, and then needs TLS (PAPPL answers
//    426 Upgrade Required to a request in the clear).
//
// PAPPL 1.3.1 has the pieces but not this whole: with a PAM service it asks
// for a password to print as well, its admin-group check counts only a
// user's primary group (it takes getgrouplist's count of groups for a
// failure), any local-socket client is an administrator, and the printer
// page's own forms (pause, hold new jobs, set as default, ...) act without
// asking. So the application gives PAPPL an authentication callback and
// takes PAPPL's calls to papplClientIsAuthorized and papplClientGetForm
// (libpappl calls both through its procedure linkage table, so the program's
// definitions below are the ones it reaches): see access.cpp.
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace printerapp {

// The system service's local socket, in its runtime directory.
constexpr const char *kSystemSocket = "/run/inkband-printer-app/inkband-printer-app.sock";

struct AccessPolicy {
    std::string authService = "inkband-printer-app";  // PAM service
    std::string adminGroup = "lpadmin";
    bool remoteAdmin = false;  // administration from other machines (with TLS)
    std::string fileDirectory;  // where file: devices may write; empty: none
};

// The policy from the server options auth-service, admin-group,
// remote-admin and file-directory; nothing, with `error` set, for a bad value.
std::optional<AccessPolicy> AccessPolicyFromOptions(int num_options, cups_option_t *options,
                                                    std::string &error);

// The directory a server option (`name`=`value`) names, as a real path; or
// nothing, with `error` set, when it is not an existing directory given by
// its absolute path.
std::optional<std::string> DirectoryOption(const char *name, const char *value,
                                           std::string &error);

// Sets the policy on `system`: its authentication callback and admin group,
// and the policy the program's interposed calls follow.
void InstallAccessPolicy(pappl_system_t *system, const AccessPolicy &policy);

// Whether a user is in the group `gid`, by primary or supplementary
// membership.
bool UserInGroup(const char *user, gid_t gid);

// The user and password of a Basic Authorization header value, or nothing.
std::optional<std::pair<std::string, std::string>> BasicCredentials(const char *authorization);

// Checks a user's password (PAM in the server).
using Authenticator = bool (*)(const std::string &user, const std::string &password, void *data);

// The answer to an administrative request with the Authorization header
// value `authorization` (null or empty: none): 401 Unauthorized without
// credentials, with credentials of another scheme or that `authenticate`
// refuses; 403 Forbidden for a user who is neither in the group `adminGid`
// nor the user `serverUid` the server runs as; 100 Continue for an
// administrator.
http_status_t CheckCredentials(const char *authorization, gid_t adminGid, uid_t serverUid,
                               Authenticator authenticate, void *data);

// The directory a file: device URI may write into under `policy`: the file
// directory or an existing directory inside it (after symbolic links are
// resolved), as a real path; or nothing, with `why` set. file: URIs are all
// refused when the policy names no file directory.
std::optional<std::string> FileDeviceDirectory(std::string_view uri, const AccessPolicy &policy,
                                               std::string &why);

// A device URI the policy allows (nothing), or the reason it does not: a
// file: URI as FileDeviceDirectory says; other schemes are left to PAPPL.
std::optional<std::string> RefuseDeviceUri(std::string_view uri, const AccessPolicy &policy);

// The same two, by the policy the server runs with (before
// InstallAccessPolicy: every file: URI is refused).
std::optional<std::string> FileDeviceDirectory(std::string_view uri, std::string &why);
std::optional<std::string> RefusedDeviceUri(std::string_view uri);

}  // namespace printerapp
