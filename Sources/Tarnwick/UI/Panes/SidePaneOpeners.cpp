/*
 * Opens tree, markdown and code editor panes beside a source pane, through one routine that either
 * splits the source's tab or makes a new tab. A tree and its source point at each other through
 * QPointers, which keep the source's buttons current, let trees close after their source and mark
 * a source as taken during a restore. A clicked file goes to an open editor whose root holds it,
 * else to a new editor pane, else to the nearest open editor. Follow-up work after a shutdown or a
 * restore runs on a later event loop turn and checks its panes again there.
 */
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"

#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/LeafRestore.h"
#include "Tarnwick/Core/Panes/PaneButtonRules.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Panes/SidePaneContents.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalCodeFlip.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/TreePaneContent.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/TabOfPane.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"
#include "Tarnwick/UI/WebPanes/CodeEditor.h"

namespace tarnwick {

using Content = Pane::Content;

namespace {

// At most this many code editor and markdown panes over all windows.
constexpr int maxCodeEditorPanes = 4;
constexpr int maxMarkdownPanes = 8;

using panes::isFolder;
std::string realPath(const std::string& path) { return panes::resolvedPath(path); }

// `path` is `root` or lies under it: the root must be followed by a
// separator, so "project" does not take "project2/…".
bool contains(const std::string& root, const std::string& path) {
    // Callers pass an empty root when there is none, and it must hold no path; back() below also
    // needs at least one character.
    if (root.empty()) return false;
    if (path == root) return true;
    // A root that already ends in a slash stays as it is: "/" must not become "//", which
    // "/etc/hosts" does not start with. The comparison is by text alone, so links have to be
    // resolved before the call.
    const std::string prefix = root.back() == '/' ? root : root + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// The folder of the pane's code editor: an editor pane's, or the code flip's
// of a terminal.
std::optional<std::string> editorRootOf(const Pane& p) {
    // A body without an editor root is no final answer: a terminal pane falls through to the
    // editor its code flip may hold.
    if (p.body())
        if (auto root = p.body()->editorRoot()) return root;
    if (const CodeEditor* flip = TerminalCodeFlip::editorOf(p)) return flip->rootPath();
    return std::nullopt;
}

// An editor pane, or a terminal holding the editor of a code flip.
bool holdsEditor(const Pane& p) { return editorRootOf(p).has_value(); }

// Every window's panes; without a running application, `near`'s window's.
std::vector<std::shared_ptr<Pane>> allPanes(const Pane& near) {
    if (auto* d = WindowHost::shared()) return d->sidebarOrderedPanes();
    std::vector<std::shared_ptr<Pane>> out;
    if (near.session() && TabHost::of(*near.session()))
        for (const auto& s : TabHost::of(*near.session())->sessions())
            out.insert(out.end(), s->panes.begin(), s->panes.end());
    return out;
}

void saveSoon() {
    if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
}

std::shared_ptr<Pane> sourcePaneNamed(const std::optional<std::string>& id) {
    if (!id) return nullptr;
    // The cast gives null when the id names a pooled session that is not a Pane, the same answer
    // as for an id that is lacking.
    return std::dynamic_pointer_cast<Pane>(SessionPool::shared().session(*id));
}

// Sets both directions, then refreshes the button that depends on them. Opening a second tree
// overwrites openedTree, while the first tree keeps its treeSource; followPaneShutdown allows for
// that one-sided state.
void linkTree(Pane& source, Pane& tree) {
    sideLinks(source).openedTree = &tree;
    sideLinks(tree).treeSource = &source;
    source.updateTreeButton();
}

// The git pair is separate from the agent tree pair, so one source can be linked to one of each at
// the same time.
void linkGitTree(Pane& source, Pane& tree) {
    sideLinks(source).openedGitTree = &tree;
    sideLinks(tree).gitSource = &source;
    source.updateGitButton();
}

}  // namespace

SidePaneLinks& sideLinks(Pane& pane) {
    if (auto* links = pane.findChild<SidePaneLinks*>(QString(), Qt::FindDirectChildrenOnly)) return *links;
    // The pane becomes the QObject parent, so it owns the links and deletes them with itself. The
    // lookup stops at direct children, so links belonging to an object deeper down are not
    // mistaken for this pane's.
    return *new SidePaneLinks(&pane);
}

const SidePaneLinks* sideLinksOf(const Pane& pane) {
    return pane.findChild<SidePaneLinks*>(QString(), Qt::FindDirectChildrenOnly);
}

// --- Following a pane's end

void followPaneShutdown(Pane& pane, bool quitting) {
    SidePaneLinks* links = pane.findChild<SidePaneLinks*>(QString(), Qt::FindDirectChildrenOnly);
    if (!links) return;
    // `back` names the pointer in the source that should lead to this pane. It is cleared only if
    // it still does: after trees A and B were opened from one source, it leads to B, so closing A
    // must leave it and the button alone.
    auto letGo = [&](QPointer<Pane> source, QPointer<Pane> SidePaneLinks::*back, void (Pane::*refresh)()) {
        if (!source) return;
        SidePaneLinks& theirs = sideLinks(*source);
        if (theirs.*back != &pane) return;
        theirs.*back = nullptr;
        // The refresh waits for a later turn, outside the shutdown under way. With the source as
        // context object the timer dies with it, and the captured QPointer is tested once more
        // before the call.
        QTimer::singleShot(0, source.data(), [source, refresh] {
            if (source) (source.data()->*refresh)();
        });
    };
    letGo(links->gitSource, &SidePaneLinks::openedGitTree, &Pane::updateGitButton);
    letGo(links->treeSource, &SidePaneLinks::openedTree, &Pane::updateTreeButton);
    // The test comes after both letGo calls, so a closing tree releases its source even while
    // quitting; only the closing of opened trees is skipped.
    if (quitting) return;
    // The pointers are copied into the loop's list, so each timer keeps its own QPointer and does
    // not need `links`, which may be gone by the time it runs.
    for (QPointer<Pane> opened : {links->openedTree, links->openedGitTree}) {
        if (!opened) continue;
        QTimer::singleShot(0, opened.data(), [opened] {
            // A tree in the source's own tab may have closed with it.
            if (!opened || opened->isShutDown() || !opened->session()) return;
            const auto& tabPanes = opened->session()->panes;
            // A session pointer alone does not prove membership: the close is requested only while
            // the tab still lists the pane.
            if (std::none_of(tabPanes.begin(), tabPanes.end(), [&](const auto& p) { return p.get() == opened.data(); }))
                return;
            TWDebugLog::log("tree: follow-close pane=" + opened->dragID() + " (source closed)");
            opened->session()->requestClose(*opened, false);
        });
    }
}

// --- Placement

std::string sidePaneDirection(const Pane& from) {
    auto* v = engineView(TerminalPaneBody::viewOf(from));
    const bool terminal = v != nullptr;
    // The grid the view last asked for, not the terminal's: right after a
    // split the terminal still has its old size until the resize is parsed,
    // so panes opened one after another were placed by stale sizes.
    const int cols = terminal ? v->requestedCols() : 0;
    const int rows = terminal ? v->requestedRows() : 0;
    // A source without a terminal view passes a grid of 0 by 0 along with `terminal` false, so
    // those zeros are not a measured size.
    return panes::contentSplitDirection(terminal, panes::splitIsWide(from.splitPixels()), cols, rows, sidePaneMinCols,
                                        sidePaneMinRows);
}

void takeSourceFolder(Pane& pane, const Pane& from) {
    if (!paneKind(pane.content()).takesSourceFolder) return;
    // The roots are in order of preference, so the first becomes the folder. With no roots the
    // pane's folder is left untouched.
    const auto roots = fileReferenceRoots(from);
    if (!roots.empty()) pane.setCwd(roots.front());
}

std::optional<PlacedSidePane> placeSidePane(Pane& from, Content kind, const std::function<void(Pane&)>& setup) {
    Session* session = from.session();
    if (!session || !TabHost::of(*session)) return std::nullopt;
    const std::string dir = sidePaneDirection(from);
    if (dir == "right" || dir == "down") {
        // The folder comes before `setup`, so the callback can rely on it, and `setup` before
        // insert, so the tab receives a pane that already has its content. The new-tab branch
        // below keeps the same order.
        auto pane = Pane::make(session, kind);
        takeSourceFolder(*pane, from);
        setup(*pane);
        session->insert(pane, dir == "right" ? PaneDropEdge::right : PaneDropEdge::bottom, from);
        session->focusPane(*pane);
        TabHost::of(*session)->sidebarNeedsReload();
        return PlacedSidePane{pane.get(), dir};
    }
    // A new tab right after the source's, in its group: the pane waits in
    // a tab of no window until the window adopts it there.
    TabHost* window = TabHost::of(*session);
    const auto& tabs = window->sessions();
    const auto at = std::find_if(tabs.begin(), tabs.end(), [&](const auto& s) { return s.get() == session; });
    // The gap is the position after the source: a source at index 2 gives gap 3. If the window
    // does not list the source's tab, the gap is none and no position is asked for.
    const std::optional<int> gap =
        at == tabs.end() ? std::nullopt : std::optional<int>(static_cast<int>(at - tabs.begin()) + 1);
    // This temporary tab has no window and lives only until the function returns, so the pane must
    // have moved to a real tab by then.
    auto holder = std::make_shared<Session>(QPointer<TerminalWindowController>(), std::nullopt, false);
    auto pane = Pane::make(holder.get(), kind);
    takeSourceFolder(*pane, from);
    setup(*pane);
    holder->adopt(pane);
    window->adoptPaneAsNewSession(*pane, gap, session->group);
    Session* tab = pane->session();
    // A pane with no tab, or one still in the holder, was not adopted. The caller gets none, as
    // the holder is about to go.
    if (!tab || tab == holder.get()) return std::nullopt;
    const auto& now = window->sessions();
    // The tab's index is looked up afresh because the adoption changed the list and the gap may
    // have been none.
    const auto placed = std::find_if(now.begin(), now.end(), [&](const auto& s) { return s.get() == tab; });
    if (placed != now.end()) window->selectSession(static_cast<int>(placed - now.begin()));
    tab->focusPane(*pane);
    window->sidebarNeedsReload();
    return PlacedSidePane{pane.get(), "tab"};
}

int openPanesOfKind(Content kind, const Pane& near) {
    const auto panes = allPanes(near);
    // Panes already shut down can still be listed by a tab; leaving them out frees their place
    // under the limit at once.
    return static_cast<int>(std::count_if(panes.begin(), panes.end(),
                                          [&](const auto& p) { return p->content() == kind && !p->isShutDown(); }));
}

// Editors in flipped terminals count too: three editor panes and one terminal holding an editor
// already make four.
int openCodeEditors(const Pane& near) {
    const auto panes = allPanes(near);
    return static_cast<int>(
        std::count_if(panes.begin(), panes.end(), [](const auto& p) { return !p->isShutDown() && holdsEditor(*p); }));
}

// --- File-reference roots

std::vector<std::string> fileReferenceRoots(const Pane& pane) {
    std::vector<std::string> roots;
    if (pane.body()) roots = pane.body()->referenceRoots();
    if (pane.cwd()) roots.push_back(*pane.cwd());
    std::vector<std::string> unique;
    // The first occurrence wins, which keeps the order: content roots "/a" and "/b" with the
    // working folder "/a" give "/a", "/b". Empty names are dropped, since a path joined to one
    // would start at the file system's root.
    for (auto& r : roots)
        if (!r.empty() && std::find(unique.begin(), unique.end(), r) == unique.end()) unique.push_back(std::move(r));
    return unique;
}

// --- The openers

void openAgentTree(Pane& from) {
    if (!from.session()) return;
    QPointer<Pane> source(&from);
    auto placed = placeSidePane(from, Content::agentTree, [&](Pane& tree) { setupAgentTree(tree, from); });
    // Placing a pane changes tabs and focus, so the source is tested again before it is linked.
    if (!placed || !source) return;
    linkTree(*source, *placed->pane);
    saveSoon();
    // These numbers are for the log only and stay 0 without a terminal. They are the terminal's
    // own grid, read under its state, and can differ from the requested grid that chose the
    // direction.
    int cols = 0, rows = 0;
    if (auto* v = engineView(TerminalPaneBody::viewOf(*source)))
        std::tie(cols, rows) =
            v->withTerminalState([&] { return std::pair(v->getTerminal().cols(), v->getTerminal().rows()); });
    const panes::Extent px = source->splitPixels();
    TWDebugLog::log("tree: open source=" + source->dragID() + " dir=" + placed->dir + " cols=" + std::to_string(cols) +
                    " rows=" + std::to_string(rows) + " px=" + std::to_string(static_cast<int>(px.width)) + "x" +
                    std::to_string(static_cast<int>(px.height)));
}

void openGitTree(Pane& from) {
    if (!from.session() || !from.cwd()) return;
    if (!SidePaneContents::has(Content::gitTree)) {
        SidePaneContents::logRefused(Content::gitTree);
        return;
    }
    // The repository is looked up before placement, so a folder outside one never makes a pane
    // appear and vanish.
    const auto root = SidePaneContents::repositoryRoot(*from.cwd());
    if (!root) return;
    // The setup callback returns nothing, so its result comes out through this captured flag. It
    // is read only after placement has succeeded.
    bool made = false;
    auto placed =
        placeSidePane(from, Content::gitTree, [&](Pane& git) { made = setupGitTree(git, *root, from.dragID()); });
    if (!placed) return;
    if (!made) {
        // The maker gave nothing: the empty pane goes again.
        if (placed->pane->session()) placed->pane->session()->removePane(*placed->pane);
        return;
    }
    // Linking comes after the check for a failed maker, so the source's button never refers to the
    // empty pane removed above.
    linkGitTree(from, *placed->pane);
    saveSoon();
    TWDebugLog::log("git: open source=" + from.dragID() + " dir=" + placed->dir + " root=" + *root);
}

namespace {

// The document kinds a build may lack say so in the log.
bool documentKindShips(Content kind) {
    if (SidePaneContents::has(kind)) return true;
    SidePaneContents::logRefused(kind);
    return false;
}

}  // namespace

Pane* openMarkdownPane(Pane& from, std::optional<std::string> path) {
    constexpr Content kind = Content::markdown;
    if (!documentKindShips(kind)) return nullptr;
    // A relative path is the source pane's folder's.
    if (path && !path->empty() && path->front() != '/') {
        // With the source's first root "/srv/app", "notes/a.md" becomes "/srv/app/notes/a.md".
        // Without roots the home folder is used, and "/" when HOME is not set. An absolute path,
        // an empty one or none is left alone.
        const auto roots = fileReferenceRoots(from);
        const char* home = std::getenv("HOME");
        *path = (roots.empty() ? std::string(home ? home : "/") : roots.front()) + "/" + *path;
    }
    // The count covers panes open before this one: with seven open the eighth still opens, with
    // eight the call returns null before anything is made.
    if (openPanesOfKind(kind, from) >= maxMarkdownPanes || !from.session()) return nullptr;
    panes::SavedLayout::Pane leaf;
    leaf.markdown = true;
    leaf.markdownPath = path;
    auto placed = placeSidePane(from, kind, [&](Pane& pane) { pane.setBody(SidePaneContents::makeBody(kind, leaf)); });
    if (!placed) return nullptr;
    saveSoon();
    TWDebugLog::log("mdpane: open source=" + from.dragID() + " dir=" + placed->dir + " path=" + path.value_or("-"));
    return placed->pane;
}

Pane* openCodeEditorPane(Pane& from, const std::string& root) {
    constexpr Content kind = Content::codeEditor;
    if (!documentKindShips(kind)) return nullptr;
    if (!isFolder(root) || !from.session()) return nullptr;
    // Flipped terminals are part of this count. Unlike the other refusals here, this one logs the
    // number that caused it.
    if (const int open = openCodeEditors(from); open >= maxCodeEditorPanes) {
        TWDebugLog::log("codepane: open refused, " + std::to_string(open) + " open");
        return nullptr;
    }
    panes::SavedLayout::Pane leaf;
    leaf.code = true;
    leaf.codeRoot = root;
    bool made = false;
    auto placed = placeSidePane(from, kind, [&](Pane& pane) {
        auto body = SidePaneContents::makeBody(kind, leaf);
        // The flag has to be set before the move, which leaves `body` empty.
        made = static_cast<bool>(body);
        pane.setBody(std::move(body));
    });
    if (!placed) return nullptr;
    // No body came for this folder, but the pane is already in a tab by now, so it is taken out
    // again. A non-null return therefore means the pane was placed with a body.
    if (!made) {
        if (placed->pane->session()) placed->pane->session()->removePane(*placed->pane);
        return nullptr;
    }
    saveSoon();
    TWDebugLog::log("codepane: open source=" + from.dragID() + " dir=" + placed->dir + " root=" + root);
    return placed->pane;
}

// Returns false without opening anything when the setting is off, the file is of no suitable type,
// or no editor can take it. The cheap test on the name comes first, and the editable-text test
// then runs on the resolved path; images skip both.
bool openCodeFileFromTerminal(Pane& from, const std::string& clicked, std::optional<int> line) {
    if (!AppSettings::terminalFilesInternal()) return false;
    const auto& files = SidePaneContents::editorFiles();
    const std::string ext = std::filesystem::path(clicked).extension().string();
    // The extension loses its dot and is lowered to match the set's entries: "Logo.PNG" gives
    // ".PNG", then "png". A name without an extension stays empty, as substr(1) on an empty string
    // would throw.
    std::string lower = ext.empty() ? ext : ext.substr(1);
    // tolower is undefined for negative values, so each byte goes in as unsigned char; file names
    // may hold bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool image = files.imageExtensions.count(lower) > 0;
    if (!image && !(files.isCodeLikeFile && files.isCodeLikeFile(clicked))) return false;
    const std::string path = realPath(clicked);
    if (!image && !(files.isEditableTextFile && files.isEditableTextFile(path))) return false;

    // The own tab, then this window, then every window.
    std::vector<std::vector<Pane*>> groups(3);
    // Code panes, and terminals holding the editor of a code flip.
    auto candidate = [](const Pane& p) { return holdsEditor(p); };
    if (from.session()) {
        for (const auto& p : from.session()->panes)
            if (candidate(*p)) groups[0].push_back(p.get());
        if (TabHost::of(*from.session()))
            for (const auto& s : TabHost::of(*from.session())->sessions())
                for (const auto& p : s->panes)
                    if (candidate(*p)) groups[1].push_back(p.get());
    }
    // Panes of the first two groups turn up here again. The repeats do no harm, because both
    // searches below stop at the first hit in group order.
    for (const auto& p : allPanes(from))
        if (candidate(*p)) groups[2].push_back(p.get());
    // The order of the groups outweighs how closely a root fits: an editor over "/srv" in the own
    // tab wins over one on "/srv/app" in another window.
    for (const auto& group : groups)
        for (Pane* p : group)
            if (contains(editorRootOf(*p).value_or(std::string()), path)) {
                openInCodeEditor(path, line, *p);
                return true;
            }

    const auto roots = fileReferenceRoots(from);
    const std::string firstRoot = roots.empty() ? std::string() : realPath(roots.front());
    // For "/srv/app/src/a.c" a first root of "/srv/app" is kept, while "/srv/other" gives the
    // file's own folder, "/srv/app/src". A root equal to the file itself is passed over, since an
    // editor needs a folder.
    const std::string root =
        contains(firstRoot, path) && firstRoot != path ? firstRoot : std::filesystem::path(path).parent_path().string();
    Pane* opened = from.session() && TabHost::of(*from.session()) ? openCodeEditorPane(from, root) : nullptr;
    if (opened) {
        // body() can be used without a test because openCodeEditorPane returns a pane only when
        // its body was made.
        opened->body()->setEditorSidebarHidden(true);
        openInCodeEditor(path, line, *opened);
        return true;
    }
    // Reached when no new pane could be opened, for example at the limit of four. The nearest open
    // editor then takes the file although its root does not hold it.
    for (const auto& group : groups)
        if (!group.empty()) {
            openInCodeEditor(path, line, *group.front());
            return true;
        }
    return false;
}

bool TabOfPane::openCodeFile(Pane& pane, const std::string& path, std::optional<int> line) {
    return openCodeFileFromTerminal(pane, path, line);
}

void openInCodeEditor(const std::string& path, std::optional<int> line, Pane& pane) {
    if (pane.body() && pane.body()->editorRoot()) {
        pane.body()->openEditorFile(path, line);
    } else if (TerminalCodeFlip* flip = TerminalCodeFlip::of(pane); flip && flip->editor()) {
        // A flipped-back terminal shows its editor again; the flip may
        // replace an editor whose folder the shell left, so ask again.
        if (!flip->on()) flip->set(true);
        // The editor is fetched only after the flip is on, as set(true) may have replaced the one
        // tested above.
        CodeEditor* editor = flip->editor();
        if (!editor) return;
        editor->openFile(path, true, false);
        if (line) editor->revealLine(path, *line);
    } else {
        // A pane that holds no editor ends the call here, before its tab is selected or its window
        // raised.
        return;
    }
    if (Session* tab = pane.session(); tab && TabHost::of(*tab)) {
        TabHost* window = TabHost::of(*tab);
        const auto& tabs = window->sessions();
        const auto it = std::find_if(tabs.begin(), tabs.end(), [&](const auto& s) { return s.get() == tab; });
        // The tab is selected only if another one is active, but the window is raised and the pane
        // focused in either case, as the chosen editor may be in another window.
        if (it != tabs.end() && window->activeSession() != tab)
            window->selectSession(static_cast<int>(it - tabs.begin()));
        if (window->window()) {
            window->window()->raise();
            window->window()->activateWindow();
        }
        tab->focusPane(pane);
    }
    TWDebugLog::log("codeclick: open " + path + (line ? ":" + std::to_string(*line) : std::string()) +
                    " pane=" + pane.dragID());
}

// --- Restore

void restoreTreeLeaf(Pane& pane, const panes::SavedLayout::Pane& leaf, std::function<void(const std::string&)> drop) {
    QPointer<Pane> target(&pane);
    const bool agentTree = pane.content() == Content::agentTree;
    // The leaf is copied into the closure because the caller's reference may not last until the
    // next turn. The pane as context object cancels the work if it is destroyed first.
    QTimer::singleShot(0, &pane, [target, leaf, agentTree, drop = std::move(drop)] {
        if (!target) return;
        auto source = sourcePaneNamed(leaf.treeSource);
        panes::LeafRestoreFacts facts;
        facts.rootIsFolder = leaf.gitRepo && isFolder(*leaf.gitRepo);
        // A source that is shutting down counts as not found, so no tree is bound to a pane about
        // to go.
        if (source && !source->isShutDown()) {
            facts.source.found = true;
            facts.source.terminal = source->terminal() != nullptr;
            // A second saved tree for one source: the first keeps it.
            const SidePaneLinks* links = sideLinksOf(*source);
            // linkTree and linkGitTree below set the pointer read here, so among leaves naming the
            // same source the one whose turn runs first gets it. Agent and git trees are checked
            // apart and can share a source.
            facts.source.bound = links && (agentTree ? links->openedTree : links->openedGitTree);
        }
        if (agentTree) {
            // From here on `source` is dereferenced without a test, so leafRestoreDrop has to give
            // a reason whenever the facts say no source was found. The git branch relies on the
            // same rule.
            if (auto reason = panes::leafRestoreDrop(leaf, facts)) return drop(*reason);
            setupAgentTree(*target, *source);
            linkTree(*source, *target);
            TWDebugLog::log("tree: restored pane=" + target->dragID() + " source=" + source->dragID());
            return;
        }
        // This goes before the leaf's own checks, so a build without the git tree reports that
        // reason rather than a missing source or folder.
        if (!SidePaneContents::has(Content::gitTree)) {
            SidePaneContents::logRefused(Content::gitTree);
            return drop("(not in this build)");
        }
        if (auto reason = panes::leafRestoreDrop(leaf, facts)) return drop(*reason);
        // An existing folder does not ensure that a tree can be made for it, so setup can still
        // fail here. Linking waits until it succeeds, which leaves the source free for another
        // leaf.
        if (!setupGitTree(*target, *leaf.gitRepo, leaf.treeSource)) return drop("(repo missing)");
        linkGitTree(*source, *target);
        TWDebugLog::log("git: restored pane=" + target->dragID() + " source=" + source->dragID());
    });
}

}  // namespace tarnwick
