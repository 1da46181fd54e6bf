#pragma once
// What a pane of each kind holds: the view in the pane's card below its
// header, its title, its close and quit duties and its saved leaf. The
// window asks a pane's body; it never asks which kind it is. The kinds are
// made in one place (PaneContentRegistry.h). Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QBoxLayout>
#include <QWidget>

#include "Tarnwick/Core/Panes/CloseDecisions.h"
#include "Tarnwick/Core/Panes/SavedLayout.h"
#include "Tarnwick/Core/Panes/WideMode.h"

class QUrl;

namespace tarnwick {

class AgentPaneRuntime;
class CodeEditor;
class PaneAgentPresenter;
class TerminalPaneBody;

// Every member is defined here: the web panes library derives its kinds
// from it without taking any of the program's symbols.
class PaneBody {
public:
    virtual ~PaneBody() = default;
    virtual QWidget* widget() = 0;
    virtual QWidget* focusView() = 0;
    virtual std::string title() const = 0;
    // The header's and sidebar's second line; empty leaves the folder line.
    virtual std::string subtitle() const { return {}; }
    // False where the header shows a badge of its own in the subtitle's place.
    virtual bool subtitleInHeader() const { return true; }
    virtual bool hasUnsavedChanges() const { return false; }
    // The kind's own unsaved-changes prompt; false keeps the pane open.
    virtual bool confirmClose() { return true; }
    // What a close of several panes offers for saving, each through the
    // kind's own save; false from `confirmOwnQuestions` stops the close.
    virtual std::vector<panes::ClosingDocument> unsavedDocuments() { return {}; }
    virtual bool confirmOwnQuestions() { return true; }
    // Unsaved state goes where a quit or a crash does not lose it.
    virtual void flush() {}
    virtual void shutdown() = 0;
    // Folders file names in or near the pane resolve against (before the
    // pane's own folder), in order.
    virtual std::vector<std::string> referenceRoots() const { return {}; }
    // Code editors: the folder one is rooted at (none for other kinds),
    // opening a file at a line, and hiding the file tree.
    virtual std::optional<std::string> editorRoot() const { return std::nullopt; }
    virtual void openEditorFile(const std::string& /*path*/, std::optional<int> /*line*/) {}
    virtual void setEditorSidebarHidden(bool /*hidden*/) {}
    virtual CodeEditor* codeEditor() const { return nullptr; }
    // Documents: where their clicked links go (set by the pane).
    virtual void setLinkOpener(std::function<void(const QUrl&)> /*open*/) {}
    // Writes the kind's flag and fields into the pane's saved leaf.
    virtual void saveLeaf(panes::SavedLayout::Pane& leaf) const = 0;
    // The terminal kind answers with itself: all a terminal pane has beyond
    // this interface (its view, shell, kept session); none for other kinds.
    virtual TerminalPaneBody* terminal() { return nullptr; }
    // Puts the kind's widget into the card's column below the header.
    virtual void placeIn(QBoxLayout& column) { column.addWidget(widget(), 1); }
    // The widget with the keyboard focus is the kind's (`card` is the pane's).
    virtual bool holdsFocus(const QWidget& focus, const QWidget& card) const { return card.isAncestorOf(&focus); }
    // The pane's header was refreshed.
    virtual void headerRefreshed() {}
    // What a split from the pane shares; none: the card below the header.
    virtual std::optional<panes::Extent> splitExtent() const { return std::nullopt; }
    // The coding agent the kind runs and shows in the header.
    virtual PaneAgentPresenter* agent() const { return nullptr; }
    // An agent drives the pane through its command-line tool: its runs and
    // watchers, made when it takes the pane over and answered when the user
    // takes it back.
    virtual AgentPaneRuntime* agentRuntime() const { return nullptr; }
    virtual void agentTookOver() {}
    virtual void agentRevoked() {}

    // Set by the pane: the title, dirty state or saved fields changed.
    std::function<void()> onStateChange;
};

}  // namespace tarnwick
