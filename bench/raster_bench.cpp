// Halftoned CUPS raster: splitting lines of every layout into plane rows
// against a plain copy of the same bytes (one thread, lines in memory), and
// the filter rastertoinkband on Ghostscript's six-colour 1-bit raster of the
// benchmark pages against CUPS's sample ink-jet filter on the same file, and
// against reading the file's lines with libcups alone.
#include "raster_bench.h"

#include <benchmark/benchmark.h>
#include <cups/raster.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "inkprint/page/raster_planes.h"
#include "pipeline_inputs.h"

namespace bench {
namespace {

// The filter's path is fixed at build time; Filter and the registration loop tell the two programs
// apart only by comparing paths, so this path and kSampleFilter must differ.
const std::string kFilter = RASTERTOINKBAND_PATH;

// A4 at 600 dpi, every line its own (so that the copy reads memory, not a
// cache).
constexpr int kWidth = 4960;
// Every line of the page gets its own bytes in PageLines, so one page of CMYK-1 chunked lines is
// 2480 × 7016 bytes, about 17 MB.
constexpr int kHeight = 7016;

// A raster colour space and the bits each colour takes in a pixel.
struct Layout {
    const char *name;
    int space, bits;
};
// Six layouts in two orders give twelve split and memcpy pairs.
constexpr Layout kLayouts[] = {
    {"CMYK-1", inkprint::kRasterCmyk, 1},     {"CMYK-2", inkprint::kRasterCmyk, 2},
    {"CMYK-4", inkprint::kRasterCmyk, 4},     {"KCMYcm-1", inkprint::kRasterKcmycm, 1},
    {"KCMYcm-2", inkprint::kRasterKcmycm, 2}, {"KCMYcm-4", inkprint::kRasterKcmycm, 4},
};
// SplitName and PrintRasterSummary index this with the order value itself, so the names are right
// only while kOrderChunked is 0 and kOrderBanded is 1.
constexpr const char *kOrders[] = {"chunked", "banded"};

// The format Ghostscript writes for a layout and order (1-bit KCMYcm: 8 bits
// a pixel).
inkprint::RasterFormat FormatOf(const Layout &layout, int order) {
    const int colours = layout.space == inkprint::kRasterKcmycm ? 6 : 4;
    inkprint::RasterFormat f;
    f.colourSpace = layout.space;
    f.bitsPerColour = layout.bits;
    f.colourOrder = order;
    f.width = kWidth;
    f.height = kHeight;
    f.numColours = colours;
    // Six colours at 1 bit take a whole byte per pixel, not 6 bits.
    const bool padded = colours == 6 && layout.bits == 1;
    // One colour's row rounded up to whole bytes: 4960 pixels at 2 bits give 1240 bytes.
    const int colourBytes = (kWidth * layout.bits + 7) / 8;
    // Chunked keeps a pixel's colours together: CMYK-2 gives 8 bits a pixel and (4960 × 8 + 7) / 8
    // = 4960 bytes a line.
    if (order == inkprint::kOrderChunked) {
        f.bitsPerPixel = padded ? 8 : colours * layout.bits;
        f.bytesPerLine = (kWidth * f.bitsPerPixel + 7) / 8;
    } else {
        // Banded puts each colour's row after the last: KCMYcm-4 gives 6 × 2480 = 14880 bytes a
        // line.
        f.bitsPerPixel = padded ? 8 : layout.bits;
        f.bytesPerLine = colours * colourBytes;
    }
    return f;
}

// A page of lines of halftone-like noise: every byte inked.
std::vector<uint8_t> PageLines(std::size_t bytes) {
    std::vector<uint8_t> pool(bytes * kHeight);
    // A fixed seed makes every run split the same bytes.
    uint32_t seed = 24;
    for (uint8_t &b : pool) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is kept because the low bits of a power-of-two linear congruential
        // generator repeat with short periods.
        b = uint8_t(seed >> 24);
    }
    return pool;
}

void SplitPage(benchmark::State &state, Layout layout, int order) {
    // Format, mapping, splitter and the page are all built before the timed loop, so each
    // iteration times only the Split calls.
    const inkprint::RasterFormat format = FormatOf(layout, order);
    const inkprint::RasterMapping mapping = inkprint::MapRasterFormat(format);
    const inkprint::RasterSplitter splitter(format, mapping);
    const std::size_t lineBytes = std::size_t(format.bytesPerLine);
    const std::vector<uint8_t> pool = PageLines(lineBytes);
    // At most six planes; out slots beyond mapping.layout.planeCount stay null.
    std::vector<std::vector<uint8_t>> planes(6);
    uint8_t *out[6] = {};
    for (int i = 0; i < mapping.layout.planeCount; ++i) {
        planes[i].resize(std::size_t(inkprint::PackedRowBytes(kWidth, mapping.layout.bits[i])));
        out[i] = planes[i].data();
    }
    unsigned inked = 0;
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            // Split's results are ORed and handed to DoNotOptimize so that the calls cannot be
            // dropped as unused.
            inked |= splitter.Split(pool.data() + std::size_t(y) * lineBytes, out);
        }
        benchmark::DoNotOptimize(inked);
    }
    // Counts input raster bytes, exactly as CopyPage does, so the two throughputs compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(lineBytes) * kHeight);
}

