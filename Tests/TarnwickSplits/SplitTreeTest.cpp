// A tab's split tree, offscreen: surgery, collapse, zoom, swap, directional
// focus, equalizing and the repair of cards that lost their place.
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/ProcessFacts.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Session = TerminalWindowController::Session;
using Edge = Session::DropEdge;

// A tab of no controller, its canvas filling a plain window. Panes made here
// start no shell; they are named for the tree descriptions.
struct Tab {
    // The canvas keeps insets of 3 left, 5 right, 4 top and 5 bottom, so the default 908 by 609
    // window leaves a content rectangle of exactly 900 by 600. Several tests compute with those
    // round numbers.
    explicit Tab(int width = 908, int height = 609) {
        session = std::make_shared<Session>(nullptr, std::nullopt, false);
        auto* layout = new QVBoxLayout(&window);
        // Zero margins give the canvas the whole window. A layout's default margins would shift
        // each width and height the tests expect.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(session->contentView());
        window.resize(width, height);
        window.show();
        settle();
    }
    // Panes are shut down while the session still lists them, and the session goes before the
    // window that shows its content view.
    ~Tab() {
        for (const auto& p : session->panes) p->shutdown();
        session.reset();
    }

    // The name is filed under the pane's container because the tree walk meets widgets, not panes.
    // The pane belongs to no tree until it is adopted or inserted.
    std::shared_ptr<Pane> make(const std::string& name) {
        auto pane = Pane::make(session.get(), Pane::Content::terminal);
        names[pane->container()] = name;
        return pane;
    }
    // The local shared pointer ends with this call, so the returned reference relies on the
    // session holding the pane. Don't use it after the pane is removed.
    Pane& first(const std::string& name) {
        auto pane = make(name);
        session->adopt(pane);
        return *pane;
    }
    // Settles before returning, so the caller can read sizes or insert again against a finished
    // layout.
    Pane& insert(const std::string& name, Edge edge, Pane& target) {
        auto pane = make(name);
        session->insert(pane, edge, target);
        settle();
        return *pane;
    }
    // For panes the session creates itself, as a split does. Until they are named here they print
    // as "?".
    void name(Pane* pane, const std::string& n) { names[pane->container()] = n; }

    // "A|B" side by side, "A/B" stacked, nested splits in brackets.
    std::string describe(QWidget* w) const {
        // A split prints brackets even around a single child, so a split that should have
        // collapsed shows as "(A)" and not "A". That difference is what the collapse cases rely
        // on.
        if (auto* split = qobject_cast<PaneSplitView*>(w)) {
            std::string out = "(";
            for (int i = 0; i < split->count(); ++i)
                out += (i ? (split->isVertical() ? "|" : "/") : "") + describe(split->widget(i));
            return out + ")";
        }
        auto it = names.find(w);
        return it == names.end() ? "?" : it->second;
    }
    // Several widgets directly on the canvas are joined with " + ". A zoomed B beside the split it
    // left reads "(A) + B".
    std::string tree() const {
        std::string out;
        for (QWidget* root : session->canvas()->treeChildren()) out += (out.empty() ? "" : " + ") + describe(root);
        return out;
    }
    // Reads the session's own pane list, not the widgets' arrangement, so it can disagree with
    // tree() until the panes are reordered by layout.
    std::string order() const {
        std::string out;
        for (const auto& p : session->panes) out += describe(p->container());
        return out;
    }
    // Null when the canvas holds a lone pane, and also during a zoom, when it has two children.
    // Callers use the result unchecked, so call it only while one split fills the canvas.
    PaneSplitView* root() const {
        auto children = session->canvas()->treeChildren();
        return children.size() == 1 ? qobject_cast<PaneSplitView*>(children.front()) : nullptr;
    }
    // Handling the first round of events can queue further layout work, which the second round
    // picks up.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Equalizing starts from each widget on the canvas and descends from there. Sizes are read
    // only after the events have run.
    void equalize() {
        for (QWidget* r : session->canvas()->treeChildren()) TerminalWindowController::equalizeSplitsRecursively(r);
        settle();
    }

