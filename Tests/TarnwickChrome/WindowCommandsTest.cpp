// Window commands offscreen: tab switching at the ends, commands without a
// tab, ssh tabs, reattach ids, the sidebar's context menus and in-place
// renaming, Open in File Manager, the chrome descriptions and the palette.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "Ansiloom/View/TerminalView.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/Recording/OutputRing.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Driver/ChromeDiagnostics.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/CommandPalette.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"
#include "Tarnwick/UI/Window/TitleBar.h"

namespace tarnwick {
namespace {

using Session = TerminalWindowController::Session;

// Records what would be opened with the desktop.
class UrlSink : public QObject {
    Q_OBJECT
public:
    // In the order the calls came; the tests clear it between cases.
    std::vector<QUrl> opened;
public Q_SLOTS:
    // Has to remain a slot with this name: QDesktopServices finds it through the string "open".
    // That is why the class needs Q_OBJECT, and the source its moc include at the end.
    void open(const QUrl& url) { opened.push_back(url); }
};

// Here the panes keep their shells running, unlike in the chrome tests, because several tests type
// into them or read their output. The shells must therefore be ended before the controller goes,
// which TearDown() does.
class WindowCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        // Comes before the writeBool() below, so that the setting is written with the temporary
        // folder already in place.
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        AppSettings::writeBool("sessionKeeper", false);  // shells only: no keeper outlives the test
        L10n::shared().apply(std::string("en"), false);
    }
    void TearDown() override {
        // TearDown() also runs when SetUp() has failed or a test opened no window, so the pointer
        // can be null here.
        if (controller_) controller_->shutdownAll();
        controller_.reset();
    }
    // Shows a window with the given number of tabs, the last one active. A second call destroys
    // the first window without shutdownAll(); the tests that do this open the first one with no
    // tabs, so no shell is left behind. References to the first controller are invalid afterwards.
    TerminalWindowController& open(int tabs) {
        controller_ = std::make_unique<TerminalWindowController>(std::vector<panes::SavedTab>{}, true);
        for (int i = 0; i < tabs; ++i) controller_->addSession(std::string("/"));
        controller_->window()->resize(1180, 680);
        controller_->window()->show();
        QApplication::setActiveWindow(controller_->window());
        settle();
        return *controller_;
    }
    static void settle(int ms = 30) {
        QTest::qWait(ms);
        QApplication::processEvents();
    }
    // Builds the menu for a row and turns it into comparable text: "-" for a separator and "(off)
    // " before a disabled item. An expected line without that prefix therefore also checks that
    // the item is enabled.
    static std::vector<std::string> menuLines(TerminalWindowController& c, int row) {
        QMenu menu;
        c.fillRowMenu(menu, row);
        std::vector<std::string> out;
        for (QAction* a : menu.actions())
            out.push_back(a->isSeparator() ? "-" : (a->isEnabled() ? "" : "(off) ") + a->text().toStdString());
        return out;
    }
    // Matches the whole text, so items that carry a name inside them need another search. Returns
    // null when there is none, and the callers use the result unchecked.
    static QAction* menuItem(QMenu& menu, const char* text) {
        for (QAction* a : menu.actions())
            if (a->text() == QString::fromUtf8(text)) return a;
        return nullptr;
    }
    // Finds a row by what it shows, since group rows and split tabs shift the numbers. A pane of
    // -1 stands for a tab's own row. A miss also returns -1, which fillRowMenu() takes as the
    // space below the rows, so a wrong lookup shows up as the menu with "New Group" alone.
    int rowOf(sidebar::Row::Kind kind, int tab, int pane = -1) const {
        const auto& rows = controller_->sidebarRows();
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            if (rows[i].kind == kind && rows[i].tab == tab && rows[i].pane == pane) return i;
        return -1;
    }

    QTemporaryDir config_;
    std::unique_ptr<TerminalWindowController> controller_;
};

