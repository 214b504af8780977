// The report's tables: markdown, rows and columns in the order they are
// first filled.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace inkquality {

class Table {
public:
    explicit Table(std::string corner = "") : corner_(std::move(corner)) {}

    void Set(const std::string &row, const std::string &column, std::string text);
    // Gives a row its place before it has cells (rows without cells are not written).
    void Reserve(const std::string &row);
    bool empty() const { return cells_.empty(); }
    void Write(std::ostream &out) const;

private:
    std::string corner_;
    std::vector<std::string> rows_, columns_;
    std::map<std::pair<std::string, std::string>, std::string> cells_;
};

// A number with `decimals` places ("-" for not a number).
std::string Fixed(double value, int decimals);

}  // namespace inkquality
