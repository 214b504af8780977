// The colour pipeline of inkband print, side by side with Ghostscript
// rendering the same page: A4 at 600 dpi, a photo and a page of text, from a
// JPEG and from an 8-bit CMYK CUPS raster, to the printer stream, on one
// thread and on all cores; peak memory of the same jobs run as the inkband
// program; an A3 page at 1200 dpi; and the cost of the default preview.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "inkprint/job/print_job.h"
#include "inkprint/job/setup_choice.h"
#include "pipeline_inputs.h"
#include "raster_bench.h"
#include "summary_reporter.h"

namespace bench {
namespace {

const std::string kTool = INKBAND_TOOL_PATH;

enum class Source { kJpeg, kRaster };

std::string InputOf(const PageFiles &page, Source source) {
    return source == Source::kJpeg ? page.jpeg : page.raster;
}

// Peak memory of `argv` run as a child, measured once per argument list.
double PeakMegabytes(const std::vector<std::string> &argv) {
    static std::map<std::vector<std::string>, double> measured;
    const auto it = measured.find(argv);
    if (it != measured.end()) return it->second;
    const ChildRun run = RunChild(argv);
    return measured[argv] = run.status == 0 ? run.peakMegabytes : -1;
}

// The whole job in this process: decoding or reading, fitting, separation,
// halftoning, the library; the stream is counted, not kept.
void Pipeline(benchmark::State &state, const PageFiles *(*page)(), Source source, int threads) {
    inkprint::PrintRequest request;
    request.inputs = {InputOf(*page(), source)};
    request.dpi = 600;
    request.setup = inkprint::ChooseSetup({});
    request.threads = threads;
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        inkprint::RunPrintJob(request, [&](const uint8_t *, std::size_t length) { bytes += length; });
    }
    state.counters["stream_MB"] = double(bytes) / (1 << 20);
    state.counters["peak_MB"] =
        PeakMegabytes({kTool, "print", request.inputs[0], "--dpi", "600", "-q", "--threads",
                       std::to_string(threads), "-o", "-"});
}

// Ghostscript rendering the page's PostScript to 8-bit CMYK raster at 600 dpi.
void Ghostscript(benchmark::State &state, const PageFiles *(*page)()) {
    TimeChild(state, GhostscriptRasterArgs(page()->postscript, Inputs().dir + "/gs-out.ras"),
              "gs");
}

// The inkband program on its own: time and peak memory. PHOTO in `args`
// stands for the photo's JPEG.
void Tool(benchmark::State &state, std::vector<std::string> args) {
    std::vector<std::string> argv = {kTool, "print", "-q", "-o", "-"};
    argv.insert(argv.end(), args.begin(), args.end());
    for (std::string &a : argv) {
        if (a == "PHOTO") a = Inputs().photo.jpeg;
    }
    TimeChild(state, argv, "inkband print");
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `first` and `second` in turn, `pairs` times each (the machine's
// speed drifts between runs taken one set after the other); the medians of
// their milliseconds, or nothing when a run failed (a negative time).
std::optional<std::pair<double, double>> MediansInTurn(int pairs,
                                                       const std::function<double()> &first,
                                                       const std::function<double()> &second) {
    std::vector<double> a, b;
    for (int i = 0; i < pairs; ++i) {
        a.push_back(first());
        b.push_back(second());
        if (a.back() < 0 || b.back() < 0) return std::nullopt;
    }
    return std::pair{Median(a), Median(b)};
}

// The default preview's cost: the photo printed without and with it, nine
// times each in turn; the time is the median with the preview, and the
// counters say both medians.
void PreviewCost(benchmark::State &state) {
    std::vector<std::string> plain = {kTool, "print", "-q", "-o", "-", Inputs().photo.jpeg,
                                      "--dpi", "600"};
    std::vector<std::string> preview = plain;
    preview.insert(preview.end(), {"--preview", Inputs().dir + "/preview.png"});
    const auto timed = [](const std::vector<std::string> &argv) {
        const ChildRun run = RunChild(argv);
        return run.status == 0 ? run.seconds * 1000 : -1.0;
    };
    for (auto _ : state) {
        const auto medians =
            MediansInTurn(9, [&] { return timed(plain); }, [&] { return timed(preview); });
        if (!medians) {
            state.SkipWithError("inkband print failed");
            return;
        }
        state.SetIterationTime(medians->second / 1000);
        state.counters["without_ms"] = medians->first;
        state.counters["with_ms"] = medians->second;
    }
}

// The scaling goal's figure: the photo's job from its JPEG on one thread and
// on eight, five times each in turn, in this process; the time is the median
// on eight, the counters both medians.
void PhotoScaling(benchmark::State &state) {
    inkprint::PrintRequest request;
    request.inputs = {Inputs().photo.jpeg};
    request.dpi = 600;
    request.setup = inkprint::ChooseSetup({});
    const auto timed = [&](int threads) {
        request.threads = threads;
        const auto start = std::chrono::steady_clock::now();
        inkprint::RunPrintJob(request, [](const uint8_t *, std::size_t) {});
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    for (auto _ : state) {
        const auto medians = MediansInTurn(5, [&] { return timed(1); }, [&] { return timed(8); });
        state.SetIterationTime(medians->second / 1000);
        state.counters["one_ms"] = medians->first;
        state.counters["eight_ms"] = medians->second;
    }
}

// The thread counts of the scaling table.
constexpr int kScaling[] = {1, 2, 4, 8};

std::string PipelineName(const char *kind, const char *source, int threads) {
    return std::string("Pipeline/a4-600dpi/") + kind + "/" + source + "/" +
           (threads == 1   ? std::string("1-thread")
            : threads == 0 ? std::string("all-cores")
                           : std::to_string(threads) + "-threads");
}

void Register() {
    for (const PipelinePage &kind : kPipelinePages) {
        for (Source source : {Source::kJpeg, Source::kRaster}) {
            for (int threads : {1, 0}) {
                benchmark::RegisterBenchmark(
                    PipelineName(kind.name, source == Source::kJpeg ? "jpeg" : "raster", threads).c_str(),
                    Pipeline, kind.files, source, threads)
                    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)
                    ->ReportAggregatesOnly(true);
            }
        }
        benchmark::RegisterBenchmark((std::string("Ghostscript/a4-600dpi/") + kind.name).c_str(),
                                     Ghostscript, kind.files)
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
    // How each page's job scales with threads.
    for (const PipelinePage &kind : kPipelinePages) {
        for (const char *source : {"jpeg", "raster"}) {
            for (int threads : kScaling) {
                if (threads == 1) continue;  // registered above
                benchmark::RegisterBenchmark(PipelineName(kind.name, source, threads).c_str(),
                                             Pipeline, kind.files,
                                             std::string(source) == "jpeg" ? Source::kJpeg
                                                                           : Source::kRaster,
                                             threads)
                    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)
                    ->ReportAggregatesOnly(true);
            }
        }
    }
    const auto tool = [](const char *name, std::vector<std::string> args) {
        benchmark::RegisterBenchmark(name, Tool, std::move(args))
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)
            ->ReportAggregatesOnly(true);
    };
    const std::vector<std::string> a3 = {"--dpi", "1200", "--page", "a3", "--band", "8"};
    tool("Tool/a3-1200dpi/test-page/all-cores", a3);
    std::vector<std::string> a3Photo = a3;
    a3Photo.push_back("PHOTO");
    tool("Tool/a3-1200dpi/photo/all-cores", a3Photo);
    benchmark::RegisterBenchmark("Pipeline/a4-600dpi/photo/jpeg/1-and-8-threads-in-turn",
                                 PhotoScaling)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("Tool/a4-600dpi/photo/preview-cost", PreviewCost)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
    RegisterRasterBenchmarks();
}

void PrintSummary(const SummaryReporter &reporter) {
    std::printf("\nA4 at 600 dpi to the printer stream, medians in ms (%u cores)\n",
                std::thread::hardware_concurrency());
    std::printf("%-13s %9s %10s %8s %11s %10s %8s %6s\n", "page", "1 thread", "all cores",
                "peak MB", "Ghostscript", "gs peak MB", "all/gs", "goal");
    for (const PipelinePage &kind : kPipelinePages) {
        const Result *gs = reporter.Find(std::string("Ghostscript/a4-600dpi/") + kind.name);
        for (const char *source : {"jpeg", "raster"}) {
            const Result *one = reporter.Find(PipelineName(kind.name, source, 1));
            const Result *all = reporter.Find(PipelineName(kind.name, source, 0));
            if (!one || !all) continue;
            const std::string name = std::string(kind.name) + " " + source;
            std::printf("%-13s %9.0f %10.0f %8.0f", name.c_str(), one->milliseconds,
                        all->milliseconds, all->counters.at("peak_MB"));
            if (gs) {
                // A page of text from raster: at most a quarter of Ghostscript's
                // render of it; every other page a tenth.
                const double goal = std::string(kind.name) == "text" &&
                                            std::string(source) == "raster" ? 0.25 : 0.10;
                const double ratio = all->milliseconds / gs->milliseconds;
                std::printf(" %11.0f %10.0f %8.2f <= %.2f %s\n", gs->milliseconds,
                            gs->counters.at("peak_MB"), ratio, goal,
                            ratio <= goal ? "met" : "not met");
            } else {
                std::printf("\n");
            }
        }
    }
    for (const char *page : {"test-page", "photo"}) {
        if (const Result *a3 = reporter.Find(std::string("Tool/a3-1200dpi/") + page + "/all-cores")) {
            const double peak = a3->counters.at("peak_MB");
            std::printf("A3 at 1200 dpi, %s, all cores: %.0f ms, peak %.0f MB (goal < 64 MB: %s)\n",
                        page, a3->milliseconds, peak, peak < 64 ? "met" : "not met");
        }
    }
    for (const PipelinePage &kind : kPipelinePages) {
        for (const char *source : {"jpeg", "raster"}) {
            const Result *one = reporter.Find(PipelineName(kind.name, source, 1));
            if (!one) continue;
            std::printf("%s from %s by threads:", kind.name, source);
            for (int threads : kScaling) {
                const Result *r = reporter.Find(PipelineName(kind.name, source, threads));
                if (!r) continue;
                std::printf("  %d: %.0f ms (%.2fx)", threads, r->milliseconds,
                            one->milliseconds / r->milliseconds);
            }
            std::printf("\n");
        }
    }
    // The goal, from runs on one thread and on eight taken in turn.
    const Result *turns = reporter.Find("Pipeline/a4-600dpi/photo/jpeg/1-and-8-threads-in-turn");
    if (turns) {
        const double one = turns->counters.at("one_ms");
        const double eight = turns->counters.at("eight_ms");
        std::printf("Photo from JPEG, 1 and 8 threads in turn (medians of 5 each): %.0f ms, "
                    "%.0f ms: %.2fx (goal >= 5x: %s)\n",
                    one, eight, one / eight, one / eight >= 5 ? "met" : "not met");
    }
    if (const Result *cost = reporter.Find("Tool/a4-600dpi/photo/preview-cost")) {
        const double without = cost->counters.at("without_ms");
        const double with = cost->counters.at("with_ms");
        const double share = (with - without) / without;
        std::printf("Default preview, A4 photo (medians of 9 runs in turn): %.0f ms without, "
                    "%.0f ms with: adds %.2f of the print time (goal < 0.10: %s)\n",
                    without, with, share, share < 0.10 ? "met" : "not met");
    }
    PrintRasterSummary(reporter);
}

}  // namespace
}  // namespace bench

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::Register();
    bench::SummaryReporter reporter(isatty(fileno(stdout))
                                        ? benchmark::ConsoleReporter::OO_Defaults
                                        : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
