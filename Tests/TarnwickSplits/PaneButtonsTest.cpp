// A pane's floating and header buttons offscreen: the column closing its
// gaps, the tree and git buttons closing the pane they opened, the code
// flip over a real editor (reuse, replacement, the editor limit, restore),
// maximize, the preview browser opened once and brought forward after, and
// the Shell menu's markdown and code editor actions.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Browser/BrowserPaneContent.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserPointing.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/Controls/HoverIconButton.h"
#include "Tarnwick/UI/Editor/CodeEditorPaneView.h"
#include "Tarnwick/UI/Editor/EditorWebHost.h"
#include "Tarnwick/UI/Editor/EditorWebView.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneButtons.h"
#include "Tarnwick/UI/Panes/PaneOpeningActions.h"
#include "Tarnwick/UI/Panes/SidePaneContents.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalCodeFlip.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalWideMode.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/CloseQuestions.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Session = TerminalWindowController::Session;
using Content = Pane::Content;
using panes::SavedLayout;

TerminalCodeFlip& flipOf(Pane& pane) { return pane.terminal()->codeFlip(); }

// A markdown or code editor pane body with nothing behind it.
class FakeBody : public PaneBody {
public:
    explicit FakeBody(std::optional<std::string> root) : root_(std::move(root)), widget_(new QWidget) {}
    ~FakeBody() override { delete widget_.data(); }
    QWidget* widget() override { return widget_; }
    QWidget* focusView() override { return widget_; }
    std::string title() const override { return "fake"; }
    void shutdown() override {}
    void saveLeaf(SavedLayout::Pane& leaf) const override {
        leaf.code = root_.has_value() ? std::optional(true) : std::nullopt;
        leaf.markdown = root_.has_value() ? std::nullopt : std::optional(true);
        leaf.codeRoot = root_;
    }
    std::optional<std::string> editorRoot() const override { return root_; }
    void openEditorFile(const std::string& path, std::optional<int>) override { opened.push_back(path); }
    void setLinkOpener(std::function<void(const QUrl&)> open) override { linkOpener = std::move(open); }
    static inline std::vector<std::string> opened;
    std::function<void(const QUrl&)> linkOpener;

private:
    std::optional<std::string> root_;
    QPointer<QWidget> widget_;
};

class PaneButtonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeBody::opened.clear();
        SidePaneContents::registerBody(
            Content::markdown, [](const SavedLayout::Pane&) { return std::make_unique<FakeBody>(std::nullopt); });
        SidePaneContents::registerBody(Content::codeEditor, [](const SavedLayout::Pane& leaf) {
            return std::make_unique<FakeBody>(leaf.codeRoot);
        });
        root = QDir(dir.path()).canonicalPath().toStdString();
        controller =
            std::make_unique<TerminalWindowController>(std::vector<TerminalWindowController::SavedTab>{}, true);
        controller->window()->resize(1400, 900);
        controller->window()->show();
        first = controller->addSession(root).get();
        source().setCwd(root);
        settle();
    }
    void TearDown() override {
        controller->shutdownAll();
        controller.reset();
        SidePaneContents::reset();
        closeDialogsStandIn().reset();
        AppSettings::remove("builtinBrowser");
        codeEditorFolderChooser() = nullptr;
        AppSettings::remove("builtinBrowser");
        AppSettings::remove("builtinMarkdown");
    }
    // A new window with one terminal tab, for a case of a table.
    void restartWindow() {
        controller->shutdownAll();
        controller =
            std::make_unique<TerminalWindowController>(std::vector<TerminalWindowController::SavedTab>{}, true);
        controller->window()->resize(1400, 900);
        controller->window()->show();
        first = controller->addSession(root).get();
        source().setCwd(root);
        FakeBody::opened.clear();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    Pane& source() { return *first->panes.front(); }
    PaneButtons& buttons(Pane& pane) { return *PaneButtons::of(pane); }
    int panesOf(Content kind) const {
        int n = 0;
        for (const auto& s : controller->sessions())
            for (const auto& p : s->panes) n += p->content() == kind && !p->isShutDown();
        return n;
    }
    Pane* firstOf(Content kind) const {
        for (const auto& s : controller->sessions())
            for (const auto& p : s->panes)
                if (p->content() == kind && !p->isShutDown()) return p.get();
        return nullptr;
    }
    // The top edges of the shown buttons of the column, top to bottom.
    std::vector<std::pair<std::string, int>> column(Pane& pane) {
        PaneButtons& b = buttons(pane);
        std::vector<std::pair<std::string, int>> out;
        const std::pair<const char*, QWidget*> all[] = {
            {"tree", b.tree}, {"git", b.git}, {"wide", pane.terminal()->wide().button()}, {"code", b.code}};
        for (const auto& [name, w] : all)
            if (w && !w->isHidden()) out.emplace_back(name, w->geometry().top());
        return out;
    }

    QTemporaryDir dir;
    std::string root;
    std::unique_ptr<TerminalWindowController> controller;
    Session* first = nullptr;
};

