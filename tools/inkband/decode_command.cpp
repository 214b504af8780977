// inkband decode FILE --png OUT.png | --raw DIR: the pages as pictures, or
// each plane's packed rows for other tools.
//
// Picture names: a stream of one page gives OUT.png itself; a stream of
// several pages gives OUT-1.png, OUT-2.png, ... With --planes every plane is
// drawn on its own in grey instead, as OUT-C.png, OUT-M.png, OUT-Y.png,
// OUT-K.png, OUT-lc.png, OUT-lm.png (OUT-1-C.png, ... for several pages).
// Pictures are drawn at about 150 dpi by default, each pixel the average ink
// of the printed pixels under it; the stream carries neither its resolution
// nor its depths, so both are worked out where the stream allows, else
// assumed as `inkband print` writes them (stream_guess.h), and said on every
// run with the reason.
//
// --raw DIR writes page<N>-<plane>.raw, the plane's rows one after the other,
// each zero-extended to the plane's longest row, and DIR/index.txt with one
// line per file: name, page, plane, bytes per row, rows, band height.
//
// --simulate draws what the page looks like printed instead of the ink under
// each pixel: through the reference printer (each printed pixel the light
// its dots let through, as the reference printer's model says), or with
// --profile FILE through a printer's ICC profile.
//
// Pages are drawn and written a band at a time: memory goes with the page's
// width and the stream's size, never with the page's height.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "commands.h"
#include "inkstream/render.h"
#include "stream_file.h"
#include "stream_guess.h"

#ifdef INKBAND_HAVE_PRINT
#include "inkprint/colour/colour_transform.h"
#include "inkprint/colour/reference_printer.h"
#include "inkprint/core/errors.h"
#endif

