// Calls of the ten exports in any order with any records, on two jobs at
// once. The input's bytes choose the calls, their records and the raster
// lines; the target owns every buffer it passes and sizes each row to hold
// exactly pixelCount pixels at the plane's depth.
//
// After every call:
// - the result is one of the codes that export can give;
// - a failed call changed nothing the caller sees: the out slot keeps its
//   sentinel, the job slot its handle, and the segments handed out before
//   still hold the same bytes, in the same list;
// - the segments of a successful producing call number at most 132, and
//   each lies inside one of the module's own blocks;
// - a normal page that ends with OutputFlush reads back to exactly the rows
//   that were accepted, and its stream has no problem;
// - the whole stream of a rotate-mode job has no problem (read with the
//   colour selection carried over page headers, as such a job sends it).
// At the end every job is closed and no block of the module is left.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "inkband/output.h"
#include "inkstream/check.h"
#include "inkstream/stream_reader.h"
#include "output/call_state.h"
#include "output/context.h"
#include "recording_memory.h"

namespace {

using inkband::fuzzing::FailAllocationAfter;
using inkband::fuzzing::InsideOneBlock;
using inkband::fuzzing::LiveBlockCount;

[[noreturn]] void Fail(const char *what, long value = 0) {
    std::fprintf(stderr, "invariant broken: %s (%ld)\n", what, value);
    std::abort();
}

#define REQUIRE(cond, value)                   \
    do {                                       \
        if (!(cond)) Fail(#cond, long(value)); \
    } while (0)

constexpr uint64_t kSentinel = 0x5EA15EA15EA15EA1ull;
constexpr int kJobs = 2;

// The target's own loops over row and stream bytes give the fuzzer no
// guidance worth their cost: they are left without coverage tracing.
#define NO_COVERAGE __attribute__((noinline, no_sanitize("coverage")))

bool Failed(uint16_t code) { return OUTPUT_FAILED(code); }

bool OneOf(uint16_t code, std::initializer_list<uint16_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), code) != allowed.end();
}

// A plane line as it lands on the page: zero bytes up to its first non-zero
// byte, its bytes up to its last non-zero byte; empty without ink between
// the margins.
NO_COVERAGE std::vector<uint8_t> ExpectedLine(const PlaneLine &plane, int bits) {
    if (plane.data == nullptr || plane.leftMargin == plane.pixelCount) return {};
    const int perByte = 8 / bits;
    auto pixel = [&](int k) {
        const int shift = 8 - bits * (k % perByte + 1);
        return (plane.data[k / perByte] >> shift) & ((1 << bits) - 1);
    };
    const int end = plane.pixelCount - plane.rightMargin;
    bool inked = false;
    for (int k = plane.leftMargin; k < end && !inked; ++k) inked = pixel(k) != 0;
    if (!inked) return {};
    int left = plane.leftMargin / perByte;
    while (plane.data[left] == 0) ++left;
    int right = (end - 1) / perByte;
    while (plane.data[right] == 0) --right;
    std::vector<uint8_t> line(static_cast<std::size_t>(right + 1), 0);
    std::copy(plane.data + left, plane.data + right + 1, line.begin() + left);
    return line;
}

struct Page {
    bool checked = false;  // a normal page: read back when it ends
    int bandHeight = 0;
    int planes = 0;
    std::vector<uint8_t> bytes;
    std::map<int32_t, std::array<std::vector<uint8_t>, 6>> rows;  // accepted lines
};

struct Job {
    uint64_t slot = 0;
    uint64_t listHandle = 0;  // the job's SegmentList: the same for the whole job
    // What the last producing call handed out, while it is valid (until the
    // next successful OutputComplete).
    bool live = false;
    std::vector<Segment> liveEntries;
    std::vector<std::vector<uint8_t>> liveBytes;
    Page page;
    bool rotate = false;           // a rotate-mode job
    std::vector<uint8_t> stream;   // everything the job sent
};

inkband::OutputContext *Context(const Job &job) {
    return reinterpret_cast<inkband::OutputContext *>(job.slot);
}

bool RotateJob(const Job &job) {
    const auto *state = reinterpret_cast<const inkband::CallState *>(Context(job)->callStateHandle);
    return state->mode != 0;
}

