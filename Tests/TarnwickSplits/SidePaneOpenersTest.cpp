// Side panes opened beside a pane, offscreen, over fake markdown, code
// editor and git tree makers: the editor limits, the placement in a new tab
// after a small source, the tree links, the git tree only inside a
// repository, a clicked file routed to the editor whose root holds it, the
// reference roots, and tree and markdown leaves restored or dropped.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/AgentTree/TreeHeaderBadge.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/SidePaneContents.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalKeeperSession.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/TreePaneContent.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Session = TerminalWindowController::Session;
using Content = Pane::Content;
using panes::SavedLayout;

// The fake bodies append here and the tests compare the whole list, so order counts. It is one
// static shared by every test in the process, which is why SetUp clears it and the click test
// clears it again before each case.
std::vector<std::string>& events() {
    static std::vector<std::string> log;
    return log;
}

// A markdown or code editor body that records what it is asked.
class FakeBody : public PaneBody {
public:
    // The root decides which kind of body this stands for: nullopt makes a markdown body, a folder
    // makes a code editor. saveLeaf branches on the same field.
    FakeBody(std::optional<std::string> root, std::vector<std::string> roots)
        : root_(std::move(root)), roots_(std::move(roots)), widget_(new QWidget) {}
    // The pointer is a QPointer, so when a Qt parent has already deleted the widget it reads null
    // and the delete does nothing; a widget still alive is freed here.
    ~FakeBody() override { delete widget_.data(); }
    QWidget* widget() override { return widget_; }
    QWidget* focusView() override { return widget_; }
    std::string title() const override { return "fake"; }
    void shutdown() override {}
    void saveLeaf(SavedLayout::Pane& leaf) const override {
        if (root_) {
            leaf.code = true;
            leaf.codeRoot = root_;
        } else {
            // Something to rebuild from, as a real pane always has.
            leaf.markdown = true;
            // Sixteen hex digits, the same form of draft id the restored leaves below use.
            leaf.markdownDraft = "0123456789abcdef";
        }
    }
    std::vector<std::string> referenceRoots() const override { return roots_; }
    std::optional<std::string> editorRoot() const override { return root_; }
    // Dereferences the root, so only a body made with one may be asked to open a file. With a line
    // the entry reads "open /r /r/a.cpp:12", without one "open /r /r/a.cpp".
    void openEditorFile(const std::string& path, std::optional<int> line) override {
        events().push_back("open " + *root_ + " " + path + (line ? ":" + std::to_string(*line) : ""));
    }
    // Only hiding leaves an entry; a call with false is silent, so an expected list need not
    // account for it.
    void setEditorSidebarHidden(bool hidden) override {
        if (hidden) events().push_back("sidebar hidden " + *root_);
    }

private:
    std::optional<std::string> root_;
    std::vector<std::string> roots_;
    QPointer<QWidget> widget_;
};

// Each test gets a fresh folder, a visible window and one tab whose single terminal pane is the
// usual source. The folder is declared before the controller, so it is still there for as long as
// the controller lives.
class SidePaneOpeners : public ::testing::Test {
protected:
    // The makers are registered before the controller exists, so any pane it opens already finds
    // the fakes. The editor maker dereferences codeRoot, so an editor leaf has to arrive with one.
    void SetUp() override {
        events().clear();
        SidePaneContents::registerBody(Content::markdown, [](const SavedLayout::Pane&) {
            return std::make_unique<FakeBody>(std::nullopt, std::vector<std::string>{});
        });
        SidePaneContents::registerBody(Content::codeEditor, [](const SavedLayout::Pane& leaf) {
            return std::make_unique<FakeBody>(leaf.codeRoot, std::vector<std::string>{*leaf.codeRoot});
        });
        controller =
            std::make_unique<TerminalWindowController>(std::vector<TerminalWindowController::SavedTab>{}, true);
        controller->window()->resize(1400, 900);
        controller->window()->show();
        // A borrowed pointer: the tab belongs to the controller and ends with it in TearDown.
        first = controller->addSession(dir.path().toStdString()).get();
        settle();
    }
    // Panes are shut down and destroyed while the makers are still registered, and only then are
    // the makers reset. The setting is removed because the click test turns it off, and the value
    // would otherwise carry over into later tests.
    void TearDown() override {
        controller->shutdownAll();
        controller.reset();
        SidePaneContents::reset();
        AppSettings::remove("terminalFilesInternal");
    }
    // Handling one event can post others, such as a layout after a resize, so several rounds run.
    // It does not wait for time to pass; what depends on a shell or a timer needs qWaitFor
    // instead.
    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    Pane& source() { return *first->panes.front(); }
    std::string path(const std::string& rel) const { return dir.path().toStdString() + "/" + rel; }
    void write(const std::string& rel, std::size_t bytes = 10) const {
        std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
        std::ofstream(path(rel)) << std::string(bytes, 'x');
    }
    // Counts across all tabs, since an opener may put its pane in a new tab rather than beside the
    // source.
    int panesOf(Content kind) const {
        int n = 0;
        for (const auto& s : controller->sessions())
            for (const auto& p : s->panes) n += p->content() == kind;
        return n;
    }

