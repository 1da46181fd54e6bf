#pragma once
// Opening side panes beside a pane (the agent tree, the git tree, markdown
// and code editor panes): one placement rule (right, below, or a new tab
// right after the source's, in its group, when the source is too small for
// 40 × 8), the limits on editor panes, the links between a tree pane and its
// source, and the layout restore of tree leaves on their source. The
// openers themselves are members of the window controller. Main thread.

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"

namespace tarnwick {

// The tree panes opened from a pane, and on a tree pane the pane it
// follows; each side is gone when its pane is.
class SidePaneLinks : public QObject {
    Q_OBJECT
public:
    using Pane = tarnwick::Pane;
    explicit SidePaneLinks(QObject* parent) : QObject(parent) {}
    QPointer<Pane> openedTree, treeSource, openedGitTree, gitSource;
};
// The pane's links (made on first use).
SidePaneLinks& sideLinks(Pane& pane);
// Read-only: none when never linked.
const SidePaneLinks* sideLinksOf(const Pane& pane);

// A pane's shutdown as its links see it: a tree pane lets go of its source
// (whose button then shows it closed), and the tree panes a terminal pane
// opened close with it, after this turn, when it is closed or detached.
// While the application quits they stay, to be restored with their source.
void followPaneShutdown(Pane& pane, bool quitting);

// The folders file names in or near the pane resolve against, in order and
// without repeats: its content's own folders, then its working folder.
std::vector<std::string> fileReferenceRoots(const Pane& pane);
// A document or browser pane keeps the first of those of the pane it came
// from as its folder: its typed and linked file names resolve there, also
// after a restore.
void takeSourceFolder(Pane& pane, const Pane& from);

// The agent tree of `from`'s agent beside it; every call opens one and the
// source links to the latest.
void openAgentTree(Pane& from);
// The git tree of `from`'s repository; nothing outside one.
void openGitTree(Pane& from);
// A markdown pane for `path` (a draft without one) beside `from`; nothing
// past the limit of open markdown panes.
Pane* openMarkdownPane(Pane& from, std::optional<std::string> path);
// A code editor pane over `root` beside `from`; none when `root` is no
// folder or four are open.
Pane* openCodeEditorPane(Pane& from, const std::string& root);
// A file clicked in a terminal, in the editor whose root holds it or a new
// one; false leaves the click to the caller.
bool openCodeFileFromTerminal(Pane& from, const std::string& path, std::optional<int> line);
void openInCodeEditor(const std::string& path, std::optional<int> line, Pane& pane);

// A terminal pane must hold 40 columns and 8 rows on each side of a split.
inline constexpr int sidePaneMinCols = 40;
inline constexpr int sidePaneMinRows = 8;

// "right", "down" or "tab" for a new side pane beside `from`.
std::string sidePaneDirection(const Pane& from);

struct PlacedSidePane {
    Pane* pane = nullptr;
    std::string dir;
};
// Makes a pane of `kind`, runs `setup` on it (before it joins a tab), and
// places it beside `from`; none without a tab or window.
std::optional<PlacedSidePane> placeSidePane(Pane& from, Pane::Content kind, const std::function<void(Pane&)>& setup);

// Panes of every window (`near`'s window when no application runs) whose
// content is `kind`, shut-down ones aside; and those holding a code editor.
int openPanesOfKind(Pane::Content kind, const Pane& near);
int openCodeEditors(const Pane& near);

// Rebuilds a tree or git leaf on the next turn, once every tab of the
// restore exists: on its source pane (the agent tree) or its repository
// (the git tree). `drop` gets the reason when it cannot be rebuilt.
void restoreTreeLeaf(Pane& pane, const panes::SavedLayout::Pane& leaf,
                     std::function<void(const std::string& reason)> drop);

}  // namespace tarnwick
