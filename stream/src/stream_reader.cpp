/*
 * Reads a printer command stream into a StreamReport: one record per command or run of stray
 * bytes, the pages and bands those commands build, and a capped list of problems with their
 * offsets. Each command is ESC, '(', a letter, a two-byte little-endian parameter count, then its
 * parameters. A page header must be followed by a band height. A colour selection fixes how many
 * blocks make a band, and blocks gather into an open band until enough arrive or another command
 * closes it. ForEachBand later decodes a page's bands again from the raw bytes.
 */
#include "inkstream/stream_reader.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "inkstream/line_decoder.h"
#include "text.h"

namespace inkstream {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kParen = 0x28;
// ESC, '(', the letter and the two count bytes.
constexpr std::size_t kCommandHeaderBytes = 5;

struct CommandLetter {
    std::uint8_t letter;
    CommandKind kind;
};

// Any letter not listed here reads as CommandKind::Unknown.
constexpr std::array<CommandLetter, 5> kCommandLetters = {{
    {'I', CommandKind::PageHeader},
    {'J', CommandKind::BandHeight},
    {'L', CommandKind::ColourSelection},
    {'e', CommandKind::Skip},
    {'F', CommandKind::BandBlock},
}};

struct SelectionForm {
    Selection selection;
    std::string_view letters;
};

constexpr std::array<SelectionForm, 3> kSelectionForms = {{
    {Selection::Key, "K"},
    {Selection::FourPlanes, "CMYK"},
    {Selection::SixPlanes, "CMYKcm"},
}};

CommandKind KindOf(std::uint8_t letter) {
    for (const CommandLetter &c : kCommandLetters) {
        if (c.letter == letter) return c.kind;
    }
    return CommandKind::Unknown;
}

Selection SelectionOf(std::span<const std::uint8_t> params) {
    for (const SelectionForm &f : kSelectionForms) {
        // Parameters must match a form exactly, so "CMY" or "CMYKc" are unknown.
        if (std::equal(params.begin(), params.end(), f.letters.begin(), f.letters.end())) {
            return f.selection;
        }
    }
    return Selection::None;
}

// "ESC ( F", or "ESC ( 0x07" for a letter that is not printable.
std::string CommandName(std::uint8_t letter) {
    std::string name = "ESC ( ";
    if (letter > 0x20 && letter < 0x7F) return name + static_cast<char>(letter);
    return name + text::Hex(letter);
}

std::string Quote(Selection s) { return std::string("\"") + SelectionName(s) + '"'; }

bool StartsCommand(std::span<const std::uint8_t> bytes, std::size_t pos) {
    // A lone ESC as the very last byte counts as a command start, so it is reported as a cut-off
    // command rather than as stray bytes. pos must be below bytes.size().
    return bytes[pos] == kEsc && (pos + 1 == bytes.size() || bytes[pos + 1] == kParen);
}

class StreamReader {
public:
    StreamReader(std::span<const std::uint8_t> bytes, const ReadOptions &options)
        : bytes_(bytes), options_(options) {}

    StreamReport Read() {
        std::size_t pos = 0;
        while (pos < bytes_.size()) {
            if (!StartsCommand(bytes_, pos)) {
                pos = ReadStray(pos);
                continue;
            }
            const std::size_t left = bytes_.size() - pos;
            if (left < kCommandHeaderBytes) {
                ReadTruncated(pos, left,
                              "command cut off: its 5-byte header has only " +
                                  std::to_string(left) + " bytes");
                break;
            }
            const std::uint8_t letter = bytes_[pos + 2];
            // The count is little-endian: 0x02 0x00 announces 2 parameter bytes.
            const std::size_t count = bytes_[pos + 3] | (std::size_t{bytes_[pos + 4]} << 8);
            if (left - kCommandHeaderBytes < count) {
                ReadTruncated(pos, left,
                              CommandName(letter) + " announces " + std::to_string(count) +
                                  " parameter bytes; only " +
                                  std::to_string(left - kCommandHeaderBytes) + " remain");
                break;
            }
            ReadCommand(pos, letter, bytes_.subspan(pos + kCommandHeaderBytes, count));
            pos += kCommandHeaderBytes + count;
        }
        // The end of the stream acts as one last command. It reports a page header still waiting
        // for its band height, closes an open band and flags an unused selection. After a cut-off
        // command, quiet_ keeps these silent.
        BeforeCommand(bytes_.size(), CommandKind::Truncated);
        return std::move(report_);
    }

private:
    void Report(std::size_t offset, std::string message) {
        if (quiet_) return;
        // Once maxProblems is reached, further problems only set problemsTruncated; with a cap of
        // 0, no problem is kept.
        if (report_.problems.size() >= options_.maxProblems) {
            report_.problemsTruncated = true;
            return;
        }
        report_.problems.push_back({offset, std::move(message)});
    }

