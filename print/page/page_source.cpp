#include "inkprint/page/page_source.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "inkprint/core/row_buffer.h"
#include "inkprint/core/worker_pool.h"
#include "inkprint/page/planes.h"

namespace inkprint {
namespace {

// Lines read and split together, and the lines of one task.
constexpr int kBatchRows = 32;
constexpr int kTaskRows = 4;

struct Batch {
    RowBuffer<uint8_t> lines;                   // kBatchRows raster lines
    std::array<RowBuffer<uint8_t>, 6> planes;  // kBatchRows rows of each plane
    std::array<uint8_t, kBatchRows> inked{};      // per row, its planes with ink (bit i: plane i)
    int rows = 0;
    int colour = -1;  // planar pages: the colour of every line; else -1
    int first = 0;    // the page row of the first line
};

}  // namespace

// Three batches take turns: the calling thread reads lines into one, the
// workers split the one read before, and the rows of the one before that are
// handed out.
struct CupsPageSource::State {
    CupsRasterReader &reader;
    RasterFormat format;
    RasterMapping mapping;
    RasterSplitter splitter;
    PagePlacement placement;
    // The printed columns are not whole lines: rows are split whole into a
    // scratch row first, then cut.
    bool cut;
    WorkerPool pool;
    std::array<int, 6> planeBytes{};  // of a row cut to the printed columns
    long long linesInPage;  // height, or height times the colours of a planar page
    long long linesRead = 0;
    bool ended = false;     // every line is read, or the stream stopped early
    Batch batches[3];
    int filled = -1;     // read, not yet split
    int splitting = -1;  // being split by the workers
    int ready = -1;      // split: its rows are handed out
    int served = 0;      // rows of the ready batch handed out
    int rowsOut = 0;
    std::function<void(int)> task;
    // Planar pages: every colour but the last, whole, in its plane's rows, and
    // per page row the held planes with ink.
    std::array<RowBuffer<uint8_t>, 6> held;
    std::vector<uint8_t> heldInk;

    State(CupsRasterReader &r, const RasterFormat &f, const RasterMapping &m,
          const PagePlacement &p, int threads)
        : reader(r), format(f), mapping(m), splitter(f, m), placement(p),
          cut(p.firstColumn != 0 || p.columns != f.width), pool(ThreadCount(threads)),
          linesInPage(f.colourOrder == kOrderPlanar ? static_cast<long long>(f.height) * m.colours
                                                    : f.height) {
        for (int i = 0; i < m.layout.planeCount; ++i) {
            planeBytes[i] = PackedRowBytes(std::max(p.columns, 1), m.layout.bits[i]);
        }
        for (Batch &b : batches) {
            b.lines = RowBuffer<uint8_t>(std::size_t(f.bytesPerLine) * kBatchRows);
            for (int i = 0; i < m.layout.planeCount; ++i) {
                b.planes[i] = RowBuffer<uint8_t>(std::size_t(planeBytes[i]) * kBatchRows);
            }
        }
        if (f.colourOrder == kOrderPlanar && p.rows > 0) {
            for (int i = 0; i < m.layout.planeCount; ++i) {
                if (!Last(m.source[i])) {
                    held[i] = RowBuffer<uint8_t>(std::size_t(planeBytes[i]) * std::size_t(p.rows));
                }
            }
            heldInk.assign(std::size_t(p.rows), 0);
        }
    }

    ~State() {
        if (splitting < 0) return;
        try {
            pool.Wait();
        } catch (...) {
            // The page is being dropped; what went wrong no longer matters.
        }
    }

    bool Planar() const { return format.colourOrder == kOrderPlanar; }
    bool Last(int colour) const { return colour == mapping.colours - 1; }

    uint8_t *PlaneRow(Batch &b, int plane, int row) {
        return b.planes[plane].data() + std::size_t(row) * std::size_t(planeBytes[plane]);
    }
    uint8_t *HeldRow(int plane, int row) {
        return held[plane].data() + std::size_t(row) * std::size_t(planeBytes[plane]);
    }

    // Reads the next lines of the page into `b`: of one colour on a planar page.
    void Fill(Batch &b) {
        const long long height = format.height;
        b.colour = Planar() ? int(linesRead / height) : -1;
        b.first = int(linesRead % height);
        const int wanted = int(std::min<long long>(kBatchRows, height - b.first));
        b.rows = 0;
        while (b.rows < wanted &&
               reader.ReadLine(b.lines.data() + std::size_t(b.rows) * std::size_t(format.bytesPerLine),
                               format.bytesPerLine)) {
            ++b.rows;
        }
        linesRead += b.rows;
        ended = b.rows < wanted || linesRead == linesInPage;
    }

    bool Printed(int pageRow) const {
        return placement.columns > 0 && pageRow >= placement.firstRow &&
               pageRow < placement.firstRow + placement.rows;
    }

