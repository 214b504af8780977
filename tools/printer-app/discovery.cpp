/*
 * Serves the web interface's Add Printer page and the command-line device listing, leaving DNS-SD
 * devices out whenever DnsSdUsable says no. AddPrinterCallback draws the page and, on a POST,
 * hands the form to AddFromForm. AddFromForm reads the fields, splits the device choice that
 * ListOption built back into URI and device ID, and creates the printer. A created printer ends in
 * a redirect, signalled by an empty status; any other status is shown in a banner above a form
 * refilled with the posted name, device and driver. AddPrinterPage registers the page so that it
 * is served instead of PAPPL's own.
 */
#include "discovery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers.h"
#include "shield.h"

namespace printerapp {
namespace {

// Both the page and ShowDevices report this when DNS-SD devices are left out of the listing.
constexpr const char *kSkipped = "No DNS-SD daemon answers: DNS-SD discovery skipped.";

// What ListOption needs for each device: the client to write to, and the URI to mark selected,
// which is the one a refused post named.
struct Listing {
    pappl_client_t *client;
    std::string selected;
};

bool ListOption(const char *info, const char *uri, const char *id, void *data) {
    auto &listing = *static_cast<Listing *>(data);
    const std::string value = std::string(uri) + (id && *id ? std::string("|") + id : "");
    papplClientHTMLPuts(listing.client, "<option value=\"");
    papplClientHTMLEscape(listing.client, value.c_str(), 0);
    // Compared with the bare URI, since AddFromForm stripped the ID from the posted value.
    papplClientHTMLPuts(listing.client, listing.selected == uri ? "\" selected>" : "\">");
    papplClientHTMLEscape(listing.client, info && *info ? info : uri, 0);
    papplClientHTMLPuts(listing.client, "</option>");
    return false;
}

// Creates the printer a valid form asks for; the status to show otherwise.
const char *AddFromForm(pappl_client_t *client, pappl_system_t *system, std::string &name,
                        std::string &driver, std::string &uri) {
    cups_option_t *form = nullptr;
    // The program's own papplClientGetForm (access.cpp) answers this call, so a post by a
    // non-administrator, or one naming a profile that is not a choice, arrives as count 0 with no
    // form.
    const int count = papplClientGetForm(client, &form);
    const auto field = [&](const char *key) {
        const char *v = cupsGetOption(key, count, form);
        return std::string(v ? v : "");
    };
    const char *status = nullptr;
    if (count == 0) {
        status = "Invalid form data.";
    } else if (!papplClientIsValidForm(client, count, form)) {
        status = "Invalid form submission.";
    } else {
        name = field("printer_name");
        driver = field("driver_name");
        uri = field("device_uri");
        std::string id;
        if (const auto bar = uri.find('|'); bar != std::string::npos) {
            id = uri.substr(bar + 1);
            uri.resize(bar);
        }
        if (uri == "socket") {
            const std::string host = field("hostname");
            uri = host.empty() ? "" : "socket://" + host;
            if (host.empty()) status = "Please enter a hostname or IP address for the printer.";
        }
        // Empty branch: a status set just above stops every later check and the create.
        if (status) {
        } else if (name.empty()) {
            status = "Please enter a printer name.";
        } else if (uri.empty()) {
            status = "Please select a device.";
        } else if (driver.empty()) {
            status = "Please select a driver.";
        } else if (uri.rfind("dnssd://", 0) == 0 && !DnsSdUsable()) {
            status = "That device is found through DNS-SD, which this machine cannot use now.";
        } else if (pappl_printer_t *printer = papplPrinterCreate(
                       system, 0, name.c_str(), driver.c_str(), id.empty() ? nullptr : id.c_str(),
                       uri.c_str())) {
            char path[1024];
            papplClientRespondRedirect(client, HTTP_STATUS_FOUND,
                                       papplPrinterGetPath(printer, nullptr, path, sizeof path));
            cupsFreeOptions(count, form);
            // The empty string tells AddPrinterCallback that a redirect has already been sent, so
            // it must not write the page.
            return "";
        } else {
            status = errno == EEXIST   ? "A printer with that name already exists."
                     : errno == EIO    ? "Unable to use that driver."
                     : errno == EINVAL ? "Printer names must start with a letter or underscore "
                                         "and cannot contain special characters."
                                       : "The printer cannot be added.";
        }
    }
    // Every path except success frees the form here; success frees it before its own return.
    cupsFreeOptions(count, form);
    return status;
}

bool AddPrinterCallback(pappl_client_t *client, void *data) {
    auto *system = static_cast<pappl_system_t *>(data);
    // When authorization fails, papplClientHTMLAuthorize has already answered the client, so the
    // request counts as handled.
    if (!papplClientHTMLAuthorize(client)) return true;
    std::string name, driver, uri;
    const char *status = nullptr;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        status = AddFromForm(client, system, name, driver, uri);
        if (status && !*status) return true;  // redirected to the new printer
    }
    // A GET, or a POST that failed, draws the page; false tells PAPPL that the response could not
    // be started.
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
    papplClientHTMLHeader(client, "Add Printer", 0);
    papplClientHTMLPuts(client, "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">"
                                "<h1 class=\"title\">Add Printer</h1>\n");
    if (status) {
        papplClientHTMLPuts(client, "<div class=\"banner\">");
        papplClientHTMLEscape(client, status, 0);
        papplClientHTMLPuts(client, "</div>\n");
    }
    const pappl_devtype_t types = ListableDevices();
    if (!(types & PAPPL_DEVTYPE_DNS_SD)) {
        papplLog(system, PAPPL_LOGLEVEL_INFO, "%s", kSkipped);
        papplClientHTMLPrintf(client, "<p>%s</p>\n", kSkipped);
    }
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPuts(client, "<table class=\"form\"><tbody>\n<tr><th><label for=\"printer_name"
                                "\">Name:</label></th><td><input type=\"text\" name=\"printer_name"
                                "\" placeholder=\"Name of printer\" value=\"");
    papplClientHTMLEscape(client, name.c_str(), 0);
    papplClientHTMLPuts(client, "\" required></td></tr>\n<tr><th><label for=\"device_uri\">Device:"
                                "</label></th><td><select name=\"device_uri\" id=\"device_uri\">"
                                "<option value=\"\">Select Device</option>");
    // Seeded with the posted URI so that a refused form keeps its device chosen; the name and
    // driver fields are refilled the same way.
    Listing listing{client, uri};
    papplDeviceList(types, ListOption, &listing, papplLogDevice, system);
    papplClientHTMLPuts(client, "<option value=\"socket\">Network Printer</option></select></td>"
                                "</tr>\n<tr><th><label for=\"hostname\">Hostname/IP Address:"
                                "</label></th><td><input type=\"text\" name=\"hostname\" id=\""
                                "hostname\" placeholder=\"IP address or hostname\"></td></tr>\n"
                                "<tr><th><label for=\"driver_name\">Driver Name:</label></th><td>"
                                "<select name=\"driver_name\"><option value=\"auto\">Auto-Detect "
                                "Driver</option>");
    for (const pappl_pr_driver_t &d : DriverTable()) {
        papplClientHTMLPrintf(client, "<option value=\"%s\"%s>", d.name,
                              driver == d.name ? " selected" : "");
        papplClientHTMLEscape(client, d.description, 0);
        papplClientHTMLPuts(client, "</option>");
    }
    papplClientHTMLPuts(client, "</select></td></tr>\n<tr><th></th><td><input type=\"submit\" "
                                "value=\"Add Printer\"></td></tr>\n</tbody></table></form>\n"
                                "</div></div></div>\n");
    papplClientHTMLFooter(client);
    return true;
}

}  // namespace

