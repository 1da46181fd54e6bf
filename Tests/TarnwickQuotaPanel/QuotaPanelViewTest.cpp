// The quota panel's widgets offscreen: opening and closing the tiles from
// the collapsed row, chip lines of equal widths, the height cap, the
// content signal, the outage blink, and the account menus and buttons
// reaching the account actions (with the removal alert answered).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Controls/PillButton.h"
#include "Tarnwick/UI/Controls/PillTheme.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Quota/QuotaPanelView.h"
#include "Tarnwick/UI/Quota/QuotaTileViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {
namespace {

using namespace quotapanel;
using Agent = QuotaAccountActions::Agent;

// Records every call as a line.
class RecordingActions final : public QuotaAccountActions {
public:
    // One line per call, in the order of the calls, so a test compares what was called, for whom
    // and in which order. The lookups below leave no line.
    std::vector<std::string> calls;
    // The keys have the form "claude/name". An account that is missing here stands for one that
    // has gone since its row was drawn.
    std::map<std::string, AgentAccount> accounts;
    // While this is null, the panel acts as if it stood outside any terminal window, and actions
    // that need a tab host cannot start.
    TerminalWindowController* controller = nullptr;

    static std::string tag(Agent a) { return a == Agent::claude ? "claude" : "codex"; }
    std::optional<AgentAccount> account(Agent agent, const std::string& name) override {
        auto it = accounts.find(tag(agent) + "/" + name);
        if (it == accounts.end()) return std::nullopt;
        return it->second;
    }
    // Only folders ending in "-b" have an identity. That gives the removal tests one account
    // titled by its identity and one that falls back to its plain name.
    std::optional<std::string> identityName(Agent, const std::string& dir) override {
        if (dir.ends_with("-b")) return "bob@example.com";
        return std::nullopt;
    }
    TabHost* controllerFor(QWidget*) override { return controller; }
    void startAdd(Agent agent, QWidget*, TabHost&) override { calls.push_back("add " + tag(agent)); }
    void startLoginPane(Agent agent, const AgentAccount& a, TabHost&) override {
        calls.push_back("login " + tag(agent) + " " + a.name);
    }
    void startRefreshPane(const AgentAccount& a, TabHost&) override { calls.push_back("refresh " + a.name); }
    void startReloginPane(const AgentAccount& a, TabHost&) override { calls.push_back("relogin " + a.name); }
    void cancelLogin(Agent agent, const AgentAccount& a) override {
        calls.push_back("cancel " + tag(agent) + " " + a.name);
    }
    void remove(Agent agent, const std::string& name, bool deleteDir) override {
        calls.push_back("remove " + tag(agent) + " " + name + (deleteDir ? " delete" : " ignore"));
    }
    void beep() override { calls.push_back("beep"); }
    void log(const std::string& line) override { calls.push_back("log " + line); }
};

constexpr QuotaDate now = 1797328800;

// Each number becomes one session limit without a reset time, so the length of the list is the
// number of tiles the account gets.
AgentQuota quota(std::string agent, std::optional<std::string> account, std::vector<double> used,
                 QuotaDate fetchedAt = now - 60) {
    AgentQuota q{.agent = std::move(agent), .account = std::move(account), .fetchedAt = fetchedAt};
    for (double u : used) q.limits.push_back(QuotaLimit{.kind = "session", .used = u});
    return q;
}

Inputs::Account extra(const std::string& name, bool loggedIn) {
    return Inputs::Account{
        .account = {.name = name, .dir = "/home/u/.claude-" + name}, .loggedIn = loggedIn, .identity = std::nullopt};
}

struct Fixture : ::testing::Test {
    Inputs inputs;
    RecordingActions actions;
    QWidget host;  // stands for the sidebar
    // The host is this widget's Qt parent, but the unique_ptr owns it. It is declared after the
    // host so that it is destroyed first and takes itself out of the parent. The other way round,
    // the host would delete its child and the unique_ptr would delete it again.
    std::unique_ptr<QuotaPanelView> panel;