    // This is -1 before the first page header, so records of commands ahead of any page carry page
    // -1.
    int PageIndex() const { return static_cast<int>(report_.pages.size()) - 1; }

    // Callers keep the returned index rather than a reference, because later push_backs may move
    // the vector's storage.
    std::size_t AddRecord(CommandRecord record) {
        record.page = PageIndex();
        report_.commands.push_back(record);
        return report_.commands.size() - 1;
    }

    CommandRecord &Record(std::size_t index) { return report_.commands[index]; }

    std::size_t ReadStray(std::size_t pos) {
        const std::size_t start = pos;
        // The run goes up to the next ESC that starts a command, or to the end of the bytes, and
        // becomes a single Stray record.
        while (++pos < bytes_.size() && !StartsCommand(bytes_, pos)) {
        }
        BeforeCommand(start, CommandKind::Stray);
        AddRecord({.offset = start, .size = pos - start, .kind = CommandKind::Stray});
        Report(start, std::to_string(pos - start) + " bytes that start no command: " +
                          text::HexBytes(bytes_.subspan(start, pos - start), 8));
        return pos;
    }

    // A command cut off ends the stream. What it leaves unfinished (a band, a
    // page header) follows from the cut and is not reported again.
    void ReadTruncated(std::size_t pos, std::size_t left, std::string message) {
        Report(pos, std::move(message));
        quiet_ = true;
        // quiet_ is set before BeforeCommand runs, so the states it closes report nothing.
        BeforeCommand(pos, CommandKind::Truncated);
        // The letter is recorded only if the header reached its third byte.
        AddRecord({.offset = pos,
                   .size = left,
                   .kind = CommandKind::Truncated,
                   .letter = left > 2 ? bytes_[pos + 2] : std::uint8_t{0}});
    }

    void ReadCommand(std::size_t pos, std::uint8_t letter, std::span<const std::uint8_t> params) {
        const CommandKind kind = KindOf(letter);
        // Pending state is settled before OpenPage, so a band still open lands on the page it
        // belongs to rather than the new one. OpenPage also comes before AddRecord, so the page
        // header's own record gets the new page index.
        BeforeCommand(pos, kind);
        if (kind == CommandKind::PageHeader) OpenPage(pos);
        const std::size_t index =
            AddRecord({.offset = pos,
                       .size = kCommandHeaderBytes + params.size(),
                       .kind = kind,
                       .letter = letter,
                       .paramCount = static_cast<std::uint16_t>(params.size())});
        switch (kind) {
            case CommandKind::PageHeader:
                if (params.size() != 1 || params[0] != 0x01) {
                    Report(pos, "page header ESC ( I carries " + ParamText(params) +
                                    "; expected the single byte 01");
                }
                break;
            case CommandKind::BandHeight:
                ReadBandHeight(pos, params, index);
                break;
            case CommandKind::ColourSelection:
                ReadSelection(pos, params, index);
                break;
            case CommandKind::Skip:
                ReadSkip(pos, params, index);
                break;
            case CommandKind::BandBlock:
                ReadBlock(pos, params, index);
                break;
            default:
                Report(pos, "unknown command " + CommandName(letter) + " with " +
                                std::to_string(params.size()) + " parameter bytes");
                break;
        }
    }

    static std::string ParamText(std::span<const std::uint8_t> params) {
        return params.empty() ? std::string("no parameter") : text::HexBytes(params);
    }

