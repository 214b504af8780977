// EncodeRuns and ScanLineExtent on rows of an A4 page at 600 dpi and 2 bits
// per pixel (4960 pixels, 1240 bytes). Each benchmark goes round 64 distinct
// rows of its kind, so that the branch predictor cannot learn one row by
// heart; bytes processed are the rows' bytes.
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

// At 2 bits a pixel, 4960 pixels fill 1240 bytes, which fits the uint16_t byte counts EncodeRuns
// takes.
constexpr int kPixels = 4960;
constexpr int kBits = 2;
// Four pixels a byte, matching kBits.
constexpr int16_t kPixelShift = 2;

// The benchmark loops step through these rows in turn, wrapping after the last.
constexpr uint32_t kDistinctRows = 64;

struct RowKind {
    const char *name;
    // The zero and solid kinds ignore the seed, so their 64 rows are alike.
    std::function<Bytes(uint32_t seed)> make;
};

// Static, so the list is built once and both registration loops walk the same kinds.
const std::vector<RowKind> &RowKinds() {
    static const std::vector<RowKind> kinds = {
        {"zero", [](uint32_t) { return ZeroRow(kPixels, kBits); }},
        {"solid", [](uint32_t) { return SolidRow(kPixels, kBits); }},
        {"text", [](uint32_t seed) { return TextRow(kPixels, kBits, seed); }},
        {"halftone5", [](uint32_t seed) { return HalftoneRow(kPixels, kBits, 0.05, seed); }},
        {"halftone25", [](uint32_t seed) { return HalftoneRow(kPixels, kBits, 0.25, seed); }},
        {"halftone50", [](uint32_t seed) { return HalftoneRow(kPixels, kBits, 0.50, seed); }},
        {"halftone90", [](uint32_t seed) { return HalftoneRow(kPixels, kBits, 0.90, seed); }},
    };
    return kinds;
}

std::vector<Bytes> MakeRows(const RowKind &kind) {
    std::vector<Bytes> rows;
    // Seeds 0 to 63, so every run measures the same rows.
    for (uint32_t seed = 0; seed < kDistinctRows; ++seed) rows.push_back(kind.make(seed));
    return rows;
}

std::string CoverageLabel(const std::vector<Bytes> &rows) {
    double coverage = 0;
    for (const Bytes &row : rows) coverage += RowCoverage(row, kPixels, kBits);
    char label[32];
    // The mean coverage of the rows, as a percentage with no decimals.
    std::snprintf(label, sizeof label, "ink %.0f%%",
                  100 * coverage / static_cast<double>(rows.size()));
    return label;
}

void EncodeRunsRow(benchmark::State &state, const RowKind &kind) {
    const std::vector<Bytes> rows = MakeRows(kind);
    // Every row is assumed to be as long as the first one.
    const auto n = static_cast<uint16_t>(rows[0].size());
    // Sized by RunsSizeBound for n bytes, so any row's encoding fits.
    Bytes out(static_cast<std::size_t>(inkband::RunsSizeBound(n)));
    std::size_t next = 0, in = 0, written = 0;
    for (auto _ : state) {
        const uint16_t bytes = inkband::EncodeRuns(out.data(), out.size(), rows[next].data(), n);
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
        next = (next + 1) % rows.size();
        in += n;
        written += bytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(in));
    // Encoded bytes per input byte over all calls: 620 bytes out for 1240 in gives 0.5.
    state.counters["out/in"] = static_cast<double>(written) / static_cast<double>(in);
    state.SetLabel(CoverageLabel(rows));
}

void ScanLineExtentRow(benchmark::State &state, const RowKind &kind) {
    const std::vector<Bytes> rows = MakeRows(kind);
    std::vector<PlaneLine> lines;
    // Each line covers all pixels with zero margins, so the scan goes across the whole row.
    for (const Bytes &row : rows) lines.push_back(PlaneLine{row.data(), kPixels, 0, 0, {}});
    std::size_t next = 0;
    int32_t left = 0, right = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(inkband::ScanLineExtent(lines[next], kPixelShift, &left, &right));
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        next = (next + 1) % lines.size();
    }
    // Every iteration scans one row of 1240 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(rows[0].size()));
    state.SetLabel(CoverageLabel(rows));
}

}  // namespace

void RegisterRowBenchmarks() {
    for (const RowKind &kind : RowKinds()) {
        // Names such as "EncodeRuns/halftone25"; the ScanLineExtent loop below uses the same
        // kinds.
        benchmark::RegisterBenchmark((std::string("EncodeRuns/") + kind.name).c_str(),
                                     EncodeRunsRow, kind);
    }
    for (const RowKind &kind : RowKinds()) {
        benchmark::RegisterBenchmark((std::string("ScanLineExtent/") + kind.name).c_str(),
                                     ScanLineExtentRow, kind);
    }
}

}  // namespace bench
