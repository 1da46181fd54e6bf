// A tab rebuilt from a saved layout, offscreen: the tree, the ratios held
// back until the tab shows at a usable size, the saved form while they wait,
// the zoomed tree saved whole, and leaves this build cannot show dropped.
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalKeeperSession.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {
namespace {

using Session = TerminalWindowController::Session;
using panes::SavedLayout;

SavedLayout leaf(const std::string& id) { return SavedLayout::leaf({.cwd = "/", .paneId = id}); }

// "(A|(B/C))" with the ratios 0.3 and 0.6.
SavedLayout threePanes() {
    return SavedLayout::split(true, 0.3, leaf("A"), SavedLayout::split(false, 0.6, leaf("B"), leaf("C")));
}

struct RestoredTab {
    explicit RestoredTab(const SavedLayout& layout) {
        session = std::make_shared<Session>(nullptr, layout);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(session->contentView());
    }
    ~RestoredTab() {
        session->shutdownAll();
        session.reset();
    }
    void show(int width, int height) {
        window.resize(width, height);
        window.show();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    PaneSplitView* root() const {
        auto children = session->canvas()->treeChildren();
        return children.empty() ? nullptr : qobject_cast<PaneSplitView*>(children.front());
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& p : session->panes) out.push_back(p->dragID());
        return out;
    }

    QWidget window;
    std::shared_ptr<Session> session;
};

double ratioOf(const SavedLayout& layout) { return layout.splitNode() ? layout.splitNode()->ratio : -1; }

TEST(SavedLayoutViewTest, RatiosWaitForAUsableSizeAndSavesKeepThemMeanwhile) {
    RestoredTab tab(threePanes());
    EXPECT_EQ(tab.ids(), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_TRUE(tab.root());
    EXPECT_TRUE(tab.root()->isVertical());

    // Never shown, and then too small: nothing applied, the saved ratios are
    // the restored ones, and every terminal's grid waits for the layout.
    EXPECT_EQ(tab.session->savedLayout(), threePanes());
    tab.session->applyRestoredRatiosIfPending();
    EXPECT_TRUE(tab.session->pendingRestoredLayout);
    tab.show(300, 600);
    tab.session->applyRestoredRatiosIfPending();
    EXPECT_TRUE(tab.session->pendingRestoredLayout);
    // The shells have started by now (tokens), but the ratios are the saved ones.
    const auto waiting = tab.session->savedLayout();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(ratioOf(*waiting), 0.3);
    EXPECT_EQ(ratioOf(*waiting->splitNode()->second), 0.6);
    for (const auto& p : tab.session->panes) EXPECT_TRUE(p->terminal()->keeper().holdWaitsForLayout());

    tab.window.resize(1000, 700);
    RestoredTab::settle();
    tab.session->applyRestoredRatiosIfPending();
    RestoredTab::settle();
    EXPECT_FALSE(tab.session->pendingRestoredLayout);
    for (const auto& p : tab.session->panes) EXPECT_FALSE(p->terminal()->keeper().holdWaitsForLayout());
    PaneSplitView* root = tab.root();
    const int extent = root->extent();
    EXPECT_NEAR(root->widget(0)->width(), std::round(0.3 * extent), 1.0);
    auto* inner = qobject_cast<PaneSplitView*>(root->widget(1));
    ASSERT_TRUE(inner);
    EXPECT_NEAR(inner->widget(0)->height(), std::round(0.6 * inner->extent()), 1.0);

    // Measured from the views now, within a pixel.
    const auto saved = tab.session->savedLayout();
    ASSERT_TRUE(saved);
    EXPECT_NEAR(ratioOf(*saved), 0.3, 1.0 / extent);
    EXPECT_NEAR(ratioOf(*saved->splitNode()->second), 0.6, 1.0 / inner->extent());
}

TEST(SavedLayoutViewTest, AZoomedTabSavesTheWholeTreeWithItsFormerRatio) {
    RestoredTab tab(SavedLayout::split(true, 0.25, leaf("A"), leaf("B")));
    tab.show(1000, 700);
    tab.session->applyRestoredRatiosIfPending();
    RestoredTab::settle();
    tab.session->zoom(*tab.session->panes[1]);
    RestoredTab::settle();
    ASSERT_TRUE(tab.session->isZoomed());
    const auto saved = tab.session->savedLayout();
    ASSERT_TRUE(saved && saved->splitNode());
    EXPECT_NEAR(ratioOf(*saved), 0.25, 0.01);
    EXPECT_EQ(saved->leaves().size(), 2u);
    EXPECT_EQ(saved->leaves()[1]->paneId, "B");
}

TEST(SavedLayoutViewTest, RestoredLeavesAreChecked) {
    // Two leaves claim one id; a git tree and an agent tree have no pane in
    // this build; a keeper id that is not one is not used.
    SavedLayout::Pane badKeeper{.cwd = "/", .keeper = "../../x", .paneId = "K"};
    RestoredTab tab(SavedLayout::split(
        true, 0.5, SavedLayout::split(false, 0.5, leaf("SAME"), leaf("SAME")),
        SavedLayout::split(false, 0.5, SavedLayout::leaf({.paneId = "G", .git = true, .gitRepo = "/"}),
                           SavedLayout::split(true, 0.5, SavedLayout::leaf({.paneId = "T", .tree = true}),
                                              SavedLayout::leaf(badKeeper)))));
    ASSERT_EQ(tab.session->panes.size(), 5u);
    EXPECT_EQ(tab.session->panes[0]->dragID(), "SAME");
    EXPECT_NE(tab.session->panes[1]->dragID(), "SAME");
    tab.show(1000, 700);
    RestoredTab::settle();
    EXPECT_EQ(tab.ids().size(), 3u);
    for (const auto& p : tab.session->panes) EXPECT_EQ(p->content(), Pane::Content::terminal);
    EXPECT_FALSE(tab.session->panes[2]->terminal()->keeper().id());
}

// The loader refuses a whole snapshot for one leaf it cannot rebuild, so no
// such leaf is written: a pane with nothing to rebuild from (here a git tree
// placeholder this build cannot show, before its drop) stays out and its
// split saves as the other side; a terminal that never reported a folder
// saves the home its shell started in.
TEST(SavedLayoutViewTest, EverySavedLeafIsOneTheLoaderRebuilds) {
    RestoredTab tab(SavedLayout::split(true, 0.5, SavedLayout::leaf({.name = "named", .paneId = "T"}),
                                       SavedLayout::leaf({.paneId = "G", .git = true, .gitRepo = "/"})));
    ASSERT_EQ(tab.ids(), (std::vector<std::string>{"T", "G"}));
    tab.session->panes[0]->setCustomName(std::nullopt);
    const auto saved = tab.session->savedLayout();
    ASSERT_TRUE(saved && saved->pane());
    EXPECT_TRUE(saved->isStructurallyValid());
    EXPECT_EQ(saved->pane()->paneId, "T");
    EXPECT_EQ(saved->pane()->cwd, std::getenv("HOME"));
}

// A tab restored in the background is saved before its panes start (they
// wait for their first layout): each still names its keeper. Once the
// reattach fails (no keeper runs here) the pane's new shell is its own.
TEST(SavedLayoutViewTest, ARestoredPaneNamesItsKeeperUntilItsReattachFails) {
    const std::string keeper = "0123456789abcdef";
    RestoredTab tab(SavedLayout::leaf({.cwd = "/", .keeper = keeper, .paneId = "K"}));
    const Pane& pane = *tab.session->panes[0];
    auto savedKeeper = [&] {
        const auto saved = tab.session->savedLayout();
        return saved ? saved->leaves()[0]->keeper : std::nullopt;
    };
    EXPECT_EQ(pane.terminal()->keeper().id(), keeper);
    EXPECT_EQ(savedKeeper(), keeper);

    tab.show(1000, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.terminal()->keeper().id(); }, 10'000));
    EXPECT_EQ(savedKeeper(), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