namespace inkband::tool {
namespace {

namespace fs = std::filesystem;

// Plane names in file names: the light inks get an "l" so that no two names
// differ by case only.
constexpr std::array<const char *, inkstream::kMaxPlanes> kPlaneFileNames = {"C", "M",  "Y",
                                                                             "K", "lc", "lm"};

// The largest plane file --raw writes: 128 MiB and 2^20 rows (the limits of a
// picture); rows past them are left out.
constexpr std::uint64_t kMaxRawFileBytes = inkstream::kMaxRenderPixels;
constexpr std::uint64_t kMaxRawRows = inkstream::kMaxRenderSide;

struct DecodeArgs {
    std::string file;
    std::string png;
    std::string raw;
    std::string depths;
    bool planes = false;
    bool rotate = false;
    bool simulate = false;
    std::string profile;
    int dpi = 0;  // 0: worked out from the stream
    int previewDpi = inkstream::kPreviewDpi;
    int scale = 0;
    bool fullResolution = false;
};

// OUT.png, or OUT-<suffix>.png.
std::string PictureName(const std::string &out, const std::string &suffix) {
    if (suffix.empty()) return out;
    const fs::path path(out);
    fs::path name = path.stem();
    name += "-" + suffix;
    name += path.has_extension() ? path.extension() : fs::path(".png");
    return (path.parent_path() / name).string();
}

// The reduction the options ask for, and the line that says so; the stream
// taken as `dpi`, for `why`.
int ChooseScale(const DecodeArgs &args, int dpi, const std::string &why, std::string &said) {
    if (args.fullResolution) {
        said = "drawn at full resolution, every printed pixel";
        return 1;
    }
    if (args.scale > 0) {
        said = "drawn with " + std::to_string(args.scale) + " x " + std::to_string(args.scale) +
               " printed pixels to a picture pixel (--scale)";
        return args.scale;
    }
    const int scale = inkstream::PreviewScale(dpi, args.previewDpi);
    said = "drawn at " + std::to_string(dpi / scale) + " dpi, " + std::to_string(scale) +
           " x " + std::to_string(scale) +
           " printed pixels to a picture pixel, taking the stream as " + std::to_string(dpi) +
           " dpi (" + why + "; --dpi, --preview-dpi, --scale or --full-resolution to change)";
    return scale;
}

// "planes drawn as C M Y K c m at 2,2,2,2,2,2 bits (why)": the stream does
// not carry depths, so a user must be able to tell what was taken and why.
std::string DepthsLine(int planes, const inkstream::PlaneDepths &depths, const std::string &why) {
    std::string letters;
    for (int p = 0; p < planes; ++p) {
        if (p > 0) letters += ' ';
        letters += inkstream::kPlaneLetters[p];
    }
    return "planes drawn as " + letters + " at " + inkstream::DepthsText(depths, planes) +
           " bits (" + why + ")";
}

bool WritePictures(const DecodeArgs &args, std::span<const std::uint8_t> bytes,
                   const inkstream::StreamReport &report, inkstream::DrawOptions options,
                   int depthCount, const StreamGuess &guess) {
    bool ok = true;
    const bool numbered = report.pages.size() > 1;
    const std::string name = StreamName(args.file);
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
        const inkstream::Page &page = report.pages[i];
        const std::string number = numbered ? std::to_string(i + 1) : "";
        const std::string what = name + ": page " + std::to_string(i + 1);
        if (depthCount > 0 && depthCount < page.planeCount) {
            std::cerr << "inkband: " << what << " has " << page.planeCount
                      << " planes; --depths gives " << depthCount << "\n";
            ok = false;
            continue;
        }
        if (depthCount == 0) options.depths = guess.pages[i].depths;
        std::vector<std::pair<int, std::string>> pictures;  // plane (-1: composite), file
        if (!args.planes) {
            pictures.emplace_back(-1, PictureName(args.png, number));
        } else {
            for (int p = 0; p < page.planeCount; ++p) {
                pictures.emplace_back(
                    p, PictureName(args.png,
                                   (numbered ? number + "-" : std::string()) + kPlaneFileNames[p]));
            }
        }
        for (const auto &[plane, path] : pictures) {
            options.plane = plane;
            const inkstream::DrawResult r =
                inkstream::WritePagePng(path, bytes, report, i, options);
            const std::string label =
                plane < 0 ? what
                          : what + " plane " + kPlaneFileNames[static_cast<std::size_t>(plane)];
            if (!r.error.empty()) {
                std::cerr << "inkband: " << (r.width > 0 ? path : label) << ": " << r.error << "\n";
                ok = false;
                continue;
            }
            std::cout << "wrote " << path << " (" << r.width << " x " << r.height << ")\n";
            if (!r.leftOut.empty()) std::cerr << "inkband: " << label << ": " << r.leftOut << "\n";
        }
    }
    return ok;
}

// One plane file of --raw.
struct RawPlane {
    std::string name;
    std::ofstream out;
};

bool WriteRawPage(const DecodeArgs &args, std::span<const std::uint8_t> bytes,
                  const inkstream::StreamReport &report, std::size_t i, std::ofstream &index) {
    const inkstream::Page &page = report.pages[i];
    const fs::path dir(args.raw);
    std::size_t widest = 1;
    for (int p = 0; p < page.planeCount; ++p) widest = std::max(widest, page.width[p]);
    const std::uint64_t rows =
        std::min<std::uint64_t>({page.Height(), kMaxRawFileBytes / widest, kMaxRawRows});
    if (rows < page.Height()) {
        std::cerr << "inkband: " << StreamName(args.file) << ": page " << i + 1
                  << ": wrote rows 0 to " << (rows == 0 ? 0 : rows - 1) << " of " << page.Height()
                  << "; the rest is left out: a plane file holds at most " << kMaxRawRows
                  << " rows and " << kMaxRawFileBytes << " bytes\n";
    }
    std::vector<RawPlane> planes(static_cast<std::size_t>(page.planeCount));
    for (int p = 0; p < page.planeCount; ++p) {
        RawPlane &plane = planes[static_cast<std::size_t>(p)];
        plane.name = "page" + std::to_string(i + 1) + "-" + kPlaneFileNames[p] + ".raw";
        plane.out.open(dir / plane.name, std::ios::binary);
    }
    // Rows no band delivers are zero; a band's row is zero-extended.
    std::vector<std::uint8_t> zeros(widest, 0);
    std::uint64_t next = 0;  // the first row not yet written
    auto blankTo = [&](std::uint64_t row) {
        for (; next < row; ++next) {
            for (int p = 0; p < page.planeCount; ++p) {
                planes[static_cast<std::size_t>(p)].out.write(
                    reinterpret_cast<const char *>(zeros.data()),
                    static_cast<std::streamsize>(page.width[p]));
            }
        }
    };
    const auto height = static_cast<std::uint64_t>(page.bandHeight);
    inkstream::ForEachBand(bytes, report, i, [&](const inkstream::Band &band) {
        for (std::uint64_t line = 0; line < height; ++line) {
            const std::uint64_t row = band.index * height + line;
            if (row >= rows) return false;
            blankTo(row);
            for (int p = 0; p < page.planeCount; ++p) {
                const auto &lines = band.lines[static_cast<std::size_t>(p)];
                const std::size_t width = page.width[p];
                std::size_t have = 0;
                if (line < lines.size()) {
                    have = std::min(width, lines[line].size());
                    planes[static_cast<std::size_t>(p)].out.write(
                        reinterpret_cast<const char *>(lines[line].data()),
                        static_cast<std::streamsize>(have));
                }
                planes[static_cast<std::size_t>(p)].out.write(
                    reinterpret_cast<const char *>(zeros.data()),
                    static_cast<std::streamsize>(width - have));
            }
            ++next;
        }
        return true;
    });
    blankTo(rows);
    bool ok = true;
    for (int p = 0; p < page.planeCount; ++p) {
        RawPlane &plane = planes[static_cast<std::size_t>(p)];
        plane.out.close();
        if (!plane.out) {
            std::cerr << "inkband: " << (dir / plane.name).string() << ": cannot write\n";
            ok = false;
            continue;
        }
        index << plane.name << " " << i + 1 << " " << kPlaneFileNames[p] << " " << page.width[p]
              << " " << rows << " " << page.bandHeight << "\n";
    }
    return ok;
}

bool WriteRaw(const DecodeArgs &args, std::span<const std::uint8_t> bytes,
              const inkstream::StreamReport &report) {
    std::error_code ec;
    fs::create_directories(args.raw, ec);
    if (ec) {
        std::cerr << "inkband: " << args.raw << ": " << ec.message() << "\n";
        return false;
    }
    const fs::path dir(args.raw);
    std::ofstream index(dir / "index.txt");
    if (!index) {
        std::cerr << "inkband: " << (dir / "index.txt").string() << ": cannot write\n";
        return false;
    }
    index << "# file page plane bytes_per_row rows band_height\n";
    bool ok = true;
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
        ok = WriteRawPage(args, bytes, report, i, index) && ok;
    }
    std::cout << "wrote the rows of " << Count(report.pages.size(), "page") << " to " << args.raw
              << "\n";
    return ok && static_cast<bool>(index);
}

