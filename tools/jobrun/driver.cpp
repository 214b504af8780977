// The driver side of the library's call protocol.
#include "driver.h"

#include <inkband/output.h>

#include <array>
#include <vector>

#include "patterns.h"

namespace jobrun {
namespace {

std::string Hex16(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

// Holds the library's job slot for one run, plus the script line being run so that every failure
// names it. Each statement method makes one export call and logs it, then compares the result with
// the statement's expect value. On success it writes what was handed out and acknowledges it with
// OutputComplete.
class Runner {
public:
    Runner(const std::string &source, std::FILE *stream, std::FILE *log)
        : source_(source), stream_(stream), log_(log) {}

    // Closes the job slot also when a JobFailed or OutputError leaves RunJob early.
    ~Runner() { OutputClose(&job_); }

    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;

    void Open(bool rotate) {
        line_ = 0;
        const uint16_t opened = OutputOpen(&job_);
        Log("OutputOpen", "", opened, nullptr);
        Expect("OutputOpen", opened, ResultOpened);
        JobInfo info{};
        info.modeFlag = rotate ? 1 : 0;
        const uint16_t init = OutputInitTwo(&job_, &info, OUTPUT_INIT_CHECK);
        Log("OutputInitTwo", rotate ? "rotate" : "normal", init, nullptr);
        Expect("OutputInitTwo", init, ResultOk);
    }

    void Page(const Statement &s) {
        line_ = s.line;
        SetupBlock setup{};
        setup.inkRowCode = s.inkRowCode;
        setup.inkColumnCode = s.inkColumnCode;
        setup.fourInkFlag = s.fourInkFlag;
        setup.bandSelect = s.bandSelect;
        setup.rotateFlag = s.rotateFlag;
        const uint16_t result = OutputInitPart(&job_, &setup);
        Log("OutputInitPart", "", result, nullptr);
        Expect("OutputInitPart", result, s.expect);
    }

    void Rows(const Statement &s) {
        line_ = s.line;
        // Each plane's row buffer lives outside the row loop, so its data pointer stays valid
        // through OutputProduceTwo; an empty row is passed as a null pointer.
        std::array<std::vector<uint8_t>, kPlanes> rows;
        // Rows run from FIRST to LAST in steps of every. For example, 0..20 with every 1 makes 21
        // calls, each sent and acknowledged before the next.
        for (int64_t row = s.firstRow; row <= s.lastRow; row += s.every) {
            RasterLine line{};
            line.row = static_cast<int32_t>(row);
            for (int plane = 0; plane < kPlanes; ++plane) {
                const PlaneRecipe &recipe = s.planes[plane];
                rows[plane] = MakeRow(recipe, plane, line.row);
                PlaneLine &p = line.planeLines[plane];
                p.data = rows[plane].empty() ? nullptr : rows[plane].data();
                p.pixelCount = recipe.pixelCount;
                p.leftMargin = recipe.leftMargin;
                p.rightMargin = recipe.rightMargin;
            }
            uint64_t out = 0;
            const uint16_t result = OutputProduceTwo(&job_, &line, &out);
            const std::string what = "row " + std::to_string(line.row);
            // The call is logged before its result is checked, so the log also shows a failing
            // call. ListOf is reached only on success, and it rejects a success that hands out no
            // list.
            Log("OutputProduceTwo", what, result, result == ResultOk ? ListOf(out) : nullptr);
            Expect("OutputProduceTwo (" + what + ")", result, s.expect);
            if (result == ResultOk) {
                Send(out);
                Complete();
            }
        }
    }

    void Produce(const Statement &s) {
        line_ = s.line;
        const uint16_t result = OutputProduce(&job_);
        Log("OutputProduce", "", result, nullptr);
        Expect("OutputProduce", result, s.expect);
        if (result == ResultOk) Complete();
    }

    void Flush(const Statement &s, bool rotateJob) {
        line_ = s.line;
        uint64_t out = 0;
        const uint16_t result = OutputFlush(&job_, &out);
        Log("OutputFlush", "", result, result == ResultOk ? ListOf(out) : nullptr);
        Expect("OutputFlush", result, s.expect);
        if (result == ResultOk) {
            Send(out);
            // A rotate job's flush ends the job and is not acknowledged.
            if (!rotateJob) Complete();
        }
    }

    void FormFeed(const Statement &s) {
        line_ = s.line;
        uint64_t out = 0;
        const uint16_t result = OutputFormFeed(&job_, &out, s.formLength);
        Log("OutputFormFeed", "length " + std::to_string(s.formLength), result,
            result == ResultOk ? ListOf(out) : nullptr);
        Expect("OutputFormFeed", result, s.expect);
        if (result == ResultOk) {
            Send(out);
            Complete();
        }
    }

    void Close() {
        OutputClose(&job_);
        Log("OutputClose", "", 0, nullptr, false);
        // The library is expected to clear the slot it filled at OutputOpen.
        if (job_ != 0) Fail("OutputClose left the job slot non-zero");
    }

    const RunTotals &totals() const { return totals_; }

private:
    [[noreturn]] void Fail(const std::string &message) const {
        throw JobFailed(source_ + ":" + std::to_string(line_) + ": " + message);
    }

    void Expect(const std::string &call, uint16_t result, uint16_t expected) const {
        if (result != expected) {
            Fail(call + " returned " + Hex16(result) + ", expected " + Hex16(expected));
        }
    }

    // The list's address comes back as a 64-bit integer; zero is refused before the value is
    // turned back into a pointer.
    const SegmentList *ListOf(uint64_t out) const {
        if (out == 0) Fail("a producing call succeeded without handing out a segment list");
        return reinterpret_cast<const SegmentList *>(static_cast<uintptr_t>(out));
    }

    void Complete() {
        const uint16_t result = OutputComplete(&job_);
        Log("OutputComplete", "", result, nullptr);
        Expect("OutputComplete", result, ResultOk);
    }

    // The segments of the list, in order, to the printer (the stream file).
    void Send(uint64_t out) {
        const SegmentList *list = ListOf(out);
        // A negative count, or a positive one without segments, is refused before any byte is
        // written.
        if (list->count < 0) Fail("segment list with count " + std::to_string(list->count));
        if (list->count > 0 && list->segments == nullptr) Fail("segment list without segments");
        for (int i = 0; i < list->count; ++i) {
            const Segment &segment = list->segments[i];
            // Empty segments are skipped and not counted. A segment with bytes but no data is a
            // job failure, while a short fwrite is an output error.
            if (segment.length == 0) continue;
            if (segment.data == nullptr) Fail("segment " + std::to_string(i) + " has no data");
            if (std::fwrite(segment.data, 1, segment.length, stream_) != segment.length) {
                throw OutputError("cannot write the stream");
            }
            ++totals_.segments;
            totals_.bytes += segment.length;
        }
    }

    void Log(const char *call, const std::string &what, uint16_t result, const SegmentList *list,
             bool hasResult = true) {
        // Every export call is counted, with or without a log.
        ++totals_.calls;
        if (log_ == nullptr) return;
        std::string text = call;
        if (!what.empty()) text += " " + what;
        if (hasResult) text += " -> " + Hex16(result);
        // Byte totals are summed only for a list that has segments; otherwise just its count is
        // shown.
        if (list != nullptr && list->count > 0 && list->segments != nullptr) {
            long bytes = 0;
            for (int i = 0; i < list->count; ++i) bytes += list->segments[i].length;
            text += " segments " + std::to_string(list->count) + " bytes " + std::to_string(bytes);
        } else if (list != nullptr) {
            text += " segments " + std::to_string(list->count);
        }
        text += "\n";
        if (std::fputs(text.c_str(), log_) < 0) throw OutputError("cannot write the log");
    }

    // A reference: the caller's string must outlive the Runner, as RunJob's argument does.
    const std::string &source_;
    std::FILE *stream_;
    std::FILE *log_;
    uint64_t job_ = 0;
    int line_ = 0;
    RunTotals totals_;
};

}  // namespace

// Runs the statements in script order between one Open and one Close. Any exception leaves at the
// failing statement, and the Runner's destructor then closes the slot.
RunTotals RunJob(const JobScript &script, const std::string &source, std::FILE *stream, std::FILE *log) {
    Runner runner(source, stream, log);
    runner.Open(script.rotate);
    for (const Statement &s : script.statements) {
        switch (s.kind) {
            case Statement::Kind::Page: runner.Page(s); break;
            case Statement::Kind::Rows: runner.Rows(s); break;
            case Statement::Kind::Produce: runner.Produce(s); break;
            case Statement::Kind::Flush: runner.Flush(s, script.rotate); break;
            case Statement::Kind::FormFeed: runner.FormFeed(s); break;
        }
    }
    runner.Close();
    return runner.totals();
}

}  // namespace jobrun
