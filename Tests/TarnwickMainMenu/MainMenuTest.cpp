/*
 * Installs the main menu on a real, focused window and checks it from outside: titles, chords, key
 * lookup, dispatch, hiding, the update check and a language switch. The fixture wires the
 * process-wide KeyBindings and L10n state to MainMenu, so a changed binding or language reaches
 * the installed bar. Items are looked up by selector name, with a number to tell apart those that
 * share one. A triggered item goes to the focused Receiver if that answers the name, while hiding
 * is answered by the menu itself. The terminal font test at the end stands apart and needs no
 * fixture.
 */
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Keys/KeyBindings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Update/UpdaterController.h"
#include "Tarnwick/UI/Desktop/ApplicationHide.h"
#include "Tarnwick/UI/Desktop/UpdatePrompt.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalAppearance.h"
#include "Tarnwick/UI/Window/MainMenu.h"

namespace tarnwick {
namespace {

// A focus widget that answers two selectors, one with a number.
class Receiver : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    // A count rather than a flag, so that a double delivery shows up too.
    int newTabs = 0;
    std::vector<int> tabs;
public Q_SLOTS:
    void newTab() { ++newTabs; }
    void selectTabByNumber(int n) { tabs.push_back(n); }
};

// GoogleTest builds a new fixture for each test, so the window, receiver and directory are fresh.
// Bindings and language are shared by the whole process and have to be reset by hand.
class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, though TearDown still runs.
        ASSERT_TRUE(home_.isValid());
        qputenv("XDG_CONFIG_HOME", home_.path().toUtf8());
        KeyBindings::resetForTesting();
        KeyBindings::setChangeHandler([] { MainMenu::applyBindingsAll(); });
        // window_ is the context object, so the connection ends with the fixture although the
        // shared L10n object lives on.
        QObject::connect(&L10n::shared(), &L10n::languageDidChange, &window_, [] { MainMenu::rebuildAll(); });
        L10n::shared().apply(std::string("en"), false);
        // The window owns the receiver as its parent and central widget; the fixture must not
        // delete it.
        receiver_ = new Receiver(&window_);
        window_.setCentralWidget(receiver_);
        menu_ = MainMenu::install(&window_);
        window_.show();
        // Focus asked for before the window is active takes effect on activation. Without it no
        // widget would stand first in line for the menu's selectors.
        receiver_->setFocus();
        QApplication::setActiveWindow(&window_);
    }
    void TearDown() override {
        // The handler is static state that outlives the fixture, so it is dropped before the
        // window goes.
        KeyBindings::setChangeHandler(nullptr);
        L10n::shared().apply(std::string("en"), false);
    }
    // Matches the displayed title exactly, so it depends on the current language. Returns null
    // when no title matches.
    QMenu* menu(const QString& title) {
        for (QAction* a : window_.menuBar()->actions())
            if (a->text() == title) return a->menu();
        return nullptr;
    }
    // Separators are left out, so the expected lists state order but not grouping.
    QStringList titles(QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            if (!a->isSeparator()) out << a->text();
        return out;
    }

    QTemporaryDir home_;
    QMainWindow window_;
    Receiver* receiver_ = nullptr;
    MainMenu* menu_ = nullptr;
};

TEST_F(MainMenuTest, BarInTableOrderWithLinuxChords) {
    QStringList top;
    for (QAction* a : window_.menuBar()->actions()) top << a->text();
    EXPECT_EQ(top, (QStringList{"tarnwick", "Shell", "Edit", "View", "Window"}));
    EXPECT_EQ(titles(menu("tarnwick")), (QStringList{"About tarnwick", "Check for Updates…", "Getting Started Guide",
                                                     "Settings…", "Hide tarnwick", "Quit tarnwick"}));
    // This also fails if the lookup gives null, since a widget's action list holds no null
    // entries.
    EXPECT_TRUE(menu("Window")->actions().contains(menu_->action("stowToNotch:")));
    EXPECT_EQ(menu_->action("newTab:")->shortcut(), QKeySequence("Ctrl+Shift+T"));
    EXPECT_EQ(menu_->action("splitDown:")->shortcut(), QKeySequence("Ctrl+Shift+Alt+D"));
    EXPECT_EQ(menu_->action("performFindPanelAction:", 3)->shortcut(), QKeySequence("Ctrl+Shift+Alt+G"));
    EXPECT_EQ(menu_->action("togglePaneZoom:")->shortcut(), QKeySequence("Ctrl+Shift+Return"));
    // The number counts from zero while the title counts from one: 8 is "Tab 9".
    EXPECT_EQ(menu_->action("selectTabByNumber:", 8)->text(), "Tab 9");
    // Also where the quota panel has no Claude section (Claude Code on an API
    // key), and so in the palette, which lists the menu.
    ASSERT_TRUE(menu_->action("addClaudeAccount:"));
    EXPECT_TRUE(menu("Shell")->actions().contains(menu_->action("addClaudeAccount:")));
    EXPECT_EQ(menu_->action("addClaudeAccount:")->text(), "Add Claude account");
}

