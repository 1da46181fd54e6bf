#pragma once
// The text side of the inline suggestion: which characters take two cells,
// how a suggestion wraps onto the grid from the cursor column, where each
// character is drawn so it advances exactly its cells, and the word taken by
// a word-wise accept. Characters are grapheme clusters of UTF-8 text. No Qt,
// any thread.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class GhostText {
public:
    GhostText() = delete;

    // A glyph may be this much of a cell wider than its cells before the
    // characters after it move right.
    static constexpr double maxOverhangCells = 0.4;

    // The grapheme clusters of `text`, in order.
    static std::vector<std::string> characters(std::string_view text);
    // Two cells when the first scalar lies in one of the wide ranges
    // (a base with a combining mark is decided by the base); false for "".
    static bool isWide(std::string_view character);
    static bool isWideScalar(char32_t scalar);
    // The lines of `text` laid out from a first line of `firstCapacity`
    // cells and further lines of `cols` cells (each at least 1). Never empty;
    // a wide character that does not fit starts the next line, so the first
    // line may be empty.
    static std::vector<std::string> wrapToGrid(std::string_view text, int firstCapacity, int cols);
    // Canonical composed form; text that is not UTF-8 comes back unchanged.
    static std::string nfc(std::string_view text);
    // The pen position of each character and, last, the end: a character
    // advances its cells (`spans`) unless its natural width exceeds them by
    // more than maxOverhangCells, and then that excess only.
    static std::vector<double> cellPositions(std::span<const double> naturalWidths, std::span<const int> spans,
                                             double cellWidth);
    // The first word of `text`: up to the first blank after a non-blank,
    // blanks inside quotes or after a backslash not counting. Leading blanks
    // belong to the word; text without such a blank comes back whole.
    static std::string firstComponent(std::string_view text);
};

}  // namespace tarnwick