// The segments a job handed out are still there, unchanged.
NO_COVERAGE void CheckLiveSegments(const Job &job) {
    if (!job.live || job.slot == 0) return;
    const auto *list = reinterpret_cast<const SegmentList *>(job.listHandle);
    REQUIRE(list->count == static_cast<int16_t>(job.liveEntries.size()), list->count);
    for (std::size_t i = 0; i < job.liveEntries.size(); ++i) {
        const Segment &segment = list->segments[i];
        REQUIRE(segment.data == job.liveEntries[i].data, i);
        REQUIRE(segment.length == job.liveEntries[i].length, i);
        REQUIRE(std::equal(segment.data, segment.data + segment.length, job.liveBytes[i].begin()), i);
    }
}

// A successful producing call: its list and segments, taken in.
NO_COVERAGE void TakeSegments(Job &job, uint64_t out) {
    REQUIRE(out != kSentinel && out != 0, 0);
    if (job.listHandle == 0) job.listHandle = out;
    REQUIRE(out == job.listHandle, 0);
    REQUIRE(InsideOneBlock(reinterpret_cast<const void *>(out), sizeof(SegmentList)), 0);
    const auto *list = reinterpret_cast<const SegmentList *>(out);
    REQUIRE(list->count >= 0 && list->count <= 132, list->count);
    REQUIRE(list->count == 0 || list->segments == list->items, list->count);
    if (list->count > 0) {
        REQUIRE(InsideOneBlock(list->segments, sizeof(Segment) * static_cast<std::size_t>(list->count)),
                list->count);
    }
    job.live = true;
    job.liveEntries.assign(list->segments, list->segments + list->count);
    job.liveBytes.clear();
    for (const Segment &segment : job.liveEntries) {
        REQUIRE(segment.data != nullptr, segment.length);
        REQUIRE(InsideOneBlock(segment.data, segment.length), segment.length);
        job.liveBytes.emplace_back(segment.data, segment.data + segment.length);
        job.page.bytes.insert(job.page.bytes.end(), segment.data, segment.data + segment.length);
        job.stream.insert(job.stream.end(), segment.data, segment.data + segment.length);
    }
}

// A normal page that has ended: its stream reads back to the accepted rows.
NO_COVERAGE void CheckPage(const Page &page) {
    if (!page.checked) return;
    if (page.rows.empty()) {
        REQUIRE(page.bytes.empty(), page.bytes.size());
        return;
    }
    const int32_t lastRow = page.rows.rbegin()->first;
    const inkstream::StreamReport report = inkstream::ReadStream(page.bytes);
    for (const inkstream::Problem &problem : report.problems) {
        std::fprintf(stderr, "stream problem at %zu: %s\n", problem.offset, problem.message.c_str());
    }
    REQUIRE(report.Ok(), report.problems.size());
    REQUIRE(report.pages.size() == 1, report.pages.size());
    const inkstream::Page &decoded = report.pages[0];
    REQUIRE(decoded.bandHeight == page.bandHeight, decoded.bandHeight);
    REQUIRE(decoded.Height() <= (uint64_t(lastRow) / page.bandHeight + 1) * page.bandHeight,
            decoded.Height());
    for (const auto &[row, lines] : page.rows) {
        for (int i = 0; i < page.planes; ++i) {
            const std::span<const uint8_t> got = decoded.Line(i, static_cast<uint32_t>(row));
            REQUIRE(std::equal(got.begin(), got.end(), lines[i].begin(), lines[i].end()), row);
        }
    }
    // Rows that were not delivered are blank.
    for (const inkstream::Band &band : decoded.bands) {
        for (int k = 0; k < page.bandHeight; ++k) {
            const auto row = static_cast<int32_t>(band.index) * page.bandHeight + k;
            if (page.rows.count(row) != 0) continue;
            for (int i = 0; i < page.planes; ++i) REQUIRE(decoded.Line(i, static_cast<uint32_t>(row)).empty(), row);
        }
    }
}