// The same lines copied into a band of 16 lines: the floor.
void CopyPage(benchmark::State &state, Layout layout, int order) {
    const std::size_t lineBytes = std::size_t(FormatOf(layout, order).bytesPerLine);
    const std::vector<uint8_t> pool = PageLines(lineBytes);
    std::vector<uint8_t> band(lineBytes * 16);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            // y % 16 cycles the destination through the same 16 lines, so the stores stay in cache
            // while the source streams through the whole page.
            std::memcpy(band.data() + std::size_t(y % 16) * lineBytes,
                        pool.data() + std::size_t(y) * lineBytes, lineBytes);
        }
        // Keeps the copies from being dropped as dead stores.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(lineBytes) * kHeight);
}

// Gives names such as "RasterSplit/a4-600dpi/CMYK-2/banded/split"; PrintRasterSummary finds
// results by these same strings.
std::string SplitName(const Layout &layout, int order, const char *what) {
    return std::string("RasterSplit/a4-600dpi/") + layout.name + "/" + kOrders[order] + "/" + what;
}

// Every line of a raster file read with libcups, in this process.
void ReadWithLibcups(benchmark::State &state, const PageFiles *(*page)()) {
    const std::string path = page()->halftoned;
    for (auto _ : state) {
        // The file is opened inside the loop, so the time includes opening and header parsing, not
        // just pixel reads.
        const int fd = ::open(path.c_str(), O_RDONLY);
        cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
        cups_page_header2_t header;
        std::vector<uint8_t> line;
        // Reads each page of the file in turn; when cupsRasterOpen gives null no line is read.
        while (raster && cupsRasterReadHeader2(raster, &header)) {
            line.resize(header.cupsBytesPerLine);
            for (unsigned y = 0; y < header.cupsHeight; ++y) {
                // Every line goes into the one reused buffer; its contents are never looked at.
                cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine);
            }
        }
        if (raster) cupsRasterClose(raster);
        ::close(fd);
    }
}

// A CUPS filter run on the page's halftoned raster, as CUPS runs it.
void Filter(benchmark::State &state, const PageFiles *(*page)(), std::string program) {
    if (program == kSampleFilter) {
        // The sample filter runs only with a PPD and an executable file; otherwise the benchmark
        // is reported as skipped with an error.
        if (Inputs().samplePpd.empty() || access(kSampleFilter, X_OK) != 0) {
            state.SkipWithError("CUPS's sample filter or ppdc is not installed");
            return;
        }
        // setenv changes this process's environment, and the value stays set after this benchmark.
        setenv("PPD", Inputs().samplePpd.c_str(), 1);
    }
    // The arguments follow the CUPS filter convention: job id, user, title, copies, options, then
    // the file.
    TimeChild(state, {program, "1", "user", "title", "1", "", page()->halftoned}, program);
}

std::string FilterName(const char *kind, const char *what) {
    // Gives names such as "Filter/a4-720dpi-kcmycm1/<page>/sample-filter".
    return std::string("Filter/a4-720dpi-kcmycm1/") + kind + "/" + what;
}

}  // namespace

