// Whole pages, and two baselines over the same plane rows:
//   inkband   OutputInitPart, OutputProduceTwo + OutputComplete for every
//             raster row, OutputFlush + OutputComplete, on one open job;
//   memcpy    every plane row copied into a band-sized buffer (the floor);
//   packbits  every plane row encoded by libtiff's PackBits into a TIFF file
//             in memory.
// Bytes processed are the page's plane rows in every case. Beside them, the
// set-up and flush of a page without rows, which every inkband page costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "benchmarks.h"
#include "inkband/output.h"
#include "packbits_page.h"
#include "support/fault_memory.h"

namespace bench {
namespace {

// Raster rows held by MemcpyPage's band buffer.
constexpr int kBandRows = 16;
// Each page benchmark runs this many times; the summary reads the medians.
constexpr int kRepetitions = 5;

// All three ways report the same input bytes per page, so their throughputs compare directly.
void SetPageCounters(benchmark::State &state, const Page &page) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(page.InputBytes()));
}

// Bytes of the segments a producing call handed out.
std::size_t SegmentBytes(uint64_t out) {
    // The producing call leaves the address of a SegmentList in `out`; the lengths of its `count`
    // segments are summed.
    const auto *list = reinterpret_cast<const SegmentList *>(out);
    std::size_t bytes = 0;
    for (int i = 0; i < list->count; ++i) bytes += list->segments[i].length;
    return bytes;
}

// The page through the exports; with `rows` false its set-up and flush
// only, which every page costs whatever its rows.
void InkbandPage(benchmark::State &state, const PageFormat *format, PageKind kind, bool rows) {
    // The page is made here, outside the timed loop, on first use.
    const Page &page = CachedPage(*format, kind);
    const PageFormat &f = page.format;
    uint64_t job = 0, out = 0;
    const JobInfo info{};
    // One job is opened for the whole benchmark; each iteration times only a page on it. If it
    // does not open, the benchmark is skipped before any counter is set.
    if (OutputOpen(&job) != ResultOpened ||
        OutputInitTwo(&job, &info, OUTPUT_INIT_CHECK) != ResultOk) {
        state.SkipWithError("the job did not open");
        return;
    }
    SetupBlock setup{};
    setup.inkRowCode = f.inkRowCode;
    setup.inkColumnCode = f.inkColumnCode;
    RasterLine line{};
    // Each used plane gets the page width; the planes beyond f.planes keep zero pixels.
    for (int p = 0; p < f.planes; ++p)
        line.planeLines[p].pixelCount = static_cast<int16_t>(f.width);

    long allocations = 0, lineAllocations = 0;
    std::size_t outputBytes = 0;
    const char *error = nullptr;
    for (auto _ : state) {
        // Two snapshots: atStart before OutputInitPart and beforeLines after it, so
        // lineAllocations counts only the row calls while allocations counts set-up, rows and
        // flush.
        const long atStart = inkband::testing::Allocations();
        if (OutputInitPart(&job, &setup) != ResultOk) error = "OutputInitPart failed";
        const long beforeLines = inkband::testing::Allocations();
        // With `rows` false this loop never runs, which leaves only set-up and flush. It also
        // stops at the first failed call.
        for (int y = 0; rows && y < f.height && error == nullptr; ++y) {
            line.row = y;
            // The data pointers go straight into the page's pool, so rows that repeat pass the
            // same memory.
            for (int p = 0; p < f.planes; ++p) line.planeLines[p].data = page.Row(y, p);
            if (OutputProduceTwo(&job, &line, &out) != ResultOk) error = "OutputProduceTwo failed";
            outputBytes += SegmentBytes(out);
            if (OutputComplete(&job) != ResultOk) error = "OutputComplete failed";
        }
        lineAllocations += inkband::testing::Allocations() - beforeLines;
        if (OutputFlush(&job, &out) != ResultOk) error = "OutputFlush failed";
        outputBytes += SegmentBytes(out);
        if (OutputComplete(&job) != ResultOk) error = "OutputComplete failed";
        allocations += inkband::testing::Allocations() - atStart;
        // An error ends the loop only after the flush and its OutputComplete have run, and then
        // reports the message of the last failing call.
        if (error != nullptr) {
            state.SkipWithError(error);
            break;
        }
    }
    // Closed once, after every iteration.
    OutputClose(&job);
    // The set-up run processes no rows, so it reports no bytes.
    if (rows) SetPageCounters(state, page);
    // Counters are per-page averages: 30 allocations over 10 iterations report 3.0.
    const auto pages = static_cast<double>(state.iterations());
    state.counters[kAllocsPerPage] = static_cast<double>(allocations) / pages;
    state.counters[kAllocsInLines] = static_cast<double>(lineAllocations) / pages;
    // Output bytes per page over input bytes: 7 MB out of 70 MB in gives 0.1.
    state.counters["out/in"] =
        static_cast<double>(outputBytes) / pages / static_cast<double>(page.InputBytes());
}