    // Declared before the session, so it is destroyed after it.
    QWidget window;
    std::shared_ptr<Session> session;
    // Lookups compare addresses and do not follow them, so entries of closed panes may stay.
    std::map<const QWidget*, std::string> names;
};

// Each case builds its own tab, edits it, and is then checked twice: once for the nesting of the
// widgets and once for the order of the session's pane list.
TEST(SplitTreeTest, Surgery) {
    struct Case {
        const char* name;
        std::function<void(Tab&)> run;
        const char* tree;
        const char* order;
    };
    const Case cases[] = {
        {"inserting at the left edge puts the pane first, side by side",
         [](Tab& t) { t.insert("B", Edge::left, t.first("A")); }, "(B|A)", "BA"},
        {"inserting at the bottom edge stacks it under the target",
         [](Tab& t) { t.insert("B", Edge::bottom, t.first("A")); }, "(A/B)", "AB"},
        {"splitting the second child downward replaces it at index 1",
         [](Tab& t) {
             Pane& b = t.insert("B", Edge::right, t.first("A"));
             // splitFocused acts on whichever pane has the focus, so B is focused first. Passing
             // false stacks the new pane, true puts it to the right.
             t.session->focusPane(b);
             t.name(t.session->splitFocused(false), "N");
         },
         "(A|(B/N))", "ABN"},
        {"closing one of two panes leaves the survivor alone in the canvas",
         [](Tab& t) {
             Pane& b = t.insert("B", Edge::right, t.first("A"));
             t.session->removePane(b);
         },
         "A", "A"},
        {"closing a pane of a nested split collapses only that split, at its index",
         [](Tab& t) {
             // The tree goes from (A|C) to (A|(B/C)). Removing C dissolves the inner split, and B
             // takes its slot at index 1 of the outer one.
             Pane& a = t.first("A");
             Pane& c = t.insert("C", Edge::right, a);
             t.insert("B", Edge::top, c);
             t.session->removePane(c);
         },
         "(A|B)", "AB"},
        {"closing the first child of a nested split keeps the survivor's place",
         [](Tab& t) {
             // The tree goes from (A|C) to (A|(B/C)) to ((D|A)|(B/C)). When B closes, C must land
             // at index 1, after the split that now holds D and A.
             Pane& a = t.first("A");
             Pane& c = t.insert("C", Edge::right, a);
             Pane& b = t.insert("B", Edge::top, c);
             t.insert("D", Edge::left, a);
             t.session->removePane(b);
         },
         "((D|A)|C)", "DAC"},
        {"a pane inserted before others in the tree comes first in the tab's order",
         [](Tab& t) {
             // Inserting at a target wraps only that target: (A|B) becomes ((Z|A)|B). The panes
             // were created in the order A, B, Z, so ZAB can only come from the layout.
             Pane& a = t.first("A");
             t.insert("B", Edge::right, a);
             t.insert("Z", Edge::left, a);
         },
         "((Z|A)|B)", "ZAB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tab t;
        c.run(t);
        t.settle();
        // The order column describes the list after this call, which rebuilds it from the tree.
        t.session->reorderPanesByLayout();
        EXPECT_EQ(t.tree(), c.tree);
        EXPECT_EQ(t.order(), c.order);
    }
}

TEST(SplitTreeTest, SplittingGivesTheNewPaneHalfAndFocus) {
    Tab t;
    Pane& a = t.first("A");
    // Set before the split, because the new pane's shell is expected to start in this directory.
    a.setCwd("/tmp");
    Pane* n = t.session->splitFocused(true);
    ASSERT_NE(n, nullptr);
    t.name(n, "N");
    // Tree and focus are checked before any events run: the split must change both within the call
    // itself. Only the sizes may wait.
    EXPECT_EQ(t.tree(), "(A|N)");
    EXPECT_EQ(t.session->focusedPane(), n);
    EXPECT_EQ(t.window.focusWidget(), TerminalPaneBody::viewOf(*n));
    // The split starts uneven; the next turn of the event loop halves it.
    t.settle();
    // Of 900 units of content the divider takes 4, which leaves 448 for each pane.
    EXPECT_EQ(a.container()->width(), n->container()->width());
    EXPECT_EQ(a.container()->width() + n->container()->width() + PaneSplitView::dividerThickness,
              t.session->canvas()->contentRect().width());
    // Unlike panes made by the helper, this one starts a shell. The wait comes first because the
    // process id is read next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return TerminalPaneBody::viewOf(*n)->process().running(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return processCwd(TerminalPaneBody::viewOf(*n)->process().shellPid()) == std::optional<std::string>("/tmp");
        },
        10000));
}

