// Reading a whole printer stream: its commands, its bands, the pages they
// build, and every problem found on the way, each with its byte offset.
//
// Every command is ESC ( letter, a 16-bit little-endian parameter count and
// that many parameter bytes:
//   ESC ( I 01 00 01          page header, first command
//   ESC ( J 01 00 h           page header, band height h (8 or 16), right after it
//   ESC ( L n 00 letters      colour selection "K", "CMYK" or "CMYKcm"
//   ESC ( e 02 00 hi lo       skip hi * 256 + lo bands (1 to 32767, big-endian)
//   ESC ( F Ll Lh lines       band block
// A colour selection stays in force until the next one or the next page
// header; a band is one block per letter of the selection in force ("K": the
// key plane's block alone). On a page, the band a block set belongs to is the
// number of bands skipped plus the number of bands sent since the page header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "inkstream/page.h"

namespace inkstream {

struct Problem {
    std::size_t offset = 0;
    std::string message;
};

enum class CommandKind : std::uint8_t {
    PageHeader,       // ESC ( I
    BandHeight,       // ESC ( J
    ColourSelection,  // ESC ( L
    Skip,             // ESC ( e
    BandBlock,        // ESC ( F
    Unknown,          // ESC ( with another letter
    Truncated,        // a command cut off by the end of the stream
    Stray,            // bytes that start no command
};

const char *CommandKindName(CommandKind kind);

struct CommandRecord {
    std::size_t offset = 0;
    std::size_t size = 0;  // bytes, header and parameters (or the stray run)
    CommandKind kind = CommandKind::Unknown;
    std::uint8_t letter = 0;
    std::uint16_t paramCount = 0;
    std::uint32_t value = 0;                // band height, skip count, or data bytes of a block
    Selection selection = Selection::None;  // of a colour selection
    int page = -1;  // index into StreamReport::pages; -1 before any page header
    // Band blocks only:
    int band = -1;   // index into StreamReport::bands; -1 when the block is in no band
    int plane = -1;  // 0 to 5
    std::uint32_t lines = 0;
    std::uint32_t widest = 0;  // bytes of its longest decoded line
    bool inked = false;
};

struct BandRecord {
    int page = -1;
    std::uint64_t index = 0;  // band number on its page
    Selection selection = Selection::None;
    std::size_t firstCommand = 0;  // index into StreamReport::commands
    int blocks = 0;
    std::uint8_t inkMask = 0;  // bit p set: plane p has ink in this band
};

struct ReadOptions {
    // Keep the decoded rows of the pages (off for a check that only judges).
    bool keepRows = true;
    // Let a colour selection stay in force across page headers, as a job in
    // rotate mode sends it: otherwise band blocks on a page before its own
    // colour selection are a fault.
    bool carrySelection = false;
    // Problems kept; past this many, `problemsTruncated` is set.
    std::size_t maxProblems = 1000;
};

struct StreamReport {
    std::vector<CommandRecord> commands;
    std::vector<BandRecord> bands;
    std::vector<Page> pages;
    std::vector<Problem> problems;
    bool problemsTruncated = false;

    bool Ok() const { return problems.empty(); }
};

// Reads any byte sequence; never reads outside `bytes`. Memory grows with
// the size of the input only (skips cost nothing, however many bands they
// skip); decoded lines past kMaxRowBytes are reported and dropped.
StreamReport ReadStream(std::span<const std::uint8_t> bytes, const ReadOptions &options = {});

// Calls `visit` with each band sent on page `page` of `report`, in increasing
// index, its lines decoded afresh from `bytes` (the stream the report was read
// from, with or without kept rows): one band in memory at a time. Stops when
// `visit` returns false.
void ForEachBand(std::span<const std::uint8_t> bytes, const StreamReport &report, std::size_t page,
                 const std::function<bool(const Band &)> &visit);

}  // namespace inkstream
