// The benchmark program: Google Benchmark's usual output, then a summary of
// the page benchmarks (medians over the repetitions) with the ratios that the
// goals are stated in.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "benchmarks.h"
#include "summary_reporter.h"

namespace {

using bench::Result;
using bench::SummaryReporter;

// Looks up the page results under the names from benchmarks.h. The table header is printed once,
// before the first row, and the notes after it only if some row was printed.
void PrintSummary(const SummaryReporter &reporter) {
    using namespace bench;
    bool header = false;
    // The same formats and kinds that RegisterPageBenchmarks registers, so each name can match.
    for (const PageFormat *format : {&kA4At600, &kA4At1200}) {
        const Result *setUp = reporter.Find(PageSetUpBenchmarkName(*format));
        for (const PageKind kind : {PageKind::kBlank, PageKind::kText, PageKind::kPhoto}) {
            const Result *ink = reporter.Find(PageBenchmarkName(*format, kind, kInkband));
            const Result *copy = reporter.Find(PageBenchmarkName(*format, kind, kMemcpy));
            const Result *tiff = reporter.Find(PageBenchmarkName(*format, kind, kPackBits));
            // A format and kind without an inkband result gets no row, whatever else ran.
            if (ink == nullptr) continue;
            if (!header) {
                std::printf("\nWhole pages, medians (ms per page)\n");
                std::printf("%-20s %6s %9s %9s %9s %9s %14s %16s %13s %14s\n", "page", "ink", "inkband",
                            "set-up", "memcpy", "packbits", "inkband/memcpy", "packbits/inkband",
                            "MemAlloc/page", "MemAlloc/lines");
                header = true;
            }
            // The same cached page the benchmarks timed, so its coverage needs no new page.
            const Page &page = CachedPage(*format, kind);
            char name[64];
            std::snprintf(name, sizeof name, "%s %s", format->name, KindName(kind));
            // Coverage as a percentage: 0.123 prints as 12.3%.
            std::printf("%-20s %5.1f%% %9.2f", name, 100 * page.Coverage(), ink->milliseconds);
            // In the header's order: set-up, memcpy, packbits; a missing result prints "-".
            for (const Result *other : {setUp, copy, tiff}) {
                if (other != nullptr)
                    std::printf(" %9.2f", other->milliseconds);
                else
                    std::printf(" %9s", "-");
            }
            // Time over the floor: 6 ms against 4 ms prints 1.50, which is what the blank and text
            // goal of 1.5 is checked against.
            if (copy != nullptr)
                std::printf(" %14.2f", ink->milliseconds / copy->milliseconds);
            else
                std::printf(" %14s", "-");
            // Inverted so larger is better: 120 ms of PackBits against 10 ms prints 12.0, meeting
            // the photo goal of 10.
            if (tiff != nullptr)
                std::printf(" %16.1f", tiff->milliseconds / ink->milliseconds);
            else
                std::printf(" %16s", "-");
            // Both counters are per-page averages set by InkbandPage.
            std::printf(" %13.1f %14.1f\n", ink->counters.at(kAllocsPerPage),
                        ink->counters.at(kAllocsInLines));
        }
    }
    if (header) {
        std::printf(
            "set-up: OutputInitPart + OutputFlush + OutputComplete of a page without rows, measured on "
            "its own; every inkband page pays it (how much depends on whether the allocator gave the "
            "band buffers back to the system).\n"
            "Goals: blank and text inkband/memcpy <= 1.5; photo packbits/inkband >= 10 and "
            "inkband/memcpy <= 5; MemAlloc/lines 0.\n");
    }
}

}  // namespace

int main(int argc, char **argv) {
    // Initialize removes the flags it knows; anything left over is reported and ends the program
    // with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Benchmarks must be registered before RunSpecifiedBenchmarks.
    bench::RegisterRowBenchmarks();
    bench::RegisterPageBenchmarks();
    // Colours only on a terminal.
    SummaryReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_Defaults
                                                    : benchmark::ConsoleReporter::OO_Tabular);
    // The reporter prints the usual output and keeps the results that PrintSummary reads
    // afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