TEST(SplitTreeTest, SplittingWithoutFocusLeavesItWhereItWas) {
    Tab t;
    Pane& a = t.first("A");
    Pane& b = t.insert("B", Edge::right, a);
    t.session->focusPane(a);
    ASSERT_EQ(t.window.focusWidget(), TerminalPaneBody::viewOf(a));
    // The pane to split is passed in, so the focus need not be on it. The new pane goes below A,
    // and the focus must not follow it.
    Pane* n = t.session->splitForAgent(a, false, false, std::nullopt, std::string("token"));
    ASSERT_NE(n, nullptr);
    t.name(n, "N");
    EXPECT_EQ(t.tree(), "((A/N)|B)");
    EXPECT_EQ(t.window.focusWidget(), TerminalPaneBody::viewOf(a));
    EXPECT_TRUE(n->agentOwned());
    EXPECT_EQ(n->originPaneToken(), std::optional<std::string>("token"));

    SCOPED_TRACE("a collapse keeps the focus in the survivor");
    // This turns ((A/N)|B) into (A/N), so the last removal is a collapse at the root with the
    // survivor already focused.
    t.session->removePane(b);
    t.session->focusPane(a);
    t.session->removePane(*n);
    EXPECT_EQ(t.tree(), "A");
    EXPECT_EQ(t.window.focusWidget(), TerminalPaneBody::viewOf(a));
}

TEST(SplitTreeTest, CanvasInsetsItsChildren) {
    Tab t(800, 500);
    // The rectangle works out as 792 by 491 at (3, 4).
    EXPECT_EQ(t.session->canvas()->contentRect(), QRect(3, 4, 800 - 3 - 5, 500 - 4 - 5));
    // With no sidebar beside it the canvas meets the window's edge.
    t.session->canvas()->leftEdgeAtWindow = [] { return true; };
    // Only the left inset changes, from 3 to 5, so the width drops from 792 to 790. No events run
    // in between: the callback is consulted when the rectangle is asked for.
    EXPECT_EQ(t.session->canvas()->contentRect(), QRect(5, 4, 800 - 5 - 5, 500 - 4 - 5));
}

TEST(SplitTreeTest, CollapseAtTheRootGivesTheSurvivorTheCanvasRectangle) {
    Tab t;
    Pane& a = t.first("A");
    Pane& b = t.insert("B", Edge::right, a);
    // The pane about to close holds the focus, so the removal has to hand it to A.
    t.session->focusPane(b);
    t.session->removePane(b);
    t.settle();
    // The survivor must sit directly on the canvas, not inside a split with one child left.
    EXPECT_EQ(a.container()->parentWidget(), t.session->canvas());
    EXPECT_EQ(a.container()->geometry(), t.session->canvas()->contentRect());
    EXPECT_TRUE(a.container()->isVisible());
    EXPECT_EQ(t.session->focusedPane(), &a);
    // The canvas keeps it placed as the window changes.
    t.window.resize(700, 500);
    t.settle();
    // At 700 by 500 the content rectangle is 692 by 491, and the card has to follow it without a
    // split above it to do the layout.
    EXPECT_EQ(a.container()->geometry(), t.session->canvas()->contentRect());
}

