#pragma once
// A grid position, ordered by row then column.

#include <compare>

namespace ansiloom {

struct Position {
    int col = 0;
    int row = 0;

    friend constexpr bool operator==(const Position&, const Position&) = default;
    friend constexpr std::strong_ordering operator<=>(const Position& a, const Position& b) {
        if (auto c = a.row <=> b.row; c != 0) return c;
        return a.col <=> b.col;
    }
};

}  // namespace ansiloom
