/*
 * Wraps one job of the inkband output library. The constructor runs OutputOpen and OutputInitTwo,
 * and the destructor runs OutputClose. For each page the caller calls BeginPage, then Row once per
 * raster row, then EndPage, and after the last page EndJob. Each produce, form-feed or flush call
 * hands back a segment list as a 64-bit handle; Send checks the list and passes each segment to
 * the ByteSink, counting bytes out, and most calls are then followed by OutputComplete. The rotate
 * flag chooses between a form feed and a flush at page end, and decides whether EndJob flushes. An
 * optional row tap sees the plane pointers actually given to the library.
 */
#include "inkprint/job/output_job.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <inkband/output.h>

namespace inkprint {
namespace {

// Entries a segment list can hold.
constexpr int kMaxSegments = 132;

}  // namespace

// Formats the code as four hex digits followed by a name. An unlisted code such as 0x1234 gives
// "0x1234 (unknown result)". The eight-byte buffer holds "0x", four digits and the terminating
// zero for any uint16_t.
std::string ResultText(uint16_t code) {
    const char *name = "unknown result";
    switch (code) {
        case ResultOk: name = "ResultOk"; break;
        case ResultOpened: name = "ResultOpened"; break;
        case ResultOpenFailed: name = "ResultOpenFailed: null slot or out of memory"; break;
        case ResultRefused: name = "ResultRefused: call not allowed now"; break;
        case ResultUnsupported: name = "ResultUnsupported"; break;
        case ResultNoMemory: name = "ResultNoMemory: no job, or out of memory"; break;
        case ResultInvalid: name = "ResultInvalid: set-up or raster line rejected"; break;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", code);
    return std::string(hex) + " (" + name + ")";
}

OutputJob::OutputJob(ByteSink sink, bool rotate) : sink_(std::move(sink)), rotate_(rotate) {
    const uint16_t opened = OutputOpen(&job_);
    if (opened != ResultOpened) {
        throw OutputError("OutputOpen failed with result " + ResultText(opened));
    }
    JobInfo info;
    // Every field of info starts at zero, so only modeFlag carries a chosen value.
    std::memset(&info, 0, sizeof info);
    info.modeFlag = rotate ? 1 : 0;
    const uint16_t code = OutputInitTwo(&job_, &info, OUTPUT_INIT_CHECK);
    if (code != ResultOk) {
        OutputClose(&job_);  // the destructor does not run for a constructor that throws
        throw OutputError("OutputInitTwo failed with result " + ResultText(code));
    }
}

OutputJob::~OutputJob() { OutputClose(&job_); }

void OutputJob::Check(uint16_t code, const char *call) const {
    if (code != ResultOk) {
        throw OutputError(std::string(call) + " failed with result " + ResultText(code));
    }
}

void OutputJob::Send(uint64_t listHandle, const char *call) {
    // The handle holds the address of the library's list, and zero means no list.
    const auto *list = reinterpret_cast<const SegmentList *>(static_cast<uintptr_t>(listHandle));
    if (!list) throw OutputError(std::string(call) + " handed out no segment list");
    // A list must hold between 0 and 132 entries, and a non-empty list needs a segment array.
    if (list->count < 0 || list->count > kMaxSegments || (list->count > 0 && !list->segments)) {
        throw OutputError(std::string(call) + " handed out a malformed segment list (count " +
                          std::to_string(list->count) + ")");
    }
    for (int i = 0; i < list->count; ++i) {
        const Segment &segment = list->segments[i];
        // Empty segments are skipped before the null check, so a zero-length segment may carry a
        // null pointer.
        if (segment.length == 0) continue;
        if (!segment.data) throw OutputError(std::string(call) + " handed out a null segment");
        sink_(segment.data, segment.length);
        bytesOut_ += segment.length;
    }
}

// `after` names the call whose output was just sent and is used only in the error message.
void OutputJob::Complete(const char *after) {
    const uint16_t code = OutputComplete(&job_);
    if (code != ResultOk) {
        throw OutputError(std::string("OutputComplete after ") + after + " failed with result " +
                          ResultText(code));
    }
}

void OutputJob::BeginPage(const PageSetup &setup) {
    const SetupBlock block = MakeSetupBlock(setup);
    Check(OutputInitPart(&job_, &block), "OutputInitPart");
    // The layout is kept for the blank row EndPage may need, and the row flag starts clear for the
    // new page.
    layout_ = setup.layout;
    pageHasRow_ = false;
}

void OutputJob::Row(int32_t row, int width, const InkLayout &layout,
                    const uint8_t *const planes[6]) {
    // pixelCount is an int16_t, so wider rows are rejected here rather than truncated.
    if (width < 0 || width > INT16_MAX) {
        throw OutputError("raster row " + std::to_string(row) + " of " + std::to_string(width) +
                          " pixels: a plane line holds at most 32767");
    }
    RasterLine line;
    std::memset(&line, 0, sizeof line);
    line.row = row;
    for (int i = 0; i < layout.planeCount; ++i) {
        // bytesIn_ counts the packed bytes of every plane, including planes handed over as null.
        const int bytes = PackedRowBytes(width, layout.bits[i]);
        PlaneLine &plane = line.planeLines[i];
        plane.pixelCount = static_cast<int16_t>(width);
        // A plane whose row RowHasInk rejects is passed as null. Planes past planeCount stay null
        // from the memset.
        plane.data =
            planes[i] && RowHasInk(planes[i], std::size_t(bytes)) ? planes[i] : nullptr;
        bytesIn_ += static_cast<uint64_t>(bytes);
    }
    uint64_t out = 0;
    const uint16_t code = OutputProduceTwo(&job_, &line, &out);
    if (code != ResultOk) {
        throw OutputError("OutputProduceTwo for raster row " + std::to_string(row) +
                          " failed with result " + ResultText(code));
    }
    // The tap runs only after the library accepted the line, and before the line's bytes are sent.
    if (tap_) {
        const uint8_t *taken[6] = {};
        for (int i = 0; i < layout.planeCount; ++i) taken[i] = line.planeLines[i].data;
        tap_(row, width, taken);
    }
    Send(out, "OutputProduceTwo");
    Complete("OutputProduceTwo");
    pageHasRow_ = true;
}

void OutputJob::EndPage(int32_t formLength) {
    // A page with no rows gets one blank row, one pixel wide at row 0, in the layout saved by
    // BeginPage before the page is ended. A single zero byte serves as the row for every plane.
    if (!pageHasRow_ && layout_.planeCount > 0) {
        const uint8_t blank = 0;
        const uint8_t *const planes[6] = {&blank, &blank, &blank, &blank, &blank, &blank};
        Row(0, 1, layout_, planes);
    }
    uint64_t out = 0;
    // Rotate-mode pages end with a form feed of formLength, and other pages end with a flush.
    // formLength is used only in rotate mode.
    if (rotate_) {
        Check(OutputFormFeed(&job_, &out, formLength), "OutputFormFeed");
        Send(out, "OutputFormFeed");
        Complete("OutputFormFeed");
    } else {
        Check(OutputFlush(&job_, &out), "OutputFlush");
        Send(out, "OutputFlush");
        Complete("OutputFlush");
    }
}

void OutputJob::EndJob() {
    // Jobs not in rotate mode send nothing more here.
    if (!rotate_) return;
    // The closing flush of a rotate-mode job hands out an empty list and leaves
    // the call state where it is; no completion follows it.
    uint64_t out = 0;
    Check(OutputFlush(&job_, &out), "OutputFlush at the end of the job");
    Send(out, "OutputFlush");
}

}  // namespace inkprint