// Same signature as MemcpyPage and PackBitsPage, so the three share the registration table.
void InkbandRows(benchmark::State &state, const PageFormat *format, PageKind kind) {
    InkbandPage(state, format, kind, true);
}

// The blank page only supplies the format; no rows are sent.
void InkbandSetUp(benchmark::State &state, const PageFormat *format) {
    InkbandPage(state, format, PageKind::kBlank, false);
}

void MemcpyPage(benchmark::State &state, const PageFormat *format, PageKind kind) {
    const Page &page = CachedPage(*format, kind);
    const PageFormat &f = page.format;
    const auto rowBytes = static_cast<std::size_t>(page.rowBytes);
    // One band: 16 raster rows of every plane, each rowBytes long.
    Bytes band(kBandRows * static_cast<std::size_t>(f.planes) * rowBytes);
    for (auto _ : state) {
        for (int y = 0; y < f.height; ++y) {
            // Raster row y goes to band slot y % 16: at 6 planes, y = 17 lands at offset 6 *
            // rowBytes.
            uint8_t *to =
                band.data() + static_cast<std::size_t>(y % kBandRows * f.planes) * rowBytes;
            for (int p = 0; p < f.planes; ++p, to += rowBytes)
                std::memcpy(to, page.Row(y, p), rowBytes);
            // After each full band the copies are forced to count as done before the buffer is
            // overwritten.
            if (y % kBandRows == kBandRows - 1) benchmark::ClobberMemory();
        }
        // Marks the buffer as used so the copies cannot be left out.
        benchmark::DoNotOptimize(band.data());
        benchmark::ClobberMemory();
    }
    SetPageCounters(state, page);
}

void PackBitsPage(benchmark::State &state, const PageFormat *format, PageKind kind) {
    const Page &page = CachedPage(*format, kind);
    // One writer for every iteration, so its file memory is reused.
    PackBitsPageWriter writer;
    std::size_t fileBytes = 0;
    for (auto _ : state) {
        fileBytes = writer.WritePage(page);
        if (fileBytes == 0) {
            state.SkipWithError("libtiff failed");
            break;
        }
        benchmark::DoNotOptimize(writer.bytes().data());
    }
    SetPageCounters(state, page);
    // Taken from the last iteration; the size includes the TIFF header and directory as well as
    // the PackBits data.
    state.counters["out/in"] =
        static_cast<double>(fileBytes) / static_cast<double>(page.InputBytes());
}

}  // namespace

// Pages are made once, on first use, before any timing.
const Page &CachedPage(const PageFormat &format, PageKind kind) {
    // Keyed by format name and kind: the same pair always returns the same page, and two formats
    // with one name would share a page.
    static std::map<std::pair<std::string, PageKind>, std::unique_ptr<Page>> pages;
    auto &page = pages[{format.name, kind}];
    // The first lookup inserts an empty pointer, which is filled here.
    if (!page) page = std::make_unique<Page>(MakePage(format, kind));
    return *page;
}

std::string PageBenchmarkName(const PageFormat &format, PageKind kind, const char *what) {
    // Built from the same parts the summary uses to find the results, e.g.
    // "Page/1200dpi-4x1bit/text/memcpy".
    return std::string("Page/") + format.name + "/" + KindName(kind) + "/" + what;
}

std::string PageSetUpBenchmarkName(const PageFormat &format) {
    return std::string("PageSetUp/") + format.name;
}

void RegisterPageBenchmarks() {
    // Milliseconds of wall time, kRepetitions runs, and only the aggregates shown.
    const auto configure = [](benchmark::internal::Benchmark *benchmark) {
        benchmark->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(kRepetitions)
            ->DisplayAggregatesOnly();
    };
    for (const PageFormat *format : {&kA4At600, &kA4At1200}) {
        // One set-up benchmark per format, then the three ways for every kind.
        configure(benchmark::RegisterBenchmark(PageSetUpBenchmarkName(*format).c_str(), InkbandSetUp,
                                               format));
        for (const PageKind kind : {PageKind::kBlank, PageKind::kText, PageKind::kPhoto}) {
            // Pairs each kWhat name with its function so that registered names match the ones
            // PrintSummary looks up.
            const std::pair<const char *,
                            void (*)(benchmark::State &, const PageFormat *, PageKind)>
                runs[] = {
                    {kInkband, InkbandRows}, {kMemcpy, MemcpyPage}, {kPackBits, PackBitsPage}};
            for (const auto &[what, run] : runs) {
                configure(benchmark::RegisterBenchmark(PageBenchmarkName(*format, kind, what).c_str(),
                                                       run, format, kind));
            }
        }
    }
}

}  // namespace bench
