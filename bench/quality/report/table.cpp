/*
 * Builds markdown tables cell by cell: rows and columns keep the order in which they first appear,
 * and Write prints a header row, a separator, then each row holding at least one cell, leaving
 * absent cells blank. Fixed formats numbers for cells.
 */
#include "table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace inkquality {

// Setting an existing cell again overwrites its text and keeps row and column order.
void Table::Set(const std::string &row, const std::string &column, std::string text) {
    if (std::find(rows_.begin(), rows_.end(), row) == rows_.end()) rows_.push_back(row);
    if (std::find(columns_.begin(), columns_.end(), column) == columns_.end()) columns_.push_back(column);
    cells_[{row, column}] = std::move(text);
}

// Fixes a row's place before its cells arrive; the row stays hidden until a cell is set.
void Table::Reserve(const std::string &row) {
    if (std::find(rows_.begin(), rows_.end(), row) == rows_.end()) rows_.push_back(row);
}

void Table::Write(std::ostream &out) const {
    out << "| " << corner_ << " |";
    for (const auto &c : columns_) out << ' ' << c << " |";
    out << "\n|---|";
    for (std::size_t i = 0; i < columns_.size(); ++i) out << "---|";
    out << '\n';
    for (const auto &r : rows_) {
        const bool filled = std::any_of(columns_.begin(), columns_.end(),
                                        [&](const std::string &c) { return cells_.count({r, c}); });
        if (!filled) continue;
        out << "| " << r << " |";
        for (const auto &c : columns_) {
            const auto cell = cells_.find({r, c});
            out << ' ' << (cell == cells_.end() ? "" : cell->second) << " |";
        }
        out << '\n';
    }
}

std::string Fixed(double value, int decimals) {
    if (std::isnan(value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // No "-0.0".
    if (std::string(text).find_first_not_of("-0.") == std::string::npos && text[0] == '-') {
        return std::string(text + 1);
    }
    return text;
}

}  // namespace inkquality
