#include "drivers.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "documents.h"
#include "inkprint/colour/media.h"
#include "profiles.h"
#include "raster_job.h"

namespace printerapp {
namespace {

using inkprint::PrintQuality;

// Every quality fits every advertised resolution on every advertised size:
// an A3 row at 1200 dpi is 14,031 pixels, which planes of 1 or 2 bits take in
// bands of 8 lines; the four-bit planes of "best" take A3 at 600 dpi.
constexpr std::array kInkjetResolutions{300, 600, 1200};
constexpr std::array kPhotoResolutions{300, 600};

const std::array kModels{
    Model{"inkband", "inkband ink-jet", PrintQuality::kDraft, PrintQuality::kNormal,
          PrintQuality::kPhoto, kInkjetResolutions},
    Model{"inkband_photo", "inkband photo ink-jet", PrintQuality::kDraft, PrintQuality::kPhoto,
          PrintQuality::kBest, kPhotoResolutions},
};

constexpr std::array<const char *, 5> kMedia{
    "iso_a4_210x297mm", "na_letter_8.5x11in", "na_legal_8.5x14in",
    "iso_a3_297x420mm", "iso_a5_148x210mm",
};

std::array<pappl_pr_driver_t, kModels.size()> MakeDriverTable() {
    std::array<pappl_pr_driver_t, kModels.size()> table{};
    for (std::size_t i = 0; i < kModels.size(); ++i) {
        table[i].name = kModels[i].driver;
        table[i].description = kModels[i].description;
        table[i].device_id = nullptr;
        table[i].extension = nullptr;
    }
    return table;
}

void Copy(char *to, std::size_t size, const char *from) {
    std::strncpy(to, from, size - 1);
    to[size - 1] = '\0';
}

void Identify(pappl_printer_t *printer, pappl_identify_actions_t actions, const char *message) {
    // The printer has no display or buzzer the stream can reach; the log shows
    // which queue was asked for.
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer (actions 0x%x)%s%s",
                    actions, message ? ": " : "", message ? message : "");
}

}  // namespace

std::span<const Model> Models() { return kModels; }

const Model *FindModel(std::string_view driver) {
    for (const Model &m : kModels) {
        if (driver == m.driver) return &m;
    }
    return nullptr;
}

PrintQuality QualityFor(const Model &model, int quality) {
    switch (quality) {
    case IPP_QUALITY_DRAFT: return model.draft;
    case IPP_QUALITY_HIGH: return model.high;
    default: return model.normal;
    }
}

std::span<const char *const> MediaNames() { return kMedia; }

std::span<pappl_pr_driver_t> DriverTable() {
    static std::array<pappl_pr_driver_t, kModels.size()> table = MakeDriverTable();
    return table;
}

