#pragma once
// What the markdown text view asks of its owner: every user edit before it
// is applied, the announcements after it and after a caret move, the
// commands before the view's own handling, link clicks, typing attributes
// and the undo history of the document shown.

#include <QMenu>
#include <QString>
#include <QTextCharFormat>
#include <QVariant>
#include <optional>

#include "Quillset/Parse/TextRange.h"

namespace quillset {

class NativeTextView;
class EditorUndoManager;

// The kind of input event the view is handling while it calls its delegate.
enum class InputEventKind { none, keyDown, leftMouseDown, leftMouseUp, leftMouseDragged, periodic };

class NativeTextViewDelegate {
public:
    virtual ~NativeTextViewDelegate() = default;
    // True: apply the change as asked. `replacement` absent: a deletion.
    virtual bool shouldChangeText(NativeTextView* view, Range affected, const std::optional<QString>& replacement) = 0;
    virtual void textDidChange(NativeTextView* view) = 0;
    virtual void textViewDidChangeSelection(NativeTextView* view) = 0;
    // True: handled, the view does nothing else with the command.
    virtual bool doCommand(NativeTextView* view, const QString& selector) = 0;
    virtual bool clickedOnLink(NativeTextView* view, const QVariant& link, int64_t index) = 0;
    virtual QTextCharFormat shouldChangeTypingAttributes(NativeTextView* view, const QTextCharFormat& proposed) = 0;
    virtual EditorUndoManager* undoManager(NativeTextView* view) = 0;
    // The context menu to show for a click at `index`, from the one proposed.
    virtual QMenu* menuForEvent(NativeTextView*, QMenu* proposed, int64_t) { return proposed; }
};

}  // namespace quillset
