// Reading job scripts (the format is described in job_script.h).
#include "job_script.h"

#include <charconv>
#include <limits>

namespace jobrun {
namespace {

using Words = std::vector<std::string_view>;

// Words are runs of characters other than space and tab, so "  rows\t0..3 " gives "rows" and
// "0..3". The views point into the line and so into the script text.
Words SplitWords(std::string_view line) {
    Words words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Reads the statements of one script, keeping track of where it is.
class Reader {
public:
    // Keeps a reference to the script's name, which must outlive the Reader. The current line
    // starts at 0 and is set by ParseJobScript for each line.
    explicit Reader(const std::string &source) : source_(source) {}

    [[noreturn]] void Fail(const std::string &message) const {
        throw ScriptError(source_ + ":" + std::to_string(line_) + ": " + message);
    }

    void SetLine(int line) { line_ = line; }
    int line() const { return line_; }

    // Accepts an optional '-' followed by decimal digits or a 0x/0X hex number, so "-0x10" is -16;
    // a '+' or a bare "0x" is not a number. The magnitude is capped at 2^40 before the sign is
    // applied, so negating it cannot overflow. Only then is the value held to min..max.
    int64_t Number(std::string_view text, int64_t min, int64_t max, std::string_view what) const {
        bool negative = !text.empty() && text.front() == '-';
        std::string_view digits = negative ? text.substr(1) : text;
        int base = 10;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        }
        uint64_t magnitude = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        // An out-of-range from_chars still consumes every digit, so it passes this test and is
        // reported by the next one.
        if (digits.empty() || error == std::errc::invalid_argument || end != digits.data() + digits.size()) {
            std::string message = "'";
            message.append(text).append("' is not a number (").append(what).append(")");
            Fail(message);
        }
        constexpr uint64_t kLimit = uint64_t{1} << 40;
        if (error == std::errc::result_out_of_range || magnitude > kLimit) {
            Fail(std::string(what) + " " + std::string(text) + " is out of range");
        }
        int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        if (value < min || value > max) {
            Fail(std::string(what) + " " + std::string(text) + " is out of range (" + std::to_string(min) +
                 " to " + std::to_string(max) + ")");
        }
        return value;
    }

    // Number has already held the value to the type's range, so the narrowing cast keeps it.
    int16_t Int16(std::string_view text, std::string_view what) const {
        return static_cast<int16_t>(
            Number(text, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), what));
    }

    int32_t Int32(std::string_view text, std::string_view what) const {
        return static_cast<int32_t>(
            Number(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), what));
    }

    // Splits at every colon, so "span:8:40" gives "span", "8" and "40" with two extra fields. The
    // first part always exists, and an empty text is an unknown pattern.
    Pattern ReadPattern(std::string_view text) const {
        Words parts;
        std::size_t at = 0;
        while (true) {
            std::size_t colon = text.find(':', at);
            parts.push_back(text.substr(at, colon == std::string_view::npos ? colon : colon - at));
            if (colon == std::string_view::npos) break;
            at = colon + 1;
        }
        std::string_view name = parts[0];
        std::size_t extra = parts.size() - 1;
        auto arity = [&](std::size_t least, std::size_t most, const char *form) {
            if (extra < least || extra > most) {
                Fail("pattern '" + std::string(text) + "' should read " + form);
            }
        };
        Pattern pattern;
        if (name == "none") {
            // none leaves the Pattern default-constructed.
            arity(0, 0, "none");
        } else if (name == "zero") {
            arity(0, 0, "zero");
            pattern.kind = Pattern::Kind::Zero;
        } else if (name == "ramp") {
            arity(0, 0, "ramp");
            pattern.kind = Pattern::Kind::Ramp;
        } else if (name == "solid") {
            arity(0, 1, "solid[:V]");
            pattern.kind = Pattern::Kind::Solid;
            if (extra == 1) pattern.value = static_cast<uint8_t>(Number(parts[1], 0, 255, "byte value"));
        } else if (name == "span") {
            arity(2, 3, "span:FROM:TO[:V]");
            pattern.kind = Pattern::Kind::Span;
            pattern.from = Int32(parts[1], "span start");
            pattern.to = Int32(parts[2], "span end");
            // Both ends are first parsed as int32, then 0 <= FROM <= TO is required: span:8:40
            // passes and span:40:8 fails.
            if (pattern.from < 0 || pattern.to < pattern.from) {
                Fail("span " + std::string(parts[1]) + ":" + std::string(parts[2]) +
                     " needs 0 <= FROM <= TO");
            }
            if (extra == 3) pattern.value = static_cast<uint8_t>(Number(parts[3], 0, 255, "byte value"));
        } else if (name == "noise") {
            arity(1, 2, "noise:SEED[:PCT]");
            pattern.kind = Pattern::Kind::Noise;
            // The seed takes the full 32-bit range and the optional percent 0 to 100, so
            // noise:1:30 is seed 1 at 30 percent.
            pattern.seed = static_cast<uint32_t>(Number(parts[1], 0, 0xFFFFFFFF, "noise seed"));
            if (extra == 2) pattern.percent = static_cast<int32_t>(Number(parts[2], 0, 100, "noise percent"));
        } else {
            Fail("unknown pattern '" + std::string(name) + "' (none, zero, solid, ramp, span, noise)");
        }
        return pattern;
    }

private:
    const std::string &source_;
    int line_ = 0;
};