TEST_F(MainMenuTest, KeysFindTheirActionsIncludingShiftedSymbols) {
    struct Case {
        QKeyCombination key;
        const char* selector;
    };
    // With Shift held, a key event carries the shifted symbol. On a US layout the ] key arrives as
    // BraceRight, = as Plus and 0 as ParenRight, and the lookup has to accept them in that form.
    const Case cases[] = {
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_T), "newTab:"},
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_BraceRight), "nextTab:"},
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Plus), "fontBigger:"},
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_ParenRight), "fontReset:"},
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, Qt::Key_Left), "swapPaneLeft:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        QAction* a = menu_->actionForKey(c.key);
        // Checked first, because two failed lookups would both be null and compare equal below.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a, menu_->action(c.selector));
    }
    // Plain Ctrl chords stay with the program.
    EXPECT_EQ(menu_->actionForKey(QKeyCombination(Qt::ControlModifier, Qt::Key_T)), nullptr);

    // A shortcut changed after the keys were looked up is what counts next.
    const QKeyCombination newTab(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_T);
    const QKeyCombination plainT(Qt::ControlModifier, Qt::Key_T);
    // Set on the QAction itself, not through KeyBindings::setOverride, so the lookup cannot count
    // on a binding change to tell it.
    menu_->action("newTab:")->setShortcut(QKeySequence(plainT));
    EXPECT_EQ(menu_->actionForKey(plainT), menu_->action("newTab:"));
    EXPECT_EQ(menu_->actionForKey(newTab), nullptr);
}

TEST_F(MainMenuTest, ActionsReachTheFirstResponderByName) {
    menu_->action("newTab:")->trigger();
    menu_->action("selectTabByNumber:", 2)->trigger();
    // Lets a queued delivery run before the receiver is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver_->newTabs, 1);
    // Item 2 counts from zero, but the slot receives the tab number as shown to the user, 3.
    EXPECT_EQ(receiver_->tabs, std::vector<int>{3});
    // Nobody answers splitting here: shown disabled while the menu is open.
    QMenu* shell = menu("Shell");
    // The signals are sent by hand, so no popup has to open.
    Q_EMIT shell->aboutToShow();
    EXPECT_TRUE(menu_->action("newTab:")->isEnabled());
    EXPECT_FALSE(menu_->action("splitRight:")->isEnabled());
    Q_EMIT shell->aboutToHide();
    // Enabled again after closing, because a disabled QAction ignores its shortcut, and focus may
    // move to a widget that does answer without the menu being opened.
    EXPECT_TRUE(menu_->action("splitRight:")->isEnabled());
    // QLineEdit's own slots answer the Edit menu.
    EXPECT_EQ(menu_->responder("copy:", false), receiver_);
    // Qt's own hide() of the focused widget and of the window is no answer.
    EXPECT_EQ(menu_->responder("hide:", false), menu_);
}

TEST_F(MainMenuTest, HideTakesEveryWindowAwayAndTheReopenBringsThemBack) {
    QWidget other;
    other.show();
    QWidget palette(nullptr, Qt::Tool);
    palette.show();
    menu_->action("hide:")->trigger();
    // Polls, since the windows need not be gone when trigger() returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_.isVisible(); }, 5000));
    EXPECT_FALSE(other.isVisible());
    EXPECT_FALSE(palette.isVisible());
    // The focused view itself stays shown inside its window.
    EXPECT_TRUE(receiver_->isVisibleTo(&window_));
    ApplicationHide::revealHidden();
    EXPECT_TRUE(window_.isVisible());
    EXPECT_TRUE(other.isVisible());
    EXPECT_TRUE(receiver_->isVisible());
    EXPECT_FALSE(palette.isVisible()) << "a tool panel is not brought back";
    // Only once: a window the user closed since is left closed.
    other.hide();
    ApplicationHide::revealHidden();
    EXPECT_FALSE(other.isVisible());
}

