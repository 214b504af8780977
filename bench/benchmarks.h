// The benchmarks of the encoder on single rows and of whole pages, and the
// names under which the summary finds the page results.
#pragma once

#include <string>

#include "page_data.h"

namespace bench {

// EncodeRuns and ScanLineExtent on typical rows.
void RegisterRowBenchmarks();

// Whole pages through the exports, and the memcpy and PackBits baselines
// over the same plane rows.
void RegisterPageBenchmarks();

// The page of a format and kind, made on first use.
const Page &CachedPage(const PageFormat &format, PageKind kind);

// "Page/600dpi-6x2bit/photo/inkband"; `what` is one of the kWhat names.
std::string PageBenchmarkName(const PageFormat &format, PageKind kind, const char *what);
inline constexpr const char *kInkband = "inkband";
inline constexpr const char *kMemcpy = "memcpy";
inline constexpr const char *kPackBits = "packbits";

// "PageSetUp/600dpi-6x2bit": OutputInitPart, OutputFlush and OutputComplete
// of a page without rows, which every page of the format costs.
std::string PageSetUpBenchmarkName(const PageFormat &format);

// Counters of the inkband page benchmarks: MemAlloc calls per page, all
// told and within the raster line calls (OutputProduceTwo + OutputComplete).
inline constexpr const char *kAllocsPerPage = "MemAlloc/page";
inline constexpr const char *kAllocsInLines = "MemAlloc/lines";

}  // namespace bench
