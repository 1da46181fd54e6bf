#pragma once
// A terminal pane's code flip: a code editor on the pane's folder shown in
// place of the terminal, kept hidden with its documents when the pane flips
// back, and saved with the layout (its folder, files and drafts when it is
// shown or holds drafts). Lending the view flips back first. Main thread.

#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Tarnwick/Core/Panes/SavedLayout.h"

namespace tarnwick {

class CodeEditor;
class Pane;
class TerminalLending;
class TerminalWideMode;

class TerminalCodeFlip {
public:
    // `view` is the pane's terminal view, shown when the flip is off.
    TerminalCodeFlip(Pane& pane, QWidget* view, TerminalWideMode& wide, TerminalLending& lending);

    // The flip of `pane`'s terminal; none for another kind of pane.
    static TerminalCodeFlip* of(const Pane& pane);
    // `pane` is a terminal showing its flip editor.
    static bool shown(const Pane& pane);
    // The editor of `pane`'s flip, shown or hidden; none before the first flip.
    static CodeEditor* editorOf(const Pane& pane);

    bool on() const { return on_; }
    // Shows the editor (made on the first flip, or again when the folder
    // changed and the old one holds no edits) or the terminal; beeps and
    // logs a refused flip. A lent view flips nothing.
    void set(bool on);
    CodeEditor* editor() const;

    struct Entry {
        std::string path;
        std::optional<std::string> draftID;
    };
    // Rebuilds a saved flip's editor, shown or hidden, unless one exists; a
    // folder gone without drafts drops it, with drafts it opens at home.
    void restore(const std::string& root, const std::vector<Entry>& entries,
                 const std::optional<std::string>& activePath, bool visible);
    void save(panes::SavedLayout::Pane& leaf) const;
    // The saved flip comes back on the next turn, once the pane sits in its
    // rebuilt tree.
    void scheduleRestore(const panes::SavedLayout::Pane& leaf);
    // The editor's drafts go to their backups.
    void flush();
    // The pane is closing: the editor closes with it.
    void shutdown();

private:
    void install(const std::string& root, const std::vector<Entry>& open, const std::optional<std::string>& activePath);
    void applyChrome(bool on);

    Pane& pane_;
    QPointer<QWidget> view_;
    TerminalWideMode& wide_;
    TerminalLending& lending_;
    bool on_ = false;
};

}  // namespace tarnwick