    void SetUp() override {
        // The open state lives in the application's settings, which outlast a single test. It is
        // cleared before and after each one, so that a test that opens the tiles cannot change how
        // the next one starts.
        AppSettings::remove("quotaTilesOpen");
        inputs.home = "/home/u";
        inputs.codexDefaultDir = "/home/u/.codex";
        inputs.now = now;
        // The height matters for the cap: four fifths of 700 is 560.
        host.resize(280, 700);
        new QVBoxLayout(&host);
    }
    void TearDown() override {
        panel.reset();
        AppSettings::remove("quotaTilesOpen");
    }
    // Inputs, and the open state if a test wants it, have to be set before this call, because the
    // panel takes its first content from them. Later changes to inputs show only after rebuild().
    QuotaPanelView& make() {
        // The panel gets a copy of the inputs with the open state read fresh from the settings. A
        // click on the row writes that setting, so this is how the next gathering learns about it;
        // a tilesOpen set on inputs directly would be overwritten.
        auto gather = [this] {
            Inputs in = inputs;
            in.tilesOpen = AppSettings::readBool("quotaTilesOpen", false);
            return in;
        };
        panel = std::make_unique<QuotaPanelView>(gather, actions, false, &host);
        host.layout()->addWidget(panel.get());
        host.show();
        settle();
        return *panel;
    }
    // Handling one event can post another, as a layout request does, so a single pass may leave
    // the geometry half done.
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // A widget counts as visible only when all its ancestors are shown too, so widgets inside the
    // closed tiles area are left out. An empty name matches every object name.
    template <class T>
    std::vector<T*> visible(const QString& name = {}) const {
        std::vector<T*> out;
        for (T* w : panel->findChildren<T*>(name))
            if (w->isVisible()) out.push_back(w);
        return out;
    }
    // Claude accounts signed out (with tiles), expired, pending and
    // rate-limited, and a pending Codex account; the tiles open.
    void showMixedAccounts() {
        // The order of the names fixes the row numbers used by the tests: out is 0, expired 1,
        // pending 2 and fine 3, and the Codex account added further down is 4.
        for (const char* n : {"out", "expired", "pending", "fine"}) {
            inputs.claudeExtras.push_back(extra(n, std::string(n) != "pending"));
            // The panel's model comes from inputs, but the actions look an account up by name. It
            // has to be in both places, or a click on its row would find nobody.
            actions.accounts["claude/" + std::string(n)] = inputs.claudeExtras.back().account;
        }
        inputs.anyClaudeExtras = true;
        inputs.fetchStatus = {{"claude/out", Fetch::signedOut},
                              {"claude/expired", Fetch::unauthorized},
                              {"claude/fine", Fetch::rateLimited}};
        // Only this account gets a quota, so the panel has exactly one row of tiles, and it
        // belongs to the signed-out account.
        inputs.quotas = {quota("claude", "out", {0.5})};
        Inputs::Account codex = extra("cx", false);
        codex.account.dir = "/home/u/.codex-cx";
        inputs.codexExtras = {codex};
        actions.accounts["codex/cx"] = codex.account;
        // The setting is written before the panel is built, so the panel comes up with its tiles
        // already open and no click is needed.
        AppSettings::writeBool("quotaTilesOpen", true);
        make();
    }
    // A row that does not exist gives null and no out-of-range read, and entries() turns that into
    // an empty list, so a missing row shows up as a failed comparison.
    QuotaAccountRow* row(int index) {
        auto rows = visible<QuotaAccountRow>();
        return index < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(index)] : nullptr;
    }
};

