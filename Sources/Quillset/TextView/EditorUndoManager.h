#pragma once
// One document's undo history in the editor. The text document records
// format changes in its own history, and the editor restyles on every caret
// move, so its history stays off and this one keeps only changes of the
// characters: typing coalesces into one step until coalescing is broken,
// and named steps group an edit of the editor's own for the Edit menu.

#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "Quillset/Parse/TextRange.h"

namespace quillset {

class EditorUndoManager {
public:
    struct Edit {
        int64_t location = 0;
        QString removed;
        QString inserted;
    };
    struct Step {
        QString name;
        std::vector<Edit> edits;
    };
    // Replaces `removed`'s span at `location` by `inserted`; returns nothing.
    using Apply = std::function<void(const Edit&)>;

    void record(const Edit& edit);
    void breakUndoCoalescing() { coalescing_ = false; }
    void beginUndoGrouping(const QString& name);
    void endUndoGrouping();
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }
    QString undoActionName() const { return undo_.empty() ? QString() : undo_.back().name; }
    QString redoActionName() const { return redo_.empty() ? QString() : redo_.back().name; }
    // The caret after the step, or -1 when there was none.
    int64_t undo(const Apply& apply);
    int64_t redo(const Apply& apply);
    void removeAllActions();
    // Called after every undo step; the result removes the observer.
    int addDidUndoObserver(std::function<void()> observer);
    void removeDidUndoObserver(int token) { didUndo_.erase(token); }
    size_t stepCount() const { return undo_.size(); }

private:
    std::vector<Step> undo_, redo_;
    bool coalescing_ = false;
    int grouping_ = 0;
    bool undoing_ = false, redoing_ = false;
    std::map<int, std::function<void()>> didUndo_;
    int nextObserver_ = 0;
};

}  // namespace quillset