// Closes a job; a rotate-mode job's stream is then judged as a whole.
NO_COVERAGE void EndJob(Job &job) {
    OutputClose(&job.slot);
    if (job.rotate) {
        inkstream::CheckOptions options;
        options.carrySelection = true;
        const std::vector<inkstream::Problem> problems = inkstream::Check(job.stream, options);
        for (const inkstream::Problem &problem : problems) {
            std::fprintf(stderr, "stream problem at %zu: %s\n", problem.offset, problem.message.c_str());
        }
        REQUIRE(problems.empty(), problems.size());
    }
    job = Job{};
}

// Builds raster lines from the input: the rows are the target's own buffers.
class LineMaker {
public:
    explicit LineMaker(FuzzedDataProvider &in) : in_(in) {}

    RasterLine Make(const Job &job) {
        RasterLine line{};
        line.row = Row(job);
        const inkband::OutputContext *ctx = job.slot != 0 ? Context(job) : nullptr;
        for (int i = 0; i < 6; ++i) {
            const int shift = ctx != nullptr && i < ctx->planeCount ? ctx->planes[i].pixelShift : 1;
            line.planeLines[i] = Plane(shift);
        }
        return line;
    }

private:
    int32_t Row(const Job &job) {
        int64_t last = -1;
        if (!job.page.rows.empty()) last = job.page.rows.rbegin()->first;
        int64_t row = 0;
        switch (in_.ConsumeIntegralInRange(0, 7)) {
            case 0: case 1: case 2: row = last + 1; break;
            case 3: row = last + in_.ConsumeIntegralInRange<int32_t>(1, 40); break;
            // Gaps that need several skip commands.
            case 4: row = last + in_.ConsumeIntegralInRange<int32_t>(1, 3 * 16 * 32767 + 100); break;
            case 5: row = last - in_.ConsumeIntegralInRange<int32_t>(0, 20); break;
            default: return in_.ConsumeIntegral<int32_t>();
        }
        return static_cast<int32_t>(std::clamp<int64_t>(row, INT32_MIN, INT32_MAX));
    }

    int16_t PixelCount() {
        switch (in_.ConsumeIntegralInRange(0, 5)) {
            case 0: return in_.ConsumeIntegralInRange<int16_t>(0, 64);
            case 1: case 2: return in_.ConsumeIntegralInRange<int16_t>(0, 2400);
            case 3: return 32767;
            case 4: return in_.ConsumeIntegralInRange<int16_t>(0, 32767);
            default: return in_.ConsumeIntegral<int16_t>();
        }
    }

    int16_t Margin(int16_t pixels) {
        switch (in_.ConsumeIntegralInRange(0, 5)) {
            case 0: case 1: case 2: return 0;
            case 3: return in_.ConsumeIntegralInRange<int16_t>(0, 40);
            case 4: return pixels;
            default: return in_.ConsumeIntegral<int16_t>();
        }
    }

    PlaneLine Plane(int shift) {
        PlaneLine plane{};
        if (in_.ConsumeIntegralInRange(0, 5) == 0) {
            plane.pixelCount = PixelCount();
            plane.leftMargin = Margin(plane.pixelCount);
            plane.rightMargin = Margin(plane.pixelCount);
            return plane;  // null data
        }
        plane.pixelCount = PixelCount();
        plane.leftMargin = Margin(plane.pixelCount);
        plane.rightMargin = Margin(plane.pixelCount);
        const int perByte = 1 << shift;
        const std::size_t bytes =
            plane.pixelCount > 0 ? static_cast<std::size_t>((plane.pixelCount + perByte - 1) / perByte) : 0;
        // Exactly the bytes the pixels take: a read past them is caught.
        auto *row = new uint8_t[bytes];
        Fill(row, bytes);
        rows_.emplace_back(row);
        plane.data = row;
        return plane;
    }