TEST_F(Fixture, RowClickOpensAndClosesTheTiles) {
    inputs.quotas = {quota("claude", std::nullopt, {0.2}), quota("codex", std::nullopt, {0.4})};
    QuotaPanelView& p = make();
    EXPECT_EQ(p.model().presentation, Presentation::collapsed);
    ASSERT_TRUE(p.collapsedRow());
    EXPECT_FALSE(p.chevronOpen());
    EXPECT_FALSE(p.tilesScroll()->isVisible());
    EXPECT_EQ(visible<QuotaChipView>().size(), 2u);
    // One line without fillers: the two chips share the width.
    EXPECT_EQ(visible<QWidget>("quotaFiller").size(), 0u);
    // The height is remembered so that the second click can be checked to bring back exactly the
    // size the panel started with.
    const int collapsedHeight = p.height();

    QTest::mouseClick(p.collapsedRow(), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    // The fallback is the opposite of what is expected, here and after the second click, so both
    // checks pass only if the click really stored the value.
    EXPECT_TRUE(AppSettings::readBool("quotaTilesOpen", false));
    EXPECT_EQ(p.model().presentation, Presentation::expanded);
    EXPECT_TRUE(p.chevronOpen());
    EXPECT_TRUE(p.tilesScroll()->isVisible());
    EXPECT_GT(p.height(), collapsedHeight);
    // The tiles stand 7 below the row.
    EXPECT_EQ(p.tilesScroll()->geometry().top() - p.collapsedRow()->geometry().bottom() - 1, 7);

    QTest::mouseClick(p.collapsedRow(), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_FALSE(AppSettings::readBool("quotaTilesOpen", true));
    EXPECT_FALSE(p.tilesScroll()->isVisible());
    EXPECT_EQ(p.height(), collapsedHeight);
}

TEST_F(Fixture, FourChipsMakeTwoLinesOfEqualChips) {
    inputs.quotas = {quota("claude", std::nullopt, {0.1}), quota("claude", "a", {0.2}),
                     quota("codex", std::nullopt, {0.3}), quota("tarnwick", std::nullopt, {0.4})};
    QuotaPanelView& p = make();
    const auto lines = visible<QWidget>("quotaChipLine");
    ASSERT_EQ(lines.size(), 2u);
    for (QWidget* line : lines) EXPECT_EQ(line->height(), 44);
    // Three chips fill the first line, and the fourth shares the second line with two fillers.
    EXPECT_EQ(visible<QWidget>("quotaFiller").size(), 2u);
    const auto chips = visible<QuotaChipView>();
    ASSERT_EQ(chips.size(), 4u);
    // A width that does not divide evenly by three leaves a spare pixel in some places, so the
    // chips may differ by one.
    for (QuotaChipView* chip : chips) EXPECT_NEAR(chip->width(), chips[0]->width(), 1);
    EXPECT_EQ(chips[0]->percentLabel()->text(), "10%");
    EXPECT_EQ(p.findChild<QLabel*>("quotaChevron")->accessibleName(), "Expand");
}

TEST_F(Fixture, HeightStopsAtFourFifthsOfTheSidebar) {
    // Twelve accounts with three tiles each are far higher than the sidebar allows, so the cap
    // decides the height.
    for (int i = 0; i < 12; ++i) {
        inputs.claudeExtras.push_back(extra("x" + std::to_string(i), true));
        inputs.quotas.push_back(quota("claude", "x" + std::to_string(i), {0.1, 0.2, 0.3}));
    }
    inputs.anyClaudeExtras = true;
    AppSettings::writeBool("quotaTilesOpen", true);
    QuotaPanelView& p = make();
    // The cap is 560. The height may come out one pixel lower, since widget heights are whole
    // numbers.
    EXPECT_LE(p.height(), 560);
    EXPECT_GE(p.height(), 559);
    EXPECT_GT(p.tilesScroll()->verticalScrollBar()->maximum(), 0);
    // A rebuild keeps the place; shorter content clamps to its end.
    p.tilesScroll()->verticalScrollBar()->setValue(120);
    p.rebuild();
    settle();
    EXPECT_EQ(p.tilesScroll()->verticalScrollBar()->value(), 120);
    // Both lists were filled in step, so cutting them to the same length leaves five accounts that
    // each still have their own quota.
    inputs.claudeExtras.resize(5);
    inputs.quotas.resize(5);
    p.rebuild();
    settle();
    const QScrollBar* bar = p.tilesScroll()->verticalScrollBar();
    // How far the shorter content scrolls depends on the font, so the expected value is worked out
    // from the bar's own maximum and not written as a number.
    EXPECT_EQ(bar->value(), std::min(120, bar->maximum()));

    // The cap rises to 1600, which is more than five accounts need. The panel then takes the
    // height of its content, and nothing is left to scroll.
    host.resize(280, 2000);
    settle();
    EXPECT_LT(p.height(), 1600);  // fits its content now
    EXPECT_EQ(p.tilesScroll()->verticalScrollBar()->maximum(), 0);
}

TEST_F(Fixture, ContentChangeIsSignalledOnce) {
    QuotaPanelView& p = make();
    int calls = 0;
    // The callback is set after the panel was built, so the count covers only the rebuilds that
    // follow.
    p.onContentChange = [&] { ++calls; };
    p.rebuild();
    EXPECT_FALSE(p.hasContent());
    EXPECT_EQ(calls, 0);  // created empty, stays empty
    inputs.claudeExtras = {extra("b", true)};
    inputs.anyClaudeExtras = true;
    p.rebuild();
    EXPECT_TRUE(p.hasContent());
    EXPECT_EQ(calls, 1);
    inputs.claudeExtras.clear();
    inputs.anyClaudeExtras = false;
    p.rebuild();
    // The second rebuild finds the panel already empty. It must not signal again, so the count
    // stays at 2: once for content appearing and once for it going.
    p.rebuild();
    EXPECT_FALSE(p.hasContent());
    EXPECT_EQ(calls, 2);
    // Without content there is no collapsed row at all, so callers have to expect null here.
    EXPECT_FALSE(p.collapsedRow());
    EXPECT_FALSE(p.tilesScroll()->isVisible());
}

TEST_F(Fixture, OutageBlinksTheChipUntilOff) {
    inputs.quotas = {quota("codex", std::nullopt, {0.4}), quota("claude", std::nullopt, {0.1})};
    inputs.outage = {"codex"};
    QuotaPanelView& p = make();
    auto chips = visible<QuotaChipView>();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_FALSE(chips[0]->mark()->blinking());  // claude first
    EXPECT_TRUE(chips[1]->mark()->blinking());
    EXPECT_EQ(chips[1]->toolTip(), QString::fromUtf8("Codex \u2014 Service disruption"));
    inputs.outage.clear();
    p.rebuild();
    settle();
    // The chips are looked up again, since a rebuild may replace the widgets and pointers taken
    // before it must not be used.
    chips = visible<QuotaChipView>();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_FALSE(chips[1]->mark()->blinking());
    EXPECT_EQ(chips[1]->toolTip(), "Codex");
}

// The entries of row `index`'s menu.
std::vector<std::string> entries(QuotaAccountRow* row) {
    std::vector<std::string> out;
    if (!row) return out;
    // Called with a null parent, makeMenu leaves the menu to the caller, so the unique_ptr deletes
    // it. A row without a menu returns null.
    std::unique_ptr<QMenu> menu(row->makeMenu(nullptr));
    if (!menu) return out;
    for (QAction* a : menu->actions()) out.push_back(a->text().toStdString());
    return out;
}

TEST_F(Fixture, MenusFollowTheAccountState) {
    showMixedAccounts();
    const std::string remove = "Remove from list\u2026";
    EXPECT_EQ(entries(row(0)), (std::vector<std::string>{"Sign in again", remove}));
    EXPECT_EQ(entries(row(1)), (std::vector<std::string>{"Refresh sign-in", remove}));
    EXPECT_EQ(entries(row(2)), (std::vector<std::string>{"Sign in", remove}));
    EXPECT_EQ(entries(row(3)), (std::vector<std::string>{remove}));
    EXPECT_EQ(entries(row(4)), (std::vector<std::string>{"Sign in", remove}));
    // The signed-out account's tiles are dimmed under its note and button.
    const auto tileRows = visible<QWidget>("quotaTileRow");
    ASSERT_EQ(tileRows.size(), 1u);
    // The dimming is a graphics effect on the whole row of tiles, so its presence is enough to
    // show that the tiles are dimmed.
    EXPECT_TRUE(tileRows.front()->graphicsEffect());
    const auto relogin = visible<QAbstractButton>("relogin:");
    ASSERT_EQ(relogin.size(), 1u);
    // The shared outlined pill in the panel's own dark, whatever the
    // application's palette says.
    const auto* pill = qobject_cast<const PillButton*>(relogin.front());
    ASSERT_NE(pill, nullptr);
    EXPECT_FALSE(pill->filled());
    EXPECT_TRUE(PillTheme::isDark(pill->palette()));
    EXPECT_EQ(pill->fillColor(), PillTheme::field(pill->palette()));
}

// The menu opens on the left button as on the right, also over the name.
TEST_F(Fixture, ALeftClickOnAnAccountRowOpensItsMenu) {
    showMixedAccounts();
    // Read at once: the offscreen platform takes a popup down again when
    // the events are next processed.
    auto clickShows = [this](QWidget* target) {
        // The click has to return while the menu is still open, so the menu may not run an event
        // loop of its own. The position is relative to the target, which lets the same lambda
        // click a row or the label inside it.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(3, 3));
        std::vector<std::string> titles;
        for (QMenu* menu : panel->findChildren<QMenu*>()) {
            if (menu->isVisible()) titles.push_back(menu->actions().front()->text().toStdString());
            // Each menu is closed before the next click, or a later call would also count the one
            // opened before.
            menu->close();
        }
        settle();
        return titles;
    };
    ASSERT_TRUE(row(0) && row(2));
    auto* name = row(0)->findChild<QLabel*>("quotaAccountName");
    ASSERT_TRUE(name);
    EXPECT_EQ(clickShows(name), std::vector<std::string>{"Sign in again"});
    EXPECT_EQ(clickShows(row(2)), std::vector<std::string>{"Sign in"});
}

TEST_F(Fixture, ControlsReachTheActions) {
    // The window stands for the terminal window around the panel. Without it the sign-in, refresh
    // and add actions would have no tab host to open their pane in.
    TerminalWindowController window({}, true);
    actions.controller = &window;
    showMixedAccounts();
    // The mixed accounts are chosen so that each of these controls appears exactly once, which is
    // why front() below is sure to be the one meant. A control's object name is the selector it
    // sends.
    for (const char* name :
         {"refreshLogin:", "cancelLogin:", "cancelCodexLogin:", "addAccountTapped", "addCodexAccountTapped"})
        ASSERT_EQ(visible<QToolButton>(name).size(), 1u) << name;
    ASSERT_EQ(visible<QAbstractButton>("relogin:").size(), 1u);

    visible<QAbstractButton>("relogin:").front()->click();
    visible<QToolButton>("refreshLogin:").front()->click();
    visible<QToolButton>("cancelLogin:").front()->click();
    visible<QToolButton>("cancelCodexLogin:").front()->click();
    visible<QToolButton>("addAccountTapped").front()->click();
    visible<QToolButton>("addCodexAccountTapped").front()->click();
    std::unique_ptr<QMenu> menu(row(2)->makeMenu(nullptr));
    menu->actions().front()->trigger();  // Sign in
    std::unique_ptr<QMenu> codexMenu(row(4)->makeMenu(nullptr));
    codexMenu->actions().front()->trigger();
    // The names show that every control passes on its own account: the refresh goes to expired,
    // the cancel to pending and the sign-in again to out. The two adds carry no account name.
    EXPECT_EQ(actions.calls,
              (std::vector<std::string>{"relogin out", "refresh expired", "cancel claude pending", "cancel codex cx",
                                        "add claude", "add codex", "login claude pending", "login codex cx"}));

    // A name that no longer matches: refresh beeps, sign-in and cancel stay silent.
    actions.calls.clear();
    panel->perform("refreshLogin:", "gone");
    panel->perform("loginAccount:", "gone");
    panel->perform("cancelLogin:", "gone");
    // Signing in again without any account beeps as well, so the two beeps below come from this
    // call and from the refresh.
    panel->perform("relogin:", std::nullopt);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"beep", "beep"}));
    // The return value tells whether the selector is known at all, not whether its action found an
    // account.
    EXPECT_FALSE(panel->perform("noSuchSelector:", "out"));
}

