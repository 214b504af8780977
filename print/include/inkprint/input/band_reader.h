// A picture's rows taken a band at a time, where they were decoded: in the
// caller's thread, or on a thread of their own that decodes a few bands
// ahead of the caller (a decoder works through its file in order, so this is
// how decoding overlaps the work on the rows before).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "inkprint/core/row_buffer.h"
#include "inkprint/input/picture_reader.h"

namespace inkprint {

class BandReader {
public:
    // Bands of `bandRows` rows of `source` (which must outlive the reader);
    // with `ahead`, decoded on a thread of their own, at most kBandsAhead
    // bands before the caller. Throws std::system_error when the thread
    // cannot start.
    BandReader(PictureReader &source, int bandRows, bool ahead);
    // Stops the decoding thread once the band it is decoding is done.
    ~BandReader();
    BandReader(const BandReader &) = delete;
    BandReader &operator=(const BandReader &) = delete;

    static constexpr int kBandsAhead = 4;

    // Up to `count` (at most a band) of the next rows, all from one band:
    // sets `rows` to the first, each row width() * Channels(format()) bytes
    // after the one before, and returns how many (fewer when the band ends
    // first; 0 once every row was taken). They stay valid until the next
    // call. When decoding failed, throws what the decoder threw once the rows
    // decoded before are taken.
    int Take(int count, const uint8_t *&rows);

private:
    struct Band {
        RowBuffer<uint8_t> bytes;
        int rows = 0;
        std::exception_ptr error;  // after its rows
    };
    // The decoding thread.
    void Decode();
    // Decodes band `number` into its slot.
    void Fill(long long number);
    Band &Slot(long long number) { return bands_[number % kBandsAhead]; }

    PictureReader &source_;
    int bandRows_;
    int height_;
    std::size_t rowBytes_;
    Band bands_[kBandsAhead];
    // The caller's: the band it takes rows from, and the rows taken from it.
    long long current_ = 0;
    int used_ = 0;
    // Decoded bands, and bands whose slot may take another: guarded by
    // `mutex_` while the thread runs.
    long long decoded_ = 0;
    long long released_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;  // last: it starts once everything above is made
};

}  // namespace inkprint
