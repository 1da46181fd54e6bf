#pragma once
// The assisted view's side of the completion list: its rows, the selected row
// and the context (typed line and folder) the selection belongs to. A new
// typed line starts a new context with nothing selected; refreshing the same
// line keeps the selection on the same candidate even when the rows change.
// No Qt, main thread.

#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Completion/Completions.h"

namespace tarnwick {

class CompletionMenuModel {
public:
    using Candidate = Completions::Candidate;

    std::vector<Candidate> items;
    int index = 0;  // -1: none
    bool navigated = false;
    std::optional<std::string> sessionKey;
    std::optional<std::string> selectedLine;

    // The typed line, a NUL, then the folder (empty when unknown).
    static std::string contextKey(const std::string& mirror, const std::optional<std::string>& cwd);

    void update(std::vector<Candidate> rows, const std::string& mirror, const std::optional<std::string>& cwd);
    void resetSelection();
    // Moves the selection one row, wrapping at both ends; from no selection
    // down is the first row and up the last. False without rows.
    bool step(bool down);
    // A clicked row becomes the selection (the navigated flag is left alone);
    // false when `row` is not a row.
    bool pick(int row);
    // The rest of a row's line after the typed text; nothing when the row
    // does not exist, the line is untracked or the row does not extend it.
    std::optional<std::string> remainder(int row, const std::optional<std::string>& mirror) const;
    bool hasSelection() const { return navigated && index >= 0; }
    // Closed: no rows, no context. The index stays.
    void close();
};

}  // namespace tarnwick
