// Tabs, panes and groups moving between real windows (offscreen, /bin/sh
// shells): the registry's lookups, adoption, tear-off and which drags may
// tear off live.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/WindowRegistry.h"

namespace tarnwick {
namespace {

using Session = TerminalWindowController::Session;
using TabGroup = TerminalWindowController::TabGroup;

// Windows made here, in registration order, and a maker that adds to them.
struct Desk {
    // Held by pointer so that the references handed out by window() stay valid when the vector
    // grows. Windows that lose their last tab stay here too, which keeps their controllers alive
    // until the desk goes.
    std::vector<std::unique_ptr<TerminalWindowController>> owned;
    // Counts only the windows made through maker(), not those a test opens itself.
    int made = 0;

    // Opens a shown window with the given number of tabs. The tab added last is the active one,
    // which the tests rely on when they split through activeSession().
    TerminalWindowController& window(int tabs) {
        owned.push_back(std::make_unique<TerminalWindowController>(std::vector<TerminalWindowController::SavedTab>{},
                                                                    true));
        for (int i = 0; i < tabs; ++i) owned.back()->addSession();
        owned.back()->window()->show();
        return *owned.back();
    }
    // A window emptied by a move is still owned but must not count as open, or the rule about the
    // only window would see one too many.
    registry::Windows windows() const {
        registry::Windows out;
        for (const auto& c : owned)
            if (!c->sessions().empty()) out.push_back(c.get());
        return out;
    }
    // The new window starts without tabs and isn't shown. The desk keeps ownership and the caller
    // gets a plain pointer; the maker holds this, so it must not outlive the desk.
    registry::WindowMaker maker() {
        return [this] {
            ++made;
            owned.push_back(std::make_unique<TerminalWindowController>(
                std::vector<TerminalWindowController::SavedTab>{}, true));
            return owned.back().get();
        };
    }
    // Runs before owned is destroyed, so each controller, emptied ones included, can still shut
    // down its shells.
    ~Desk() {
        for (const auto& c : owned) c->shutdownAll();
    }
};

// A fresh UUID each time, so two groups of the same name differ in id as well as in identity.
std::shared_ptr<TabGroup> group(const std::string& name) {
    return std::make_shared<TabGroup>(
        TabGroup{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), name, false});
}

// The shell starts asynchronously, so its pid is read only after waiting up to ten seconds for it
// to run. EXPECT is used because ASSERT can't return from a function with a result; after a
// timeout the test goes on with whatever pid there is.
pid_t runningShell(Pane& pane) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return TerminalPaneBody::viewOf(pane)->process().running(); }, 10000));
    return TerminalPaneBody::viewOf(pane)->process().shellPid();
}