TEST_F(MainMenuTest, CheckForUpdatesAsksTheUpdaterNow) {
    UpdaterController& updater = UpdaterController::shared();
    ASSERT_TRUE(updater.isConfigured());
    // Records the state at each change signal, because the checking state could be over before a
    // later look at it.
    std::vector<UpdaterController::State> seen;
    QObject::connect(&updater, &UpdaterController::changed, &window_, [&] { seen.push_back(updater.state()); });
    menu_->action("checkForUpdates:")->trigger();
    QCoreApplication::processEvents();
    ASSERT_FALSE(seen.empty()) << "the check started";
    EXPECT_EQ(seen.front(), UpdaterController::State::checking);
    // Nobody serves the feed: the check ends in a failure the prompt shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.state() == UpdaterController::State::failed; }, 15000));
    // The box may not exist yet, so the pointer is tested before its visibility.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return UpdatePrompt::shared().box() && UpdatePrompt::shared().box()->isVisible(); }, 5000));
    UpdatePrompt::shared().box()->close();
}

TEST_F(MainMenuTest, LanguageSwitchRebuildsAndKeepsOverrides) {
    KeyBindings::setOverride("newTab:", KeyChord{"y", KeyChord::command, 1});
    // The change handler from SetUp updates the shortcut at once; no events need processing. The
    // command modifier comes out as Ctrl+Shift here.
    EXPECT_EQ(menu_->action("newTab:")->shortcut(), QKeySequence("Ctrl+Shift+Y"));
    L10n::shared().apply(std::string("de"), true);
    QCoreApplication::processEvents();
    // Menus and actions are looked up again after each switch; do not keep a QAction pointer
    // across a rebuild.
    ASSERT_NE(menu("Shell"), nullptr);
    EXPECT_EQ(menu_->action("newTab:")->text(), "Neuer Tab");
    // Only some titles change with the language: "New Tab" is translated, while these two stay
    // English.
    EXPECT_EQ(menu_->action("copy:")->text(), "Copy");
    EXPECT_EQ(menu_->action("terminate:")->text(), "Quit tarnwick");
    EXPECT_EQ(menu_->action("newTab:")->shortcut(), QKeySequence("Ctrl+Shift+Y"));
    L10n::shared().apply(std::string("en"), true);
    QCoreApplication::processEvents();
    EXPECT_EQ(menu_->action("newTab:")->text(), "New Tab");
    EXPECT_EQ(menu_->action("newTab:")->shortcut(), QKeySequence("Ctrl+Shift+Y"));
    // An empty optional removes the override, which brings back the default chord.
    KeyBindings::setOverride("newTab:", std::nullopt);
    EXPECT_EQ(menu_->action("newTab:")->shortcut(), QKeySequence("Ctrl+Shift+T"));
}

TEST_F(MainMenuTest, WindowShortcutsMadeEarlierGiveWayToTheMenu) {
    QMainWindow w;
    // Must exist before install() runs, as the test is about chords already taken. Qt treats a
    // chord held by two enabled actions in one window as ambiguous and triggers neither.
    auto* old = new QAction(&w);
    old->setShortcut(QKeySequence("Ctrl+Shift+T"));
    w.addAction(old);
    auto* own = new QAction(&w);
    own->setShortcut(QKeySequence("Ctrl+Shift+E"));  // the view's own chord, not the menu's
    w.addAction(own);
    MainMenu::install(&w);
    EXPECT_TRUE(old->shortcut().isEmpty());
    EXPECT_EQ(own->shortcut(), QKeySequence("Ctrl+Shift+E"));
}

TEST(TerminalAppearanceTest, FontCarriesTheJapaneseFallback) {
    const QFont f = TerminalAppearance::makeTerminalFont(15);
    EXPECT_EQ(f.pointSizeF(), 15);
    // The cells are measured on the base face alone.
    EXPECT_FALSE(f.families().contains(TerminalAppearance::cjkFallbackFamily));
    auto wide = TerminalAppearance::makeWideFont(15);
    // Fatal, because the optional is dereferenced next.
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->family(), TerminalAppearance::cjkFallbackFamily);
}

}  // namespace
}  // namespace tarnwick

#include "MainMenuTest.moc"