using Column = std::vector<std::pair<std::string, int>>;

TEST_F(PaneButtonsTest, TheColumnClosesItsGapsAndTheFlipShowsOnlyTheCodeButton) {
    Pane& pane = source();
    PaneButtons& b = buttons(pane);
    QWidget* card = pane.container();
    // No agent, no repository: wide and code only, from 8 points under the header.
    EXPECT_EQ(column(pane), (Column{{"wide", 36}, {"code", 70}}));
    pane.setBranchState({.branch = "main"});
    pane.updateGitButton();
    EXPECT_EQ(column(pane), (Column{{"git", 36}, {"wide", 70}, {"code", 104}}));
    EXPECT_EQ(b.code->geometry().right(), card->width() - 10 - 1);
    EXPECT_EQ(b.code->size(), QSize(26, 26));
    EXPECT_EQ(b.git->toolTip(), QStringLiteral("Open Git tree"));
    EXPECT_EQ(b.code->toolTip(), QStringLiteral("Open code editor pane (current directory)"));
    EXPECT_FALSE(b.code->active());
    EXPECT_EQ(b.code->cursor().shape(), Qt::ArrowCursor);

    flipOf(pane).set(true);
    ASSERT_TRUE(flipOf(pane).on());
    ASSERT_NE(flipOf(pane).editor(), nullptr);
    EXPECT_EQ(flipOf(pane).editor()->rootPath(), root);
    EXPECT_TRUE(TerminalPaneBody::viewOf(pane)->isHidden());
    EXPECT_FALSE(flipOf(pane).editor()->isHidden());
    EXPECT_EQ(pane.focusTarget(), editorView(flipOf(pane).editor())->host().webView());
    EXPECT_EQ(column(pane), (Column{{"code", 36}}));
    EXPECT_TRUE(b.code->active());
    EXPECT_EQ(b.codeIcon, "terminal");
    EXPECT_EQ(b.code->toolTip(), QStringLiteral("Back to terminal"));
    EXPECT_EQ(b.code->colours().background, (panes::Rgba{10, 132, 255, 0.85}));
    auto layout = first->savedLayout();
    ASSERT_TRUE(layout && layout->pane());
    EXPECT_EQ(layout->pane()->codeFlip, true);
    EXPECT_EQ(layout->pane()->codeRoot, root);

    // Tapping flips back; the editor stays, hidden, and a clean hidden
    // editor is not written to the layout.
    b.code->click();
    EXPECT_FALSE(flipOf(pane).on());
    CodeEditorPaneView* kept = editorView(flipOf(pane).editor());
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->isHidden());
    EXPECT_FALSE(TerminalPaneBody::viewOf(pane)->isHidden());
    EXPECT_EQ(column(pane), (Column{{"git", 36}, {"wide", 70}, {"code", 104}}));
    EXPECT_EQ(b.codeIcon, "code");
    layout = first->savedLayout();
    EXPECT_FALSE(layout->pane()->codeFlip.has_value());
    EXPECT_FALSE(layout->pane()->codeRoot.has_value());

    // The same folder reuses the editor; after a folder change a clean one
    // is replaced by one on the new folder.
    flipOf(pane).set(true);
    EXPECT_EQ(flipOf(pane).editor(), kept);
    flipOf(pane).set(false);
    std::filesystem::create_directory(root + "/sub");
    pane.setCwd(root + "/sub");
    flipOf(pane).set(true);
    ASSERT_NE(flipOf(pane).editor(), nullptr);
    EXPECT_EQ(flipOf(pane).editor()->rootPath(), root + "/sub");
}

TEST_F(PaneButtonsTest, TheCodeButtonOpensOrFocusesAnEditorPaneOnTheFolder) {
    Pane& pane = source();
    buttons(pane).code->click();
    ASSERT_EQ(panesOf(Content::codeEditor), 1);
    buttons(pane).code->click();
    EXPECT_EQ(panesOf(Content::codeEditor), 1) << "the tab's editor on the folder is reused";
    EXPECT_FALSE(flipOf(pane).on());
}

