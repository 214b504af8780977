// EncodeRuns and ScanLineExtent on one row of an A4 page at 600 dpi and
// 2 bits per pixel (4960 pixels, 1240 bytes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "benchmarks.h"
#include "encode/extent.h"
#include "encode/runs.h"

namespace bench {
namespace {

constexpr int kPixels = 4960;
constexpr int kBits = 2;
constexpr int16_t kPixelShift = 2;

struct RowKind {
    const char *name;
    std::function<Bytes()> make;
};

const std::vector<RowKind> &RowKinds() {
    static const std::vector<RowKind> kinds = {
        {"zero", [] { return ZeroRow(kPixels, kBits); }},
        {"solid", [] { return SolidRow(kPixels, kBits); }},
        {"text", [] { return TextRow(kPixels, kBits, 5); }},
        {"halftone5", [] { return HalftoneRow(kPixels, kBits, 0.05, 1); }},
        {"halftone25", [] { return HalftoneRow(kPixels, kBits, 0.25, 2); }},
        {"halftone50", [] { return HalftoneRow(kPixels, kBits, 0.50, 3); }},
        {"halftone90", [] { return HalftoneRow(kPixels, kBits, 0.90, 4); }},
    };
    return kinds;
}

std::string CoverageLabel(const Bytes &row) {
    char label[32];
    std::snprintf(label, sizeof label, "ink %.0f%%", 100 * RowCoverage(row, kPixels, kBits));
    return label;
}

void EncodeRunsRow(benchmark::State &state, const RowKind &kind) {
    const Bytes row = kind.make();
    const auto n = static_cast<uint16_t>(row.size());
    Bytes out(static_cast<std::size_t>(inkband::RunsSizeBound(n)));
    uint16_t written = 0;
    for (auto _ : state) {
        written = inkband::EncodeRuns(out.data(), row.data(), n);
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    state.counters["out/in"] = static_cast<double>(written) / n;
    state.SetLabel(CoverageLabel(row));
}

void ScanLineExtentRow(benchmark::State &state, const RowKind &kind) {
    const Bytes row = kind.make();
    const PlaneLine line{row.data(), kPixels, 0, 0, {}};
    int32_t left = 0, right = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(inkband::ScanLineExtent(line, kPixelShift, &left, &right));
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(row.size()));
    state.SetLabel(CoverageLabel(row));
}

}  // namespace

void RegisterRowBenchmarks() {
    for (const RowKind &kind : RowKinds()) {
        benchmark::RegisterBenchmark((std::string("EncodeRuns/") + kind.name).c_str(), EncodeRunsRow, kind);
    }
    for (const RowKind &kind : RowKinds()) {
        benchmark::RegisterBenchmark((std::string("ScanLineExtent/") + kind.name).c_str(),
                                     ScanLineExtentRow, kind);
    }
}

}  // namespace bench
