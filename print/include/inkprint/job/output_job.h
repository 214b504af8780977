// Driving libinkband through its ten exports, exactly as a printer driver does.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "inkprint/core/ink_setup.h"

namespace inkprint {

// A library call failed: the message names the call and its result code.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "0xFF6C (ResultInvalid)".
std::string ResultText(uint16_t code);

// Receives the bytes of every segment, in order.
using ByteSink = std::function<void(const uint8_t *data, std::size_t length)>;

// Sees every raster row the library has taken, as it took it: `width`
// pixels, `planes[i]` the packed row of plane i, null when it has no ink.
// Valid during the call.
using RowTap = std::function<void(int32_t row, int width, const uint8_t *const planes[6])>;

// One job from OutputOpen to OutputClose. After every producing call it sends
// each segment of the returned list to the sink in order and then calls
// OutputComplete. Every result is checked; a failure throws OutputError.
class OutputJob {
public:
    // OutputOpen and OutputInitTwo (JobInfo.modeFlag 1 for rotate mode).
    OutputJob(ByteSink sink, bool rotate);
    // OutputClose, whatever state the job is in.
    ~OutputJob();
    OutputJob(const OutputJob &) = delete;
    OutputJob &operator=(const OutputJob &) = delete;

    // OutputInitPart with the set-up's SetupBlock.
    void BeginPage(const PageSetup &setup);

    // One OutputProduceTwo for raster row `row`: `planes[i]` holds the packed
    // row of plane i (`width` pixels of the page's depth for that plane), or
    // null for a row without ink. A plane whose row has no ink is passed as
    // null data.
    void Row(int32_t row, int width, const InkLayout &layout, const uint8_t *const planes[6]);

    // Ends the page: OutputFlush in the normal mode, OutputFormFeed with the
    // form length (in raster lines) in rotate mode. A page no row was sent for
    // (all of it clipped, or a job cancelled before its first line) gets one
    // blank row first, so that it is still a page of the stream.
    void EndPage(int32_t formLength);

    // Ends the job: in rotate mode the closing OutputFlush; nothing otherwise.
    void EndJob();

    // Every row the library takes from now on also goes to `tap` (none: no more).
    void SetRowTap(RowTap tap) { tap_ = std::move(tap); }

    uint64_t bytesIn() const { return bytesIn_; }
    uint64_t bytesOut() const { return bytesOut_; }

private:
    void Check(uint16_t code, const char *call) const;
    void Send(uint64_t listHandle, const char *call);
    void Complete(const char *after);

    ByteSink sink_;
    RowTap tap_;
    bool rotate_;
    InkLayout layout_;       // of the open page
    bool pageHasRow_ = false;
    uint64_t job_ = 0;
    uint64_t bytesIn_ = 0;
    uint64_t bytesOut_ = 0;
};

}  // namespace inkprint