TEST(WindowMovesTest, LookupsAcrossWindows) {
    Desk desk;
    TerminalWindowController& a = desk.window(2);
    TerminalWindowController& b = desk.window(1);
    // Splits the second tab, the active one, so that p:1,0 and p:1,1 both name a pane.
    a.activeSession()->splitFocused(true);
    Session& split = *a.sessions()[1];
    Pane& elsewhere = *b.sessions()[0]->panes[0];

    EXPECT_EQ(registry::findSession(desk.windows(), split.dragID), &split);
    EXPECT_EQ(registry::findPane(desk.windows(), elsewhere.dragID()), &elsewhere);
    EXPECT_EQ(registry::findPane(desk.windows(), "nope"), nullptr);

    struct Case {
        std::string payload;
        Pane* pane;
    };
    // A tab payload gives no pane even when the tab exists, and p:2,0 is past the last of the two
    // tabs.
    const Case cases[] = {
        {"p:1,0", split.panes[0].get()},
        {"p:1,1", split.panes[1].get()},
        {"p:1,x", nullptr},
        {"p:2,0", nullptr},
        {"id:" + elsewhere.dragID(), &elsewhere},
        {"id:" + split.panes[1]->dragID(), split.panes[1].get()},
        {"id:missing", nullptr},
        {"t:" + split.dragID, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(registry::resolvePane(a, c.payload, desk.windows()), c.pane) << c.payload;
    EXPECT_EQ(registry::resolvePane(b, "p:1,0", desk.windows()), nullptr) << "positions count in the receiver only";

    // Two groups with the same name stay apart: members go by identity.
    auto x1 = group("X"), x2 = group("X");
    a.sessions()[0]->group = x1;
    a.sessions()[1]->group = x2;
    // Looked up by the id of x2, so only the second tab may come back although both groups are
    // called X.
    const auto found = registry::findGroup(desk.windows(), x2->id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->controller, &a);
    EXPECT_EQ(found->members, (std::vector<Session*>{&split}));
    EXPECT_FALSE(registry::findGroup(desk.windows(), "no-such-group"));
}

TEST(WindowMovesTest, AdoptingKeepsProcessesRunning) {
    Desk desk;
    TerminalWindowController& a = desk.window(2);
    TerminalWindowController& b = desk.window(1);
    Session& moving = *a.sessions()[0];
    // Taken before the move. The same pid afterwards shows that the shell was carried along and
    // not started anew.
    const pid_t shell = runningShell(*moving.panes[0]);

    SCOPED_TRACE("a gap past the end appends");
    b.adoptSession(moving, 99, nullptr);
    ASSERT_EQ(b.sessions().size(), 2u);
    EXPECT_EQ(b.sessions()[1].get(), &moving);
    // The tab's link back to its controller must follow the move, as must the top-level window of
    // its canvas, checked below.
    EXPECT_EQ(moving.controller.data(), &b);
    EXPECT_EQ(b.activeSession(), &moving);
    EXPECT_EQ(a.sessions().size(), 1u);
    EXPECT_EQ(TerminalPaneBody::viewOf(*moving.panes[0])->process().shellPid(), shell);
    EXPECT_TRUE(TerminalPaneBody::viewOf(*moving.panes[0])->process().running());
    EXPECT_EQ(moving.canvas()->window(), b.window());

    SCOPED_TRACE("adopting a tab already here changes nothing");
    // Gap 0 would put the tab in front if adoption also reordered; it stays at index 1.
    b.adoptSession(moving, 0, nullptr);
    EXPECT_EQ(b.sessions()[1].get(), &moving);

    SCOPED_TRACE("a pane as a new tab at gap 0, in a group");
    auto g = group("G");
    Pane& pane = *moving.panes[0];
    // This is the tab's only pane, so its old tab disappears from window b. The checks that follow
    // go through the pane and not through the old tab.
    a.adoptPaneAsNewSession(pane, 0, g);
    ASSERT_EQ(a.sessions().size(), 2u);
    EXPECT_EQ(a.sessions()[0]->panes.front().get(), &pane);
    EXPECT_EQ(a.sessions()[0]->group, g);
    EXPECT_EQ(b.sessions().size(), 1u) << "the emptied tab closed";
    EXPECT_EQ(TerminalPaneBody::viewOf(pane)->process().shellPid(), shell);

    SCOPED_TRACE("adopting the only tab of a window closes that window");
    // Set up before the adoption, because the signal comes while the last tab leaves. The desk
    // still owns b, so the spy's object stays alive.
    QSignalSpy closed(&b, &TerminalWindowController::closed);
    a.adoptSession(*b.sessions()[0], std::nullopt, nullptr);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(a.sessions().size(), 3u);
}

TEST(WindowMovesTest, TearOff) {
    Desk desk;
    {
        SCOPED_TRACE("the only pane of the only tab moves its own window");
        TerminalWindowController& solo = desk.window(1);
        Pane& only = *solo.sessions()[0]->panes[0];
        // Nothing would be left behind, so the window itself is returned and the maker isn't
        // called.
        EXPECT_EQ(registry::tearOffController(only, desk.maker()), &solo);
        EXPECT_EQ(desk.made, 0);
        solo.window()->resize(400, 300);  // well within the test screen
        registry::showAt(solo, {40, 50});
        EXPECT_EQ(solo.window()->pos(), QPoint(40, 50));
    }
    {
        SCOPED_TRACE("one pane of a two-pane tab: a new window whose single tab holds it");
        TerminalWindowController& two = desk.window(1);
        Session& tab = *two.sessions()[0];
        Pane* right = tab.splitFocused(true);
        // Waits for the new pane's shell first, so that the pid compared after the tear-off
        // belongs to a running process.
        const pid_t shell = runningShell(*right);
        TerminalWindowController* torn = registry::tearOffController(*right, desk.maker());
        ASSERT_NE(torn, &two);
        ASSERT_NE(torn, nullptr);
        EXPECT_EQ(tab.panes.size(), 1u);
        ASSERT_EQ(torn->sessions().size(), 1u);
        EXPECT_EQ(torn->sessions()[0]->panes.front().get(), right);
        EXPECT_EQ(TerminalPaneBody::viewOf(*right)->process().shellPid(), shell);
    }
    {
        SCOPED_TRACE("the only pane of one of two tabs takes its tab along");
        TerminalWindowController& w = desk.window(2);
        Session* second = w.sessions()[1].get();
        TerminalWindowController* torn = registry::tearOffController(*second->panes[0], desk.maker());
        ASSERT_NE(torn, &w);
        // The same Session object arrives in the new window; the pane isn't wrapped in a fresh tab
        // when it is the only one in its old tab.
        EXPECT_EQ(torn->sessions()[0].get(), second);
        EXPECT_EQ(w.sessions().size(), 1u);
    }
    {
        SCOPED_TRACE("a group that is the whole window reuses it; part of a window moves with its group");
        TerminalWindowController& w = desk.window(3);
        auto g = group("G");
        // Plain pointers are collected up front because the tear-off below changes w.sessions(),
        // while the sessions themselves live on in the other window.
        std::vector<Session*> all;
        for (const auto& s : w.sessions()) all.push_back(s.get());
        // The blocks above have already used the maker, so the count is compared with its value
        // here and not with zero.
        const int before = desk.made;
        EXPECT_EQ(registry::tearOffController(all, desk.maker()), &w);
        EXPECT_EQ(desk.made, before);

        std::vector<Session*> part{all[1], all[2]};
        for (Session* s : part) s->group = g;
        TerminalWindowController* torn = registry::tearOffController(part, desk.maker());
        ASSERT_NE(torn, &w);
        ASSERT_EQ(torn->sessions().size(), 2u);
        EXPECT_EQ(torn->sessions()[0].get(), part[0]);
        EXPECT_EQ(torn->sessions()[1].get(), part[1]);
        EXPECT_EQ(torn->sessions()[1]->group, g);
        EXPECT_EQ(w.sessions().size(), 1u);
        // The first of the moved tabs ends up active, although adopting a tab makes that tab the
        // active one and part[1] comes later in order.
        EXPECT_EQ(torn->activeSession(), part[0]);
    }
}

TEST(WindowMovesTest, LiveTearOffEligibility) {
    Desk desk;
    TerminalWindowController& only = desk.window(1);
    const std::string soloTab = "t:" + only.sessions()[0]->dragID;
    const std::string soloPane = "id:" + only.sessions()[0]->panes[0]->dragID();
    auto g = group("G");
    only.sessions()[0]->group = g;
    // A tear-off that would only move the sole window gains nothing, so it is refused for the tab,
    // its lone pane and its group alike.
    EXPECT_FALSE(registry::tearOffEligible(soloTab, desk.windows())) << "the only tab of the only window";
    EXPECT_FALSE(registry::tearOffEligible(soloPane, desk.windows())) << "a pane alone in the only tab";
    EXPECT_FALSE(registry::tearOffEligible("g:" + g->id, desk.windows())) << "a group that is the only window";

    // The first pane keeps its id through the split, so the same payload is now eligible: its
    // sibling stays behind in the old window.
    only.activeSession()->splitFocused(true);
    EXPECT_TRUE(registry::tearOffEligible(soloPane, desk.windows())) << "a pane with a sibling";

    // With a second window open the same tab and group payloads become eligible, though nothing
    // about them has changed.
    TerminalWindowController& other = desk.window(2);
    other.sessions()[1]->group = group("H");
    EXPECT_TRUE(registry::tearOffEligible(soloTab, desk.windows())) << "the only tab of one of two windows";
    EXPECT_TRUE(registry::tearOffEligible("g:" + g->id, desk.windows())) << "a whole window, another open";
    EXPECT_TRUE(registry::tearOffEligible("g:" + other.sessions()[1]->group->id, desk.windows()))
        << "a group leaving tabs behind";
    EXPECT_TRUE(registry::tearOffEligible("id:" + other.sessions()[0]->panes[0]->dragID(), desk.windows()))
        << "a lone pane of one of two tabs";
    EXPECT_FALSE(registry::tearOffEligible("t:gone", desk.windows()));
    // Tab 0, pane 0 exists in both windows, but the call names no receiving window, so a position
    // can't say which one is meant.
    EXPECT_FALSE(registry::tearOffEligible("p:0,0", desk.windows())) << "only ids tear off";
}

TEST(WindowMovesTest, TornOffFrameStaysOnTheScreen) {
    // The usable area runs from y 24 to 800 and from x 0 to 1280.
    const QRect screen(0, 24, 1280, 776);  // below a 24 px panel
    const struct {
        const char* what;
        QPoint at;
        QSize size;
        // The frame is pulled back from the bottom and right edges, then held at the top and left.
        // At y 300 a height of 600 would end at 900, so y becomes 800 - 600 = 200. A height of 900
        // gives 800 - 900 = -100, which is raised to 24; holding the top last keeps the title bar
        // reachable.
        QPoint placed;
    } cases[] = {
        {"fits where asked", {100, 100}, {800, 600}, {100, 100}},
        {"past the bottom", {60, 300}, {800, 600}, {60, 200}},
        {"past the right", {900, 100}, {800, 600}, {480, 100}},
        {"above and left of it", {-50, 0}, {800, 600}, {0, 24}},
        {"taller than the screen: its top shows", {60, 300}, {800, 900}, {60, 24}},
    };
    for (const auto& c : cases) EXPECT_EQ(registry::placedOnScreen(c.at, c.size, screen), c.placed) << c.what;
    // An empty screen rectangle leaves the asked position as it is, since clamping to it would
    // pull each window to its corner.
    EXPECT_EQ(registry::placedOnScreen({5, 5}, {800, 600}, QRect()), QPoint(5, 5)) << "no screen known";
}

}  // namespace
}  // namespace tarnwick