TEST(SplitTreeTest, NamesMoveToTheSurvivorOnCollapse) {
    struct Case {
        const char* name;
        std::optional<std::string> survivorName;
        std::string expectedSurvivor;
    };
    const Case cases[] = {
        {"a survivor without a name takes the tab's", std::nullopt, "work"},
        {"a survivor with its own name keeps it; the tab's is dropped", "mine", "mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tab t;
        Pane& a = t.first("A");
        a.setCustomName(c.survivorName);
        Pane& b = t.insert("B", Edge::right, a);
        // Set once there are two panes, so the tab's name is separate from that of either pane
        // when the collapse comes.
        t.session->customName = "work";
        t.session->removePane(b);
        EXPECT_EQ(a.customName(), c.expectedSurvivor);
        // The tab's name is cleared in both cases, whether it moved to the survivor or gave way to
        // the survivor's own.
        EXPECT_FALSE(t.session->customName.has_value());
    }
}

TEST(SplitTreeTest, EqualizeGivesEveryPaneOfARunTheSameExtent) {
    {
        SCOPED_TRACE("A | (B | C) in thirds");
        Tab t;
        Pane& a = t.first("A");
        Pane& b = t.insert("B", Edge::right, a);
        Pane& c = t.insert("C", Edge::right, b);
        ASSERT_EQ(t.tree(), "(A|(B|C))");
        // Halving each split on its own would give 448, 222 and 222. Nested splits of the same
        // direction must count as one run: 900 less two dividers of 4 is 892, or about 297 each.
        t.equalize();
        const int wa = a.container()->width(), wb = b.container()->width(), wc = c.container()->width();
        // 892 does not divide by three, so one unit of difference is allowed. The sum below must
        // still be exact.
        EXPECT_LE(std::max({wa, wb, wc}) - std::min({wa, wb, wc}), 1);
        EXPECT_EQ(wa + wb + wc + 2 * PaneSplitView::dividerThickness, t.session->canvas()->contentRect().width());
    }
    {
        SCOPED_TRACE("A | (B over C): halves, then the column in halves");
        Tab t;
        Pane& a = t.first("A");
        Pane& b = t.insert("B", Edge::right, a);
        Pane& c = t.insert("C", Edge::bottom, b);
        ASSERT_EQ(t.tree(), "(A|(B/C))");
        // Both splits are made uneven first, so the checks cannot pass on sizes left over from the
        // inserts.
        t.root()->setSizes({200, 700});
        qobject_cast<PaneSplitView*>(t.root()->widget(1))->setSizes({100, 400});
        t.equalize();
        // A column counts as one place in the row, so A and the column get 448 each, not a third
        // and two thirds. Within the column 596 units of height give 298 to each pane.
        EXPECT_LE(std::abs(a.container()->width() - b.container()->width()), 1);
        EXPECT_EQ(b.container()->width(), c.container()->width());
        EXPECT_LE(std::abs(b.container()->height() - c.container()->height()), 1);
    }
}

TEST(SplitTreeTest, NeighbourConeAndLayoutOrderTies) {
    {
        SCOPED_TRACE("three side by side: right from the left one is the middle one");
        Tab t;
        Pane& a = t.first("A");
        Pane& b = t.insert("B", Edge::right, a);
        t.insert("C", Edge::right, b);
        t.equalize();
        t.session->focusPane(a);
        // Directions are (x, y) with y growing upward, the reverse of widget coordinates: (0, 1)
        // is up and (0, -1) is down. B and C both lie to the right here, and the nearer one wins.
        t.session->moveFocus(1, 0);
        EXPECT_EQ(t.session->focusedPane(), &b);
        EXPECT_EQ(t.window.focusWidget(), TerminalPaneBody::viewOf(b));
    }
    {
        SCOPED_TRACE("A beside B over C: right picks B, the first in layout order; down from B is C, up is back");
        Tab t;
        Pane& a = t.first("A");
        Pane& b = t.insert("B", Edge::right, a);
        Pane& c = t.insert("C", Edge::bottom, b);
        t.equalize();
        t.session->focusPane(a);
        // A's centre is level with the divider between B and C, so both are equally far away and
        // layout order has to decide.
        EXPECT_EQ(t.session->neighborPane(1, 0), &b);
        // With nothing on that side the answer is null, not a wrap to the far edge.
        EXPECT_EQ(t.session->neighborPane(-1, 0), nullptr);
        t.session->focusPane(b);
        EXPECT_EQ(t.session->neighborPane(0, -1), &c);
        EXPECT_EQ(t.session->neighborPane(0, 1), nullptr);
        t.session->focusPane(c);
        EXPECT_EQ(t.session->neighborPane(0, 1), &b);
        EXPECT_EQ(t.session->neighborPane(-1, 0), &a);
    }
    // Content 200 wide: B's centre is 102 right of A's. Content 404 high
    // puts it 102 above (exactly 45 degrees); 406 high, 102.5 above.
    struct Case {
        const char* name;
        int height;
        bool found;
    };
    const Case cones[] = {
        {"a pane at exactly 45 degrees is inside the cone", 404 + 9, true},
        {"a tall narrow window puts it outside: focus stays", 406 + 9, false},
    };
    for (const Case& c : cones) {
        SCOPED_TRACE(c.name);
        // The added 8 and 9 are the canvas insets, left plus right and top plus bottom, so the
        // content is 200 wide and 404 or 406 high.
        Tab t(200 + 8, c.height);
        Pane& a = t.first("A");
        Pane& b = t.insert("B", Edge::right, a);
        // C is there to push B's centre above A's. It lies just as far below, so when B falls
        // outside the cone C does too and no candidate is left.
        t.insert("C", Edge::bottom, b);
        t.equalize();
        // The angles hold only if each column is exactly 98 wide: 200 less the divider of 4,
        // halved. A changed inset or divider stops the test here instead of skewing the cone
        // cases.
        ASSERT_EQ(a.container()->width(), 98);
        t.session->focusPane(a);
        t.session->moveFocus(1, 0);
        EXPECT_EQ(t.session->focusedPane(), c.found ? &b : &a);
    }
}

TEST(SplitTreeTest, ZoomRecordsTheRatioAndUnzoomRestoresTheIndex) {
    Tab t;  // content 900 wide
    Pane& a = t.first("A");
    // The comma runs the zoom first and then yields the state it left.
    EXPECT_FALSE((t.session->zoom(a), t.session->isZoomed())) << "one pane cannot zoom";
    Pane& b = t.insert("B", Edge::right, a);
    // 300 and 596 plus the divider of 4 fill the 900 units exactly, so the sizes are taken as
    // given.
    t.root()->setSizes({300, 596});
    t.settle();
    t.session->zoom(b);
    ASSERT_TRUE(t.session->isZoomed());
    // The ratio is the first child's extent over the whole split, divider included: 300 of 900,
    // not of 896.
    EXPECT_DOUBLE_EQ(t.session->zoomRatio, 300.0 / 900.0);
    EXPECT_EQ(t.session->zoomIndex, 1);
    // The zoomed card moves out of its split onto the canvas, while the split stays behind holding
    // A. That is why index and ratio must be remembered.
    EXPECT_EQ(t.tree(), "(A) + B");
    EXPECT_EQ(b.container()->geometry(), t.session->canvas()->contentRect());
    EXPECT_EQ(t.window.focusWidget(), TerminalPaneBody::viewOf(b));

    t.session->zoom(a);  // already zoomed: nothing changes
    EXPECT_EQ(t.session->zoomedPane, &b);

    t.session->unzoomIfNeeded();
    t.settle();
    EXPECT_FALSE(t.session->isZoomed());
    EXPECT_EQ(t.tree(), "(A|B)");
    // A third of 900 gives back the 300 that A had before the zoom.
    EXPECT_EQ(a.container()->width(), 300);

    SCOPED_TRACE("a zoom parent with fewer children than the index takes the card at its end");
    t.session->zoom(b);
    // The split is now empty, while the remembered index for B is 1. Inserting has to clamp to the
    // end, which is 0.
    a.container()->setParent(nullptr);  // the split lost its other child meanwhile
    t.session->unzoomIfNeeded();
    EXPECT_EQ(t.root()->indexOf(b.container()), 0);
    // Puts A's container back under the tree, so it is not left without a parent when the tab is
    // torn down.
    a.container()->setParent(t.root());
}

TEST(SplitTreeTest, SwapExchangesPlacesAndKeepsFocus) {
    Tab t;
    Pane& a = t.first("A");
    Pane& b = t.insert("B", Edge::right, a);
    t.root()->setSizes({300, 596});
    t.settle();
    t.session->focusPane(a);
    ASSERT_TRUE(t.session->swapFocusedPane(1, 0));
    t.settle();
    EXPECT_EQ(t.tree(), "(B|A)");
    // Places are traded along with their sizes: B gets the 300 on the left and A the 596 on the
    // right.
    EXPECT_EQ(b.container()->width(), 300) << "each takes the other's frame";
    EXPECT_EQ(t.session->focusedPane(), &a);
    ASSERT_TRUE(t.session->swapFocusedPane(-1, 0));
    EXPECT_EQ(t.tree(), "(A|B)");
    // A is already leftmost, so there is no neighbour, and the call reports that by returning
    // false.
    EXPECT_FALSE(t.session->swapFocusedPane(-1, 0)) << "nothing to the left";

    SCOPED_TRACE("across splits: A with C inside (B over C)");
    Pane& c = t.insert("C", Edge::bottom, b);
    t.session->focusPane(a);
    t.session->focusPane(c);
    // C's left neighbour is A, which lives in the outer split. The two trade slots, (A|(B/C))
    // becomes (C|(B/A)), and neither split is rebuilt around them.
    ASSERT_TRUE(t.session->swapFocusedPane(-1, 0));
    EXPECT_EQ(t.tree(), "(C|(B/A))");
    EXPECT_EQ(t.session->focusedPane(), &c);
}

TEST(SplitTreeTest, LayerRepairRehostsKeepingFocusAndRelaysDrift) {
    Tab t;
    Pane& a = t.first("A");
    Pane& b = t.insert("B", Edge::right, a);
    t.equalize();
    // The equalized frames serve as the reference that each repair below must restore.
    const QRect givenA = a.container()->geometry(), givenB = b.container()->geometry();
    t.session->focusPane(b);
    ASSERT_EQ(t.window.focusWidget(), TerminalPaneBody::viewOf(b));
    // The scan returns how many cards are out of place. Starting from zero shows that the later
    // counts come from the damage done in each block.
    EXPECT_EQ(t.session->scanLayerDesync(false, "test"), 0);

    {
        SCOPED_TRACE("a card hidden while its tab shows is re-inserted at its index with its share");
        a.container()->hide();
        // Lets the split react to the hidden child before the repair, which then has to restore
        // the shares of both cards as well as show this one.
        t.settle();
        EXPECT_EQ(t.session->scanLayerDesync(false, "test"), 1);
        EXPECT_FALSE(a.container()->isVisible()) << "a scan without repair changes nothing";
        EXPECT_EQ(t.session->repairPaneBackingLayers("test"), 1);
        t.settle();
        EXPECT_TRUE(a.container()->isVisible());
        EXPECT_EQ(t.root()->indexOf(a.container()), 0);
        EXPECT_EQ(a.container()->geometry(), givenA);
        EXPECT_EQ(b.container()->geometry(), givenB);
        EXPECT_EQ(t.window.focusWidget(), TerminalPaneBody::viewOf(b)) << "focus elsewhere is left alone";
    }
    {
        // In a window in the background, hiding does not move the focus:
        // re-inserting the card must not lose it either.
        SCOPED_TRACE("the card holding the focus keeps it");
        // A second active window puts the tab's window in the background for the rest of this
        // block.
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        b.container()->hide();
        t.settle();
        // Confirms the premise: the hidden card still holds the window's focus, so the repair has
        // a focus to lose.
        ASSERT_EQ(t.window.focusWidget(), TerminalPaneBody::viewOf(b));
        EXPECT_EQ(t.session->repairPaneBackingLayers("test"), 1);
        t.settle();
        EXPECT_EQ(b.container()->geometry(), givenB);
        // Asks whether the card would show within its window, whatever the state of the window
        // itself.
        EXPECT_TRUE(b.container()->isVisibleTo(&t.window));
        EXPECT_EQ(t.root()->indexOf(b.container()), 1);
        EXPECT_EQ(t.window.focusWidget(), TerminalPaneBody::viewOf(b));
    }
    {
        SCOPED_TRACE("a card moved off the place its split gave it is laid out again");
        a.container()->move(givenA.topLeft() + QPoint(3, 0));
        // Passing true repairs as it scans and still returns the number found. The second scan
        // then has to find nothing.
        EXPECT_EQ(t.session->scanLayerDesync(true, "test"), 1);
        EXPECT_EQ(a.container()->geometry(), givenA);
        EXPECT_EQ(t.session->scanLayerDesync(false, "test"), 0);
    }
}

TEST(SplitTreeTest, TheRingFollowsTheFocus) {
    // Built with its defaults, the controller already has a tab with one pane, so the single split
    // below makes two.
    TerminalWindowController controller;
    controller.window()->show();
    // Rings show the focus of the active window only.
    QApplication::setActiveWindow(controller.window());
    controller.splitRight();
    Session& tab = *controller.activeSession();
    ASSERT_EQ(tab.panes.size(), 2u);
    Pane& left = *tab.panes[0];
    Pane& right = *tab.panes[1];
    EXPECT_TRUE(right.container()->ringFocused()) << "the new pane has the focus";
    EXPECT_FALSE(left.container()->ringFocused());
    controller.focusPaneLeft();
    EXPECT_TRUE(left.container()->ringFocused());
    EXPECT_FALSE(right.container()->ringFocused());
    // The toggle acts on the focused pane, which is the left one after the focus move. The second
    // toggle undoes it.
    controller.togglePaneZoom();
    EXPECT_EQ(tab.zoomedPane, &left);
    controller.togglePaneZoom();
    EXPECT_FALSE(tab.isZoomed());
    controller.shutdownAll();
}

TEST(SplitTreeTest, SelectingATabRepairsItsCards) {
    TerminalWindowController controller({}, true);
    controller.window()->show();
    auto first = controller.addSession();
    // A second tab is needed so that coming back to the first is a real change of tab.
    controller.addSession();
    QWidget* card = first->panes.front()->container();
    card->hide();  // lost while its tab was in the background
    // Selecting the tab must show and place the card by itself: the test calls no repair and runs
    // no events before checking.
    controller.selectSession(0);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->geometry(), first->canvas()->contentRect());
    controller.shutdownAll();
}

