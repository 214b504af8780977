/*
 * Delivers a picture's rows in bands of up to bandRows rows, either read in the caller's thread on
 * each Take or decoded ahead by a worker thread into a ring of slots. In the threaded mode Decode
 * fills bands in order, at most kBandsAhead past the last one Take released, and publishes each
 * through decoded_. Take hands out rows from the current band and frees its slot once all its rows
 * are taken. mutex_ and changed_ guard decoded_, released_ and stopping_ between the two threads.
 */
#include "inkprint/input/band_reader.h"

#include <algorithm>

namespace inkprint {

BandReader::BandReader(PictureReader &source, int bandRows, bool ahead)
    : source_(source), bandRows_(bandRows), height_(source.height()),
      rowBytes_(std::size_t(source.width()) * std::size_t(Channels(source.format()))) {
    for (Band &b : bands_) {
        b.bytes = RowBuffer<uint8_t>(rowBytes_ * std::size_t(bandRows));
        // Without a worker only the first slot gets a buffer, so Take's direct path must keep to
        // bands_[0].
        if (!ahead) break;  // the caller decodes into the first slot
    }
    // The thread starts last, once every slot it may fill has its buffer.
    if (ahead) thread_ = std::thread([this] { Decode(); });
}

BandReader::~BandReader() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the decoder's wait cannot miss it; a band already being filled is
        // finished before the thread stops.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BandReader::Fill(long long number) {
    Band &b = Slot(number);
    const long long first = number * bandRows_;
    b.rows = 0;
    try {
        const int rows = int(std::min<long long>(bandRows_, height_ - first));
        source_.ReadRows(b.bytes.data(), std::ptrdiff_t(rowBytes_), rows);
        b.rows = rows;
    } catch (...) {
        b.error = std::current_exception();
    }
}

void BandReader::Decode() {
    // Rounds up, so 1000 rows in bands of 256 make 4 bands, the last holding 1000 - 768 = 232
    // rows.
    const long long bands = (height_ + bandRows_ - 1LL) / bandRows_;
    for (long long number = 0; number < bands; ++number) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || number - released_ < kBandsAhead; });
            if (stopping_) return;
        }
        Fill(number);
        {
            std::lock_guard lock(mutex_);
            decoded_ = number + 1;
        }
        changed_.notify_all();
        // After a failed band nothing later is decoded; Take rethrows the error when it reaches
        // that band.
        if (Slot(number).error) return;
    }
}

int BandReader::Take(int count, const uint8_t *&rows) {
    if (!thread_.joinable()) {
        // In the caller's thread: exactly the rows asked for, straight from the decoder.
        Band &b = bands_[0];
        // Here current_ counts rows, not bands.
        const int n = int(std::min<long long>({count, bandRows_, height_ - current_}));
        if (n <= 0) return 0;
        source_.ReadRows(b.bytes.data(), std::ptrdiff_t(rowBytes_), n);
        current_ += n;
        rows = b.bytes.data();
        return n;
    }
    const long long bands = (height_ + bandRows_ - 1LL) / bandRows_;
    {
        std::unique_lock lock(mutex_);
        if (used_ > 0 && used_ == Slot(current_).rows) {
            // Every row of the current band is taken: its slot is free.
            ++current_;
            used_ = 0;
            released_ = current_;
            changed_.notify_all();
        }
        if (current_ == bands) return 0;
        changed_.wait(lock, [&] { return decoded_ > current_; });
    }
    Band &b = Slot(current_);
    // A failed band has 0 rows, so its error is thrown as soon as the band is reached.
    if (used_ == b.rows && b.error) std::rethrow_exception(b.error);
    const int n = std::min(count, b.rows - used_);
    rows = b.bytes.data() + std::size_t(used_) * rowBytes_;
    used_ += n;
    return n;
}

}  // namespace inkprint
