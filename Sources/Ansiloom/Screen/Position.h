/*
 * Orders grid cells row first, so column 9 of row 2 comes before column 0 of row 3. compare
 * derives its named result from the same operator, which keeps the two in agreement.
 */
#pragma once
// A grid position, ordered by row then column.

#include <compare>
#include <string>

namespace ansiloom {

struct Position {
    enum class CompareResult { before, after, equal };

    int col = 0;
    int row = 0;

    friend constexpr bool operator==(const Position&, const Position&) = default;
    friend constexpr std::strong_ordering operator<=>(const Position& a, const Position& b) {
        if (auto c = a.row <=> b.row; c != 0) return c;
        return a.col <=> b.col;
    }

    // Exactly one of the three results holds for two positions.
    static constexpr CompareResult compare(const Position& a, const Position& b) {
        const auto c = a <=> b;
        return c < 0 ? CompareResult::before : c > 0 ? CompareResult::after : CompareResult::equal;
    }

    // "col=3 row=7"
    std::string debugDescription() const {
        return "col=" + std::to_string(col) + " row=" + std::to_string(row);
    }
};

}  // namespace ansiloom
