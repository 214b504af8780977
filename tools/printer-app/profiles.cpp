/*
 * Lists, checks and loads the ICC printer profiles kept in one directory, and connects them to IPP
 * requests and driver attributes. SetProfileDirectory fills a file-level string that the other
 * functions read. ProfileNamesIn scans that directory, and ProfileChoices puts "none" before the
 * names it finds. IsProfileChoice, RefusedProfileChoice and AdvertiseProfiles all build on that
 * list, which is scanned again on each call. LoadProfile turns one chosen value into a profile.
 * ProfileChoiceOf takes the job's own option before the printer's default.
 */
#include "profiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "inkprint/colour/colour_transform.h"
#include "inkprint/core/errors.h"

namespace printerapp {
namespace {

// Set once at the start, before any printer is made; read-only afterwards.
std::string profileDirectory;

bool EndsWith(std::string_view name, std::string_view end) {
    // The strict > means a name that is only the suffix, such as ".icc", does not match, while
    // "a.icc" (5 > 4) does.
    return name.size() > end.size() && name.substr(name.size() - end.size()) == end;
}

}  // namespace

void SetProfileDirectory(std::string directory) { profileDirectory = std::move(directory); }

bool IsProfileName(std::string_view name) {
    const bool chars = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
    // Only lowercase letters, digits, '.', '-' and '_' are allowed, so there is no '/', and a
    // leading '.' is refused; together these keep every accepted name a plain file inside the
    // directory.
    return chars && !name.starts_with('.') && (EndsWith(name, ".icc") || EndsWith(name, ".icm"));
}

std::vector<std::string> ProfileNamesIn(const std::string &directory) {
    std::vector<std::string> names;
    std::error_code error;
    // A failed open or step ends the loop quietly, keeping whatever names were gathered so far.
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kind;
        // The error_code form returns false instead of throwing, so an entry whose kind cannot be
        // read is skipped.
        if (IsProfileName(name) && it->is_regular_file(kind)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // Sorting before truncating keeps the alphabetically first kMaxProfiles names, so the same
    // files always give the same list.
    if (names.size() > kMaxProfiles) names.resize(kMaxProfiles);
    return names;
}

std::vector<std::string> ProfileChoices() {
    std::vector<std::string> choices{kNoProfile};
    if (!profileDirectory.empty()) {
        for (std::string &name : ProfileNamesIn(profileDirectory)) choices.push_back(std::move(name));
    }
    return choices;
}

bool IsProfileChoice(std::string_view value) {
    const std::vector<std::string> choices = ProfileChoices();
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

std::shared_ptr<const inkprint::IccProfile> LoadProfile(std::string_view choice) {
    // "none" gives a null profile even when no directory is set.
    if (choice == kNoProfile) return nullptr;
    const std::string what = std::string(kProfileAttribute) + "=" + std::string(choice);
    if (profileDirectory.empty()) {
        throw inkprint::InputError(what + ": the server has no profile directory "
                                          "(profile-directory=DIR)");
    }
    if (!IsProfileName(choice)) {
        throw inkprint::InputError(what + ": not a profile name (NAME.icc or NAME.icm)");
    }
    const std::string path = profileDirectory + "/" + std::string(choice);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw inkprint::InputError(what + ": no such profile in " + profileDirectory);
    }
    try {
        auto profile = inkprint::IccProfile::ReadFile(path);
        inkprint::CheckPrinterProfile(*profile);
        return profile;
    } catch (const inkprint::InputError &e) {
        throw inkprint::InputError(what + ": " + e.what());
    }
}

std::optional<std::string> RefusedProfileChoice(ipp_t *request, const char *name) {
    ipp_attribute_t *attr = ippFindAttribute(request, name, IPP_TAG_ZERO);
    if (!attr) return std::nullopt;
    const ipp_tag_t tag = ippGetValueTag(attr);
    const char *value = ippGetString(attr, 0, nullptr);
    // Exactly one value is required; two keywords are refused even when both are valid choices.
    if (ippGetCount(attr) == 1 && (tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAME) && value &&
        IsProfileChoice(value)) {
        return std::nullopt;
    }
    std::string list;
    // Builds the list shown in the message, for example "none, a.icc, b.icm".
    for (const std::string &c : ProfileChoices()) list += (list.empty() ? "" : ", ") + c;
    return std::string(name) + ": one of the printer's profiles is needed (" + list + ")";
}

std::string ProfileChoiceOf(pappl_job_t *job, const pappl_pr_options_t &options) {
    if (const char *own = cupsGetOption(kProfileAttribute, options.num_vendor, options.vendor)) {
        return own;
    }
    std::string choice = kNoProfile;
    if (ipp_t *attrs = papplPrinterGetDriverAttributes(papplJobGetPrinter(job))) {
        if (const char *value =
                ippGetString(ippFindAttribute(attrs, kProfileDefault, IPP_TAG_KEYWORD), 0, nullptr)) {
            choice = value;
        }
        // value points into attrs, so it is copied into choice before attrs is deleted.
        ippDelete(attrs);
    }
    return choice;
}

void AdvertiseProfiles(pappl_pr_driver_data_t &data, ipp_t *attrs) {
    data.num_vendor = 1;
    data.vendor[0] = kProfileAttribute;
    const std::vector<std::string> choices = ProfileChoices();
    std::vector<const char *> values;
    // These pointers borrow from choices, which must outlive the ippAddStrings call.
    for (const std::string &c : choices) values.push_back(c.c_str());
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD,
                  (std::string(kProfileAttribute) + "-supported").c_str(),
                  static_cast<int>(values.size()), nullptr, values.data());
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, kProfileDefault, nullptr, kNoProfile);
}

}  // namespace printerapp