    // What any command but a band block ends: an open page header that still
    // waits for its band height, a band in progress, a selection waiting for
    // its first block.
    void BeforeCommand(std::size_t pos, CommandKind kind) {
        // This is checked for every kind, band blocks included; only a band height command coming
        // right after the page header clears it without a report.
        if (expectBandHeight_ && kind != CommandKind::BandHeight) {
            Report(pos, "page header at offset " + std::to_string(pageHeaderOffset_) +
                            " is not followed by its band height command ESC ( J");
            expectBandHeight_ = false;
        }
        // Band blocks leave the band and the selection open, so consecutive blocks can fill one
        // band.
        if (kind == CommandKind::BandBlock) return;
        CloseBand(pos);
        if (selectionUnused_) {
            Report(pos, "colour selection " + Quote(selection_) + " at offset " +
                            std::to_string(selectionOffset_) + " is followed by no band block");
            selectionUnused_ = false;
        }
    }

    void OpenPage(std::size_t pos) {
        Page page;
        page.offset = pos;
        // Without carrySelection, each page starts with no selection. With it, a four- or
        // six-plane selection from an earlier page sets the new page's plane count at once.
        if (!options_.carrySelection) {
            selection_ = Selection::None;
            selectionBroken_ = false;
        } else if (selection_ == Selection::FourPlanes || selection_ == Selection::SixPlanes) {
            page.planeCount = BlocksOf(selection_);
        }
        report_.pages.push_back(std::move(page));
        expectBandHeight_ = true;
        pageHeaderOffset_ = pos;
        // Reset for each page, so blocks without a selection are reported at most once per page.
        orphanReported_ = false;
        pageLayout_ = Selection::None;
    }

    Page *CurrentPage() { return report_.pages.empty() ? nullptr : &report_.pages.back(); }

    void ReadBandHeight(std::size_t pos, std::span<const std::uint8_t> params, std::size_t index) {
        const bool afterHeader = expectBandHeight_;
        expectBandHeight_ = false;
        if (!afterHeader) {
            Report(pos,
                   "band height command ESC ( J without a page header ESC ( I right before it");
        }
        if (params.size() != 1) {
            Report(pos, "band height command carries " + ParamText(params) +
                            "; expected one byte, 08 or 10");
            return;
        }
        const int height = params[0];
        Record(index).value = static_cast<std::uint32_t>(height);
        if (height != 8 && height != 16) {
            Report(pos, "band height " + std::to_string(height) + "; expected 8 or 16");
        }
        // Only a height given right after the page header, and above 0, becomes the page's band
        // height. An out-of-range value is still saved in the record.
        if (afterHeader && height > 0) report_.pages.back().bandHeight = height;
    }

    void ReadSelection(std::size_t pos, std::span<const std::uint8_t> params, std::size_t index) {
        const Selection s = SelectionOf(params);
        if (s == Selection::None) {
            Report(pos, "unknown colour selection " + text::Quoted(params) +
                            "; expected \"K\", \"CMYK\" or \"CMYKcm\"");
            // Blocks after it belong to no known band; they are not judged on their own.
            selection_ = Selection::None;
            selectionBroken_ = true;
            return;
        }
        Record(index).selection = s;
        Page *page = CurrentPage();
        if (page == nullptr) {
            Report(pos, "colour selection before any page header");
        } else if (s != Selection::Key) {
            // Only four- and six-plane selections reach here. Switching between the two on one
            // page is reported, and planeCount only grows.
            if (pageLayout_ != Selection::None && pageLayout_ != s) {
                Report(pos, "colour selection " + Quote(s) + " on a page that has selected " +
                                Quote(pageLayout_));
            }
            pageLayout_ = s;
            page->planeCount = std::max(page->planeCount, BlocksOf(s));
        }
        // A valid selection replaces any earlier one and then waits for its first block.
        selection_ = s;
        selectionBroken_ = false;
        selectionOffset_ = pos;
        selectionUnused_ = true;
        orphanReported_ = false;
    }

