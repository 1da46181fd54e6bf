#pragma once
// The selection of one terminal: an anchor and a moving end in buffer
// positions (column, row index into the active buffer's line list), whether
// it is shown, and how it grows (by character, by word or expression, by row).
//
// No lock of its own: used with the terminal's host lock held (on the host's
// executor, or on the main thread inside withTerminalState). Qt-free so that
// the command-line tools can drive it.

#include <optional>
#include <string>
#include <utility>

#include "Ansiloom/Screen/Position.h"

namespace ansiloom {

class Terminal;
class Buffer;

class SelectionService {
public:
    enum class SelectionMode { character, word, row };
    struct WordAnchor {
        Position start;
        Position end;
        friend bool operator==(const WordAnchor&, const WordAnchor&) = default;
    };

    explicit SelectionService(Terminal& terminal) : terminal_(terminal) {}

    bool active() const { return active_; }
    // Setting a different value tells the terminal's delegate; an inactive
    // selection forgets its pivot.
    void setActive(bool on);
    bool hasSelectionRange() const { return hasSelectionRange_; }
    Position start() const { return start_; }
    Position end() const { return end_; }
    std::optional<Position> pivot() const { return pivot_; }
    std::optional<WordAnchor> wordSelectionAnchor() const { return wordAnchor_; }
    SelectionMode selectionMode() const { return mode_; }
    bool selectingRows() const { return selectingRows_; }

    // Clamps both ends from above to the buffer and turns the selection on.
    void setSelection(Position start, Position end);
    // Collapses onto the anchor, character mode.
    void startSelection();
    // Collapses onto a position, keeping the mode.
    void setSoftStart(Position position);
    // Shift-click: moves the end; a click before a forward selection's anchor
    // (or after a backward one's) makes the old end the anchor.
    void shiftExtend(Position position);
    // A drag step; in word mode it never shrinks below the double-clicked word.
    void dragExtend(Position position);
    void selectAll();
    void selectRow(int row);
    // Double click: the run of word characters, spaces or empty cells under
    // the position, or a bracketed expression from its opening or closing bracket.
    void selectWordOrExpression(Position at);
    // Only when active: turns it off, tells the delegate, resets the mode.
    void selectNone();
    // The first column of the run around `position` (direction < 0) or the
    // column after it; a character of no class returns the position.
    Position extendToWordBoundary(Position position, int direction) const;
    // The text between the two ends in buffer order, the later end excluded.
    std::string getSelectedText() const;
    // `lineCount` lines fell off the top of the scrollback: move up with the text.
    void scrollbackTrimmed(int lineCount);
    std::string debugDescription() const;

private:
    void notify();
    void balancedSearchForward(Position from);
    void balancedSearchBackward(Position from);
    char32_t charAt(Position p) const;

    Terminal& terminal_;
    bool active_ = false;
    bool hasSelectionRange_ = false;
    Position start_{};
    std::optional<Position> pivot_ = Position{};
    std::optional<WordAnchor> wordAnchor_;
    Position end_{};
    bool selectingRows_ = false;
    SelectionMode mode_ = SelectionMode::character;
};

// Letters, numbers, full stop, underscore and hyphen-minus.
bool isSelectionWordCharacter(char32_t c);

}  // namespace ansiloom
