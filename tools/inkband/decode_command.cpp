// inkband decode FILE --png OUT.png | --raw DIR: the pages as pictures, or
// each plane's packed rows for other tools.
//
// Picture names: a stream of one page gives OUT.png itself; a stream of
// several pages gives OUT-1.png, OUT-2.png, ... With --planes every plane is
// drawn on its own in grey instead, as OUT-C.png, OUT-M.png, OUT-Y.png,
// OUT-K.png, OUT-lc.png, OUT-lm.png (OUT-1-C.png, ... for several pages).
//
// --raw DIR writes page<N>-<plane>.raw, the plane's rows one after the other,
// each zero-extended to the plane's longest row, and DIR/index.txt with one
// line per file: name, page, plane, bytes per row, rows, band height.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "commands.h"
#include "inkstream/render.h"
#include "stream_file.h"

namespace inkband::tool {
namespace {

namespace fs = std::filesystem;

// Plane names in file names: the light inks get an "l" so that no two names
// differ by case only.
constexpr std::array<const char *, inkstream::kMaxPlanes> kPlaneFileNames = {"C", "M",  "Y",
                                                                             "K", "lc", "lm"};

struct DecodeArgs {
    std::string file;
    std::string png;
    std::string raw;
    std::string depths;
    bool planes = false;
    bool rotate = false;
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

bool Save(const std::string &path, const inkstream::RenderResult &picture,
          const std::string &what) {
    if (!picture.error.empty()) {
        std::cerr << "inkband: " << what << ": " << picture.error << "\n";
        return false;
    }
    if (!inkstream::WritePng(path, picture.image)) {
        std::cerr << "inkband: " << path << ": cannot write the PNG file\n";
        return false;
    }
    std::cout << "wrote " << path << " (" << picture.image.width << " x " << picture.image.height
              << ")\n";
    return true;
}

bool WritePictures(const DecodeArgs &args, const inkstream::StreamReport &report,
                   const inkstream::PlaneDepths &depths, int depthCount) {
    bool ok = true;
    const bool numbered = report.pages.size() > 1;
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
        const inkstream::Page &page = report.pages[i];
        const std::string number = numbered ? std::to_string(i + 1) : "";
        const std::string what = args.file + ": page " + std::to_string(i + 1);
        if (depthCount > 0 && depthCount < page.planeCount) {
            std::cerr << "inkband: " << what << " has " << page.planeCount
                      << " planes; --depths gives " << depthCount << "\n";
            ok = false;
            continue;
        }
        if (!args.planes) {
            ok = Save(PictureName(args.png, number), inkstream::RenderComposite(page, depths),
                      what) &&
                 ok;
            continue;
        }
        for (int p = 0; p < page.planeCount; ++p) {
            const std::string suffix =
                (numbered ? number + "-" : std::string()) + kPlaneFileNames[p];
            ok = Save(PictureName(args.png, suffix), inkstream::RenderPlane(page, p, depths),
                      what + " plane " + kPlaneFileNames[p]) &&
                 ok;
        }
    }
    return ok;
}

bool WriteRaw(const DecodeArgs &args, const inkstream::StreamReport &report) {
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
        const inkstream::Page &page = report.pages[i];
        for (int p = 0; p < page.planeCount; ++p) {
            const std::string name =
                "page" + std::to_string(i + 1) + "-" + kPlaneFileNames[p] + ".raw";
            const std::uint64_t total = std::uint64_t{page.width[p]} * page.Height();
            if (total > inkstream::kMaxRenderPixels) {
                std::cerr << "inkband: " << args.file << ": page " << i + 1 << " plane "
                          << kPlaneFileNames[p] << " would take " << total
                          << " bytes, more than the limit of " << inkstream::kMaxRenderPixels
                          << "; not written\n";
                ok = false;
                continue;
            }
            std::ofstream out(dir / name, std::ios::binary);
            for (std::uint32_t row = 0; out && row < page.Height(); ++row) {
                const std::vector<std::uint8_t> bytes = page.Row(p, row);
                out.write(reinterpret_cast<const char *>(bytes.data()),
                          static_cast<std::streamsize>(bytes.size()));
            }
            if (!out) {
                std::cerr << "inkband: " << (dir / name).string() << ": cannot write\n";
                ok = false;
                continue;
            }
            index << name << " " << i + 1 << " " << kPlaneFileNames[p] << " " << page.width[p]
                  << " " << page.Height() << " " << page.bandHeight << "\n";
        }
    }
    std::cout << "wrote the rows of " << Count(report.pages.size(), "page") << " to " << args.raw
              << "\n";
    return ok && static_cast<bool>(index);
}

int RunDecode(const DecodeArgs &args) {
    inkstream::PlaneDepths depths = inkstream::kDefaultDepths;
    int depthCount = 0;
    if (!args.depths.empty()) {
        std::string error;
        const auto parsed = inkstream::ParseDepths(args.depths, error, &depthCount);
        if (!parsed) {
            std::cerr << "inkband: --depths " << args.depths << ": " << error << "\n";
            return kExitFailure;
        }
        depths = *parsed;
    }
    const auto bytes = ReadStreamFile(args.file);
    if (!bytes) return kExitFailure;

    inkstream::ReadOptions options;
    options.carrySelection = args.rotate;
    const inkstream::StreamReport report = inkstream::ReadStream(*bytes, options);
    if (!report.Ok()) PrintProblems(std::cerr, args.file, report);
    if (report.pages.empty()) {
        std::cerr << "inkband: " << args.file
                  << ": no page header in the stream; nothing to decode\n";
        return kExitProblems;
    }
    bool ok = true;
    if (!args.png.empty()) ok = WritePictures(args, report, depths, depthCount) && ok;
    if (!args.raw.empty()) ok = WriteRaw(args, report) && ok;
    if (!ok) return kExitFailure;
    return report.Ok() ? kExitOk : kExitProblems;
}

}  // namespace

void RegisterDecodeCommand(CLI::App &app) {
    auto args = std::make_shared<DecodeArgs>();
    CLI::App *sub = app.add_subcommand(
        "decode",
        "Draw each page as a PNG picture (OUT.png for one page, OUT-1.png, OUT-2.png, ... for "
        "several) or write each plane's rows (--raw); exit 1 when the stream has problems");
    sub->add_option("file", args->file, "Stream file")->required();
    auto *png = sub->add_option("--png", args->png, "Picture file name, OUT.png");
    auto *raw = sub->add_option("--raw", args->raw,
                                "Directory for each plane's packed rows (page<N>-<plane>.raw "
                                "and index.txt)");
    sub->add_option("--depths", args->depths,
                    "Bits per pixel of each plane, C,M,Y,K[,c,m]: e.g. 2,2,2,2,2,2 or "
                    "4,4,2,2,4,4 (default 2 for every plane)");
    sub->add_flag("--planes", args->planes,
                  "Draw every plane on its own in grey: OUT-C.png ... OUT-lm.png");
    sub->add_flag("--rotate", args->rotate,
                  "The stream is from a rotate-mode job: a colour selection stays in force "
                  "across page headers");
    sub->callback([args, png, raw] {
        if (png->count() == 0 && raw->count() == 0) {
            throw CLI::RequiredError("decode needs --png OUT.png or --raw DIR");
        }
        ExitWith(RunDecode(*args));
    });
}

}  // namespace inkband::tool
