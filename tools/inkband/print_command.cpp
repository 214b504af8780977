// inkband print [INPUT...] -o OUT.prn [--preview OUT.png]: pictures (PNG,
// JPEG, TIFF, BMP, PNM, TGA), CUPS raster files or, with no input, the built-in test
// page, printed through libinkband to a printer stream.
//
// The stream is written to a temporary file beside OUT.prn and renamed into
// place only when the whole job has succeeded; so are the preview pictures
// (OUT.png for one page, OUT-1.png, OUT-2.png, ... for several).
#include <CLI/CLI.hpp>

#include "commands.h"

#ifdef INKBAND_HAVE_PRINT

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inkprint/colour/colour_transform.h"
#include "inkprint/core/errors.h"
#include "inkprint/input/image_load.h"
#include "inkprint/job/atomic_file.h"
#include "inkprint/job/print_job.h"
#include "inkprint/job/setup_choice.h"
#include "inkstream/render.h"
#include "inkstream/stream_reader.h"
#include "preview/job_preview.h"
#include "stream_file.h"

namespace inkband::tool {
namespace {

using inkprint::InputError;
using inkprint::OutputError;

// Filled by the options RegisterPrintCommand declares. A zero `depth` or `band` leaves the
// set-up's own choice, and the raw set-up codes stay unset unless given.
struct PrintArgs {
    std::vector<std::string> inputs;
    std::string output;
    std::string preview;
    int dpi = 300;
    std::string width;
    std::string paper = "a4";
    double margin = 5.0;
    std::string inks;
    int depth = 0;
    int band = 0;
    std::optional<int> inkRow, inkColumn, fourInk, bandSelect, formLength;
    bool rotate = false;
    std::string media = "auto";
    std::string intent = "perceptual";
    std::string content = "auto";
    std::string profile;
    bool monochrome = false;
    int threads = 0;
    bool allowOversize = false;
    bool fullResolution = false;
    bool quiet = false;
};

// For example, 1023 gives "1023 B", 1536 gives "1.5 KiB" and 3 × 1024 × 1024 gives "3.0 MiB".
std::string Size(uint64_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    }
    return text;
}

// A one-line progress bar on a terminal: pages and lines done.
class ProgressBar {
public:
    void Update(const inkprint::Progress &p) {
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most every 100 ms, except on a page's last line (row == rows), which is
        // always shown.
        if (p.row != p.rows && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        constexpr int kWidth = 30;
        const int filled =
            p.rows ? static_cast<int>(static_cast<long long>(p.row) * kWidth / p.rows) : 0;
        std::string bar(filled, '#');
        bar.resize(kWidth, '-');
        // A page total of 0 means it is not known yet and shows as "?".
        const std::string pages = p.pages ? std::to_string(p.pages) : "?";
        std::fprintf(stderr, "\r[%s] page %d/%s, line %d/%d ", bar.c_str(), p.page, pages.c_str(),
                     p.row, p.rows);
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear() {
        // Blanks 72 columns and returns to the line's start, so the next message starts clean. It
        // does nothing if no bar was drawn.
        if (shown_) std::fprintf(stderr, "\r%*s\r", 72, "");
        shown_ = false;
    }

private:
    std::chrono::steady_clock::time_point last_{};
    bool shown_ = false;
};

// OUT.png, or OUT-<n>.png.
std::string PreviewName(const std::string &out, int number) {
    // Number 0 keeps the name as given. "out/scan.png" with 2 gives "out/scan-2.png", and "scan"
    // with no extension gives "scan-2.png".
    if (number == 0) return out;
    const std::filesystem::path path(out);
    std::filesystem::path name = path.stem();
    name += "-" + std::to_string(number);
    name += path.has_extension() ? path.extension() : std::filesystem::path(".png");
    return (path.parent_path() / name).string();
}

// A preview picture written beside its final name and moved into place when
// the job succeeds (copied into a name that is not a plain file).
struct PendingPicture {
    // `temp` is emptied once the picture is in place, so Discard skips it. `path` may be empty
    // until the page count is known.
    std::string temp;
    std::string path;
};

// Removes the pictures not yet in place.
void Discard(const std::vector<PendingPicture> &pictures) {
    for (const PendingPicture &picture : pictures) {
        // A failing remove is ignored, so every remaining picture is still tried.
        if (!picture.temp.empty()) std::remove(picture.temp.c_str());
    }
}

// The process id keeps two runs writing beside the same name apart: "a.png" becomes "a.png.part"
// followed by the id.
std::string TempName(const std::string &path) { return path + ".part" + std::to_string(::getpid()); }

// Printed pixels per preview pixel: about 150 dpi (each picture pixel the
// average ink under it) or, with `fullResolution`, every printed pixel.
int PreviewScaleOf(int dpi, bool fullResolution) {
    return fullResolution ? 1 : inkstream::PreviewScale(dpi);
}

// Rotate-mode jobs: draws the pages of the stream just printed (a page begins
// at each page header, as a reader of the stream sees it).
std::vector<PendingPicture> RenderPreview(const std::string &out,
                                          const std::vector<uint8_t> &stream,
                                          const inkprint::PrintResult &result, int dpi,
                                          bool fullResolution) {
    inkstream::PreviewOptions options =
        StreamPreviewOptions(result, PreviewScaleOf(dpi, fullResolution));
    options.carrySelection = true;
    std::vector<PendingPicture> pictures;
    const inkstream::PreviewResult drawn = inkstream::WritePreviewPngs(
        stream,
        [&](std::size_t page, std::size_t pages) {
            // The pages are numbered only when there are several: one page gives OUT.png, three
            // give OUT-1.png to OUT-3.png.
            const std::string path = PreviewName(out, pages > 1 ? int(page) + 1 : 0);
            pictures.push_back({TempName(path), path});
            return pictures.back().temp;
        },
        options);
    // These temporaries are removed here because RunPrint never receives this list when an error
    // is thrown, so its own Discard cannot see them.
    if (!drawn.error.empty()) {
        Discard(pictures);
        throw OutputError(drawn.error);
    }
    for (const std::string &page : drawn.leftOut) std::cerr << "preview: " << page << "\n";
    return pictures;
}

int RunPrint(const PrintArgs &args) {
    // Start time for the seconds shown in the summary.
    const auto started = std::chrono::steady_clock::now();
    inkprint::PrintRequest request;
    std::vector<PendingPicture> pictures;
    try {
        inkprint::SetupRequest setup;
        if (!args.inks.empty()) setup.inks = args.inks;
        if (args.depth) setup.depth = args.depth;
        if (args.band) setup.band = args.band;
        setup.rotate = args.rotate;
        setup.inkRow = args.inkRow;
        setup.inkColumn = args.inkColumn;
        setup.fourInk = args.fourInk;
        setup.bandSelect = args.bandSelect;
        request.setup = inkprint::ChooseSetup(setup);
        // Checked after ChooseSetup, so a set-up error is reported first.
        if (args.formLength && !args.rotate) {
            throw InputError("--form-length is for rotate-mode jobs (--rotate)");
        }
        request.formLength = args.formLength;
        request.inputs = args.inputs;
        request.dpi = args.dpi;
        if (!args.width.empty()) request.width = inkprint::ParseLength(args.width);
        const auto paper = inkprint::FindPaper(args.paper);
        if (!paper) {
            throw InputError("--page " + args.paper + ": use " + inkprint::PaperNames());
        }
        request.paper = *paper;
        request.marginMm = args.margin;
        request.threads = args.threads;
        request.allowOversize = args.allowOversize;
        request.colour.media = *inkprint::FindMedia(args.media);
        request.colour.intent = *inkprint::FindIntent(args.intent);
        request.colour.content = *inkprint::FindContent(args.content);
        request.colour.mode =
            args.monochrome ? inkprint::ColourMode::kMonochrome : inkprint::ColourMode::kColour;
        if (!args.profile.empty()) {
            // Errors reading or checking the profile are prefixed with "--profile: " so the
            // message names the option.
            try {
                request.colour.printer = inkprint::IccProfile::ReadFile(args.profile);
                inkprint::CheckPrinterProfile(*request.colour.printer);
            } catch (const InputError &e) {
                throw InputError(std::string("--profile: ") + e.what());
            }
        }
        if (!args.quiet) {
            request.notes = [](const std::string &note) {
                std::cerr << "inkband print: " << note << "\n";
            };
        }

        // More than one input, or any CUPS raster input (which may hold several pages), counts as
        // a multi-page job. Only such jobs get a progress bar, and only when stderr is a terminal
        // and the run is not quiet.
        bool multiPage = args.inputs.size() > 1;
        for (const std::string &input : args.inputs) {
            multiPage = multiPage || inkprint::LooksLikeCupsRaster(input);
        }
        ProgressBar bar;
        inkprint::ProgressFn progress;
        if (multiPage && !args.quiet && ::isatty(STDERR_FILENO)) {
            progress = [&bar](const inkprint::Progress &p) { bar.Update(p); };
        }

        // The preview is drawn while the job prints; a rotate-mode job's from
        // its stream afterwards, whose pages a reader splits differently.
        std::vector<uint8_t> stream;
        // The stream's bytes are kept in memory only for a rotate-mode preview, which is drawn
        // from them after the job.
        const bool keep = !args.preview.empty() && args.rotate;
        std::unique_ptr<JobPreview> preview;
        if (!args.preview.empty() && !args.rotate) {
            // Every page is drawn under a numbered name until the job tells
            // how many pages it has (the drawing thread asks as pages begin).
            preview = std::make_unique<JobPreview>(
                PreviewScaleOf(args.dpi, args.fullResolution), [&](std::size_t page) {
                    // Runs on the drawing thread and appends to `pictures`. The job's thread reads
                    // `pictures` only after Finish has joined that thread, or after reset has
                    // stopped it. Final names wait until Finish tells how many pages there were.
                    pictures.push_back({TempName(PreviewName(args.preview, int(page) + 1)), ""});
                    return pictures.back().temp;
                });
        }
        std::unique_ptr<inkprint::AtomicFile> file;
        // With "-" there is no AtomicFile, and the sink writes straight to standard output.
        if (args.output != "-") file = std::make_unique<inkprint::AtomicFile>(args.output);
        const inkprint::ByteSink sink = [&](const uint8_t *data, std::size_t length) {
            if (file) {
                file->Write(data, length);
            } else if (std::fwrite(data, 1, length, stdout) != length) {
                // A short write throws, which ends the job through the handlers below.
                throw InputError("standard output: cannot write");
            }
            if (keep) stream.insert(stream.end(), data, data + length);
        };
        inkprint::PrintResult result;
        try {
            result = inkprint::RunPrintJob(request, sink, progress, preview.get());
        } catch (...) {
            // On any failure the bar is wiped first so the message starts on a clean line. The
            // preview is destroyed before rethrowing, so its thread no longer appends to
            // `pictures` while the outer handler discards them.
            bar.Clear();
            preview.reset();  // the drawing stops before its files are removed
            throw;
        }
        bar.Clear();
        if (preview) {
            // Finish joins the drawing thread, so from here `pictures` no longer changes.
            const inkstream::PreviewResult drawn = preview->Finish();
            if (!drawn.error.empty()) throw OutputError(drawn.error);
            for (const std::string &page : drawn.leftOut) std::cerr << "preview: " << page << "\n";
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                // This is the same naming rule as RenderPreview's: a single page takes
                // args.preview itself, and several pages take -1, -2 and so on.
                pictures[i].path = PreviewName(args.preview, pictures.size() > 1 ? int(i) + 1 : 0);
            }
        }
        if (keep) {
            // The rotate-mode list replaces the empty one, which JobPreview never filled because
            // it was not created.
            pictures = RenderPreview(args.preview, stream, result, args.dpi, args.fullResolution);
        }
        if (file) {
            // The stream is committed before any picture is moved into place.
            file->Commit();
        } else {
            std::fflush(stdout);
        }
        for (PendingPicture &picture : pictures) {
            inkprint::MoveIntoPlace(picture.temp, picture.path);
            // Clearing `temp` keeps a later Discard from removing a picture already moved, if a
            // following move throws.
            picture.temp.clear();
        }

        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!args.quiet) {
            char ratio[32];
            std::snprintf(ratio, sizeof ratio, "%.1f:1",
                          result.bytesOut ? double(result.bytesIn) / double(result.bytesOut) : 0.0);
            std::cerr << "inkband: printed " << result.pages
                      << (result.pages == 1 ? " page" : " pages") << ": " << Size(result.bytesIn)
                      << " in, " << Size(result.bytesOut) << " out (" << ratio << "), "
                      << std::to_string(seconds).substr(0, 4) << " s -> "
                      << (args.output == "-" ? "standard output" : args.output);
            if (!pictures.empty()) {
                std::cerr << ", preview " << pictures.front().path;
                // Several pictures are shown as a range from the first name to the last.
                if (pictures.size() > 1) std::cerr << " .. " << pictures.back().path;
            }
            std::cerr << "\n";
        }
        return kExitOk;
    } catch (const InputError &e) {
        // Both error kinds remove the pending preview pictures and end with kExitFailure.
        Discard(pictures);
        std::cerr << "inkband print: " << e.what() << "\n";
    } catch (const OutputError &e) {
        Discard(pictures);
        std::cerr << "inkband print: " << e.what() << "\n";
    }
    return kExitFailure;
}

}  // namespace