TEST_F(WindowCommands, TabSwitchingWrapsAndCommandsWithoutATabDoNothing) {
    TerminalWindowController& none = open(0);
    // With no tab open, each of these must return without touching a session.
    for (auto action : {&TerminalWindowController::nextTab, &TerminalWindowController::prevTab,
                        &TerminalWindowController::splitRight, &TerminalWindowController::togglePaneZoom,
                        &TerminalWindowController::detachPane, &TerminalWindowController::clearBuffer,
                        &TerminalWindowController::focusPaneLeft, &TerminalWindowController::swapPaneUp})
        (none.*action)();
    EXPECT_TRUE(none.sessions().empty());

    // Destroys the empty window; "none" must not be used from here on.
    TerminalWindowController& c = open(1);
    c.nextTab();
    EXPECT_EQ(c.activeIndex(), 0) << "one tab stays selected";
    c.prevTab();
    EXPECT_EQ(c.activeIndex(), 0);
    c.addSession(std::string("/"));
    c.addSession(std::string("/"));
    // Each added tab becomes the active one, so after two more the active index is 2, the last.
    ASSERT_EQ(c.activeIndex(), 2);
    c.nextTab();
    EXPECT_EQ(c.activeIndex(), 0) << "the last wraps to the first";
    c.prevTab();
    EXPECT_EQ(c.activeIndex(), 2) << "and back";
    // The keeper is switched off in SetUp(), so no pane is hosted by it and detaching has nothing
    // to hand over.
    c.detachPane();
    EXPECT_EQ(c.sessions().size(), 3u) << "a pane the keeper does not host stays";
}

// The window's chords reach it from a focused terminal, which takes every
// other key for its program.
TEST_F(WindowCommands, AWindowChordTypedInATerminalRunsItsAction) {
    TerminalWindowController& c = open(3);
    ASSERT_EQ(c.activeIndex(), 2);
    auto* view = TerminalPaneBody::viewOf(*c.sessions()[2]->panes.front());
    ASSERT_NE(view, nullptr);
    // The key has to start at the terminal itself: the test is about a chord getting past a view
    // that otherwise keeps its keys.
    view->setFocus();
    settle();
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(c.activeIndex(), 0) << "Ctrl+Shift+1 selects the first tab";
    // The first tab is in front now, so its terminal has to take the focus before the next keys
    // are sent.
    view = TerminalPaneBody::viewOf(*c.sessions()[0]->panes.front());
    view->setFocus();
    settle();
    QTest::keyClick(view, Qt::Key_3, Qt::ControlModifier);
    settle();
    EXPECT_EQ(c.activeIndex(), 0) << "Ctrl+3 is no chord: it goes to the program";
    // With Shift held, a US layout reports the key as "#" and not as "3", so the chord must be
    // known in both forms. The index was still 0 after Ctrl+3, so reaching 2 can only come from
    // this key.
    QTest::keyClick(view, Qt::Key_NumberSign, Qt::ControlModifier);
    settle();
    EXPECT_EQ(c.activeIndex(), 2) << "Ctrl+# is Ctrl+Shift+3 as typed on a US layout";
}

