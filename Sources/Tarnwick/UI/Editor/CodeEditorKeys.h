#pragma once
// The code editor pane's own keys, taken before the window's actions: the
// pane's chords are Ctrl+Shift ones (save, file tree, document search); the
// markdown editor's formatting chords reach it first in visual mode; other
// Ctrl+Shift chords are offered to the window's actions before the page.

#include <QObject>
#include <QPointer>

namespace tarnwick {

class CodeEditorPaneView;

struct CodeEditorKeyInput {
    Qt::KeyboardModifiers modifiers;
    bool capsLock = false;
    int key = 0;  // Qt::Key, the key itself whatever the modifiers
    bool visualShowing = false;
    bool focusInPane = false;
};

enum class CodeEditorKeyRule {
    save,          // the pane's (or the visual editor's) save
    visualEditor,  // the visual editor's own chord: straight to it
    fileTree,      // show or hide the file tree
    docSearch,     // show or hide the document search bar
    menuFirst,     // the window's actions first, then the views
    views,         // the ordinary way
};

CodeEditorKeyRule codeEditorKeyRule(const CodeEditorKeyInput& input);

// Watches the application's key events for one pane, in the pane's window.
class CodeEditorKeyFilter : public QObject {
    Q_OBJECT
public:
    explicit CodeEditorKeyFilter(CodeEditorPaneView* pane);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<CodeEditorPaneView> pane_;
};

}  // namespace tarnwick