bool DriverCallback(pappl_system_t *system, const char *driver_name, const char * /*device_uri*/,
                    const char * /*device_id*/, pappl_pr_driver_data_t *data, ipp_t **attrs,
                    void * /*context*/) {
    const Model *model = driver_name ? FindModel(driver_name) : nullptr;
    if (!model) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "No such driver '%s'.",
                 driver_name ? driver_name : "(none)");
        return false;
    }

    data->extension = const_cast<Model *>(model);
    data->identify_cb = Identify;
    data->delete_cb = ForgetPrinter;
    data->rstartjob_cb = StartJob;
    data->rstartpage_cb = StartPage;
    data->rwriteline_cb = WriteLine;
    data->rendpage_cb = EndPage;
    data->rendjob_cb = EndJob;

    Copy(data->make_and_model, sizeof data->make_and_model, model->description);
    data->ppm = 10;
    data->ppm_color = 6;
    data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO;
    data->has_supplies = true;
    // Streams in the printer's own language print as they are, once checked.
    data->format = kStreamFormat;
    data->printfile_cb = PrintStream;

    // Continuous-tone raster; the colour pipeline does separation and halftoning.
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR |
                            PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_AUTO;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    // Portrait unless a job asks otherwise (or for "none": PAPPL then turns
    // a landscape picture to fit the page). IPP 1.1 clients know only 3 to 6.
    data->orient_default = IPP_ORIENT_PORTRAIT;

    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->finishings = PAPPL_FINISHINGS_NONE;

    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY | PAPPL_IDENTIFY_ACTIONS_SOUND;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;

    data->num_resolution = static_cast<int>(
        std::min<std::size_t>(model->resolutions.size(), PAPPL_MAX_RESOLUTION));
    for (int i = 0; i < data->num_resolution; ++i) {
        data->x_resolution[i] = data->y_resolution[i] = model->resolutions[std::size_t(i)];
    }
    data->x_default = data->y_default = 600;

    data->borderless = false;
    data->left_right = kMarginLeftRight;
    data->bottom_top = kMarginTopBottom;
    data->num_media = static_cast<int>(kMedia.size());
    for (std::size_t i = 0; i < kMedia.size(); ++i) data->media[i] = kMedia[i];

    data->num_source = 1;
    data->source[0] = "main";
    // The paper sets the ink limit (plain 200 %, matte 240 %, glossy 280 %);
    // automatic (by quality) is the CUPS driver's alone.
    data->num_type = 0;
    for (const inkprint::MediaChoice &c : inkprint::MediaChoices()) {
        if (c.type != inkprint::MediaType::kAuto) data->type[data->num_type++] = c.ipp.data();
    }

    pappl_media_col_t &ready = data->media_ready[0];
    Copy(ready.size_name, sizeof ready.size_name, kMedia[0]);
    if (const pwg_media_t *pwg = pwgMediaForPWG(ready.size_name)) {
        ready.size_width = pwg->width;
        ready.size_length = pwg->length;
    }
    ready.left_margin = ready.right_margin = kMarginLeftRight;
    ready.top_margin = ready.bottom_margin = kMarginTopBottom;
    Copy(ready.source, sizeof ready.source, data->source[0]);
    Copy(ready.type, sizeof ready.type, inkprint::ChoiceFor(inkprint::kDefaultMedia, false).ipp.data());
    data->media_default = ready;

    // What PAPPL does not advertise by itself: one rendering intent (the
    // pipeline's), no preferred attributes per document format, and the
    // back side of a sheet in PWG raster.
    *attrs = ippNew();
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default",
                 nullptr, "auto");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported",
                 nullptr, "auto");
    ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    // The administrator's ICC output profiles (profiles.h).
    AdvertiseProfiles(*data, *attrs);
    // One-sided printing: back sides are never printed, "normal" says so.
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back",
                 nullptr, "normal");
    return true;
}

void CreateCallback(pappl_printer_t *printer, void * /*context*/) {
    AddPrinter(printer);
    // Both models carry six inks (high quality prints with the light ones).
    // The stream goes one way, so their levels are unknown (-1).
    static constexpr struct {
        pappl_supply_color_t color;
        const char *name;
    } kInks[] = {
        {PAPPL_SUPPLY_COLOR_CYAN, "Cyan ink"},
        {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta ink"},
        {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow ink"},
        {PAPPL_SUPPLY_COLOR_BLACK, "Black ink"},
        {PAPPL_SUPPLY_COLOR_LIGHT_CYAN, "Light cyan ink"},
        {PAPPL_SUPPLY_COLOR_LIGHT_MAGENTA, "Light magenta ink"},
    };
    pappl_supply_t supplies[6] = {};
    for (std::size_t i = 0; i < 6; ++i) {
        supplies[i].color = kInks[i].color;
        Copy(supplies[i].description, sizeof supplies[i].description, kInks[i].name);
        supplies[i].is_consumed = true;
        supplies[i].level = -1;
        supplies[i].type = PAPPL_SUPPLY_TYPE_INK;
    }
    papplPrinterSetSupplies(printer, 6, supplies);
}

const char *AutoAddCallback(const char * /*device_info*/, const char * /*device_uri*/,
                            const char *device_id, void * /*context*/) {
    // A printer that names the inkband command set in its IEEE-1284 device ID.
    if (!device_id) return nullptr;
    cups_option_t *pairs = nullptr;
    const int count = papplDeviceParseID(device_id, &pairs);
    const char *cmd = cupsGetOption("COMMAND SET", count, pairs);
    if (!cmd) cmd = cupsGetOption("CMD", count, pairs);
    const bool ours = cmd && std::strstr(cmd, "INKBAND") != nullptr;
    cupsFreeOptions(count, pairs);
    return ours ? kModels[0].driver : nullptr;
}

}  // namespace printerapp
