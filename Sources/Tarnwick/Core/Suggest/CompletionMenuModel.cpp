/*
 * Keeps the selected row steady while the completion list is refreshed underneath it. update()
 * compares the context key with the stored one to decide whether the selection survives, then
 * finds it again by its completed line because row numbers can shift. step() and pick() record
 * that line for it.
 */
#include "Tarnwick/Core/Suggest/CompletionMenuModel.h"

namespace tarnwick {

std::string CompletionMenuModel::contextKey(const std::string& mirror, const std::optional<std::string>& cwd) {
    std::string key = mirror;
    // The NUL keeps line and folder apart: without it "ls" in "/a" and "ls/" in "a" would share a
    // key.
    key += '\0';
    if (cwd) key += *cwd;
    return key;
}

void CompletionMenuModel::resetSelection() {
    index = -1;
    navigated = false;
    selectedLine.reset();
}

void CompletionMenuModel::update(std::vector<Candidate> rows, const std::string& mirror,
                                 const std::optional<std::string>& cwd) {
    std::string key = contextKey(mirror, cwd);
    items = std::move(rows);
    if (!sessionKey || *sessionKey != key) {
        resetSelection();
    } else if (navigated && selectedLine) {
        int found = -1;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].completedLine == *selectedLine) {
                found = static_cast<int>(i);
                break;
            }
        if (found >= 0)
            index = found;
        else
            resetSelection();
    }
    sessionKey = std::move(key);
}

bool CompletionMenuModel::step(bool down) {
    const int count = static_cast<int>(items.size());
    if (count == 0) return false;
    // An index outside the rows, such as -1 or one left from a longer list, enters at an end.
    // Adding count before the modulo keeps a step up from row 0 non-negative: with 3 rows, (0 + 3
    // - 1) % 3 = 2.
    if (index < 0 || index >= count)
        index = down ? 0 : count - 1;
    else
        index = down ? (index + 1) % count : (index + count - 1) % count;
    navigated = true;
    selectedLine = items[static_cast<std::size_t>(index)].completedLine;
    return true;
}

bool CompletionMenuModel::pick(int row) {
    if (row < 0 || row >= static_cast<int>(items.size())) return false;
    index = row;
    selectedLine = items[static_cast<std::size_t>(row)].completedLine;
    return true;
}

std::optional<std::string> CompletionMenuModel::remainder(int row, const std::optional<std::string>& mirror) const {
    if (row < 0 || row >= static_cast<int>(items.size()) || !mirror) return std::nullopt;
    const std::string& line = items[static_cast<std::size_t>(row)].completedLine;
    if (!line.starts_with(*mirror)) return std::nullopt;
    return line.substr(mirror->size());
}

void CompletionMenuModel::close() {
    items.clear();
    navigated = false;
    sessionKey.reset();
    selectedLine.reset();
}

}  // namespace tarnwick