void RegisterPrintCommand(CLI::App &app) {
    // The arguments are shared with the callback, so they outlive this function. CLI11 writes into
    // them during parse, and RunPrint reads them afterwards.
    auto args = std::make_shared<PrintArgs>();
    CLI::App *sub = app.add_subcommand(
        "print",
        "Print pictures (PNG, JPEG, TIFF, BMP, PNM, TGA) or CUPS raster files, or with no input the "
        "built-in test page, through libinkband to a printer stream");
    sub->add_option("inputs", args->inputs,
                    "Pictures (one page each) and CUPS raster files (one page per raster page); "
                    "'-': standard input");
    sub->add_option("-o,--output", args->output, "Stream file to write ('-': standard output)")
        ->required();
    sub->add_option(
        "--preview", args->preview,
        "Also draw the stream's pages while they print, at about 150 dpi: OUT.png (OUT-1.png, "
        "... for several pages)");
    sub->add_flag("--full-resolution", args->fullResolution,
                  "Draw the preview with every printed pixel instead");
    sub->add_option("--dpi", args->dpi, "Printer resolution in dots per inch")
        ->check(CLI::Range(inkprint::kMinDpi, inkprint::kMaxDpi))
        ->capture_default_str();
    sub->add_option("--width", args->width,
                    "Printed width of a picture, with its unit: 180mm, 18cm, 7in or 2000px "
                    "(default: as large as fits the page)");
    sub->add_flag("--allow-oversize", args->allowOversize,
                  "Print a picture that --width makes larger than the paper's printable area "
                  "(refused otherwise)");
    sub->add_option("--page", args->paper, "Paper to fit pictures to: " + inkprint::PaperNames())
        ->capture_default_str();
    sub->add_option("--margin", args->margin,
                    "Margin on every side of the paper that pictures are fitted within, in mm "
                    "(at least the printer's 3 mm)")
        ->check(CLI::Range(inkprint::kPrinterMarginMm, 50.0))
        ->capture_default_str();
    sub->add_option("--inks", args->inks, "Inks: cmyk or cmykcm (with light cyan and magenta)")
        ->check(CLI::IsMember({"cmyk", "cmykcm"}));
    sub->add_option("--depth", args->depth, "Bits per pixel: 1, 2 or 4 (see the table below)")
        ->check(CLI::IsMember({1, 2, 4}));
    sub->add_option("--band", args->band, "Band height in lines: 8 or 16 (default 16)")
        ->check(CLI::IsMember({8, 16}));
    sub->add_option("--media", args->media,
                    "Paper, for its ink limit: plain (200 %), matte (240 %), glossy (280 %); auto: "
                    "photo paper's limit, glossy with six inks, matte with four")
        ->check(CLI::IsMember({"auto", "plain", "matte", "glossy"}))
        ->capture_default_str();
    sub->add_option("--intent", args->intent,
                    "Rendering intent for colours the printer cannot print: perceptual, or "
                    "relative (relative colorimetric)")
        ->check(CLI::IsMember({"perceptual", "relative", "relative-colorimetric"}))
        ->capture_default_str();
    sub->add_option("--content", args->content,
                    "What the pages hold: photo (only pixels very close to neutral print with "
                    "black alone), text (text and graphics: near-neutral pixels print with black "
                    "alone); auto: pictures as photos, CUPS raster as text")
        ->check(CLI::IsMember({"auto", "photo", "text"}))
        ->capture_default_str();
    sub->add_option("--profile", args->profile,
                    "The printer's ICC profile (an output profile for CMYK) instead of the "
                    "reference printer's characterisation; on six inks its cyan and magenta are "
                    "shared with the light inks");
    sub->add_flag("--monochrome", args->monochrome, "Black ink alone, every colour as its grey");
    sub->add_flag("--rotate", args->rotate,
                  "Rotate-mode job: bands of 8 lines, every page ends with a form feed");
    sub->add_option("--form-length", args->formLength,
                    "Rotate mode: the form's length in raster lines (default: the page's "
                    "height in whole bands)")
        ->check(CLI::PositiveNumber);
    // These options are listed under their own heading in the help.
    const std::string raw = "Raw set-up codes (driver developers)";
    sub->add_option("--ink-row", args->inkRow, "SetupBlock.inkRowCode")->group(raw);
    sub->add_option("--ink-column", args->inkColumn, "SetupBlock.inkColumnCode")->group(raw);
    sub->add_option("--four-ink", args->fourInk, "SetupBlock.fourInkFlag")->group(raw);
    sub->add_option("--band-select", args->bandSelect,
                    "SetupBlock.bandSelect (300: bands of 8 lines)")
        ->group(raw);
    sub->add_option("--threads", args->threads,
                    "Threads for separating and halftoning (default 0: one per core); the "
                    "stream is the same whatever the number")
        ->check(CLI::Range(0, 256))
        ->capture_default_str();
    sub->add_flag("-q,--quiet", args->quiet, "No progress bar and no summary");
    // The footer is built when the subcommand is registered, from the library's set-up table and
    // limits.
    sub->footer(
        "Ink set-ups (--inks, --depth) and the SetupBlock codes they send:\n" +
        inkprint::DescribeNamedInkSetups() +
        "Default: --inks cmykcm --depth 2. A CUPS raster page is printed with the set-up that "
        "matches its colour space (CMYK: four inks, KCMYcm: six) and depth.\n"
        "Limits: pictures up to " +
        std::to_string(inkprint::kMaxImageSide) + " pixels a side and " +
        std::to_string(inkprint::kMaxImagePixels / 1'000'000) +
        " megapixels; printed pages up to " + std::to_string(inkprint::kMaxPixelsASide) +
        " pixels a side, within the printable area unless --allow-oversize, and rows as wide as the band buffers hold (bands of 16 lines: " +
        std::to_string(inkprint::MaxRowBytes(16)) + " bytes per plane row, bands of 8 lines: " +
        std::to_string(inkprint::MaxRowBytes(8)) + ").");
    // Runs after parsing succeeds and hands RunPrint's exit code to ExitWith.
    sub->callback([args] { ExitWith(RunPrint(*args)); });
}

}  // namespace inkband::tool

#else  // built without the print front end (no libinkband, libcups or stb here)

namespace inkband::tool {
// Registers nothing, so this build has no "print" subcommand.
void RegisterPrintCommand(CLI::App &) {}
}  // namespace inkband::tool

#endif
