// Drawing a printed page back: the stream of a synthetic A4 page at 600 dpi
// (C M Y K c m at 2 bits), made once through the exports, then
//   read      the stream read and judged without rows (inkband check);
//   draw/N    the page drawn at a reduction of N into a sink that drops the
//             rows (N = 4: 150 dpi, the default preview; N = 1: every dot);
//   png/N     the same written as a PNG file (inkband decode --png).
// Bytes processed are the stream's bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "inkband/output.h"
#include "inkstream/render.h"
#include "inkstream/stream_reader.h"
#include "page_data.h"

namespace {

using bench::Bytes;

// The page's stream, as the driver would send it.
Bytes PageStream(const bench::Page &page) {
    // Drives the output exports the way a driver does: open, the two init calls, one produce per
    // row, then a flush, then close. After each produce or flush, send collects the produced
    // segments. Any failure empties the stream, which Usable then rejects.
    const bench::PageFormat &f = page.format;
    Bytes stream;
    // out receives a pointer value that send reinterprets as the SegmentList just produced.
    uint64_t job = 0, out = 0;
    const JobInfo info{};
    SetupBlock setup{};
    setup.inkRowCode = f.inkRowCode;
    setup.inkColumnCode = f.inkColumnCode;
    RasterLine line{};
    // Each plane line gets the full page width; the int16_t cast truncates widths above 32767.
    for (int p = 0; p < f.planes; ++p)
        line.planeLines[p].pixelCount = static_cast<int16_t>(f.width);
    // Appends every segment of the list that out points at, in order, then reports whether
    // OutputComplete succeeded. It runs after each produce and after the flush.
    auto send = [&] {
        const auto *list = reinterpret_cast<const SegmentList *>(out);
        for (int i = 0; i < list->count; ++i) {
            stream.insert(stream.end(), list->segments[i].data,
                          list->segments[i].data + list->segments[i].length);
        }
        return OutputComplete(&job) == ResultOk;
    };
    // The && chain stops at the first failure; note that opening succeeds with ResultOpened, not
    // ResultOk.
    bool ok = OutputOpen(&job) == ResultOpened &&
              OutputInitTwo(&job, &info, OUTPUT_INIT_CHECK) == ResultOk &&
              OutputInitPart(&job, &setup) == ResultOk;
    for (int y = 0; ok && y < f.height; ++y) {
        line.row = y;
        // The rows point into page, the temporary built in PhotoPage, which stays alive for this
        // whole call.
        for (int p = 0; p < f.planes; ++p) line.planeLines[p].data = page.Row(y, p);
        ok = OutputProduceTwo(&job, &line, &out) == ResultOk && send();
    }
    // The flush collects whatever output is still held after the last row.
    ok = ok && OutputFlush(&job, &out) == ResultOk && send();
    // Close runs whether or not the steps above succeeded.
    OutputClose(&job);
    if (!ok) stream.clear();
    return stream;
}

struct Prepared {
    Bytes stream;
    inkstream::StreamReport report;
};

const Prepared &PhotoPage() {
    // The stream and its report are built once and shared by every benchmark. Rows are not kept,
    // because the report only serves for checks and for locating page 0.
    static const Prepared prepared = [] {
        Prepared p;
        p.stream = PageStream(bench::MakePage(bench::kA4At600, bench::PageKind::kPhoto));
        inkstream::ReadOptions options;
        options.keepRows = false;
        p.report = inkstream::ReadStream(p.stream, options);
        return p;
    }();
    return prepared;
}

class NullSink : public inkstream::PictureSink {
public:
    bool Begin(int, int, int) override { return true; }
    bool Row(const std::uint8_t *pixels) override {
        // Keeps the row pointer observed, so the drawing work cannot be optimised away.
        benchmark::DoNotOptimize(pixels);
        return true;
    }
    bool End() override { return true; }
    std::string Error() const override { return {}; }
};

bool Usable(benchmark::State &state, const Prepared &page) {
    // Draw uses pages[0] and page index 0, so exactly one page is required.
    if (page.stream.empty() || !page.report.Ok() || page.report.pages.size() != 1) {
        state.SkipWithError("the page's stream did not come out whole");
        return false;
    }
    return true;
}

void Read(benchmark::State &state) {
    const Prepared &page = PhotoPage();
    if (!Usable(state, page)) return;
    inkstream::ReadOptions options;
    options.keepRows = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(inkstream::ReadStream(page.stream, options).commands.size());
    }
    // Throughput counts the whole stream once per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.stream.size()));
}

void Draw(benchmark::State &state, int scale, bool png) {
    const Prepared &page = PhotoPage();
    if (!Usable(state, page)) return;
    // The process id in the name keeps concurrent runs from sharing one file; each iteration
    // overwrites it.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("inkstream-bench-" + std::to_string(::getpid()) + ".png"))
                                 .string();
    inkstream::DrawOptions options;
    options.scale = scale;
    for (auto _ : state) {
        // A fresh sink for each iteration, so no state carries over between draws.
        NullSink sink;
        const inkstream::DrawResult r =
            png ? inkstream::WritePagePng(path, page.stream, page.report, 0, options)
                : inkstream::DrawPage(page.report.pages[0],
                                      inkstream::StreamBands(page.stream, page.report, 0), options,
                                      sink);
        if (!r.error.empty()) {
            state.SkipWithError(r.error.c_str());
            // break rather than return, so the byte count and the file removal below still run.
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.stream.size()));
    if (png) {
        std::error_code ec;
        // The size of the last PNG written, in millions of bytes.
        state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
        std::remove(path.c_str());
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // An unknown flag ends the run with status 1 instead of being ignored.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string page = std::string("Preview/") + bench::kA4At600.name + "/photo/";
    benchmark::RegisterBenchmark((page + "read").c_str(), Read)->Unit(benchmark::kMillisecond);
    // Registers four drawing benchmarks, for scales 4 and 1, each as draw and png; for example
    // page + "png/4".
    for (const int scale : {4, 1}) {
        for (const bool png : {false, true}) {
            benchmark::RegisterBenchmark(
                (page + (png ? "png/" : "draw/") + std::to_string(scale)).c_str(),
                [scale, png](benchmark::State &state) { Draw(state, scale, png); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