    QTemporaryDir dir;
    std::unique_ptr<TerminalWindowController> controller;
    Session* first = nullptr;
};

TEST_F(SidePaneOpeners, EditorPanesStopAtTheirLimitsAndAnUnregisteredKindRefuses) {
    source().setCwd(dir.path().toStdString());
    for (int i = 0; i < 8; ++i) ASSERT_NE(openMarkdownPane(source(), std::nullopt), nullptr) << i;
    EXPECT_EQ(openMarkdownPane(source(), std::nullopt), nullptr) << "the ninth markdown pane";
    EXPECT_EQ(panesOf(Content::markdown), 8);

    // The two limits are counted apart: four editors still open while eight markdown panes are
    // there.
    for (int i = 0; i < 4; ++i) ASSERT_NE(openCodeEditorPane(source(), dir.path().toStdString()), nullptr);
    EXPECT_EQ(openCodeEditorPane(source(), dir.path().toStdString()), nullptr) << "the fifth editor";
    EXPECT_EQ(panesOf(Content::codeEditor), 4);

    SidePaneContents::unregister(Content::markdown);
    EXPECT_FALSE(SidePaneContents::has(Content::markdown));
    EXPECT_EQ(openMarkdownPane(source(), std::nullopt), nullptr);
}

TEST_F(SidePaneOpeners, ASmallSourceOpensANewTabAfterItsOwnInItsGroupAndTreesLinkTheLatest) {
    // Added before the markdown pane opens, so that "directly after the source's tab" (index 1)
    // differs from "at the end" (index 2).
    Session* second = controller->addSession(dir.path().toStdString()).get();
    controller->createGroup(*first);
    controller->window()->resize(TerminalWindowController::minimumWidth, TerminalWindowController::minimumHeight);
    // Three splits in a window of minimum size leave four panes sharing the tab, too little room
    // for another one beside them.
    for (int i = 0; i < 3; ++i) first->splitFocused(true);
    settle();
    Pane& small = *first->panes.back();
    // The direction depends on the pane's grid, which follows the layout with a delay, so the test
    // polls for up to five seconds instead of trusting settle().
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidePaneDirection(small) == "tab"; }, 5000)) << sidePaneDirection(small);

    Pane* opened = openMarkdownPane(small, std::nullopt);
    ASSERT_NE(opened, nullptr);
    const auto& tabs = controller->sessions();
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0].get(), first);
    EXPECT_EQ(tabs[1].get(), opened->session().data()) << "directly after the source's tab";
    EXPECT_EQ(tabs[2].get(), second);
    EXPECT_EQ(opened->session()->group, first->group);
    // Without this the equality above would also hold for two tabs that have no group at all.
    EXPECT_NE(first->group, nullptr);
    EXPECT_EQ(controller->activeIndex(), 1);

    SCOPED_TRACE("two trees from one source: both open, the link names the latest");
    Pane& wide = *second->panes.front();
    openAgentTree(wide);
    openAgentTree(wide);
    settle();
    std::vector<Pane*> trees;
    for (const auto& s : controller->sessions())
        for (const auto& p : s->panes)
            if (p->content() == Content::agentTree) trees.push_back(p.get());
    ASSERT_EQ(trees.size(), 2u);
    const SidePaneLinks* links = sideLinksOf(wide);
    ASSERT_NE(links, nullptr);
    ASSERT_TRUE(links->openedTree);
    // The link runs both ways: the source names its latest tree, and that tree names its source.
    EXPECT_EQ(sideLinksOf(*links->openedTree)->treeSource.data(), &wide);
    EXPECT_NE(treeModelOf(*links->openedTree), nullptr);
    SavedLayout::Pane leaf;
    links->openedTree->body()->saveLeaf(leaf);
    // The saved form holds the source's drag id rather than a pointer; a restore finds the source
    // pane again by that id.
    EXPECT_EQ(leaf.treeSource, wide.dragID());

    SCOPED_TRACE("the header's badge stands where the subtitle would: the count shows in the sidebar only");
    Pane& tree = *links->openedTree;
    const auto* body = dynamic_cast<const AgentTreePaneBody*>(tree.body());
    ASSERT_TRUE(body && body->badge());
    tree.refreshHeader();
    EXPECT_EQ(tree.subtitle().plain(), "Running: 0");
    for (const QLabel* label : body->badge()->parentWidget()->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("Running")) << "header label: " << label->text().toStdString();
}