TEST(SplitTreeTest, MovePaneBetweenTabs) {
    // With these arguments the controller starts without tabs, so the two added below are the only
    // ones.
    TerminalWindowController controller({}, true);
    controller.window()->show();
    auto first = controller.addSession();
    auto second = controller.addSession();
    second->customName = "named";
    // The reference outlives the move because the same pane object is handed to the other tab, not
    // recreated.
    Pane& moving = *second->panes.front();

    SCOPED_TRACE("within its own tab with neither edge nor target: nothing");
    controller.movePane(moving, *second, std::nullopt, nullptr);
    EXPECT_EQ(controller.sessions().size(), 2u);

    SCOPED_TRACE("the only pane of a named tab carries the name and the emptied tab closes");
    controller.movePane(moving, *first, PaneDropEdge::bottom, first->panes.front().get());
    ASSERT_EQ(controller.sessions().size(), 1u);
    EXPECT_EQ(first->panes.size(), 2u);
    // The name belonged to the tab that closes, so without this transfer it would be lost with it.
    EXPECT_EQ(moving.customName(), std::optional<std::string>("named"));
    // The pane's link back to its session must change along with the session's list.
    EXPECT_EQ(moving.session().data(), first.get());
    auto* root = qobject_cast<PaneSplitView*>(first->canvas()->treeChildren().front());
    ASSERT_NE(root, nullptr);
    // The bottom edge gives a stacked split, with the moved pane second, below the one it was
    // dropped on.
    EXPECT_FALSE(root->isVertical());
    EXPECT_EQ(root->widget(1), moving.container());
    controller.shutdownAll();
}

}  // namespace
}  // namespace tarnwick
