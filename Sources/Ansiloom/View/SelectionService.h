#pragma once
// The selection of one terminal: an anchor and a moving end in buffer
// positions (column, row index into the active buffer's line list), whether
// it is shown, and how it grows.
//
// No lock of its own: used with the terminal's host lock held (on the host's
// executor, or on the main thread inside withTerminalState).

#include <optional>
#include <string>
#include <utility>

#include "Ansiloom/Screen/Position.h"

namespace ansiloom {
class Terminal;
}

namespace ansiloom::view {

class SelectionService {
public:
    enum class SelectionMode { character, word, row };

    explicit SelectionService(Terminal& terminal) : terminal_(terminal) {}

    bool active() const { return active_; }
    // Setting a different value tells the terminal's delegate; an inactive
    // selection forgets its pivot.
    void setActive(bool on);
    bool hasSelectionRange() const { return hasSelectionRange_; }
    Position start() const { return start_; }
    Position end() const { return end_; }
    std::optional<Position> pivot() const { return pivot_; }
    SelectionMode selectionMode() const { return mode_; }

    // Clamps both ends from above to the buffer and turns the selection on.
    void setSelection(Position start, Position end);
    // Collapses onto the anchor, character mode.
    void startSelection();
    // Collapses onto a position, keeping the mode.
    void setSoftStart(Position position);
    void dragExtend(Position position);
    void selectAll();
    // Only when active: turns it off, tells the delegate, resets the mode.
    void selectNone();
    // The text between the two ends in buffer order, the later end excluded.
    std::string getSelectedText() const;
    // `lineCount` lines fell off the top of the scrollback: move up with the text.
    void scrollbackTrimmed(int lineCount);

private:
    void notify();

    Terminal& terminal_;
    bool active_ = false;
    bool hasSelectionRange_ = false;
    Position start_{};
    Position end_{};
    std::optional<Position> pivot_ = Position{};
    SelectionMode mode_ = SelectionMode::character;
};

// The text of the active buffer from `first` up to `last` (excluded), rows
// joined by a newline unless the next row continues a wrapped line; trailing
// blanks of each row's copied part are dropped.
std::string bufferText(Terminal& terminal, Position first, Position last);

}  // namespace ansiloom::view
