// The printer models the application offers, what each one advertises, and
// which ink set-up each IPP print-quality prints with.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <span>
#include <string_view>

#include "inkprint/job/print_quality.h"
#include "inkprint/page/geometry.h"

namespace printerapp {

struct Model {
    const char *driver;       // name for "add -m" and the web interface
    const char *description;  // make and model
    // The ink set-up for print-quality draft, normal and high.
    inkprint::PrintQuality draft, normal, high;
    std::span<const int> resolutions;  // dpi, lowest first (PAPPL picks by quality)
};

std::span<const Model> Models();
const Model *FindModel(std::string_view driver);

// The quality a job prints with, from its print-quality value (3 draft, 5
// high; any other number prints normal).
inkprint::PrintQuality QualityFor(const Model &model, int quality);

// Media the printers take (PWG names) and their margins, hundredths of mm:
// the printer's own, every edge.
std::span<const char *const> MediaNames();
constexpr int kMarginLeftRight = static_cast<int>(inkprint::kPrinterMarginMm * 100);
constexpr int kMarginTopBottom = kMarginLeftRight;

// PAPPL's driver, printer creation and auto-add callbacks.
bool DriverCallback(pappl_system_t *system, const char *driver_name, const char *device_uri,
                    const char *device_id, pappl_pr_driver_data_t *data, ipp_t **attrs,
                    void *context);
// Sets up a new printer's supplies.
void CreateCallback(pappl_printer_t *printer, void *context);
const char *AutoAddCallback(const char *device_info, const char *device_uri,
                            const char *device_id, void *context);

// The table PAPPL lists the models from (points into Models()).
std::span<pappl_pr_driver_t> DriverTable();

}  // namespace printerapp