    NO_COVERAGE void Fill(uint8_t *row, std::size_t bytes) {
        std::fill(row, row + bytes, 0);
        switch (in_.ConsumeIntegralInRange(0, 4)) {
            case 0: return;  // no ink at all
            case 1: {        // a few inked bytes
                const int marks = in_.ConsumeIntegralInRange(1, 6);
                for (int k = 0; k < marks && bytes > 0; ++k) {
                    const std::size_t at = in_.ConsumeIntegralInRange<std::size_t>(0, bytes - 1);
                    row[at] = in_.ConsumeIntegral<uint8_t>();
                }
                return;
            }
            case 2: std::fill(row, row + bytes, in_.ConsumeIntegral<uint8_t>()); return;
            case 3: {  // bytes from the input, repeated
                const std::vector<uint8_t> pattern = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange(1, 64));
                if (pattern.empty()) return;
                std::size_t done = std::min(bytes, pattern.size());
                std::copy(pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(done), row);
                for (; done < bytes; done *= 2) std::copy(row, row + std::min(done, bytes - done), row + done);
                return;
            }
            default: {  // noise of some density: density 16 inks every byte
                uint64_t state = in_.ConsumeIntegral<uint32_t>() | 1u;
                const unsigned density = in_.ConsumeIntegralInRange(1u, 16u);
                for (std::size_t k = 0; k < bytes; ++k) {
                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                    if ((state & 15) < density) row[k] = static_cast<uint8_t>(state >> 32);
                }
                return;
            }
        }
    }

    FuzzedDataProvider &in_;
    std::vector<std::unique_ptr<uint8_t[]>> rows_;
};

SetupBlock MakeSetup(FuzzedDataProvider &in) {
    static constexpr int16_t kRowCodes[] = {0, 5, 10, 15};
    static constexpr int16_t kColumnCodes[] = {0, 1, 7, 8, 15, 16, 18, 22, 24, 26, 27, 28, 29, 31, 32, 36, 37};
    SetupBlock setup{};
    setup.inkRowCode = in.ConsumeBool() ? in.PickValueInArray(kRowCodes) : in.ConsumeIntegral<int16_t>();
    setup.inkColumnCode = in.ConsumeBool() ? in.PickValueInArray(kColumnCodes) : in.ConsumeIntegral<int16_t>();
    setup.fourInkFlag = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int16_t>();
    setup.bandSelect = in.ConsumeBool() ? 300 : in.ConsumeIntegral<int16_t>();
    setup.rotateFlag = in.ConsumeBool() ? 0 : in.ConsumeBool() ? 1 : in.ConsumeIntegral<int16_t>();
    return setup;
}

enum Call : int {
    kOpen, kInit, kInitTwo, kInitPart, kProduce, kProduceTwo, kComplete, kFlush, kFormFeed, kClose,
    kFailAllocation, kLastCall = kFailAllocation
};

class Session {
public:
    explicit Session(FuzzedDataProvider &in) : in_(in), lines_(in) {}