TEST_F(SidePaneOpeners, AGitTreeOpensOnlyInsideARepository) {
    source().setCwd(dir.path().toStdString());
    SCOPED_TRACE("without a git tree in the build nothing opens");
    openGitTree(source());
    EXPECT_EQ(panesOf(Content::gitTree), 0);

    const std::string repo = path("repo");
    std::filesystem::create_directories(repo);
    SidePaneContents::registerGitTree(
        [](const std::string& root, std::function<void(QSizeF)> size) {
            // The fake reports its size at once, before the content is returned, so the callback
            // has to be usable while the maker is still running.
            size(QSizeF(300, 200));
            return SidePaneContents::TreeContent{.model = std::make_unique<QObject>(),
                                                 .canvas = new QWidget(),
                                                 .name = std::filesystem::path(root).filename().string(),
                                                 .shutdown = [] {}};
        },
        [repo](const std::string& folder, const std::vector<std::string>&) -> std::optional<std::string> {
            // rfind from position 0 matches only at the start: the repo folder itself or a path
            // below it gives repo, while the temporary folder above it gives nullopt.
            if (folder.rfind(repo, 0) == 0) return repo;
            return std::nullopt;
        });
    SCOPED_TRACE("outside a repository: nothing");
    openGitTree(source());
    EXPECT_EQ(panesOf(Content::gitTree), 0);
    SCOPED_TRACE("inside: one git pane titled once, linked");
    source().setCwd(repo);
    openGitTree(source());
    ASSERT_EQ(panesOf(Content::gitTree), 1);
    const SidePaneLinks* links = sideLinksOf(source());
    ASSERT_TRUE(links && links->openedGitTree);
    // The maker returns the bare folder name "repo"; the "Git: " prefix is added by the pane, and
    // must appear once.
    EXPECT_EQ(links->openedGitTree->displayTitle(), "Git: repo");
}

// The tree panes a terminal pane opened go with it, whether it is closed or
// detached; a tree pane closed on its own only lets go of its source.
TEST_F(SidePaneOpeners, TreePanesFollowTheirSourcesCloseAndDetach) {
    const std::string repo = path("repo");
    std::filesystem::create_directories(repo);
    SidePaneContents::registerGitTree(
        [](const std::string&, std::function<void(QSizeF)> size) {
            size(QSizeF(300, 200));
            return SidePaneContents::TreeContent{
                .model = std::make_unique<QObject>(), .canvas = new QWidget(), .name = "repo", .shutdown = [] {}};
        },
        [repo](const std::string& folder, const std::vector<std::string>&) -> std::optional<std::string> {
            if (folder.rfind(repo, 0) == 0) return repo;
            return std::nullopt;
        });
    // Lines may come from other threads too.
    std::mutex logLock;
    std::vector<std::string> log;
    // The hook captures the local log and its lock by reference, so it is taken off at the end of
    // the test, before they go out of scope.
    TWDebugLog::setCaptureForTesting([&](std::string_view line) {
        std::lock_guard hold(logLock);
        log.emplace_back(line);
    });
    // Looks for an entry equal to the whole line, not for a part of one, and takes the lock
    // because lines may still be arriving.
    auto logged = [&](const std::string& line) {
        std::lock_guard hold(logLock);
        return std::find(log.begin(), log.end(), line) != log.end();
    };

    SCOPED_TRACE("a tree pane closed alone: the source lives on, unlinked");
    source().setCwd(repo);
    openAgentTree(source());
    settle();
    ASSERT_TRUE(sideLinksOf(source())->openedTree);
    // Taken out of the link first, because closing the pane clears the link.
    Pane* lone = sideLinksOf(source())->openedTree;
    lone->session()->requestClose(*lone, false);
    settle();
    EXPECT_FALSE(sideLinksOf(source())->openedTree);
    EXPECT_EQ(panesOf(Content::terminal), 1);

    // Both rounds start with no tree panes: the first must bring the counts back to zero, or the
    // exact counts of one in the second would fail.
    for (const bool detach : {false, true}) {
        SCOPED_TRACE(detach ? "detached" : "closed");
        Session* tab = controller->addSession(repo).get();
        settle();
        Pane& from = *tab->panes.front();
        from.setCwd(repo);
        openAgentTree(from);
        openGitTree(from);
        settle();
        const SidePaneLinks* links = sideLinksOf(from);
        ASSERT_TRUE(links && links->openedTree && links->openedGitTree);
        // The ids are copied now because removing the source takes the tree panes with it; after
        // that neither the links nor the panes may be touched.
        const std::vector<std::string> followers = {links->openedTree->dragID(), links->openedGitTree->dragID()};
        ASSERT_EQ(panesOf(Content::agentTree), 1);
        ASSERT_EQ(panesOf(Content::gitTree), 1);

        // The only difference between the rounds: the keeper is told to stay before the pane is
        // removed, which makes the removal a detach.
        if (detach) from.terminal()->keeper().keepOnShutdown();
        tab->removePane(from);
        settle();
        EXPECT_EQ(panesOf(Content::agentTree), 0);
        EXPECT_EQ(panesOf(Content::gitTree), 0);
        // The counts show that the trees are gone; the log line shows that they went because their
        // source closed.
        for (const auto& id : followers)
            EXPECT_TRUE(logged("tree: follow-close pane=" + id + " (source closed)")) << id;
    }
    TWDebugLog::setCaptureForTesting(nullptr);
}