    void ReadSkip(std::size_t pos, std::span<const std::uint8_t> params, std::size_t index) {
        if (params.size() != 2) {
            Report(pos, "skip command carries " + ParamText(params) + "; expected 2 bytes");
            return;
        }
        // Unlike the header counts, the skip count is big-endian: 0x00 0x05 skips 5 bands.
        const std::uint32_t count = (std::uint32_t{params[0]} << 8) | params[1];
        Record(index).value = count;
        if (count & 0x8000) {
            Report(pos, "skip count " + text::Hex(count, 4) + " has its top bit set");
            return;
        }
        if (count == 0) {
            Report(pos, "skip of 0 bands");
            return;
        }
        if (CurrentPage() == nullptr) {
            Report(pos, "skip command before any page header");
            return;
        }
        Page &page = report_.pages.back();
        if (page.bandHeight == 0) return;  // the missing band height is reported
        // Skipped bands only raise bandCount, so the next band gets a higher index and the skipped
        // rows have no stored band.
        page.bandCount += count;
    }

    void ReadBlock(std::size_t pos, std::span<const std::uint8_t> params, std::size_t index) {
        BlockDecode block = DecodeBlockLines(params, options_.keepRows);
        for (const DecodeError &e : block.errors) {
            Report(pos + kCommandHeaderBytes + e.offset, e.message);
        }
        CommandRecord &record = Record(index);
        record.value = static_cast<std::uint32_t>(params.size());
        record.lines = static_cast<std::uint32_t>(block.lineCount);
        record.inked = block.inked;
        record.widest = static_cast<std::uint32_t>(block.widest);

        Page *page = CurrentPage();
        if (page == nullptr) {
            Report(pos, "band block before any page header");
            return;
        }
        // A block counts as using the selection even when the page lacks a band height.
        selectionUnused_ = false;
        if (page->bandHeight == 0) return;  // the missing band height is reported
        const auto height = static_cast<std::size_t>(page->bandHeight);
        // A line-count mismatch is reported only for blocks that decoded without errors and hold
        // at least one line.
        if (block.errors.empty() && block.lineCount != 0 && block.lineCount != height) {
            Report(pos, "band block holds " + std::to_string(block.lineCount) +
                            " lines; bands on this page are " + std::to_string(height) +
                            " lines high");
        }
        // After an unknown selection, blocks are neither reported as orphans nor placed in a band.
        if (selectionBroken_) return;
        if (selection_ == Selection::None) {
            if (!orphanReported_) {
                Report(pos, "band block without a colour selection on this page");
                orphanReported_ = true;
            }
            return;
        }
        if (!bandOpen_) OpenBand(index);
        // Under a key selection every block goes to kKeyPlane. Otherwise the block's position
        // within the band picks its plane: 0 for the first block, 1 for the second, and so on.
        const int plane = selection_ == Selection::Key ? kKeyPlane : bandRecord_.blocks;
        Record(index).plane = plane;
        bandCommands_.push_back(index);
        if (block.inked) bandRecord_.inkMask |= static_cast<std::uint8_t>(1u << plane);
        if (options_.keepRows) {
            // Lines beyond the band height are dropped from the kept rows.
            if (block.lines.size() > height) block.lines.resize(height);
            band_.lines[plane] = std::move(block.lines);
        }
        // The band closes as soon as it holds BlocksOf(selection_) blocks; BeforeCommand closes a
        // band that falls short.
        if (++bandRecord_.blocks == BlocksOf(selection_)) CloseBand(pos);
    }

    void OpenBand(std::size_t firstCommand) {
        bandOpen_ = true;
        band_ = Band{};
        band_.selection = selection_;
        bandRecord_ = BandRecord{};
        bandRecord_.page = PageIndex();
        bandRecord_.selection = selection_;
        bandRecord_.firstCommand = firstCommand;
        bandCommands_.clear();
    }

