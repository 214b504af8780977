// Job scripts: a small text format that describes a print job for jobrun.
//
// One statement per line; `#` starts a comment; blank lines are ignored.
// Words are separated by blanks; settings are written KEY=VALUE. Numbers are
// decimal, or hexadecimal with a 0x prefix.
//
//   job normal | rotate
//       First statement. Opens the job (OutputOpen) and initialises it
//       (OutputInitTwo with check value 224); JobInfo.modeFlag is 0 for
//       normal, 1 for rotate. The job is closed (OutputClose) at the end of
//       the script.
//
//   page [ink-row=N] [ink-column=N] [four-ink=N] [band-select=N] [rotate=N]
//       Opens a page (OutputInitPart). The values go into the SetupBlock
//       fields inkRowCode, inkColumnCode, fourInkFlag, bandSelect and
//       rotateFlag; each defaults to 0.
//
//   rows FIRST[..LAST] [every=N] [pixels=N] [left=N] [right=N]
//        [all=PATTERN] [C=PATTERN] [M=..] [Y=..] [K=..] [c=..] [m=..]
//        [PLANE.pixels=N] [PLANE.left=N] [PLANE.right=N]
//       One raster line (OutputProduceTwo) for every row from FIRST to LAST,
//       going down by `every` rows (default 1); rows left out are gaps.
//       `pixels`, `left` and `right` set every plane's pixelCount,
//       leftMargin and rightMargin (defaults 0); `PLANE.` overrides them
//       for one plane. PLANE is one of C M Y K c m (case matters: c and m
//       are the light inks). `all=` gives every plane a pattern, and a
//       plane's own setting overrides it. A plane without pattern is `none`.
//
//   produce
//       OutputProduce: moves the call state as a line would, sends nothing.
//
//   flush
//       OutputFlush: ends the page (in a rotate job: ends the job).
//
//   formfeed LENGTH
//       OutputFormFeed with the form length LENGTH in raster lines.
//
// Every statement except `job` may end with expect=CODE, the 16-bit result
// the call must give (default 0x0000); jobrun stops with an error when a call
// gives anything else. After a producing call that succeeded, the segments
// of the handed-out list are written to the output in order and the call is
// acknowledged with OutputComplete, which must succeed; the one exception is
// a rotate job's flush, which the job's calls end with.
//
// Patterns fill a plane's packed pixel row. The row has room for its pixels
// at 4 bits each (the deepest a plane can be), so a pattern means the same
// bytes whatever the page's bit depths; the library reads what it needs.
// Byte positions count from 0; the row number r takes part where stated.
//
//   none                 no data: the plane line's data pointer is null
//   zero                 every byte 0x00
//   solid[:V]            every byte V (default 0xFF)
//   ramp                 byte i is (i + r) mod 256
//   span:FROM:TO[:V]     bytes FROM to TO-1 are V (default 0xFF), the rest 0
//   noise:SEED[:PCT]     each byte is non-zero with a chance of PCT percent
//                        (default 50), from a generator seeded with SEED, r
//                        and the plane: the same bytes on every platform
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace jobrun {

// A script that cannot be read: the message names the source and line.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Pattern {
    enum class Kind { None, Zero, Solid, Ramp, Span, Noise };
    Kind kind = Kind::None;
    uint8_t value = 0xFF;   // Solid, Span
    int32_t from = 0;       // Span
    int32_t to = 0;         // Span
    uint32_t seed = 0;      // Noise
    int32_t percent = 50;   // Noise
};

struct PlaneRecipe {
    Pattern pattern;
    int16_t pixelCount = 0;
    int16_t leftMargin = 0;
    int16_t rightMargin = 0;
};

inline constexpr int kPlanes = 6;
inline constexpr std::string_view kPlaneNames = "CMYKcm";

struct Statement {
    enum class Kind { Page, Rows, Produce, Flush, FormFeed };
    Kind kind = Kind::Page;
    int line = 0;                 // line of the script, for messages
    uint16_t expect = 0x0000;     // the result the call must give

    // page
    int16_t inkRowCode = 0;
    int16_t inkColumnCode = 0;
    int16_t fourInkFlag = 0;
    int16_t bandSelect = 0;
    int16_t rotateFlag = 0;

    // rows
    int32_t firstRow = 0;
    int32_t lastRow = 0;
    int32_t every = 1;
    std::array<PlaneRecipe, kPlanes> planes{};

    // formfeed
    int32_t formLength = 0;
};

struct JobScript {
    bool rotate = false;
    std::vector<Statement> statements;
};

// Reads a script; `source` names it in messages. Throws ScriptError.
JobScript ParseJobScript(std::string_view text, const std::string &source);

}  // namespace jobrun