TEST_F(WindowCommands, SSHTabsRunSSHWithTheHostAfterDoubleDash) {
    TerminalWindowController& c = open(1);
    // The three refusals differ: a leading dash that ssh would read as an option, an empty name,
    // and a name with a space in it.
    for (const char* unsafe : {"-oProxyCommand=touch /tmp/x", "", "a b"}) {
        c.openSSH(unsafe);
        EXPECT_EQ(c.sessions().size(), 1u) << "refused: " << unsafe;
    }
    c.attachDetachedSession("../../etc/passwd");
    // This id has the right length and is valid hex; it is refused for its upper-case letters
    // alone.
    c.attachDetachedSession("0123456789ABCDEF");
    EXPECT_EQ(c.sessions().size(), 1u) << "ids other than 16 lower-case hex digits open nothing";

    // A stand-in that stays running long enough to be looked at.
    QTemporaryDir bin;
    const std::string fake = bin.path().toStdString() + "/ssh";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before it is made executable and started.
    std::ofstream(fake) << "#!/bin/sh\nsleep 5\n";
    ::chmod(fake.c_str(), 0700);
    const std::string real = TerminalWindowController::sshExecutable;
    TerminalWindowController::sshExecutable = fake;
    c.openSSH("nohost.invalid");
    TerminalWindowController::sshExecutable = real;
    ASSERT_EQ(c.sessions().size(), 2u);
    Pane& pane = *c.activeSession()->panes.front();
    EXPECT_EQ(pane.customName(), std::optional<std::string>("nohost.invalid"));
    const pid_t pid = TerminalPaneBody::viewOf(pane)->process().shellPid();
    ASSERT_GT(pid, 0);
    // The child is forked before it execs: wait for its new command line.
    std::string args;
    // /proc shows the arguments separated by NUL bytes. The length is passed because a plain C
    // string would end at the first of them: 1 + 2 + 1 + 14 + 1 = 19. The leading NUL shows that
    // "--" is an argument of its own, and the last one that the host ends the line.
    const std::string tail("\0--\0nohost.invalid\0", 19);
    // The size is compared first, since the subtraction is unsigned and would wrap round for a
    // short or empty command line.
    auto endsWithHost = [&] { return args.size() > tail.size() && args.substr(args.size() - tail.size()) == tail; };
    for (int i = 0; i < 300 && !endsWithHost(); ++i) {
        settle(10);
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        args.assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
    }
    EXPECT_TRUE(endsWithHost()) << "the host follows \"--\" as one argument";
}