// Sets what --simulate draws; false (with a message) for a profile that
// cannot be used.
bool SimulateOptions(const DecodeArgs &args, inkstream::DrawOptions &options, std::string &said) {
    if (!args.simulate) return true;
#ifdef INKBAND_HAVE_PRINT
    if (args.profile.empty()) {
        inkstream::DrawOptions::Absorption absorption{};
        for (std::size_t p = 0; p < absorption.size(); ++p) {
            for (std::size_t c = 0; c < 3; ++c) absorption[p][c] = inkprint::kReferenceAbsorption[p][c];
        }
        options.absorption = absorption;
        said = "; what the reference printer prints";
        return true;
    }
    try {
        const auto printer = inkprint::IccProfile::ReadFile(args.profile);
        inkprint::CheckPrinterProfile(*printer);
        options.appearance = inkprint::PrinterAppearance(printer);
        said = "; what the printer of " + printer->name() + " prints";
        return true;
    } catch (const inkprint::InputError &e) {
        std::cerr << "inkband decode: --profile: " << e.what() << "\n";
        return false;
    }
#else
    (void)options;
    (void)said;
    std::cerr << "inkband decode: --simulate needs the print library, which this build has not\n";
    return false;
#endif
}

int RunDecode(const DecodeArgs &args) {
    inkstream::DrawOptions options;
    int depthCount = 0;
    if (!args.depths.empty()) {
        std::string error;
        const auto parsed = inkstream::ParseDepths(args.depths, error, &depthCount);
        if (!parsed) {
            std::cerr << "inkband: --depths " << args.depths << ": " << error << "\n";
            return kExitFailure;
        }
        options.depths = *parsed;
    }
    std::string lookLine;
    if (!SimulateOptions(args, options, lookLine)) return kExitFailure;

    const auto bytes = ReadStreamFile(args.file);
    if (!bytes) return kExitFailure;
    const std::string name = StreamName(args.file);

    inkstream::ReadOptions read;
    read.keepRows = false;  // drawn a band at a time, straight from the stream
    read.carrySelection = args.rotate;
    const inkstream::StreamReport report = inkstream::ReadStream(*bytes, read);
    if (!report.Ok()) PrintProblems(std::cerr, name, report);
    if (report.pages.empty()) {
        std::cerr << "inkband: " << name << ": no page header in the stream; nothing to decode\n";
        return kExitProblems;
    }
    const StreamGuess guess = GuessStream(report, args.dpi);
    std::string scaleLine;
    options.scale = ChooseScale(args, guess.dpi, guess.dpiWhy, scaleLine);
    bool ok = true;
    if (!args.png.empty()) {
        // One line for the depths when every page has the same, else one a page.
        bool same = true;
        int planes = 0;
        for (std::size_t i = 0; i < report.pages.size(); ++i) {
            same = same && guess.pages[i].depths == guess.pages[0].depths &&
                   report.pages[i].planeCount == report.pages[0].planeCount;
            planes = std::max(planes, report.pages[i].planeCount);
        }
        if (depthCount > 0) {
            std::cerr << "inkband decode: " << DepthsLine(planes, options.depths, "from --depths")
                      << "; " << scaleLine << lookLine << "\n";
        } else if (same) {
            std::cerr << "inkband decode: "
                      << DepthsLine(planes, guess.pages[0].depths,
                                    guess.pages[0].why + "; --depths to change")
                      << "; " << scaleLine << lookLine << "\n";
        } else {
            for (std::size_t i = 0; i < report.pages.size(); ++i) {
                std::cerr << "inkband decode: page " << i + 1 << ": "
                          << DepthsLine(report.pages[i].planeCount, guess.pages[i].depths,
                                        guess.pages[i].why)
                          << "\n";
            }
            std::cerr << "inkband decode: --depths to change; " << scaleLine << lookLine << "\n";
        }
        ok = WritePictures(args, *bytes, report, options, depthCount, guess) && ok;
    }
    if (!args.raw.empty()) ok = WriteRaw(args, *bytes, report) && ok;
    if (!ok) return kExitFailure;
    return report.Ok() ? kExitOk : kExitProblems;
}

}  // namespace