void RegisterRasterBenchmarks() {
    for (const Layout &layout : kLayouts) {
        for (int order : {inkprint::kOrderChunked, inkprint::kOrderBanded}) {
            benchmark::RegisterBenchmark(SplitName(layout, order, "split").c_str(), SplitPage,
                                         layout, order)
                ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark(SplitName(layout, order, "memcpy").c_str(), CopyPage,
                                         layout, order)
                ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
        }
    }
    for (const PipelinePage &kind : kPipelinePages) {
        for (const std::string &program : {kFilter, std::string(kSampleFilter)}) {
            // Labels by path comparison, so the label follows which path a program has.
            const char *what = program == kFilter ? "rastertoinkband" : "sample-filter";
            benchmark::RegisterBenchmark(FilterName(kind.name, what).c_str(), Filter, kind.files,
                                         program)
                ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(7)
                ->ReportAggregatesOnly(true);
        }
        benchmark::RegisterBenchmark(FilterName(kind.name, "libcups-read").c_str(),
                                     ReadWithLibcups, kind.files)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
}

void PrintRasterSummary(const SummaryReporter &reporter) {
    bool header = false;
    for (const Layout &layout : kLayouts) {
        for (int order : {inkprint::kOrderChunked, inkprint::kOrderBanded}) {
            const Result *split = reporter.Find(SplitName(layout, order, "split"));
            const Result *copy = reporter.Find(SplitName(layout, order, "memcpy"));
            // A layout and order appear only when both results exist; the header is printed once,
            // before the first row.
            if (!split || !copy) continue;
            if (!header) {
                std::printf("\nHalftoned raster lines into plane rows, one thread, A4 at 600 dpi "
                            "(ms per page)\n%-20s %9s %9s %12s\n",
                            "layout", "split", "memcpy", "split/memcpy");
                header = true;
            }
            const std::string name = std::string(layout.name) + " " + kOrders[order];
            // The last column is how many times the memcpy floor the split takes: 12 ms against 4
            // ms prints 3.00.
            std::printf("%-20s %9.2f %9.2f %12.2f\n", name.c_str(), split->milliseconds,
                        copy->milliseconds, split->milliseconds / copy->milliseconds);
        }
    }
    // Reset so the filter table gets its own header.
    header = false;
    for (const PipelinePage &kind : kPipelinePages) {
        const Result *ours = reporter.Find(FilterName(kind.name, "rastertoinkband"));
        const Result *sample = reporter.Find(FilterName(kind.name, "sample-filter"));
        const Result *read = reporter.Find(FilterName(kind.name, "libcups-read"));
        // Pages without a result from our filter are left out even if the other results exist.
        if (!ours) continue;
        if (!header) {
            std::printf("\nGhostscript's 1-bit KCMYcm raster of A4 at 720 dpi through a filter "
                        "(ms, medians)\n%-8s %16s %14s %13s %15s %13s\n",
                        "page", "rastertoinkband", "sample filter", "libcups read",
                        "ours/sample", "goal <= 1.5");
            header = true;
        }
        // Prints a result in a right-aligned column, or "-" when it is missing.
        const auto column = [](const Result *r, int width) {
            if (r) {
                std::printf(" %*.0f", width, r->milliseconds);
            } else {
                std::printf(" %*s", width, "-");
            }
        };
        std::printf("%-8s %16.0f", kind.name, ours->milliseconds);
        column(sample, 14);
        column(read, 13);
        if (sample) {
            const double ratio = ours->milliseconds / sample->milliseconds;
            // The goal is at most 1.5 times the sample filter: 300 ms against 240 ms gives 1.25,
            // "met".
            std::printf(" %15.2f %13s\n", ratio, ratio <= 1.5 ? "met" : "not met");
        } else if (read) {
            // No sample filter here: the floor is reading the raster.
            std::printf(" %15s %13s (ours/libcups read %.2f)\n", "-", "-",
                        ours->milliseconds / read->milliseconds);
        } else {
            // With neither comparison the line just ends after our time.
            std::printf("\n");
        }
    }
}

}  // namespace bench
