// The halftoned raster benchmarks of inkband_pipeline_bench: splitting lines
// of every layout, and the filter beside CUPS's sample ink-jet filter.
#pragma once

#include "summary_reporter.h"

namespace bench {

void RegisterRasterBenchmarks();
void PrintRasterSummary(const SummaryReporter &reporter);

}  // namespace bench