TEST_F(PaneButtonsTest, FlippingStopsAtTheEditorLimitUnlessAnEditorIsKept) {
    Pane& pane = source();
    flipOf(pane).set(true);
    flipOf(pane).set(false);
    for (int i = 0; i < 3; ++i) ASSERT_NE(openCodeEditorPane(pane, root), nullptr) << i;
    EXPECT_EQ(openCodeEditorPane(pane, root), nullptr) << "the kept flip editor counts";
    flipOf(pane).set(true);
    EXPECT_TRUE(flipOf(pane).on()) << "a kept editor never meets the limit";

    Pane& other = *controller->addSession(root)->panes.front();
    settle();
    flipOf(other).set(true);
    EXPECT_FALSE(flipOf(other).on());
    EXPECT_EQ(flipOf(other).editor(), nullptr);
}

TEST_F(PaneButtonsTest, ARestoredFlipComesBackOnItsFolderOrHomeWithDrafts) {
    const std::string home = QDir(qEnvironmentVariable("HOME")).canonicalPath().toStdString();
    struct Case {
        const char* name;
        std::string root;
        bool draft, visible;
        std::optional<std::string> restored;  // none: dropped
    } cases[] = {
        {"shown", root, false, true, root},
        {"hidden with drafts", root, true, false, root},
        {"deleted with drafts", root + "/gone", true, true, home},
        {"deleted without drafts", root + "/gone", false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pane& pane = *controller->addSession(root)->panes.front();
        settle();
        std::vector<TerminalCodeFlip::Entry> entries{
            {root + "/a.txt", c.draft ? std::optional<std::string>("D1") : std::nullopt}};
        flipOf(pane).restore(c.root, entries, std::nullopt, c.visible);
        if (!c.restored) {
            EXPECT_EQ(flipOf(pane).editor(), nullptr);
            EXPECT_FALSE(flipOf(pane).on());
            continue;
        }
        ASSERT_NE(flipOf(pane).editor(), nullptr);
        EXPECT_EQ(flipOf(pane).editor()->rootPath(), *c.restored);
        EXPECT_EQ(flipOf(pane).on(), c.visible);
        EXPECT_EQ(flipOf(pane).editor()->isHidden(), !c.visible);
        flipOf(pane).restore(root, {}, std::nullopt, true);  // a second restore changes nothing
        EXPECT_EQ(flipOf(pane).editor()->rootPath(), *c.restored);
    }
}

// At quit the drafts come before the layout that names them: a flip put away
// with an edit the backup has not caught yet is drafted by the flush, and its
// terminal's leaf then carries the draft.
TEST_F(PaneButtonsTest, APutAwayFlipsFreshEditIsDraftedBeforeTheSave) {
    std::ofstream(root + "/a.txt") << "one\n";
    Pane& pane = source();
    flipOf(pane).set(true);
    ASSERT_NE(flipOf(pane).editor(), nullptr);
    flipOf(pane).editor()->openFile(root + "/a.txt", true, false);
    CodeDocument* doc = editorView(flipOf(pane).editor())->activeDoc();
    ASSERT_NE(doc, nullptr);
    doc->document->noteContentChanged("two\n");
    flipOf(pane).set(false);
    ASSERT_TRUE(doc->hasUnsavedChanges());
    EXPECT_TRUE(flipOf(pane).editor()->draftsByPath().empty()) << "no backup yet";

    pane.body()->flush();
    const auto drafts = flipOf(pane).editor()->draftsByPath();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(MarkdownDrafts::loadContent(drafts.begin()->second), "two\n");
    SavedLayout::Pane leaf;
    flipOf(pane).save(leaf);
    EXPECT_EQ(leaf.codeDrafts, drafts);
    EXPECT_EQ(leaf.codeRoot, root);
}

TEST_F(PaneButtonsTest, TheGitButtonClosesThePaneItOpenedAndTurnsInactive) {
    Pane& pane = source();
    pane.setBranchState({.branch = "main"});
    Pane* opened = first->splitFocused(true);
    ASSERT_NE(opened, nullptr);
    sideLinks(pane).openedGitTree = opened;
    pane.updateGitButton();
    ASSERT_TRUE(buttons(pane).git->active());
    buttons(pane).git->click();
    settle();
    EXPECT_EQ(first->panes.size(), 1u);
    EXPECT_FALSE(buttons(pane).git->active());
    // Outside a repository the opener finds nothing: still inactive.
    buttons(pane).git->click();
    EXPECT_EQ(first->panes.size(), 1u);
    EXPECT_FALSE(buttons(pane).git->active());
}

TEST_F(PaneButtonsTest, MaximizeZoomsThePaneAndRestoresOnTheNextTap) {
    Pane& a = source();
    Pane* b = first->splitFocused(true);
    ASSERT_NE(b, nullptr);
    settle();
    EXPECT_EQ(buttons(a).maximizeIcon, "maximize2");
    EXPECT_EQ(buttons(a).maximize->toolTip(), QStringLiteral("Maximize pane (Ctrl+Shift+Enter)"));
    buttons(a).maximize->click();
    EXPECT_EQ(first->zoomedPane.data(), &a);
    EXPECT_EQ(buttons(a).maximizeIcon, "minimize2");
    EXPECT_EQ(buttons(a).maximize->toolTip(), QStringLiteral("Restore pane size (Ctrl+Shift+Enter)"));
    EXPECT_EQ(buttons(*b).maximizeIcon, "maximize2");
    buttons(a).maximize->click();
    EXPECT_FALSE(first->isZoomed());
    EXPECT_EQ(buttons(a).maximizeIcon, "maximize2");
}

TEST_F(PaneButtonsTest, ThePreviewBrowserOpensOnceThenComesForward) {
    Pane& pane = source();
    AppSettings::writeBool("builtinBrowser", false);
    openPreviewBrowser(*controller, pane, 8765);
    EXPECT_EQ(panesOf(Content::browser), 0) << "the built-in browser is off";
    AppSettings::writeBool("builtinBrowser", true);

    openPreviewBrowser(*controller, pane, 8765);
    ASSERT_EQ(panesOf(Content::browser), 1);
    // A second click before the page has loaded finds the pane the first opened.
    openPreviewBrowser(*controller, pane, 8765);
    EXPECT_EQ(panesOf(Content::browser), 1);
    Pane* browser = firstOf(Content::browser);
    ASSERT_NE(pointingFieldsOf(*browser), nullptr);
    EXPECT_EQ(pointingFieldsOf(*browser)->pointingOriginID, pane.dragID());
    BrowserPaneView* view = browserViewOf(*browser);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->webView()->url().isEmpty(); }, 10000));
    EXPECT_EQ(view->webView()->url().port(), 8765);

    // From another tab: the browser's tab comes forward, nothing opens.
    Session* second = controller->addSession(root).get();
    settle();
    ASSERT_EQ(controller->activeSession(), second);
    openPreviewBrowser(*controller, *second->panes.front(), 8765);
    EXPECT_EQ(panesOf(Content::browser), 1);
    EXPECT_EQ(controller->activeSession(), first);
    EXPECT_EQ(pointingFieldsOf(*browser)->pointingOriginID, second->panes.front()->dragID());

    // An agent's browser is never taken over.
    browser->markAgentOwned();
    openPreviewBrowser(*controller, pane, 8765);
    EXPECT_EQ(panesOf(Content::browser), 2);
}