    // A colour's line (or, with plane -1, a whole line) into plane rows cut to
    // the printed columns; the planes with ink.
    unsigned SplitInto(int colour, const uint8_t *line, uint8_t *const out[6]) {
        if (!cut) {
            if (colour < 0) return splitter.Split(line, out);
            const int plane = splitter.PlaneOf(colour);
            return splitter.SplitColour(colour, line, out[plane]) ? 1u << plane : 0u;
        }
        thread_local std::vector<uint8_t> whole[6];
        uint8_t *rows[6] = {};
        for (int i = 0; i < mapping.layout.planeCount; ++i) {
            whole[i].resize(std::size_t(PackedRowBytes(format.width, mapping.layout.bits[i])));
            rows[i] = whole[i].data();
        }
        unsigned inked = 0;
        if (colour < 0) {
            inked = splitter.Split(line, rows);
        } else if (splitter.SplitColour(colour, line, rows[splitter.PlaneOf(colour)])) {
            inked = 1u << splitter.PlaneOf(colour);
        }
        unsigned kept = 0;
        for (int i = 0; i < mapping.layout.planeCount; ++i) {
            if (!(inked & (1u << i))) continue;
            uint8_t *row = out[i];
            row[planeBytes[i] - 1] = 0;  // the bits past the printed pixels
            CopyPixels(rows[i], placement.firstColumn, placement.columns, mapping.layout.bits[i],
                       row, 0);
            if (RowHasInk(row, std::size_t(planeBytes[i]))) kept |= 1u << i;
        }
        return kept;
    }

    void SplitRow(Batch &b, int row) {
        const uint8_t *line = b.lines.data() + std::size_t(row) * std::size_t(format.bytesPerLine);
        const int pageRow = b.first + row;
        b.inked[std::size_t(row)] = 0;
        if (!Printed(pageRow)) return;  // read, and left out
        uint8_t *planes[6] = {};
        for (int i = 0; i < mapping.layout.planeCount; ++i) {
            planes[i] = held[i].size() > 0 ? HeldRow(i, pageRow - placement.firstRow)
                                           : PlaneRow(b, i, row);
        }
        const unsigned inked = SplitInto(b.colour, line, planes);
        if (b.colour >= 0 && !Last(b.colour)) {
            heldInk[std::size_t(pageRow - placement.firstRow)] |= uint8_t(inked);
        } else {
            const uint8_t before = b.colour < 0 ? 0 : heldInk[std::size_t(pageRow - placement.firstRow)];
            b.inked[std::size_t(row)] = uint8_t(before | inked);
        }
    }

    // Hands the filled batch to the workers, and reads the next one meanwhile.
    // False when nothing is left to hand out.
    bool Advance() {
        ready = -1;
        served = 0;
        if (splitting >= 0) {
            pool.Wait();
            ready = splitting;
            splitting = -1;
        }
        if (filled >= 0) {
            splitting = filled;
            filled = -1;
            Batch *b = &batches[splitting];
            task = [this, b](int t) {
                const int end = std::min(b->rows, (t + 1) * kTaskRows);
                for (int row = t * kTaskRows; row < end; ++row) SplitRow(*b, row);
            };
            pool.Start((b->rows + kTaskRows - 1) / kTaskRows, task);
        }
        if (!ended) {
            for (int i = 0; i < 3; ++i) {
                if (i != ready && i != splitting) filled = i;
            }
            Fill(batches[filled]);
            if (batches[filled].rows == 0) filled = -1;
        }
        return ready >= 0 || splitting >= 0 || filled >= 0;
    }

    // Rows of the ready batch still to be handed out (a planar page's colours
    // before the last hand out none).
    bool HasRows() const {
        if (ready < 0) return false;
        const Batch &b = batches[ready];
        return served < b.rows && (b.colour < 0 || Last(b.colour));
    }
};

CupsPageSource::CupsPageSource(CupsRasterReader &reader, const RasterFormat &format,
                               const RasterMapping &mapping, const PagePlacement &placement,
                               int threads)
    : state_(std::make_unique<State>(reader, format, mapping, placement, threads)) {}

CupsPageSource::~CupsPageSource() = default;

int CupsPageSource::width() const { return state_->format.width; }
int CupsPageSource::height() const { return state_->format.height; }
const InkLayout &CupsPageSource::layout() const { return state_->mapping.layout; }
int CupsPageSource::rowsRead() const { return state_->rowsOut; }

bool CupsPageSource::ReadRow(int, const uint8_t *planes[6]) {
    State &s = *state_;
    while (!s.HasRows()) {
        if (!s.Advance()) return false;
    }
    Batch &b = s.batches[s.ready];
    const int row = s.served++;
    const unsigned inked = b.inked[std::size_t(row)];
    for (int i = 0; i < s.mapping.layout.planeCount; ++i) {
        const bool isHeld = s.held[i].size() > 0;
        planes[i] = !(inked & (1u << i)) ? nullptr
                    : isHeld ? s.HeldRow(i, b.first + row - s.placement.firstRow)
                             : s.PlaneRow(b, i, row);
    }
    ++s.rowsOut;
    return true;
}

}  // namespace inkprint
