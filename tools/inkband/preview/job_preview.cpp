/*
 * Lets a print job hand its pages to a drawing thread that writes one PNG file per page. The job's
 * thread calls BeginPage, then Row for each row, then EndPage for each page, and finally Finish.
 * Each row's inked plane bytes are copied into a batch, and batches go into a deque shared with
 * the drawing thread, together with page-begin and page-end markers. The drawing thread takes
 * items in the order they were pushed and gathers written paths, leftOut notes and the first error
 * into `result`. Finish lets the queue drain and joins. The destructor's Stop makes the thread
 * return at once and drops whatever is still queued.
 */
#include "job_preview.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace inkband::tool {
namespace {

// Rows handed to the drawing thread together, and how many such batches
// may wait for it before the job waits in turn.
constexpr std::size_t kBatchRows = 32;
// With these two values, at most 8 × 32 = 256 copied rows wait in the queue, beside the batch
// being filled and the one being drawn.
constexpr std::size_t kWaitingBatches = 8;

// What the job hands the drawing thread, in order.
struct Item {
    // Begin and end markers share the row batches' queue, so the drawing thread sees every row
    // between its own page's markers.
    enum Kind { kBeginPage, kRows, kEndPage, kDone } kind = kRows;
    inkprint::InkLayout layout;  // kBeginPage
    int width = 0;               // kBeginPage
    int height = 0;              // kBeginPage
    // kRows: the rows' inked plane rows one after another; per row its
    // number, its width and where each plane's row starts (-1: no ink).
    std::vector<uint8_t> bytes;
    std::vector<int32_t> rows;
    std::vector<int> widths;
    // One entry per row, indexed like Row's six plane pointers: an offset into `bytes`.
    std::vector<std::array<std::ptrdiff_t, 6>> starts;
};

}  // namespace

// `mutex` guards the fields from `items` through `spare`. `layout` and `batch` are touched only by
// the job's thread. `result` is touched only by the drawing thread until Finish joins it.
struct JobPreview::State {
    int scale;
    std::function<std::string(std::size_t)> pathOf;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> items;
    // Only row batches count toward the bound, so pushing a begin, end or done marker never
    // blocks.
    std::size_t waitingRows = 0;  // kRows items in `items`
    bool stopping = false;
    // Row memory the drawing thread is done with, for the next batches: new
    // memory would cost a page fault every few rows.
    std::vector<std::vector<uint8_t>> spare;

    // The job's side: the page in progress and the rows not yet handed over.
    inkprint::InkLayout layout;
    Item batch;

    // The drawing thread's side.
    inkstream::PreviewResult result;
    std::thread thread;

    // `thread` is declared last, so it starts only after every other member exists. Moving its
    // declaration up would let Draw use members that are not yet built.
    State(int s, std::function<std::string(std::size_t)> p)
        : scale(s), pathOf(std::move(p)), thread([this] { Draw(); }) {}

    void Push(Item item) {
        std::unique_lock lock(mutex);
        if (item.kind == Item::kRows) {
            // A push blocks while 8 batches wait. It wakes when Draw pops an item or when Stop
            // sets `stopping`. After a stop the item is still queued, but nothing draws it.
            changed.wait(lock, [&] { return waitingRows < kWaitingBatches || stopping; });
            ++waitingRows;
        }
        items.push_back(std::move(item));
        // notify_all, because the drawing thread and a blocked pusher wait on the same condition
        // variable.
        changed.notify_all();
    }

    void HandOver() {
        // A page whose rows were all handed over already, or that had none, sends nothing here.
        if (batch.rows.empty()) return;
        Push(std::move(batch));
        // The moved-from Item is replaced before reuse. A spare buffer brings the capacity that
        // Recycle kept.
        batch = Item{};
        std::lock_guard lock(mutex);
        if (!spare.empty()) {
            batch.bytes = std::move(spare.back());
            spare.pop_back();
        }
    }