TEST_F(PaneButtonsTest, TheShellMenuOpensMarkdownAndCodePanesBesideTheFocusedPane) {
    std::vector<std::string> asked;
    std::optional<std::string> answer;
    codeEditorFolderChooser() = [&](QWidget*, const std::string& start) {
        asked.push_back(start);
        return answer;
    };
    controller->openCodeEditorPaneAction();
    EXPECT_EQ(panesOf(Content::codeEditor), 0) << "cancelled";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), root) << "the dialog starts in the pane's folder";
    answer = root;
    controller->openCodeEditorPaneAction();
    EXPECT_EQ(panesOf(Content::codeEditor), 1);

    AppSettings::writeBool("builtinMarkdown", false);
    controller->openMarkdownPaneAction();
    EXPECT_EQ(panesOf(Content::markdown), 0);
    AppSettings::writeBool("builtinMarkdown", true);
    controller->openMarkdownPaneAction();
    EXPECT_EQ(panesOf(Content::markdown), 1);
    controller->openMarkdownFromMenu(QUrl());
    EXPECT_EQ(panesOf(Content::markdown), 1) << "an item without a file";
}

// A terminal whose code flip is its only editor has no body: a file clicked
// in any terminal once such a pane existed crashed the opener.
TEST_F(PaneButtonsTest, AClickedFileFindsTheEditorOfEveryPaneKindFlippedOrNot) {
    std::filesystem::create_directories(root + "/src");
    const std::string file = root + "/src/a.cpp";
    std::ofstream(file) << "int a;\n";
    enum class Flip { never, shown, back };
    struct Case {
        const char* name;
        Content kind;
        Flip flip;
        bool clickedInIt;
        const char* lands;  // "flip", "editor pane" or "new editor"
    };
    const Case cases[] = {
        {"a terminal never flipped, clicked in itself", Content::terminal, Flip::never, true, "new editor"},
        {"a terminal flipped back, clicked in itself", Content::terminal, Flip::back, true, "flip"},
        {"a flipped terminal in another tab", Content::terminal, Flip::shown, false, "flip"},
        {"a terminal flipped back in another tab", Content::terminal, Flip::back, false, "flip"},
        {"a terminal never flipped in another tab", Content::terminal, Flip::never, false, "new editor"},
        {"a code editor pane on the folder", Content::codeEditor, Flip::never, false, "editor pane"},
        {"a markdown pane", Content::markdown, Flip::never, false, "new editor"},
        {"an agent tree", Content::agentTree, Flip::never, false, "new editor"},
        {"a browser", Content::browser, Flip::never, false, "new editor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartWindow();
        Pane& caller = source();
        Pane* target = nullptr;
        switch (c.kind) {
            case Content::terminal:
                target = c.clickedInIt ? &caller : controller->addSession(root)->panes.front().get();
                break;
            case Content::codeEditor: target = openCodeEditorPane(caller, root); break;
            case Content::markdown: target = openMarkdownPane(caller, std::nullopt); break;
            case Content::agentTree:
                openAgentTree(caller);
                target = firstOf(Content::agentTree);
                break;
            case Content::browser:
                AppSettings::writeBool("builtinBrowser", true);
                target = openBrowserPane(*controller, caller, std::string("about:blank"), std::nullopt, false, false);
                break;
            case Content::gitTree: break;
        }
        ASSERT_NE(target, nullptr);
        settle();
        if (c.flip != Flip::never) {
            target->setCwd(root);
            flipOf(*target).set(true);
            ASSERT_NE(flipOf(*target).editor(), nullptr);
        }
        if (c.flip == Flip::back) flipOf(*target).set(false);
        const int editorsBefore = panesOf(Content::codeEditor);

        EXPECT_TRUE(openCodeFileFromTerminal(caller, file, 3));
        settle();
        const std::string lands = c.lands;
        if (lands == "flip") {
            EXPECT_TRUE(flipOf(*target).on()) << "the flip editor shows again";
            const auto paths = flipOf(*target).editor()->openPaths();
            EXPECT_NE(std::find(paths.begin(), paths.end(), file), paths.end());
            EXPECT_EQ(panesOf(Content::codeEditor), editorsBefore);
        } else if (lands == "editor pane") {
            EXPECT_EQ(FakeBody::opened, std::vector<std::string>{file});
            EXPECT_EQ(panesOf(Content::codeEditor), editorsBefore);
        } else {
            EXPECT_EQ(panesOf(Content::codeEditor), editorsBefore + 1);
            EXPECT_EQ(FakeBody::opened, std::vector<std::string>{file});
        }
    }
}

// A document typed into in a background tab's hidden code flip: the close
// of its tab names it, Cancel keeps all, Save writes it through the
// editor's own save, a failed save keeps the pane and says why, and Don't
// Save closes without writing.
TEST_F(PaneButtonsTest, ClosingATabOffersItsHiddenUnsavedDocument) {
    const std::string file = root + "/notes.txt";
    std::ofstream(file) << "old\n";
    Session* back = controller->addSession(root).get();
    Pane& pane = *back->panes.front();
    pane.setCwd(root);
    flipOf(pane).set(true);
    CodeEditorPaneView* editor = editorView(flipOf(pane).editor());
    ASSERT_NE(editor, nullptr);
    // An orphaned document would ask where to save: no panel opens here.
    editor->savePanel = [](const std::string&) { return std::optional<std::string>(); };
    editor->openFile(file, true, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->openDocs().empty(); }, 10000));
    const std::string id = editor->openDocs().front()->id;
    editor->fileChanged(id, "new\n");
    flipOf(pane).set(false);
    controller->selectSession(0);
    settle();
    ASSERT_NE(controller->activeSession(), back);
    auto read = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    std::vector<std::string> trace;
    panes::CloseAnswer answer = panes::CloseAnswer::cancel;
    closeDialogsStandIn() = panes::CloseDialogs{
        .askSave =
            [&](const panes::SaveQuestion& q) {
                trace.push_back("ask " + q.document + " " + std::to_string(q.remaining));
                return answer;
            },
        .saveFailed = [&](const std::string& doc,
                          const std::string& why) { trace.push_back("failed " + doc + " " + why); },
        .askBusy =
            [&](const std::string& names) {
                trace.push_back("busy " + names);
                return true;
            },
    };
    auto open = [&](const Session* tab) {
        const auto& tabs = controller->sessions();
        return std::any_of(tabs.begin(), tabs.end(), [&](const auto& t) { return t.get() == tab; });
    };
    auto closeTab = [&] { return TerminalWindowController::confirmClose(back->panes, "tab", controller->window()); };

    EXPECT_FALSE(closeTab());
    EXPECT_EQ(trace, std::vector<std::string>{"ask notes.txt 1"});
    EXPECT_EQ(read(), "old\n") << "Cancel writes nothing";

    trace.clear();
    answer = panes::CloseAnswer::save;
    EXPECT_TRUE(closeTab());
    EXPECT_EQ(read(), "new\n");
    trace.clear();
    EXPECT_TRUE(closeTab());
    EXPECT_TRUE(trace.empty()) << "a saved document asks nothing";

    SCOPED_TRACE("a save that fails keeps the pane open");
    editor->fileChanged(id, "newer\n");
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    trace.clear();
    back->requestClose(pane);
    settle();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1].rfind("failed notes.txt ", 0), 0u) << trace[1];
    EXPECT_GT(trace[1].size(), std::string("failed notes.txt ").size()) << "it says why";
    EXPECT_TRUE(open(back));

    SCOPED_TRACE("Don't Save closes the tab");
    answer = panes::CloseAnswer::dontSave;
    trace.clear();
    QPointer<Session> held(back);
    back->requestClose(pane);
    settle();
    EXPECT_EQ(trace, std::vector<std::string>{"ask notes.txt 1"});
    EXPECT_FALSE(open(held.data())) << "the tab closed";
}