TEST_F(WindowCommands, ContextMenuItemsPerRowKind) {
    TerminalWindowController& c = open(1);
    Session& first = *c.sessions()[0];
    // The folder is set by hand, so the items do not depend on when the shell reports one.
    first.panes.front()->setCwd("/");
    c.sidebarNeedsReload();
    using Lines = std::vector<std::string>;
    const Lines paneItems = {
        "Open in File Manager", "Copy Path", "-", "Wide Mode", "Export Recent Output (diagnostic)", "-"};
    // Export is offered once a shell has printed something (its prompt).
    auto printed = [&] {
        // True once the shell in each pane of each tab has printed something. It is used again
        // after the split, whose new pane starts with nothing printed.
        for (const auto& s : c.sessions())
            for (const auto& p : s->panes) {
                const OutputRing* ring =
                    TerminalPaneBody::viewOf(*p) ? TerminalPaneBody::viewOf(*p)->outputRing() : nullptr;
                if (!ring || ring->isEmpty()) return false;
            }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(printed, 15000));
    // Takes the head by value, so paneItems itself stays unchanged and can be used for several
    // menus.
    auto with = [](Lines head, const Lines& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    EXPECT_EQ(menuLines(c, 0), with(paneItems, {"Rename…", "-", "Add to New Group", "-", "Close Tab"}))
        << "a single tab: no Move to New Window";
    EXPECT_EQ(menuLines(c, -1), Lines{"New Group"}) << "below the rows";

    c.addSession(std::string("/"));
    c.sessions()[1]->panes.front()->setCwd("/");
    c.sidebarNeedsReload();
    // The same tab now has a neighbour, and that alone adds "Move to New Window".
    EXPECT_EQ(menuLines(c, rowOf(sidebar::Row::Kind::tab, 0)),
              with(paneItems, {"Rename…", "-", "Add to New Group", "-", "Move to New Window", "-", "Close Tab"}));

    c.createGroup(first);
    // The group's row takes place 0 and pushes its tab down by one, which is why the tabs are
    // looked up with rowOf() from here on.
    ASSERT_EQ(c.sidebarRows()[0].kind, sidebar::Row::Kind::group);
    EXPECT_EQ(menuLines(c, 0), (Lines{"Rename…", "-", "Collapse Group", "New Tab in Group", "-",
                                      "Ungroup (Keep Tabs)", "Close Group"}));
    c.toggleGroupCollapsed(*first.group);
    // Index 2 is the collapse item, after "Rename…" and a separator.
    EXPECT_EQ(menuLines(c, 0)[2], "Expand Group");
    // Expanded again, so that the tab inside has its own row for the lookup that follows.
    c.toggleGroupCollapsed(*first.group);
    // Six pane items take indices 0 to 5, "Rename…" is 6 and a separator 7, so the group item is
    // at 8.
    EXPECT_EQ(menuLines(c, rowOf(sidebar::Row::Kind::tab, 0))[8], "Remove from Group");

    c.selectSession(1);
    c.splitRight();
    settle();
    ASSERT_EQ(c.sessions()[1]->panes.size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor(printed, 15000));
    // Both panes get a folder, the new one included, because the pane row is expected to offer the
    // path items.
    for (const auto& p : c.sessions()[1]->panes) p->setCwd("/tmp");
    c.sidebarNeedsReload();
    EXPECT_EQ(menuLines(c, rowOf(sidebar::Row::Kind::tab, 1)),
              (Lines{"Rename…", "-", "Add to New Group", "-", "Move to New Window", "-", "Close Tab"}))
        << "a split tab's row has no pane items";
    EXPECT_EQ(menuLines(c, rowOf(sidebar::Row::Kind::pane, 1, 0)),
              with(paneItems, {"Rename…", "-", "Move to Its Own Tab", "Move to New Window", "-", "Close Pane"}));
}

// A menu can stay open while tabs move or close. Its items must hold on to the tab they were built
// for, not to a row number.
TEST_F(WindowCommands, ContextActionsActOnTheRowTheyWereBuiltFor) {
    TerminalWindowController& c = open(2);
    Session* second = c.sessions()[1].get();
    QMenu menu;
    // Row 1 is the second tab here, as neither tab is split or grouped.
    c.fillRowMenu(menu, 1);
    // The tab shifts before the menu's item runs.
    c.moveSession(1, 0, nullptr);
    ASSERT_EQ(c.sessions()[0].get(), second);
    menuItem(menu, "Add to New Group")->trigger();
    settle();
    EXPECT_NE(second->group, nullptr) << "the tab the menu was built for";
    EXPECT_EQ(c.sessions()[1]->group, nullptr) << "not the one now at its old row";
    c.endRename(false);

    QMenu closeMenu;
    c.fillRowMenu(closeMenu, rowOf(sidebar::Row::Kind::tab, 1));
    QPointer<Session> closing = c.sessions()[1].get();
    // Closed behind the menu's back. Two tabs minus one leaves 1; if the item acted on whatever
    // tab it found, none would be left.
    c.close(*closing);
    menuItem(closeMenu, "Close Tab")->trigger();
    settle();
    EXPECT_EQ(c.sessions().size(), 1u) << "a tab already gone closes nothing else";
}

TEST_F(WindowCommands, RowMenuCopiesTheNameOfTheClaudeSessionInThePane) {
    // A stand-in "claude" that writes its session record where the real one
    // does, under its configuration folder, named by its pid.
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString();
    const std::string claude = base + "/claude";
    // "$$" is the pid of the script's own shell, which stays alive while it waits for sleep, so
    // the record names a running process for as long as the test looks. The variables are expanded
    // when the script runs, not here.
    std::ofstream(claude) << "#!/bin/sh\nmkdir -p \"$CLAUDE_CONFIG_DIR/sessions\"\n"
                             "printf '{\"sessionId\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"cwd\":\"/\","
                             "\"name\":\"fix-login\"}' > \"$CLAUDE_CONFIG_DIR/sessions/$$.json\"\nsleep 60\n";
    ::chmod(claude.c_str(), 0755);
    TerminalWindowController& c = open(1);
    Pane& pane = *c.sessions()[0]->panes.front();
    // Builds a fresh menu on each call, and when the item is there also triggers it. Asking for
    // the text therefore has a side effect: the name lands on the clipboard.
    const auto item = [&]() -> std::optional<std::string> {
        QMenu menu;
        c.fillRowMenu(menu, 0);
        for (QAction* a : menu.actions())
            if (a->text().startsWith(QStringLiteral("Copy Session Name"))) {
                a->trigger();
                return a->text().toStdString();
            }
        return std::nullopt;
    };
    EXPECT_EQ(item(), std::nullopt) << "a plain shell has no session";
    // Typed into the pane's shell, with a carriage return as Enter. The assignment in front
    // applies to this one command, so the shell's own environment stays as it was.
    static_cast<ansiloom::view::TerminalView&>(*TerminalPaneBody::viewOf(pane))
        .send("CLAUDE_CONFIG_DIR=" + base + "/config " + claude + "\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return item().has_value(); }, 15000));
    // The polling above has already triggered the item, so the clipboard is emptied first; what is
    // found there afterwards comes from the next call.
    QApplication::clipboard()->clear();
    EXPECT_EQ(item(), std::optional<std::string>("Copy Session Name \u201Cfix-login\u201D"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("fix-login"));
}

TEST_F(WindowCommands, OpenInFileManagerOpensExistingFoldersOnly) {
    UrlSink sink;
    // The handler applies to file URLs in the whole process, so no real file manager starts. It
    // must be removed before the sink goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
    QTemporaryDir dir;
    // A path that exists but is no folder. Handing it to the desktop could start it instead of
    // showing it.
    const std::string file = dir.path().toStdString() + "/run.desktop";
    std::ofstream(file) << "[Desktop Entry]\n";
    TerminalWindowController& c = open(1);
    Pane& pane = *c.sessions()[0]->panes.front();
    for (const auto& [cwd, opens] : std::vector<std::pair<std::string, bool>>{
             {dir.path().toStdString(), true}, {file, false}, {dir.path().toStdString() + "/gone", false}}) {
        // Each case counts from zero, otherwise the folder opened by the first would still be
        // there for the others.
        sink.opened.clear();
        pane.setCwd(cwd);
        QMenu menu;
        c.fillRowMenu(menu, 0);
        menuItem(menu, "Open in File Manager")->trigger();
        // Read straight after the trigger, without running the event loop: the item has to open
        // the folder directly.
        EXPECT_EQ(sink.opened.size(), opens ? 1u : 0u) << cwd;
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST_F(WindowCommands, RenameInPlace) {
    TerminalWindowController& c = open(2);
    // Renames a row as a user would: open the editor, replace the text, then end with Return or
    // Escape. A missing editor is reported and the rest skipped, so a failure does not turn into a
    // crash.
    auto rename = [&](int row, const QString& text, int key) {
        c.beginRename(row);
        settle();
        QLineEdit* editor = c.renameEditor();
        EXPECT_NE(editor, nullptr);
        if (!editor) return;
        editor->setText(text);
        QTest::keyClick(editor, static_cast<Qt::Key>(key));
        settle();
    };
    Session& first = *c.sessions()[0];
    c.selectSession(0);
    // The escape character is removed and the outer spaces are trimmed. The printable rest of the
    // sequence stays, which gives "build [31m".
    rename(0, QStringLiteral("  build \x1b[31m"), Qt::Key_Return);
    EXPECT_FALSE(c.renaming());
    EXPECT_EQ(first.panes.front()->customName(), std::optional<std::string>("build [31m"))
        << "a single pane's tab keeps the name on its pane, trimmed and without controls";
    EXPECT_EQ(c.window()->windowTitle().toStdString(), "build [31m");
    // The text is replaced before Escape, so a rename that were stored anyway would show as
    // "other".
    rename(0, QStringLiteral("other"), Qt::Key_Escape);
    EXPECT_EQ(first.panes.front()->customName(), std::optional<std::string>("build [31m")) << "Escape leaves it";
    rename(0, QStringLiteral("   "), Qt::Key_Return);
    EXPECT_EQ(first.panes.front()->customName(), std::nullopt) << "spaces only remove the name";

    // From here row 0 is the group's row, so the same helper now renames the group. Blank text
    // works differently for it: a tab loses its custom name, a group keeps the one it has.
    c.createGroup(first);
    const std::string before = first.group->name;
    rename(0, QStringLiteral("  "), Qt::Key_Return);
    EXPECT_EQ(first.group->name, before) << "a group keeps its name";
    rename(0, QStringLiteral("api"), Qt::Key_Return);
    EXPECT_EQ(first.group->name, "api");

    // The edited tab closes while the editor is open: nothing else is renamed.
    const int secondRow = rowOf(sidebar::Row::Kind::tab, 1);
    c.beginRename(secondRow);
    settle();
    ASSERT_NE(c.renameEditor(), nullptr);
    QPointer<Session> second = c.sessions()[1].get();
    c.renameEditor()->setText(QStringLiteral("late"));
    c.close(*second);
    // The new tab takes index 1, the place of the closed one. A rename that remembered the index
    // instead of the tab would give it the name "late".
    c.addSession(std::string("/"));
    QTest::keyClick(c.renameEditor(), Qt::Key_Return);
    settle();
    for (const auto& s : c.sessions()) {
        // Both places are checked, because a tab with a single pane keeps its name on the pane and
        // a split tab keeps it on the session.
        EXPECT_NE(s->customName, std::optional<std::string>("late"));
        EXPECT_NE(s->panes.front()->customName(), std::optional<std::string>("late"));
    }
}

TEST_F(WindowCommands, RenameGivesTheKeyboardBackToTheFocusedPane) {
    TerminalWindowController& c = open(1);
    Session& tab = *c.sessions()[0];
    ASSERT_NE(tab.splitFocused(true), nullptr);
    // Splits the pane made by the line above, as that one has the focus, which brings the tab to
    // three panes.
    ASSERT_NE(tab.splitFocused(false), nullptr);
    settle();
    ASSERT_EQ(tab.panes.size(), 3u);
    // The middle pane: hiding the editor hands Qt's focus to whatever comes
    // next in the chain, which must not win over the pane the user was in.
    Pane& focused = *tab.panes[1];
    // Without the quota panel's list the chain goes on to the panes.
    if (c.quotaPanel()) c.quotaPanel()->hide();
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        // Set again in each round, so that the Escape case does not depend on where the Return
        // case left the focus.
        tab.focusPane(focused);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), TerminalPaneBody::viewOf(focused));
        c.beginRename(rowOf(sidebar::Row::Kind::tab, 0));
        settle();
        QLineEdit* editor = c.renameEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), editor);
        editor->setText(QStringLiteral("named"));
        QTest::keyClick(editor, static_cast<Qt::Key>(key));
        settle();
        // Both views of the focus are checked: the widget Qt sends the keys to, and the pane the
        // tab believes to be focused. If they differed, commands would act on one pane and typing
        // on another.
        EXPECT_EQ(QApplication::focusWidget(), TerminalPaneBody::viewOf(focused));
        EXPECT_EQ(tab.focusedPane(), &focused);
    }
    // The name comes from the Return round. It is stored on the tab and not on a pane because the
    // tab is split.
    EXPECT_EQ(tab.customName, std::optional<std::string>("named"));
    // A click into another pane ends the rename there: the keys stay with it.
    c.beginRename(rowOf(sidebar::Row::Kind::tab, 0));
    settle();
    ASSERT_NE(c.renameEditor(), nullptr);
    Pane& clicked = *tab.panes[2];
    // Gives the focus with the reason a mouse click would have. The rename must end by itself,
    // without pulling the focus back to the pane it started from.
    TerminalPaneBody::viewOf(clicked)->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_FALSE(c.renaming());
    EXPECT_EQ(QApplication::focusWidget(), TerminalPaneBody::viewOf(clicked));
    EXPECT_EQ(tab.focusedPane(), &clicked);
}