TEST_F(Fixture, RemovalAsksFirst) {
    actions.accounts["claude/b"] = AgentAccount{.name = "b", .dir = "/home/u/.claude-b"};
    // This account is only known to the actions and has no row in the panel. The removal looks it
    // up by name, so that is enough for the alert to open.
    actions.accounts["codex/c"] = AgentAccount{.name = "c", .dir = "/home/u/.codex-c"};
    inputs.claudeExtras = {extra("b", true)};
    inputs.anyClaudeExtras = true;
    make();
    struct Case {
        const char* action;
        const char* account;
        bool deleteDir;
        bool cancel;
        std::vector<std::string> calls;
        const char* title;
    } cases[] = {
        {"removeAccount:", "b", false, false, {"remove claude b ignore"}, "Remove bob@example.com from the list?"},
        {"removeAccount:", "b", true, false, {"remove claude b delete"}, "Remove bob@example.com from the list?"},
        {"removeAccount:", "b", true, true, {}, "Remove bob@example.com from the list?"},
        {"removeCodexAccount:", "c", true, false, {"remove codex c delete"}, "Remove c from the list?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.cancel ? " cancel" : "") + (c.deleteDir ? " delete" : ""));
        actions.calls.clear();
        ASSERT_TRUE(panel->perform(c.action, c.account));
        // perform() returns while the alert is still open, so the test can read it and answer it.
        // Nothing is removed until a button is clicked.
        QMessageBox* alert = panel->removalAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text().toStdString(), c.title);
        ASSERT_TRUE(alert->checkBox());
        // Deleting the folder has to be chosen anew each time. The second case ticks the box, and
        // the third must still find it empty.
        EXPECT_FALSE(alert->checkBox()->isChecked());
        alert->checkBox()->setChecked(c.deleteDir);
        // The buttons are found by object name, so the test does not depend on their wording or
        // their order.
        for (QAbstractButton* b : alert->buttons())
            if (b->objectName() == (c.cancel ? "cancel" : "remove")) b->click();
        settle();
        // With cancel the list is empty even though the box was ticked, so the checkbox alone
        // never leads to a removal.
        EXPECT_EQ(actions.calls, c.calls);
    }
    actions.calls.clear();
    panel->perform("removeAccount:", "gone");
    EXPECT_EQ(actions.calls, std::vector<std::string>{});
}

// controller stays null in this test. Each attempt must leave a log line, then a beep, and no
// "add" call.
TEST_F(Fixture, AddOutsideATerminalWindowLogsAndBeeps) {
    inputs.codexFound = true;
    inputs.claudeIdentity = AgentAccountReader::Info{.name = "Ann", .plan = std::nullopt};
    make();
    panel->perform("addAccountTapped", std::nullopt);
    panel->perform("addCodexAccountTapped", std::nullopt);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"log quota: + の窓に TerminalWindowController が無い", "beep",
                                                       "log quota: Codex + has no TerminalWindowController", "beep"}));
}

}  // namespace
}  // namespace tarnwick