struct Setting {
    std::string_view key;
    std::string_view value;
};

// Splits at the first '=': "K=span:8:40" gives key "K" and value "span:8:40", while "=5" and "K="
// fail for an empty side.
Setting SplitSetting(const Reader &reader, std::string_view word) {
    std::size_t equals = word.find('=');
    if (equals == std::string_view::npos || equals == 0 || equals + 1 == word.size()) {
        reader.Fail("expected KEY=VALUE, found '" + std::string(word) + "'");
    }
    return {word.substr(0, equals), word.substr(equals + 1)};
}

// A plane is named by one character, and its index is its position in kPlaneNames; longer keys
// such as "all" give -1.
int PlaneIndex(std::string_view name) {
    if (name.size() != 1) return -1;
    std::size_t index = kPlaneNames.find(name[0]);
    return index == std::string_view::npos ? -1 : static_cast<int>(index);
}

// words[0] is the keyword; each later word is a setting, and a repeated key takes its last value.
void ReadPage(const Reader &reader, const Words &words, Statement &page) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        Setting s = SplitSetting(reader, words[i]);
        if (s.key == "ink-row") page.inkRowCode = reader.Int16(s.value, "ink-row");
        else if (s.key == "ink-column") page.inkColumnCode = reader.Int16(s.value, "ink-column");
        else if (s.key == "four-ink") page.fourInkFlag = reader.Int16(s.value, "four-ink");
        else if (s.key == "band-select") page.bandSelect = reader.Int16(s.value, "band-select");
        else if (s.key == "rotate") page.rotateFlag = reader.Int16(s.value, "rotate");
        else if (s.key == "expect") page.expect = static_cast<uint16_t>(reader.Number(s.value, 0, 0xFFFF, "expect"));
        else reader.Fail("unknown page setting '" + std::string(s.key) + "'");
    }
}

void ReadRows(const Reader &reader, const Words &words, Statement &rows) {
    if (words.size() < 2) reader.Fail("rows needs a row or a range FIRST..LAST");
    // A single row such as "5" makes the range 5..5. In "40..47" each side is parsed on its own,
    // so "..47" fails as an empty number.
    std::string_view range = words[1];
    std::size_t dots = range.find("..");
    if (dots == std::string_view::npos) {
        rows.firstRow = rows.lastRow = reader.Int32(range, "row");
    } else {
        rows.firstRow = reader.Int32(range.substr(0, dots), "first row");
        rows.lastRow = reader.Int32(range.substr(dots + 2), "last row");
        if (rows.lastRow < rows.firstRow) reader.Fail("rows " + std::string(range) + ": LAST is before FIRST");
    }

    // Settings for all planes first, then the ones for a single plane, so
    // that the order of the words does not matter.
    std::array<std::optional<Pattern>, kPlanes> patterns;
    std::optional<Pattern> allPattern;
    struct Override {
        int plane;
        std::string_view field;
        int16_t value;
    };
    std::vector<Override> overrides;
    int16_t pixels = 0, left = 0, right = 0;
    // Named settings are tried before plane names, then NAME.FIELD keys whose NAME is a plane,
    // such as "K.left=4"; each is read from the third word on.
    for (std::size_t i = 2; i < words.size(); ++i) {
        Setting s = SplitSetting(reader, words[i]);
        std::size_t dot = s.key.find('.');
        if (s.key == "every") rows.every = static_cast<int32_t>(reader.Number(s.value, 1, 1 << 30, "every"));
        else if (s.key == "pixels") pixels = reader.Int16(s.value, "pixels");
        else if (s.key == "left") left = reader.Int16(s.value, "left");
        else if (s.key == "right") right = reader.Int16(s.value, "right");
        else if (s.key == "all") allPattern = reader.ReadPattern(s.value);
        else if (s.key == "expect") rows.expect = static_cast<uint16_t>(reader.Number(s.value, 0, 0xFFFF, "expect"));
        else if (int plane = PlaneIndex(s.key); plane >= 0) patterns[plane] = reader.ReadPattern(s.value);
        else if (dot != std::string_view::npos && PlaneIndex(s.key.substr(0, dot)) >= 0) {
            std::string_view field = s.key.substr(dot + 1);
            if (field != "pixels" && field != "left" && field != "right") {
                reader.Fail("unknown plane setting '" + std::string(s.key) + "' (pixels, left, right)");
            }
            // The value is parsed at once so that errors name this line; applying it waits until
            // the shared pixels, left and right are set.
            overrides.push_back({PlaneIndex(s.key.substr(0, dot)), field, reader.Int16(s.value, s.key)});
        } else {
            reader.Fail("unknown rows setting '" + std::string(s.key) + "'");
        }
    }
    for (int plane = 0; plane < kPlanes; ++plane) {
        PlaneRecipe &recipe = rows.planes[plane];
        // A plane's own pattern wins over all=, and with neither it gets Pattern{}. In "rows 0..20
        // pixels=640 K=span:8:40 C=noise:1:30", K and C get their own patterns and the others the
        // default.
        recipe.pattern = patterns[plane] ? *patterns[plane] : allPattern.value_or(Pattern{});
        recipe.pixelCount = pixels;
        recipe.leftMargin = left;
        recipe.rightMargin = right;
    }
    // Overrides go on last, in the order written, so "K.left=4 left=16" still leaves K with a left
    // margin of 4, and a repeated override keeps its last value.
    for (const Override &o : overrides) {
        PlaneRecipe &recipe = rows.planes[o.plane];
        if (o.field == "pixels") recipe.pixelCount = o.value;
        else if (o.field == "left") recipe.leftMargin = o.value;
        else recipe.rightMargin = o.value;
    }
}

