/*
 * Works out what a stream leaves out. GuessStream settles one resolution for the whole stream,
 * either from --dpi or by stepping up through 300, 600 and 1200 until each page's rows and widest
 * row fit the printable A3 area. GuessDepths then picks each page's plane depths at that
 * resolution, and every guess comes with a sentence saying why. Depths rest only on the planes'
 * longest rows in bytes.
 */
#include "stream_guess.h"

#include <algorithm>
#include <cstdint>

namespace inkband::tool {
namespace {

// The largest paper the printer takes, less its 3 mm margins: A3.
constexpr double kWidestInches = 291 / 25.4;
constexpr double kLongestInches = 414 / 25.4;
constexpr int kResolutions[] = {300, 600, 1200};

std::size_t Longest(const inkstream::Page &page, std::initializer_list<int> planes) {
    std::size_t bytes = 0;
    for (int p : planes) bytes = std::max(bytes, page.width[std::size_t(p)]);
    return bytes;
}

std::string Bytes(std::size_t n) { return std::to_string(n) + " bytes"; }

PageGuess GuessDepths(const inkstream::Page &page, int dpi) {
    PageGuess g;
    if (page.planeCount == 6) {
        // Yellow goes with the other colours' ink almost everywhere (black
        // often alone, as text): its rows are the 2-bit measure.
        const std::size_t wide = Longest(page, {0, 1, 4, 5}), narrow = Longest(page, {2});
        // The tolerance is a sixteenth plus one byte. Wide 1240 and narrow 620 give slack 78: 1240
        // is within 78 of 2×620 and 620 away from 620, so 4,4,2,2,4,4 is chosen. The !near tests
        // send short rows that match both measures, such as 2 and 1 bytes, to the undecided
        // branch.
        const std::size_t slack = wide / 16 + 1;
        const auto near = [slack](std::size_t a, std::size_t b) {
            return (a > b ? a - b : b - a) <= slack;
        };
        if (wide == 0 || narrow == 0) {
            g.why = "2 bits, inkband print's default: " +
                    std::string(wide == 0 ? "C, M, c and m carry" : "Y carries") +
                    " no ink, so the rows cannot be compared";
        } else if (near(wide, 2 * narrow) && !near(wide, narrow)) {
            g.depths = {4, 4, 2, 2, 4, 4};
            g.why = "C, M, c and m rows reach " + Bytes(wide) + ", Y rows " + Bytes(narrow) +
                    ": twice as long, 4-bit planes beside 2-bit ones";
        } else if (near(wide, narrow) && !near(wide, 2 * narrow)) {
            g.why = "C, M, c and m rows reach " + Bytes(wide) + ", Y rows " + Bytes(narrow) +
                    ": as long, six inks of 2 bits";
        } else {
            g.why = "2 bits, inkband print's default: C, M, c and m rows of " + Bytes(wide) +
                    " and Y rows of " + Bytes(narrow) + " tell neither set-up";
        }
        return g;
    }
    const std::size_t bytes = Longest(page, {0, 1, 2, 3});
    // At 1 bit a byte is 8 pixels. At 300 dpi the width limit is about 3437 pixels, so a 430-byte
    // row (3440 pixels) rules out 1 bit.
    if (bytes * 8 > kWidestInches * dpi) {
        g.why = "a " + Bytes(bytes) + " row would be " + std::to_string(bytes * 8) +
                " pixels at 1 bit, wider than any paper at " + std::to_string(dpi) +
                " dpi: four inks of 2 bits";
    } else {
        g.why = "four inks of 2 bits, inkband print's default (1 bit gives rows of the same "
                "lengths: --depths 1,1,1,1 for a draft stream)";
    }
    g.depths = {2, 2, 2, 2, 2, 2};
    return g;
}

}  // namespace

StreamGuess GuessStream(const inkstream::StreamReport &report, int dpi) {
    StreamGuess guess;
    if (dpi > 0) {
        guess.dpi = dpi;
        guess.dpiWhy = "from --dpi";
    } else {
        // The lowest resolution at which every page fits the largest paper:
        // rows in its length, and the widest row (at the most bits a plane
        // of its page may have, so the fewest pixels) in its width.
        guess.dpi = kResolutions[0];
        guess.dpiWhy = "inkband print's default; every page fits the paper at it";
        for (const inkstream::Page &page : report.pages) {
            // Pixels at the most bits a plane may have. On six planes, C, M, c and m count at 4
            // bits (2 pixels a byte) and the other two planes at 2 bits (4 a byte); on four planes
            // all count at 2 bits.
            const std::size_t pixels =
                page.planeCount == 6
                    ? std::max(Longest(page, {0, 1, 4, 5}) * 2, Longest(page, {2, 3}) * 4)
                    : Longest(page, {0, 1, 2, 3}) * 4;
            for (int r : kResolutions) {
                if (r <= guess.dpi) continue;
                // Fit is tested at the current resolution; r is only where to go if the page does
                // not fit. A page of 6000 rows exceeds about 4889 at 300, so the guess moves to
                // 600, where it fits under about 9779, and 1200 is never tried. Once reached, 1200
                // is kept even for a page too large at it.
                const bool tooLong = double(page.Height()) > kLongestInches * guess.dpi;
                const bool tooWide = double(pixels) > kWidestInches * guess.dpi;
                if (!tooLong && !tooWide) break;
                guess.dpiWhy = "a page of " + std::to_string(page.Height()) + " rows" +
                               (tooWide ? " and rows of " + std::to_string(pixels) + " pixels"
                                        : std::string()) +
                               " is larger than any paper at " + std::to_string(guess.dpi) +
                               " dpi";
                guess.dpi = r;
            }
        }
    }
    // Depths are guessed only once the resolution is final, so a page's width test may see a
    // resolution raised by a later page.
    for (const inkstream::Page &page : report.pages) {
        guess.pages.push_back(GuessDepths(page, guess.dpi));
    }
    return guess;
}

}  // namespace inkband::tool
