/*
 * Keeps two stacks of steps, one to undo and one to redo, where a step is a list of replacements.
 * A new edit joins the open group, extends the last typed step or starts a step of its own, and it
 * empties the redo stack. Undoing or redoing moves the top step to the other stack and plays it
 * through the caller's function, and edits reported back meanwhile are ignored.
 */
#include "Quillset/TextView/EditorUndoManager.h"

namespace quillset {

void EditorUndoManager::record(const Edit& edit) {
    if (undoing_ || redoing_) return;
    redo_.clear();
    if (grouping_ > 0 && !undo_.empty()) {
        undo_.back().edits.push_back(edit);
        return;
    }
    if (coalescing_ && !undo_.empty() && undo_.back().name.isEmpty() && undo_.back().edits.size() == 1) {
        Edit& last = undo_.back().edits.back();
        // Typing on at the end of the last insertion, or deleting backwards
        // or forwards from where the last deletion ended.
        const bool typing = edit.removed.isEmpty() && last.location + last.inserted.size() == edit.location &&
                            !edit.inserted.contains(u'\n');
        // With "c" deleted at 2, a backspace over "b" at 1 fits, as 1 + 1 is 2, and the step
        // becomes "bc" removed at 1.
        const bool backspace =
            edit.inserted.isEmpty() && last.inserted.isEmpty() && edit.location + edit.removed.size() == last.location;
        const bool forward = edit.inserted.isEmpty() && last.inserted.isEmpty() && edit.location == last.location;
        if (typing) {
            last.inserted += edit.inserted;
            return;
        }
        if (backspace) {
            last.location = edit.location;
            last.removed = edit.removed + last.removed;
            return;
        }
        if (forward) {
            last.removed += edit.removed;
            return;
        }
    }
    undo_.push_back({QString(), {edit}});
    coalescing_ = true;
}

void EditorUndoManager::beginUndoGrouping(const QString& name) {
    if (grouping_++ == 0) {
        redo_.clear();
        undo_.push_back({name, {}});
        coalescing_ = false;
    }
}

void EditorUndoManager::endUndoGrouping() {
    // Nested groups count as one: just the outermost end closes the step, and a step that gathered
    // no edits is dropped.
    if (grouping_ == 0 || --grouping_ > 0) return;
    if (!undo_.empty() && undo_.back().edits.empty()) undo_.pop_back();
    coalescing_ = false;
}

int64_t EditorUndoManager::undo(const Apply& apply) {
    if (undo_.empty() || grouping_ > 0) return -1;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    undoing_ = true;
    int64_t caret = -1;
    // Later edits were located in the text the earlier ones left, so they are taken back last to
    // first, with removed and inserted swapped.
    for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
        apply({it->location, it->inserted, it->removed});
        caret = it->location + it->removed.size();
    }
    undoing_ = false;
    coalescing_ = false;
    redo_.push_back(std::move(step));
    // The copy lets an observer add or remove observers while the loop runs.
    const std::map<int, std::function<void()>> observers = didUndo_;
    for (const auto& [token, observer] : observers) observer();
    return caret;
}

int EditorUndoManager::addDidUndoObserver(std::function<void()> observer) {
    didUndo_.emplace(++nextObserver_, std::move(observer));
    return nextObserver_;
}

int64_t EditorUndoManager::redo(const Apply& apply) {
    if (redo_.empty() || grouping_ > 0) return -1;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    redoing_ = true;
    int64_t caret = -1;
    for (const Edit& e : step.edits) {
        apply(e);
        caret = e.location + e.inserted.size();
    }
    redoing_ = false;
    coalescing_ = false;
    undo_.push_back(std::move(step));
    return caret;
}

void EditorUndoManager::removeAllActions() {
    undo_.clear();
    redo_.clear();
    coalescing_ = false;
}

}  // namespace quillset