void RegisterDecodeCommand(CLI::App &app) {
    auto args = std::make_shared<DecodeArgs>();
    CLI::App *sub = app.add_subcommand(
        "decode",
        "Draw each page as a PNG picture (OUT.png for one page, OUT-1.png, OUT-2.png, ... for "
        "several), by default at about 150 dpi, or write each plane's rows (--raw); exit 1 when "
        "the stream has problems");
    sub->add_option("file", args->file, "Stream file ('-': standard input)")->required();
    auto *png = sub->add_option("--png", args->png, "Picture file name, OUT.png");
    auto *raw = sub->add_option("--raw", args->raw,
                                "Directory for each plane's packed rows (page<N>-<plane>.raw "
                                "and index.txt)");
    sub->add_option("--depths", args->depths,
                    "Bits per pixel of each plane, C,M,Y,K[,c,m]: e.g. 2,2,2,2,2,2 or "
                    "4,4,2,2,4,4 (default: worked out from each page's row lengths where they "
                    "tell, else 2; the stream does not say)");
    auto *dpi = sub->add_option("--dpi", args->dpi,
                                "Resolution the stream was printed at (default: 300, inkband "
                                "print's, or the lowest at which every page fits the paper; the "
                                "stream does not say)")
                    ->check(CLI::Range(1, 9600));
    auto *previewDpi =
        sub->add_option("--preview-dpi", args->previewDpi,
                        "Resolution to draw at: each picture pixel the average ink of the "
                        "printed pixels under it")
            ->check(CLI::Range(1, 9600))
            ->capture_default_str();
    auto *scale = sub->add_option("--scale", args->scale,
                                  "Printed pixels per picture pixel along each side, instead of "
                                  "--dpi and --preview-dpi")
                      ->check(CLI::Range(1, inkstream::kMaxScale));
    auto *full = sub->add_flag("--full-resolution", args->fullResolution,
                               "Draw every printed pixel (the same as --scale 1)");
    scale->excludes(full);
    full->excludes(dpi)->excludes(previewDpi);
    scale->excludes(dpi)->excludes(previewDpi);
    sub->add_flag("--planes", args->planes,
                  "Draw every plane on its own in grey: OUT-C.png ... OUT-lm.png");
    sub->add_flag("--rotate", args->rotate,
                  "The stream is from a rotate-mode job: a colour selection stays in force "
                  "across page headers");
    auto *simulate = sub->add_flag(
        "--simulate", args->simulate,
        "Draw what the page looks like printed (through the reference printer, or --profile), "
        "not the ink under each pixel");
    sub->add_option("--profile", args->profile,
                    "With --simulate: the printer's ICC profile (CMYK, output class) to draw "
                    "through instead of the reference printer")
        ->needs(simulate);
    simulate->excludes(sub->get_option("--planes"));
    sub->callback([args, png, raw] {
        if (png->count() == 0 && raw->count() == 0) {
            throw CLI::RequiredError("decode needs --png OUT.png or --raw DIR");
        }
        ExitWith(RunDecode(*args));
    });
}

}  // namespace inkband::tool