    void Step() {
        Job &job = jobs_[in_.ConsumeIntegralInRange(0, kJobs - 1)];
        const auto call = static_cast<Call>(in_.ConsumeIntegralInRange<int>(0, kLastCall));
        // Now and then a slot address of null: no job.
        const bool nullSlot = in_.ConsumeIntegralInRange(0, 31) == 0;
        uint64_t *slot = nullSlot ? nullptr : &job.slot;
        const uint64_t slotBefore = job.slot;
        uint64_t out = kSentinel;
        uint64_t *outSlot = in_.ConsumeIntegralInRange(0, 31) == 0 ? nullptr : &out;
        uint16_t result = ResultOk;
        bool produced = false;

        switch (call) {
            case kOpen:
                EndJob(job);  // a job slot that is reused
                result = OutputOpen(slot);
                REQUIRE(OneOf(result, {ResultOpened, ResultOpenFailed}), result);
                REQUIRE(result == ResultOpened ? job.slot != 0 : job.slot == 0, result);
                REQUIRE(result == ResultOpenFailed || !nullSlot, result);
                return;
            case kInit:
                REQUIRE(OutputInit() == ResultUnsupported, 0);
                break;
            case kInitTwo: {
                JobInfo info{};
                info.modeFlag = in_.ConsumeBool() ? 0 : in_.ConsumeBool() ? 1 : in_.ConsumeIntegral<int16_t>();
                const uint16_t check = in_.ConsumeIntegralInRange(0, 7) != 0 ? OUTPUT_INIT_CHECK
                                                                              : in_.ConsumeIntegral<uint16_t>();
                result = OutputInitTwo(slot, in_.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : &info, check);
                REQUIRE(OneOf(result, {ResultOk, ResultRefused, ResultUnsupported, ResultInvalid}), result);
                if (job.slot != 0) job.rotate = RotateJob(job);
                break;
            }
            case kInitPart: {
                const SetupBlock setup = MakeSetup(in_);
                result = OutputInitPart(slot, in_.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : &setup);
                REQUIRE(OneOf(result, {ResultOk, ResultRefused, ResultNoMemory, ResultInvalid}), result);
                if (result == ResultOk) StartPage(job);
                break;
            }
            case kProduce:
                result = OutputProduce(slot);
                REQUIRE(OneOf(result, {ResultOk, ResultRefused, ResultNoMemory}), result);
                break;
            case kProduceTwo: {
                const RasterLine line = lines_.Make(job);
                result = OutputProduceTwo(slot, in_.ConsumeIntegralInRange(0, 31) == 0 ? nullptr : &line, outSlot);
                REQUIRE(OneOf(result, {ResultOk, ResultRefused, ResultNoMemory, ResultInvalid}), result);
                if (result == ResultOk) {
                    TakeSegments(job, out);
                    AcceptLine(job, line);
                    produced = true;
                }
                break;
            }
            case kComplete:
                result = OutputComplete(slot);
                REQUIRE(OneOf(result, {ResultOk, ResultRefused, ResultNoMemory}), result);
                if (result == ResultOk) job.live = false;
                break;
            case kFlush:
                result = OutputFlush(slot, outSlot);
                REQUIRE(OneOf(result, {ResultOk, ResultRefused, ResultNoMemory, ResultInvalid}), result);
                if (result == ResultOk) {
                    TakeSegments(job, out);
                    produced = true;
                    EndPage(job);
                }
                break;
            case kFormFeed: {
                const int32_t formLength = in_.ConsumeBool() ? in_.ConsumeIntegralInRange(0, 2000)
                                                             : in_.ConsumeIntegral<int32_t>();
                result = OutputFormFeed(slot, outSlot, formLength);
                REQUIRE(OneOf(result, {ResultOk, ResultRefused, ResultNoMemory, ResultInvalid}), result);
                if (result == ResultOk) {
                    TakeSegments(job, out);
                    produced = true;
                    job.page = Page{};  // rotate-mode forms are not read back
                }
                break;
            }
            case kClose:
                if (nullSlot) {
                    OutputClose(nullptr);
                    REQUIRE(job.slot == slotBefore, 0);
                } else {
                    EndJob(job);
                }
                break;
            case kFailAllocation:
                FailAllocationAfter(in_.ConsumeIntegralInRange(1, 8));
                break;
        }

        if (call != kClose) REQUIRE(job.slot == slotBefore, call);
        if (!produced) REQUIRE(out == kSentinel, call);
        if (Failed(result) || nullSlot) REQUIRE(out == kSentinel, result);
        // No call but a completion invalidates what was handed out, on any job.
        for (const Job &each : jobs_) CheckLiveSegments(each);
    }

    void Finish() {
        FailAllocationAfter(0);
        for (Job &job : jobs_) EndJob(job);
        REQUIRE(LiveBlockCount() == 0, LiveBlockCount());
    }

private:
    void StartPage(Job &job) {
        const inkband::OutputContext *ctx = Context(job);
        job.page = Page{};
        job.page.checked = !RotateJob(job) && ctx->rotateMode == 0;
        job.page.bandHeight = ctx->bandHeight;
        job.page.planes = ctx->planeCount;
    }

    void AcceptLine(Job &job, const RasterLine &line) {
        const inkband::OutputContext *ctx = Context(job);
        Page &page = job.page;
        REQUIRE(page.rows.empty() || line.row > page.rows.rbegin()->first, line.row);
        auto &lines = page.rows[line.row];
        for (int i = 0; i < ctx->planeCount; ++i) {
            lines[i] = ExpectedLine(line.planeLines[i], 8 >> ctx->planes[i].pixelShift);
        }
    }

    void EndPage(Job &job) {
        // A rotate-mode job's flush, or a flush that leaves a page open, ends no page.
        if (RotateJob(job) || Context(job)->rotateMode != 0) return;
        CheckPage(job.page);
        job.page = Page{};
    }

    FuzzedDataProvider &in_;
    LineMaker lines_;
    std::array<Job, kJobs> jobs_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    Session session(in);
    while (in.remaining_bytes() > 0) session.Step();
    session.Finish();
    return 0;
}