    // Ends the band in progress and places it on its page; `pos` is where a
    // band cut short by another command or by the end of the stream ends.
    void CloseBand(std::size_t pos) {
        if (!bandOpen_) return;
        bandOpen_ = false;
        // A band cut short is still placed on the page, with the blocks it received.
        if (bandRecord_.blocks < BlocksOf(band_.selection)) {
            Report(pos, "colour selection " + Quote(band_.selection) + " at offset " +
                            std::to_string(selectionOffset_) + " calls for " +
                            std::to_string(BlocksOf(band_.selection)) + " band blocks; only " +
                            std::to_string(bandRecord_.blocks) + " follow");
        }
        Page &page = report_.pages.back();
        // The band takes the page's next index, which comes after any skipped bands.
        bandRecord_.index = page.bandCount;
        band_.index = page.bandCount;
        for (int b = 0; b < bandRecord_.blocks; ++b) {
            const CommandRecord &block =
                report_.commands[bandCommands_[static_cast<std::size_t>(b)]];
            const auto plane = static_cast<std::size_t>(block.plane);
            page.width[plane] = std::max<std::size_t>(page.width[plane], block.widest);
        }
        if (options_.keepRows) page.bands.push_back(std::move(band_));
        ++page.bandCount;
        const int bandNumber = static_cast<int>(report_.bands.size());
        // Each block command of the band learns the band's position in report_.bands.
        for (std::size_t command : bandCommands_) Record(command).band = bandNumber;
        report_.bands.push_back(bandRecord_);
    }

    std::span<const std::uint8_t> bytes_;
    ReadOptions options_;
    StreamReport report_;
    bool quiet_ = false;  // after a cut-off command

    // The page in progress.
    bool expectBandHeight_ = false;
    std::size_t pageHeaderOffset_ = 0;
    Selection pageLayout_ = Selection::None;  // the four- or six-plane selection seen

    // The colour selection in force.
    Selection selection_ = Selection::None;
    std::size_t selectionOffset_ = 0;
    bool selectionBroken_ = false;  // an unknown selection: blocks after it are not judged
    bool selectionUnused_ = false;  // no block has followed it yet
    bool orphanReported_ = false;   // blocks without a selection reported on this page

    // The band in progress.
    bool bandOpen_ = false;
    // Decoded lines of the band in progress, filled only when keepRows is set.
    Band band_;
    BandRecord bandRecord_;
    // Record indices of the open band's blocks, in arrival order; CloseBand uses them for plane
    // widths and band numbers.
    std::vector<std::size_t> bandCommands_;
};

}  // namespace

const char *CommandKindName(CommandKind kind) {
    switch (kind) {
        case CommandKind::PageHeader:
            return "page header";
        case CommandKind::BandHeight:
            return "band height";
        case CommandKind::ColourSelection:
            return "colour selection";
        case CommandKind::Skip:
            return "skip";
        case CommandKind::BandBlock:
            return "band block";
        case CommandKind::Unknown:
            return "unknown command";
        case CommandKind::Truncated:
            return "truncated command";
        case CommandKind::Stray:
            return "stray bytes";
    }
    return "?";
}

StreamReport ReadStream(std::span<const std::uint8_t> bytes, const ReadOptions &options) {
    return StreamReader(bytes, options).Read();
}

void ForEachBand(std::span<const std::uint8_t> bytes, const StreamReport &report, std::size_t page,
                 const std::function<bool(const Band &)> &visit) {
    if (page >= report.pages.size()) return;
    const auto height = static_cast<std::size_t>(report.pages[page].bandHeight);
    const int pageIndex = static_cast<int>(page);
    // Band records are appended page by page, so they are sorted by page and a binary search finds
    // the page's first band.
    auto record = std::lower_bound(report.bands.begin(), report.bands.end(), pageIndex,
                                   [](const BandRecord &b, int p) { return b.page < p; });
    for (; record != report.bands.end() && record->page == pageIndex; ++record) {
        Band band;
        band.index = record->index;
        band.selection = record->selection;
        for (int b = 0; b < record->blocks; ++b) {
            // firstCommand + b works because a band's blocks are consecutive records: any other
            // command, and any run of stray bytes, closes the band first.
            const CommandRecord &command =
                report.commands[record->firstCommand + static_cast<std::size_t>(b)];
            // Each command record spans the block's header and payload, which DecodeBandBlock
            // checks again.
            BandBlockDecode block = DecodeBandBlock(bytes.subspan(command.offset, command.size));
            auto &lines = band.lines[static_cast<std::size_t>(command.plane)];
            lines = std::move(block.block.lines);
            // As in ReadBlock, lines beyond the page's band height are cut.
            if (lines.size() > height) lines.resize(height);
        }
        // A false return from visit stops the walk.
        if (!visit(band)) return;
    }
}

}  // namespace inkstream
