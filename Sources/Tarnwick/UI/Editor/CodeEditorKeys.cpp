/*
 * Decides who gets a key press while a code editor pane is visible in the focused window. The
 * decision is a pure function, codeEditorKeyRule, over modifiers, key and focus; the filter
 * gathers that input and applies the rule in two stages. Qt sends a ShortcutOverride before it
 * tries shortcuts, and there the filter claims a chord or leaves it to the window's actions. The
 * KeyPress that follows a claimed chord then runs the pane's command or goes on to the focused
 * view.
 */
#include "Tarnwick/UI/Editor/CodeEditorKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <initializer_list>

#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/MarkdownFlipHosting.h"

namespace tarnwick {

namespace {

// X11's Lock bit in the event's native state.
constexpr quint32 x11LockMask = 1u << 1;

bool among(int key, std::initializer_list<int> keys) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

}  // namespace

// The order of the tests matters, as the first match wins. Ctrl+B in visual mode goes to the
// visual editor, while Ctrl+Shift+B is missing from its shifted list and reaches the file tree
// rule.
CodeEditorKeyRule codeEditorKeyRule(const CodeEditorKeyInput& in) {
    const Qt::KeyboardModifiers mods = in.modifiers;
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    // An exact comparison: a further modifier or Caps Lock turns the pane's own chords off.
    const bool chordAlone = mods == (Qt::ControlModifier | Qt::ShiftModifier) && !in.capsLock;
    // Unlike the other chords, save does not ask for the focus to be in the pane; being in its
    // window is enough.
    if (chordAlone && in.key == Qt::Key_S) return CodeEditorKeyRule::save;
    if (ctrl && !mods.testFlag(Qt::MetaModifier) && in.visualShowing && in.focusInPane) {
        const bool plain = !shift && among(in.key, {Qt::Key_B, Qt::Key_I, Qt::Key_T, Qt::Key_D, Qt::Key_K, Qt::Key_1,
                                                    Qt::Key_2, Qt::Key_3, Qt::Key_7, Qt::Key_8, Qt::Key_9});
        const bool shifted = shift && among(in.key, {Qt::Key_X, Qt::Key_U, Qt::Key_H, Qt::Key_M, Qt::Key_D});
        if (plain || shifted) return CodeEditorKeyRule::visualEditor;
    }
    if (chordAlone && in.key == Qt::Key_B && in.focusInPane) return CodeEditorKeyRule::fileTree;
    if (chordAlone && in.key == Qt::Key_F && in.visualShowing && in.focusInPane) return CodeEditorKeyRule::docSearch;
    // Also catches Ctrl+Shift+F while the visual mode is not showing.
    if (ctrl && shift && in.focusInPane) return CodeEditorKeyRule::menuFirst;
    return CodeEditorKeyRule::views;
}

// The pane is the QObject parent, so the filter is destroyed along with it, and Qt then drops it
// from the application's filters.
CodeEditorKeyFilter::CodeEditorKeyFilter(CodeEditorPaneView* pane) : QObject(pane), pane_(pane) {
    qApp->installEventFilter(this);
}

bool CodeEditorKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    CodeEditorPaneView* pane = pane_.data();
    auto* target = qobject_cast<QWidget*>(watched);
    // Only the event as the focus widget gets it, in this pane's window.
    if (!pane || !target || !pane->isVisible() || target != QApplication::focusWidget() ||
        target->window() != pane->window())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const CodeEditorKeyInput input{key->modifiers(), (key->nativeModifiers() & x11LockMask) != 0, key->key(),
                                   pane->markdownFlipShowing(), pane->isAncestorOf(target)};
    const CodeEditorKeyRule rule = codeEditorKeyRule(input);
    if (type == QEvent::ShortcutOverride) {
        switch (rule) {
            case CodeEditorKeyRule::save:
            case CodeEditorKeyRule::fileTree:
            case CodeEditorKeyRule::docSearch:
            case CodeEditorKeyRule::visualEditor:
                // Accepted: no window action fires; the key press follows.
                key->accept();
                return true;
            case CodeEditorKeyRule::menuFirst:
                // Not accepted and not shown to the page: the window's actions try it.
                key->ignore();
                // Returning true keeps the event from the focused widget, which could otherwise
                // accept it and so block the window's action.
                return true;
            case CodeEditorKeyRule::views: return false;
        }
        return false;
    }
    switch (rule) {
        case CodeEditorKeyRule::save:
            if (pane->markdownFlipShowing() && pane->markdownFlipView())
                pane->markdownFlipView()->saveNowFromUser();
            else
                pane->saveNowFromUser();
            return true;
        case CodeEditorKeyRule::fileTree: pane->setFileTreeSidebarHidden(!pane->sidebarHidden()); return true;
        case CodeEditorKeyRule::docSearch: pane->toggleDocSearchAction(); return true;
        // Chords of the visual editor and all others pass through to the focused widget.
        default: return false;
    }
}

}  // namespace tarnwick