    // The drawing thread: draws the pages as their rows come.
    void Draw() {
        std::unique_ptr<inkstream::PngFile> file;
        std::unique_ptr<inkstream::RowDrawer> drawer;
        std::string path;
        inkprint::InkLayout layout;
        std::size_t page = 0;
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !items.empty() || stopping; });
                // `stopping` is checked before the queue, so a stop abandons items still waiting.
                if (stopping) return;
                item = std::move(items.front());
                items.pop_front();
                if (item.kind == Item::kRows) --waitingRows;
                // Wakes a Push waiting for room after a row batch is taken.
                changed.notify_all();
            }
            switch (item.kind) {
                case Item::kBeginPage: {
                    // Once an error is recorded, later pages open no file. `drawer` stays null, so
                    // their rows are skipped.
                    if (!result.error.empty()) break;  // nothing more is drawn
                    inkstream::DrawOptions options;
                    options.scale = scale;
                    options.width = std::uint64_t(item.width);
                    options.height = std::uint64_t(item.height);
                    layout = item.layout;
                    // Depths of planes beyond planeCount keep DrawOptions' defaults.
                    for (int p = 0; p < layout.planeCount; ++p) options.depths[p] = layout.bits[p];
                    path = pathOf(page);
                    file = std::make_unique<inkstream::PngFile>(path);
                    drawer = std::make_unique<inkstream::RowDrawer>(item.layout.planeCount,
                                                                    options, *file);
                    break;
                }
                case Item::kRows:
                    // The rows are skipped when no page is being drawn. If Row returns false, the
                    // `break` ends only this batch's loop, and the next batch calls Row again.
                    for (std::size_t r = 0; drawer && r < item.rows.size(); ++r) {
                        const uint8_t *planes[6] = {};
                        std::size_t bytes[6] = {};
                        for (int p = 0; p < layout.planeCount; ++p) {
                            const std::ptrdiff_t at = item.starts[r][std::size_t(p)];
                            // A start of -1 becomes a null plane: that row has no ink in the
                            // plane.
                            planes[p] = at < 0 ? nullptr : item.bytes.data() + at;
                            // The length is recomputed from the row's width and the plane's depth,
                            // exactly as Row computed it when copying.
                            bytes[p] = std::size_t(
                                inkprint::PackedRowBytes(item.widths[r], layout.bits[p]));
                        }
                        if (!drawer->Row(std::uint64_t(item.rows[r]), planes, bytes)) break;
                    }
                    Recycle(std::move(item.bytes));
                    break;
                case Item::kEndPage: {
                    // The page count advances at every end marker, drawn or not, so it is already
                    // the 1-based number used below: the first page's note reads "page 1".
                    ++page;
                    if (!drawer) break;
                    const inkstream::DrawResult drawn = drawer->Finish();
                    // The drawer is released before the file it was given a reference to.
                    drawer.reset();
                    file.reset();
                    if (!drawn.error.empty()) {
                        // This is the only error recorded, because no later page begins drawing
                        // after it.
                        result.error = path + ": " + drawn.error;
                        break;
                    }
                    result.written.push_back(path);
                    if (!drawn.leftOut.empty()) {
                        result.leftOut.push_back("page " + std::to_string(page) + ": " +
                                                 drawn.leftOut);
                    }
                    break;
                }
                case Item::kDone:
                    return;
            }
        }
    }

    // clear() keeps the vector's capacity, which is the point of handing it back for the next
    // batch.
    void Recycle(std::vector<uint8_t> bytes) {
        bytes.clear();
        std::lock_guard lock(mutex);
        spare.push_back(std::move(bytes));
    }

    void Stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        // After Finish has joined, the thread is no longer joinable, so a destructor that follows
        // does not join twice.
        if (thread.joinable()) thread.join();
    }
};

JobPreview::JobPreview(int scale, std::function<std::string(std::size_t page)> pathOf)
    : state_(std::make_unique<State>(scale, std::move(pathOf))) {}

JobPreview::~JobPreview() { state_->Stop(); }

// The job-side copy of `layout` is what Row reads for plane count and depths. The drawing thread
// takes its own copy from the item.
void JobPreview::BeginPage(const inkprint::InkLayout &layout, int width, int height) {
    State &s = *state_;
    s.layout = layout;
    Item item;
    item.kind = Item::kBeginPage;
    item.layout = layout;
    item.width = width;
    item.height = height;
    s.Push(std::move(item));
}

// For example, suppose the batch already holds 40 bytes and planes 0 and 2 are inked with 10-byte
// rows. Then starts becomes {40, -1, 50, -1, -1, -1} and `bytes` grows to 60.
void JobPreview::Row(int32_t row, int width, const uint8_t *const planes[6]) {
    State &s = *state_;
    std::array<std::ptrdiff_t, 6> starts;
    starts.fill(-1);
    for (int p = 0; p < s.layout.planeCount; ++p) {
        if (!planes[p]) continue;
        starts[p] = std::ptrdiff_t(s.batch.bytes.size());
        s.batch.bytes.insert(s.batch.bytes.end(), planes[p],
                             planes[p] + inkprint::PackedRowBytes(width, s.layout.bits[p]));
    }
    s.batch.rows.push_back(row);
    s.batch.widths.push_back(width);
    s.batch.starts.push_back(starts);
    // A full batch of 32 rows goes to the drawing thread; this may block while 8 batches wait.
    if (s.batch.rows.size() == kBatchRows) s.HandOver();
}

void JobPreview::EndPage() {
    State &s = *state_;
    // A partly filled batch is handed over first, so its rows come before the page's end marker.
    s.HandOver();
    Item item;
    item.kind = Item::kEndPage;
    s.Push(std::move(item));
}

inkstream::PreviewOptions StreamPreviewOptions(const inkprint::PrintResult &result, int scale) {
    inkstream::PreviewOptions options;
    options.scale = scale;
    for (const inkprint::InkLayout &layout : result.layouts) {
        inkstream::PlaneDepths depths = inkstream::kDefaultDepths;
        // One depth entry per layout; planes beyond planeCount keep kDefaultDepths.
        for (int p = 0; p < layout.planeCount; ++p) depths[p] = layout.bits[p];
        options.depths.push_back(depths);
    }
    for (const inkprint::PixelSize &size : result.sizes) {
        // Negative sizes are clamped to 0 before the unsigned conversion, which would otherwise
        // turn -1 into a huge size.
        options.sizes.push_back({std::uint64_t(std::max(size.width, 0)),
                                 std::uint64_t(std::max(size.height, 0))});
    }
    return options;
}

inkstream::PreviewResult JobPreview::Finish() {
    State &s = *state_;
    Item done;
    done.kind = Item::kDone;
    // kDone is queued after all pending items, so the thread draws everything before it returns
    // and the join completes.
    s.Push(std::move(done));
    s.thread.join();
    return s.result;
}

}  // namespace inkband::tool