// A link clicked in a document pane: a browser pane opens beside it, the
// next link reuses it in a new page, and an agent's browser is left alone.
TEST_F(PaneButtonsTest, ADocumentsLinksOpenInTheBrowserBesideIt) {
    AppSettings::writeBool("builtinBrowser", true);
    Pane* md = openMarkdownPane(source(), std::nullopt);
    ASSERT_NE(md, nullptr);
    auto* body = dynamic_cast<FakeBody*>(md->body());
    ASSERT_TRUE(body && body->linkOpener) << "the pane hands its body the link opener";
    std::vector<std::string> log;
    TWDebugLog::setCaptureForTesting([&](std::string_view line) {
        if (line.starts_with("browser: open ")) log.emplace_back(line);
    });
    body->linkOpener(QUrl("https://example.invalid/"));
    TWDebugLog::setCaptureForTesting(nullptr);
    ASSERT_EQ(panesOf(Content::browser), 1);
    ASSERT_EQ(log.size(), 1u);
    // The source's kind, its view's grid and its size in points.
    EXPECT_TRUE(
        std::regex_match(log[0], std::regex("browser: open source=" + md->dragID() +
                                            " dir=(right|down|tab) agent=false content=markdown cols=[0-9]+ "
                                            "rows=[0-9]+ px=[1-9][0-9]*x[1-9][0-9]* url=https://example.invalid/")))
        << log[0];
    Pane* browser = firstOf(Content::browser);
    EXPECT_EQ(browser->session().data(), md->session().data()) << "beside the document, in its tab";
    BrowserPaneView* view = browserViewOf(*browser);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->webView()->url().host() == "example.invalid"; }, 10000));

    body->linkOpener(QUrl("https://example.invalid/two"));
    EXPECT_EQ(panesOf(Content::browser), 1) << "the tab's browser is reused";
    EXPECT_EQ(view->tabs().size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->webView()->url().path() == "/two"; }, 10000));

    browser->markAgentOwned();
    body->linkOpener(QUrl("https://example.invalid/three"));
    EXPECT_EQ(panesOf(Content::browser), 2) << "never an agent's browser";
}

}  // namespace
}  // namespace tarnwick