// Only expect= is allowed from words[first] on; formfeed starts at 2 to skip its length.
void ReadExpectOnly(const Reader &reader, const Words &words, std::size_t first, Statement &statement) {
    for (std::size_t i = first; i < words.size(); ++i) {
        Setting s = SplitSetting(reader, words[i]);
        if (s.key != "expect") reader.Fail("unknown setting '" + std::string(s.key) + "'");
        statement.expect = static_cast<uint16_t>(reader.Number(s.value, 0, 0xFFFF, "expect"));
    }
}

}  // namespace

JobScript ParseJobScript(std::string_view text, const std::string &source) {
    JobScript script;
    Reader reader(source);
    bool haveJob = false;
    int lineNumber = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        reader.SetLine(lineNumber);

        // The comment is cut before the carriage return is dropped, so a '#' comment takes a
        // trailing '\r' with it.
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Words words = SplitWords(line);
        if (words.empty()) continue;

        std::string_view keyword = words[0];
        if (keyword == "job") {
            if (haveJob) reader.Fail("a script has one job statement");
            if (words.size() != 2 || (words[1] != "normal" && words[1] != "rotate")) {
                reader.Fail("expected 'job normal' or 'job rotate'");
            }
            script.rotate = words[1] == "rotate";
            haveJob = true;
            continue;
        }
        // job must come before any other statement, and exactly once.
        if (!haveJob) reader.Fail("the script must start with 'job normal' or 'job rotate'");

        Statement statement;
        // Each statement keeps its line number so that the runner's failures can name it.
        statement.line = lineNumber;
        if (keyword == "page") {
            statement.kind = Statement::Kind::Page;
            ReadPage(reader, words, statement);
        } else if (keyword == "rows") {
            statement.kind = Statement::Kind::Rows;
            ReadRows(reader, words, statement);
        } else if (keyword == "produce") {
            statement.kind = Statement::Kind::Produce;
            ReadExpectOnly(reader, words, 1, statement);
        } else if (keyword == "flush") {
            statement.kind = Statement::Kind::Flush;
            ReadExpectOnly(reader, words, 1, statement);
        } else if (keyword == "formfeed") {
            statement.kind = Statement::Kind::FormFeed;
            if (words.size() < 2) reader.Fail("formfeed needs the form length in raster lines");
            statement.formLength = reader.Int32(words[1], "form length");
            ReadExpectOnly(reader, words, 2, statement);
        } else {
            reader.Fail("unknown statement '" + std::string(keyword) +
                        "' (job, page, rows, produce, flush, formfeed)");
        }
        script.statements.push_back(statement);
    }
    if (!haveJob) {
        // The failure names the last line read.
        reader.SetLine(lineNumber);
        reader.Fail("no job statement ('job normal' or 'job rotate')");
    }
    return script;
}

}  // namespace jobrun
