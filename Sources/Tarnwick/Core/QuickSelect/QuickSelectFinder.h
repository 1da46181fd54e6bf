#pragma once
// Quick select's rules, apart from any widget: the tokens worth grabbing on
// the visible rows (addresses, paths, IPv4 addresses, UUIDs, commit hashes),
// the letters that label them and what a typed letter does. The view reads
// the rows and draws; everything here is a pure function of its input.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::quickselect {

// One visible row: one string per cell (a wide character's filler cell and
// empty cells are a space), and whether it continues the row above.
struct Row {
    std::vector<std::string> cells;
    bool wrapped = false;
};

struct Hit {
    std::string label;
    std::string text;
    int row = 0;       // viewport row of the token's first character
    int startCol = 0;  // columns of the token on that row, end exclusive
    int endCol = 0;
    bool operator==(const Hit&) const = default;
};

// Home row first.
inline constexpr std::string_view labelChars = "asdfghjkloqwertyuipzxcvbnm";
// Two letters give 26 x 26 labels, but more than this many tags only clutter.
inline constexpr std::size_t maxHits = 52;

// The labelled tokens of the rows, in screen order (row, then column);
// empty when there is none. `cols` is the grid width: rows are padded or
// cut to it.
std::vector<Hit> findHits(std::span<const Row> rows, int cols);

// Labels for n tokens: single letters up to 26, otherwise two letters each.
std::vector<std::string> labelsFor(std::size_t n);

// What one typed letter does, given the prefix typed so far.
struct LetterStep {
    enum class Kind { noMatch, narrowed, commit } kind = Kind::noMatch;
    std::string typed;                 // the new prefix (narrowed)
    std::optional<std::size_t> index;  // the hit to commit
    bool operator==(const LetterStep&) const = default;
};
LetterStep typeLetter(std::span<const Hit> hits, std::string_view typed, char letter);

}  // namespace tarnwick::quickselect