TEST_F(SidePaneOpeners, AClickedFileGoesToTheEditorWhoseRootHoldsIt) {
    write("project/src/a.cpp");
    write("project2/b.cpp");
    write("loose/c.cpp");
    write("pic.png");
    // 3 MiB, above the 2 MiB limit for text files that the last case checks.
    write("big.cpp", 3 * 1024 * 1024);
    // Resolves symbolic links in the temporary path, so that the expected strings are spelled the
    // same way as resolved paths.
    const std::string base = std::filesystem::canonical(dir.path().toStdString()).string();
    Session* other = controller->addSession(base).get();
    // Beside its source, or in a tab of its own when the source's grid is
    // still small (not laid out yet on a loaded machine): its tab either way.
    Pane* editor = openCodeEditorPane(*other->panes.front(), base + "/project");
    ASSERT_NE(editor, nullptr);
    // The caller's shell really sits in project2: its cwd tracker would
    // otherwise replace a cwd set here, whenever it next polls.
    Pane& caller = *controller->addSession(base + "/project2")->panes.front();
    caller.setCwd(base + "/project2");
    // Moves away from the editor's tab, so the first case can see the click select it.
    controller->selectSession(0);
    settle();

    struct Case {
        const char* name;
        std::string file;
        std::optional<int> line;
        bool handled;
        std::vector<std::string> events;
    };
    // The order matters, as editors opened by one case stay for the next. "/project2/b.cpp" begins
    // with the text "/project", yet needs a new editor, so roots match by whole folder names. By
    // the last case an editor at the base folder is open, so big.cpp is refused for its size and
    // not for want of a root. Three editors in all stay below the limit of four.
    const std::vector<Case> cases = {
        {"line 12 in the editor rooted at project, not project2's",
         base + "/project/src/a.cpp",
         12,
         true,
         {"open " + base + "/project " + base + "/project/src/a.cpp:12"}},
        {"under no editor's root: a new editor at the first root, sidebar hidden",
         base + "/project2/b.cpp",
         std::nullopt,
         true,
         {"sidebar hidden " + base + "/project2", "open " + base + "/project2 " + base + "/project2/b.cpp"}},
        {"an image opens though it is not text",
         base + "/pic.png",
         std::nullopt,
         true,
         {"sidebar hidden " + base, "open " + base + " " + base + "/pic.png"}},
        {"a text file over 2 MiB stays with the caller", base + "/big.cpp", std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events().clear();
        EXPECT_EQ(openCodeFileFromTerminal(caller, c.file, c.line), c.handled);
        EXPECT_EQ(events(), c.events);
        if (&c == &cases.front()) EXPECT_EQ(controller->activeSession(), editor->session()) << "its tab is selected";
    }

    SCOPED_TRACE("with the setting off every click stays with the caller");
    // Uses the file that the first case opened, with its editor still there, so only the setting
    // can explain the refusal.
    AppSettings::writeBool("terminalFilesInternal", false);
    EXPECT_FALSE(openCodeFileFromTerminal(caller, base + "/project/src/a.cpp", 1));
}

TEST_F(SidePaneOpeners, ReferenceRootsKeepTheFirstOfRepeats) {
    Pane* editor = openCodeEditorPane(source(), dir.path().toStdString());
    ASSERT_NE(editor, nullptr);
    // The body already names this folder as its root; giving the pane the same folder produces the
    // repeat that must collapse into one entry.
    editor->setCwd(dir.path().toStdString());
    EXPECT_EQ(fileReferenceRoots(*editor), std::vector<std::string>{dir.path().toStdString()})
        << "an editor rooted at its own folder gives one root";
    Pane* draft = openMarkdownPane(source(), std::nullopt);
    ASSERT_NE(draft, nullptr);
    draft->setCwd(std::nullopt);
    EXPECT_TRUE(fileReferenceRoots(*draft).empty()) << "a draft without a folder gives none";
}

TEST_F(SidePaneOpeners, RestoredSideLeavesComeBackOnWhatTheyNeedOrGo) {
    write("notes.md");
    const std::string folder = dir.path().toStdString();
    const auto tree = [](std::string id, std::string source) {
        return SavedLayout::leaf({.paneId = std::move(id), .tree = true, .treeSource = std::move(source)});
    };
    // Six leaves, of which three survive. TREE3 loses to TREE1, which comes earlier in the layout
    // with the same source; TREE2 names a pane that does not exist; MDGONE goes although it has a
    // draft id, because its file is missing.
    SavedLayout layout = SavedLayout::split(
        true, 0.5, SavedLayout::leaf({.cwd = "/tmp", .paneId = "TREESRC"}),
        SavedLayout::split(
            false, 0.5, SavedLayout::split(true, 0.5, tree("TREE1", "TREESRC"), tree("TREE3", "TREESRC")),
            SavedLayout::split(
                true, 0.5, tree("TREE2", "NOBODY"),
                SavedLayout::split(
                    false, 0.5,
                    SavedLayout::leaf(
                        {.cwd = folder, .paneId = "MD", .markdown = true, .markdownPath = path("notes.md")}),
                    SavedLayout::leaf({.cwd = folder,
                                       .paneId = "MDGONE",
                                       .markdown = true,
                                       .markdownPath = path("gone.md"),
                                       .markdownDraft = "0123456789abcdef"})))));
    auto tab = std::make_shared<Session>(nullptr, layout);
    QWidget window;
    (new QVBoxLayout(&window))->addWidget(tab->contentView());
    window.resize(1000, 700);
    window.show();
    // Lets the restored panes start and the unusable leaves be dropped before the ids are read.
    for (int i = 0; i < 6; ++i) QApplication::processEvents();
    std::vector<std::string> ids;
    for (const auto& p : tab->panes) ids.push_back(p->dragID());
    EXPECT_EQ(ids, (std::vector<std::string>{"TREESRC", "TREE1", "MD"}))
        << "the second tree of one source, the unresolved tree and the gone file are dropped";
    ASSERT_EQ(tab->panes.size(), 3u);
    Pane& first = *tab->panes[1];
    EXPECT_NE(treeModelOf(first), nullptr);
    ASSERT_NE(sideLinksOf(first), nullptr);
    // Restoring rebuilds the link in both directions from the saved id alone.
    EXPECT_EQ(sideLinksOf(first)->treeSource.data(), tab->panes[0].get());
    EXPECT_EQ(sideLinksOf(*tab->panes[0])->openedTree.data(), &first);
    EXPECT_EQ(tab->panes[2]->cwd(), folder) << "a markdown pane gets its folder back";
    const auto saved = tab->savedLayout();
    ASSERT_TRUE(saved);
    const auto leaves = saved->leaves();
    // The dropped leaves are gone from the saved form too, so the next restore starts from these
    // three.
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves[1]->treeSource, std::optional<std::string>("TREESRC"));
    EXPECT_EQ(leaves[2]->cwd, folder) << "and saves it again";
    EXPECT_FALSE(leaves[1]->cwd) << "tree leaves carry no folder";
    tab->shutdownAll();
}

}  // namespace
}  // namespace tarnwick
