/*
 * Names colour selections and looks up decoded rows on a page. A page keeps its bands sorted by
 * band index, and each band holds per-plane lines. Rows that no stored band covers come back empty
 * or zero-filled.
 */
#include "inkstream/page.h"

#include <algorithm>

namespace inkstream {

const char *SelectionName(Selection s) {
    switch (s) {
        case Selection::Key:
            return "K";
        case Selection::FourPlanes:
            return "CMYK";
        case Selection::SixPlanes:
            return "CMYKcm";
        case Selection::None:
            break;
    }
    return "none";
}

std::uint64_t Page::Height() const { return bandCount * static_cast<std::uint64_t>(bandHeight); }

const Band *Page::FindBand(std::uint64_t index) const {
    // lower_bound needs the bands sorted by ascending index, which is the order in which the
    // stream reader appends them.
    auto it = std::lower_bound(bands.begin(), bands.end(), index,
                               [](const Band &b, std::uint64_t i) { return b.index < i; });
    return (it != bands.end() && it->index == index) ? &*it : nullptr;
}

std::span<const std::uint8_t> Page::Line(int plane, std::uint64_t row) const {
    // The span is empty for a bad plane, a band height that is not positive, a band that was
    // skipped or not kept, or a line the band lacks.
    if (plane < 0 || plane >= kMaxPlanes || bandHeight <= 0) return {};
    const auto height = static_cast<std::uint64_t>(bandHeight);
    const Band *band = FindBand(row / height);
    if (band == nullptr) return {};
    const auto &lines = band->lines[plane];
    const auto line = static_cast<std::size_t>(row % height);
    return line < lines.size() ? std::span<const std::uint8_t>(lines[line])
                               : std::span<const std::uint8_t>();
}

std::vector<std::uint8_t> Page::Row(int plane, std::uint64_t row, std::size_t bytes) const {
    // Shorter lines are zero-padded to `bytes` and longer ones are cut.
    std::vector<std::uint8_t> out(bytes, 0);
    const auto line = Line(plane, row);
    std::copy_n(line.begin(), std::min(bytes, line.size()), out.begin());
    return out;
}

std::vector<std::vector<std::uint8_t>> Page::Rows(int plane, std::size_t bytes) const {
    std::vector<std::vector<std::uint8_t>> rows;
    rows.reserve(Height());
    for (std::uint64_t row = 0; row < Height(); ++row) rows.push_back(Row(plane, row, bytes));
    return rows;
}

}  // namespace inkstream