TEST_F(WindowCommands, ChromeDescriptions) {
    TerminalWindowController& empty = open(0);
    nlohmann::json info = chromeDebugInfo(empty);
    EXPECT_EQ(info["fullScreen"], false);
    EXPECT_EQ(info["bandHeight"], 0);
    EXPECT_EQ(info["titleBarHidden"], false);
    for (const char* band : {"bandTree", "bandHasShadow", "bandTailLayers"}) EXPECT_FALSE(info.contains(band));
    EXPECT_FALSE(info.contains("sidebarRow0Top")) << "no rows";
    EXPECT_TRUE(info.contains("sidebarTopInset"));
    EXPECT_EQ(info["sidebarListTopPadding"], 0);

    // Replaces the empty window, so the description above has to be finished before this line.
    TerminalWindowController& c = open(2);
    EXPECT_TRUE(chromeDebugInfo(c).contains("sidebarRow0Top"));
    SidebarListView* list = c.sidebarList();
    const QRect second = list->visualRect(list->sidebarModel()->index(1));
    // The list reports the row in viewport coordinates, while the description expects a point in
    // the window.
    const QPoint inSecond = list->viewport()->mapTo(c.window(), second.center());
    nlohmann::json hit = sidebarHitDebugInfo(c, inSecond);
    // Fixes the number of keys, so a key added to the description needs this number changed as
    // well.
    EXPECT_EQ(hit.size(), 15u);
    EXPECT_EQ(hit["row"], 1);
    EXPECT_EQ(hit["inScrollFrame"], true);
    EXPECT_EQ(hit["activeIndex"], 1);
    // Five pixels in from the bottom right corner, far from the sidebar. No row is hit, which is
    // shown as -1 for the row and null for the hit.
    nlohmann::json outside = sidebarHitDebugInfo(c, QPoint(c.window()->width() - 5, c.window()->height() - 5));
    EXPECT_EQ(outside["inScrollFrame"], false);
    EXPECT_EQ(outside["row"], -1);
    EXPECT_TRUE(outside["hit"].is_null());
}

