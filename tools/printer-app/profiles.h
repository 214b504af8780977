// A printer's ICC output profile: an administrator's choice among the
// profiles of the profile directory.
//
// The server is started with profile-directory=DIR. The ICC profiles there
// (files named *.icc or *.icm in lowercase letters, digits, '.', '-' and
// '_', read when a printer is made or loaded) are the values of each
// printer's inkband-icc-profile-default, besides "none" (the built-in
// characterisation of the reference printer). Administrators set it with
// Set-Printer-Attributes or on the web interface's printing defaults page;
// it is kept in the state file. (The web page shows the attribute's own name:
// PAPPL 1.3.1 adds printer-strings-languages-supported to the printer's
// attributes again at every Get-Printer-Attributes once the program adds a
// localization of its own.) A job may name one of the same values
// (inkband-icc-profile). No client ever names a path: a value is a file name
// inside the directory, and the shield refuses any other.
//
// A job reads its profile as `inkband print --profile` and the CUPS filter's
// cupsICCProfile do: by Little CMS, size-limited, and only an output-class
// CMYK profile is used. One that cannot be used ends the job with the reason.
#pragma once

#include <pappl/pappl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inkprint/colour/icc_profile.h"

namespace printerapp {

// The printer attribute (its -default and -supported) and job attribute.
constexpr const char *kProfileAttribute = "inkband-icc-profile";
constexpr const char *kProfileDefault = "inkband-icc-profile-default";
// The value for the built-in characterisation.
constexpr const char *kNoProfile = "none";
// The most profiles offered (values of one attribute).
constexpr std::size_t kMaxProfiles = 100;

// Sets the profile directory (a real path; empty: none), before printers are
// made.
void SetProfileDirectory(std::string directory);

// Whether `name` may name a profile: *.icc or *.icm in lowercase letters,
// digits, '.', '-' and '_', not starting with '.'.
bool IsProfileName(std::string_view name);

// The profiles in `directory`: regular files with profile names, sorted, at
// most kMaxProfiles.
std::vector<std::string> ProfileNamesIn(const std::string &directory);

// A printer's choices: "none", then the profile directory's profiles.
std::vector<std::string> ProfileChoices();

// Whether `value` is one of ProfileChoices().
bool IsProfileChoice(std::string_view value);

// The profile a job prints with for the value `choice`: null for "none".
// Throws inkprint::InputError saying why a value cannot be used: no such
// profile in the directory, or a profile Little CMS cannot read or that is
// not an output-class CMYK profile.
std::shared_ptr<const inkprint::IccProfile> LoadProfile(std::string_view choice);

// The message for a request's attribute `name` (kProfileAttribute or
// kProfileDefault) that is not one keyword among ProfileChoices(); nothing
// when the request has none or a good one.
std::optional<std::string> RefusedProfileChoice(ipp_t *request, const char *name);

// The value a job prints with: its own inkband-icc-profile, else its
// printer's default.
std::string ProfileChoiceOf(pappl_job_t *job, const pappl_pr_options_t &options);

// What the driver advertises: the attribute's -supported and -default.
void AdvertiseProfiles(pappl_pr_driver_data_t &data, ipp_t *attrs);

}  // namespace printerapp
