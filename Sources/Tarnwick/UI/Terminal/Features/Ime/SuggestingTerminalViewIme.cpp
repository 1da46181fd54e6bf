// Input-method composition: the suggestion hides while text is marked and
// comes back after the commit, conversion keys that still reach the view
// never go to the program, and the candidate window follows the caret
// (ImeCandidateFollower).
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>

#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateFollower.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

void SuggestingTerminalView::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (!commit.isEmpty() && TWDebugLog::enabled()) {
        const auto& m = mirror();
        // Redacted like every typed line in the log: a commit may be a secret.
        TWDebugLog::log("insertText: " + CommandLineMirror::logText(commit.toStdString()) +
                        " mirror=" + CommandLineMirror::logText(m));
    }
    // The commit goes through insertText, which follows the typed line and
    // holds a shown agent reply.
    LocalProcessTerminalView::inputMethodEvent(event);
    if (!event->preeditString().isEmpty()) {
        lastImeActivityAt = now();
        hideGhost();
        ime_->invalidatePosition();
    }
    if (!commit.isEmpty()) {
        QPointer<SuggestingTerminalView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && !self->hasMarkedText()) self->refreshGhost();
            },
            Qt::QueuedConnection);
    }
}

bool SuggestingTerminalView::handleKeyWhileComposing(QKeyEvent* event) {
    hideGhost();
    // The X input method saw the key first; what it left and would convert
    // (F6-F10, Ctrl and Alt chords) must not reach the program mid-word.
    const bool conversionKey = event->key() >= Qt::Key_F6 && event->key() <= Qt::Key_F10;
    const bool chord = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    return conversionKey || chord;
}

QVariant SuggestingTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    QVariant answer = LocalProcessTerminalView::inputMethodQuery(query);
    if (query != Qt::ImCursorRectangle || !hasMarkedText()) return answer;
    const QWidget* top = window();
    if (!top || !top->property(viewportPanelProperty).toBool()) return answer;
    const QRect local = answer.toRect();
    const QRectF global(mapToGlobal(local.topLeft()), local.size());
    const QRectF placed = placeBelowPanel(global, QRectF(top->frameGeometry()), true);
    return QRect(mapFromGlobal(placed.topLeft().toPoint()), local.size());
}

}  // namespace tarnwick
