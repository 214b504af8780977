// inkband dump FILE [--json]: what a stream holds, command by command.
#include <CLI/CLI.hpp>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "commands.h"
#include "stream_file.h"

namespace inkband::tool {
namespace {

using inkstream::BandRecord;
using inkstream::CommandKind;
using inkstream::CommandRecord;
using inkstream::StreamReport;
using Json = nlohmann::ordered_json;  // keys in the order written

// Holds the parsed command line for dump: the stream file, --json for JSON output instead of the
// text listing, and --rotate.
struct DumpArgs {
    std::string file;
    bool json = false;
    bool rotate = false;
};

// Builds the command column. Stray runs are "bytes"; otherwise the name is "ESC ( " followed by
// the letter when it is printable ASCII other than space (0x21 to 0x7E), else two upper-case hex
// digits. For example, letter 0x05 gives "ESC ( 0x05". The hex manipulators affect only this local
// stream.
std::string CommandName(const CommandRecord &c) {
    if (c.kind == CommandKind::Stray) return "bytes";
    std::ostringstream name;
    name << "ESC ( ";
    if (c.letter > 0x20 && c.letter < 0x7F) {
        name << static_cast<char>(c.letter);
    } else {
        name << "0x" << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
             << static_cast<int>(c.letter);
    }
    return name.str();
}

// Indexes kPlaneLetters directly, so plane must lie in 0 to kMaxPlanes-1.
std::string PlaneName(int plane) { return std::string(1, inkstream::kPlaneLetters[plane]); }

// Bit p of the mask stands for plane p. The letters are joined by single spaces in plane order, so
// mask 0b1001 gives the letters of planes 0 and 3. An empty mask gives an empty string, which
// PrintText avoids by printing "no ink".
std::string InkPlanes(std::uint8_t mask) {
    std::string out;
    for (int p = 0; p < inkstream::kMaxPlanes; ++p) {
        if (mask & (1u << p)) out += (out.empty() ? "" : " ") + PlaneName(p);
    }
    return out;
}

// The rows a band covers on its page, "rows 32-47".
std::string BandRows(const StreamReport &r, const BandRecord &band) {
    // band.page picks the page whose band height applies. The first row is computed in 64 bits so
    // that a large index times the height cannot overflow int. For example, index 2 with height 16
    // gives "rows 32-47".
    const int height = r.pages[static_cast<std::size_t>(band.page)].bandHeight;
    const std::uint64_t first = std::uint64_t{band.index} * static_cast<std::uint64_t>(height);
    return "rows " + std::to_string(first) + "-" +
           std::to_string(first + static_cast<std::uint64_t>(height) - 1);
}

// Gives the readable text for each command kind. The trailing return only serves values outside
// the listed kinds.
std::string Describe(const CommandRecord &c) {
    switch (c.kind) {
        case CommandKind::PageHeader:
            return "page header: page " + std::to_string(c.page + 1);
        case CommandKind::BandHeight:
            return "band height " + std::to_string(c.value);
        case CommandKind::ColourSelection:
            // Selection::None stands for a selection that is not recognised, shown as "(unknown)".
            return c.selection == inkstream::Selection::None
                       ? "colour selection (unknown)"
                       : std::string("colour selection \"") + SelectionName(c.selection) + "\"";
        case CommandKind::Skip:
            return "skip " + Count(c.value, "band");
        case CommandKind::BandBlock: {
            std::string text = c.plane >= 0 ? "block " + PlaneName(c.plane) + ": " : "block: ";
            // A block of zero bytes is reported as empty, without its line count or ink.
            if (c.value == 0) return text + "empty";
            text += std::to_string(c.lines) + " lines, " + std::to_string(c.value) + " bytes";
            if (c.inked) text += ", ink";
            // A negative band means the block belongs to no band record.
            if (c.band < 0) text += " (in no band)";
            return text;
        }
        case CommandKind::Unknown:
            return "unknown command, " + std::to_string(c.paramCount) + " parameter bytes";
        case CommandKind::Truncated:
            return "command cut off by the end of the stream";
        case CommandKind::Stray:
            return std::to_string(c.size) + " bytes that start no command";
    }
    return "";
}

// Prints a one-line summary, then each command in stream order. The first block of each new band
// is preceded by a band line, indented 20 columns (the 10 + 8 + 2 of the offset, bytes and gap).
// Then come the page summaries and any problems.
void PrintText(const DumpArgs &args, std::size_t size, const StreamReport &r) {
    std::cout << StreamName(args.file) << ": " << Count(size, "byte") << ", "
              << Count(r.pages.size(), "page") << ", " << Count(r.bands.size(), "band") << "\n";
    std::cout << std::setw(10) << "offset" << std::setw(8) << "bytes"
              << "  command\n";
    int lastBand = -1;
    for (const CommandRecord &c : r.commands) {
        // lastBand makes the band line appear once per run of blocks of the same band. Blocks in
        // no band never print one.
        if (c.kind == CommandKind::BandBlock && c.band >= 0 && c.band != lastBand) {
            lastBand = c.band;
            const BandRecord &band = r.bands[static_cast<std::size_t>(c.band)];
            std::cout << std::setw(20) << ""
                      << "band " << band.index << " of page " << band.page + 1 << " ("
                      << BandRows(r, band) << "), \"" << SelectionName(band.selection) << "\": ";
            std::cout << (band.inkMask ? "ink in " + InkPlanes(band.inkMask) : "no ink") << "\n";
        }
        // setw applies only to the next item. std::left pads the name to 9 columns on the right,
        // and std::right is restored so the next row's numbers stay right-aligned.
        std::cout << std::setw(10) << c.offset << std::setw(8) << c.size << "  " << std::left
                  << std::setw(9) << CommandName(c) << std::right << Describe(c) << "\n";
    }
    for (std::size_t i = 0; i < r.pages.size(); ++i) {
        const inkstream::Page &page = r.pages[i];
        std::cout << "page " << i + 1 << " at offset " << page.offset << ": bands of "
                  << page.bandHeight << " lines, " << Count(page.bandCount, "band") << " ("
                  << Count(page.Height(), "row") << "), " << page.planeCount
                  << " planes, longest row in bytes: " << RowBytes(page) << "\n";
    }
    // When the problem list was cut short, "and more" is added to the count.
    if (!r.Ok()) {
        std::cout << Count(r.problems.size(), "problem") << (r.problemsTruncated ? " and more" : "")
                  << ":\n";
        PrintProblems(std::cout, StreamName(args.file), r);
    }
}

// Every record gets the same five leading keys, with page 1-based or null when negative, followed
// by keys for its kind. ordered_json keeps that order in the output.
Json CommandJson(const StreamReport &r, const CommandRecord &c) {
    Json j = {{"offset", c.offset},
              {"size", c.size},
              {"command", CommandName(c)},
              {"kind", inkstream::CommandKindName(c.kind)},
              {"page", c.page >= 0 ? Json(c.page + 1) : Json()}};
    switch (c.kind) {
        case CommandKind::BandHeight:
            j["bandHeight"] = c.value;
            break;
        case CommandKind::ColourSelection:
            j["selection"] = c.selection == inkstream::Selection::None
                                 ? Json()
                                 : Json(SelectionName(c.selection));
            break;
        case CommandKind::Skip:
            j["bands"] = c.value;
            break;
        case CommandKind::BandBlock:
            j["plane"] = c.plane >= 0 ? Json(PlaneName(c.plane)) : Json();
            // This is the band's index within its page, not its position in r.bands; it is null
            // for a block in no band.
            j["band"] =
                c.band >= 0 ? Json(r.bands[static_cast<std::size_t>(c.band)].index) : Json();
            j["lines"] = c.lines;
            j["bytes"] = c.value;
            j["ink"] = c.inked;
            break;
        case CommandKind::Unknown:
            j["parameterBytes"] = c.paramCount;
            break;
        default:
            break;
    }
    return j;
}

// Builds one JSON document with the keys file, size, pages, bands, commands, problems and
// problemsTruncated, in that order.
void PrintJson(const DumpArgs &args, std::size_t size, const StreamReport &r) {
    Json out;
    out["file"] = StreamName(args.file);
    out["size"] = size;
    out["pages"] = Json::array();
    for (std::size_t i = 0; i < r.pages.size(); ++i) {
        const inkstream::Page &page = r.pages[i];
        Json rowBytes = Json::object();
        // rowBytes maps each present plane's letter to its longest row in bytes.
        for (int p = 0; p < page.planeCount; ++p) rowBytes[PlaneName(p)] = page.width[p];
        out["pages"].push_back({{"page", i + 1},
                                {"offset", page.offset},
                                {"bandHeight", page.bandHeight},
                                {"planes", page.planeCount},
                                {"bands", page.bandCount},
                                {"rows", page.Height()},
                                {"rowBytes", rowBytes}});
    }
    out["bands"] = Json::array();
    for (const BandRecord &band : r.bands) {
        Json ink = Json::array();
        for (int p = 0; p < inkstream::kMaxPlanes; ++p) {
            if (band.inkMask & (1u << p)) ink.push_back(PlaneName(p));
        }
        Json blocks = Json::array();
        // A band's blocks are taken as band.blocks consecutive command records starting at
        // band.firstCommand.
        for (int b = 0; b < band.blocks; ++b) {
            const CommandRecord &c = r.commands[band.firstCommand + static_cast<std::size_t>(b)];
            blocks.push_back({{"offset", c.offset},
                              {"plane", PlaneName(c.plane)},
                              {"lines", c.lines},
                              {"bytes", c.value},
                              {"ink", c.inked}});
        }
        out["bands"].push_back({{"page", band.page + 1},
                                {"index", band.index},
                                {"selection", SelectionName(band.selection)},
                                {"ink", ink},
                                {"blocks", blocks}});
    }
    out["commands"] = Json::array();
    for (const CommandRecord &c : r.commands) out["commands"].push_back(CommandJson(r, c));
    out["problems"] = Json::array();
    for (const inkstream::Problem &p : r.problems) {
        out["problems"].push_back({{"offset", p.offset}, {"message", p.message}});
    }
    out["problemsTruncated"] = r.problemsTruncated;
    // Indents by two spaces and keeps non-ASCII text as is. Invalid UTF-8 in strings such as
    // problem messages is replaced with U+FFFD instead of making dump throw.
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

// Returns kExitFailure for an unreadable file; otherwise prints the listing in either format and
// returns kExitProblems when the stream has problems, else kExitOk.
int RunDump(const DumpArgs &args) {
    const auto bytes = ReadStreamFile(args.file);
    if (!bytes) return kExitFailure;
    inkstream::ReadOptions options;
    options.keepRows = false;
    options.carrySelection = args.rotate;
    const StreamReport report = inkstream::ReadStream(*bytes, options);
    if (args.json) {
        PrintJson(args, bytes->size(), report);
    } else {
        PrintText(args, bytes->size(), report);
    }
    return report.Ok() ? kExitOk : kExitProblems;
}

}  // namespace

// As with check, the captured shared_ptr keeps the parsed arguments alive until the callback
// passes RunDump's code to ExitWith.
void RegisterDumpCommand(CLI::App &app) {
    auto args = std::make_shared<DumpArgs>();
    CLI::App *sub = app.add_subcommand(
        "dump",
        "List a stream: offset, command and parameters, and per band its index, the "
        "planes with ink, lines and bytes of each block; per page its rows and the bytes of "
        "its longest row per plane (exit 1 when it has problems)");
    sub->add_option("file", args->file, "Stream file ('-': standard input)")->required();
    sub->add_flag("--json", args->json, "Print the listing as JSON");
    sub->add_flag("--rotate", args->rotate,
                  "The stream is from a rotate-mode job: a colour selection stays in force "
                  "across page headers");
    sub->callback([args] { ExitWith(RunDump(*args)); });
}

}  // namespace inkband::tool