TEST_F(WindowCommands, PaletteFindsTabsAndHides) {
    TerminalWindowController& c = open(2);
    c.sessions()[0]->panes.front()->setCwd("/usr/share");
    // The tab to be found must not be the active one, or choosing it would change nothing that can
    // be checked.
    c.selectSession(1);
    QTest::mouseClick(c.titleBar()->findButton(), Qt::LeftButton);
    settle();
    // One palette serves the whole process, so each test has to leave it closed for the next.
    CommandPalette& palette = CommandPalette::shared();
    ASSERT_TRUE(palette.isShown());
    EXPECT_EQ(palette.host(), &c);
    EXPECT_GE(palette.items().size(), 2u);
    // Matches the first tab through its folder, as neither tab has been given a name.
    QTest::keyClicks(palette.field(), QStringLiteral("usr/share"));
    ASSERT_FALSE(palette.items().empty());
    EXPECT_EQ(palette.items().front().kind, palette::Kind::tab);
    QTest::keyClick(palette.field(), Qt::Key_Up);
    EXPECT_EQ(palette.selectedRow(), std::optional<int>(0)) << "Up on the first row stays";
    QTest::keyClick(palette.field(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(palette.isShown());
    // Return has closed the palette and brought the found tab to the front.
    EXPECT_EQ(c.activeIndex(), 0);

    c.showCommandPalette();
    settle();
    ASSERT_TRUE(palette.isShown());
    QTest::keyClick(palette.field(), Qt::Key_Escape);
    EXPECT_FALSE(palette.isShown());
    c.showCommandPalette();
    c.showCommandPalette();
    EXPECT_FALSE(palette.isShown()) << "the action toggles";
}

// A file's row shows its name as text on one line, in its own order; the
// item keeps the name as it is on disk.
TEST_F(WindowCommands, PaletteShowsHostileFileNamesAsOneLineOfText) {
    QTemporaryDir dir;
    // A line feed and a right-to-left override, which would make the rest of the name read
    // backwards. The escape takes exactly four hex digits, so the "c" after it is a letter of the
    // name.
    const std::string name = "a\nb\u202Ec.md";
    std::ofstream(dir.path().toStdString() + "/" + name) << "x";
    TerminalWindowController& c = open(1);
    c.sessions()[0]->panes.front()->setCwd(dir.path().toStdString());
    c.showCommandPalette();
    settle();
    CommandPalette& palette = CommandPalette::shared();
    ASSERT_TRUE(palette.isShown());
    QTest::keyClicks(palette.field(), QStringLiteral("md"));
    const auto& items = palette.items();
    const auto file =
        std::find_if(items.begin(), items.end(), [](const auto& item) { return item.kind == palette::Kind::file; });
    ASSERT_NE(file, items.end());
    EXPECT_EQ(file->title, name);
    // The list's rows and items() share one order, so the position in the vector is the row in the
    // model.
    const QModelIndex row = palette.list()->model()->index(static_cast<int>(file - items.begin()), 0);
    // Both characters are dropped for display, not replaced: "a", "b" and "c.md" join to "abc.md".
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QStringLiteral("abc.md"));
    QTest::keyClick(palette.field(), Qt::Key_Escape);
}

TEST_F(WindowCommands, PaletteListsHistoryAndInsertsItWithoutRunningIt) {
    TerminalWindowController& c = open(1);
    Pane& pane = *c.sessions()[0]->panes.front();
    // Recorded oldest first, so the list expected below is the reverse of this order.
    HistoryStore::shared().record("echo palette-older");
    HistoryStore::shared().record("echo palette-newest");
    c.showCommandPalette();
    settle();
    CommandPalette& palette = CommandPalette::shared();
    ASSERT_TRUE(palette.isShown());
    QTest::keyClicks(palette.field(), QStringLiteral("palette-"));
    std::vector<std::string> history;
    for (const auto& item : palette.items())
        if (item.kind == palette::Kind::history) history.push_back(item.title);
    EXPECT_EQ(history, (std::vector<std::string>{"echo palette-newest", "echo palette-older"})) << "most recent first";
    ASSERT_EQ(palette.items().front().kind, palette::Kind::history);
    EXPECT_EQ(palette.items().front().subtitle, "Insert at the prompt");
    const QScrollBar* bar = palette.list()->verticalScrollBar();
    EXPECT_EQ(bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar), 1) << "overlay scroll bar";

    // For a history item, Return puts the text at the prompt of the focused pane and leaves
    // running it to the user.
    QTest::keyClick(palette.field(), Qt::Key_Return);
    // Joins the visible lines, each ended by a line feed, so that a search can tell the start of a
    // line from its middle. The terminal is read inside withTerminalState().
    const auto screen = [&] {
        std::string all;
        for (const auto& line : TerminalPaneBody::viewOf(pane)->withTerminalState(
                 [&] { return GridText::visibleLines(TerminalPaneBody::viewOf(pane)->getTerminal()); }))
            all += line + "\n";
        return all;
    };
    // The text goes through the shell and appears when the shell echoes it, so it has to be waited
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen().find("echo palette-newest") != std::string::npos; }, 15000));
    // Leaves time for output to arrive, had the command been run; checking at once could pass too
    // early.
    settle(300);
    // Run, the command would print "palette-newest" at the start of a line. Merely typed, it has
    // "echo " in front of it, so the line feed tells the two apart.
    EXPECT_EQ(screen().find("\npalette-newest"), std::string::npos) << "typed, not run:\n" << screen();
}

}  // namespace
}  // namespace tarnwick

#include "WindowCommandsTest.moc"