pappl_devtype_t ListableDevices() {
    const int all = PAPPL_DEVTYPE_ALL;
    // When DnsSdUsable is false, only DNS-SD's bit is cleared from PAPPL_DEVTYPE_ALL, and every
    // other type is still listed.
    return static_cast<pappl_devtype_t>(DnsSdUsable() ? all : all & ~PAPPL_DEVTYPE_DNS_SD);
}

// Prints one URI per line on standard output, with the info and device ID indented beneath each in
// verbose mode; it always returns 0.
int ShowDevices(bool verbose) {
    const pappl_devtype_t types = ListableDevices();
    if (!(types & PAPPL_DEVTYPE_DNS_SD)) std::fprintf(stderr, "inkband-printer-app: %s\n", kSkipped);
    papplDeviceList(
        types,
        [](const char *info, const char *uri, const char *id, void *data) {
            std::puts(uri);
            // data is non-null only in verbose mode, so it serves as the flag.
            if (data && info) std::printf("    %s\n", info);
            if (data && id) std::printf("    %s\n", id);
            return false;
        },
        verbose ? const_cast<char *>("verbose") : nullptr,
        [](const char *message, void *) { std::fprintf(stderr, "inkband-printer-app: %s\n", message); },
        nullptr);
    return 0;
}

void AddPrinterPage(pappl_system_t *system) {
    // PAPPL adds its own page when the system starts; the first one added
    // for a path is the one served.
    papplSystemAddResourceCallback(system, "/addprinter", "text/html", AddPrinterCallback, system);
}

}  // namespace printerapp
