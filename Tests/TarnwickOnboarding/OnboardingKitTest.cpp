// The onboarding kit's page flow over a fake permission: default titles,
// the back button, waiting and automatic advance, the page override, the
// two ways a window ends, and the window height following the page.
#include "Tarnwick/UI/Onboarding/OnboardingKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Tarnwick/UI/Onboarding/OnboardingKitViews.h"

namespace tarnwick {
namespace {

// A page body of a given height.
std::function<std::vector<QWidget*>()> block(int height) {
    // The height is captured by value because the builder runs after block() has returned. Each
    // call makes a new widget without a parent, so a page can be built more than once.
    return [height] {
        auto* w = new QWidget;
        w->setFixedHeight(height);
        return std::vector<QWidget*>{w};
    };
}

// Holds the switches and counters that the kit's callbacks reach through this. A Flow must
// therefore stay in place and outlive its kit; the tests declare it first, so it is destroyed
// last.
struct Flow {
    bool granted = false;
    // Inverted on its way out: true makes the primary action answer false, which holds the page.
    bool primaryKeeps = false;
    int completed = 0;
    int closed = 0;
    int pageHeight = 100;
    // With the permission page the indexes are 0 welcome, 1 permissions, 2 setup, 3 consent.
    // Without it setup is 1 and consent 2.
    bool withPermissionPage = true;

    // pageHeight and withPermissionPage are read when this runs, so set them before the kit is
    // shown. granted and primaryKeeps are read on each callback and can change while a page is
    // open.
    std::vector<OKStep> steps() {
        std::vector<OKStep> out;
        out.push_back({.kind = OKStep::Kind::welcome, .content = block(pageHeight)});
        if (withPermissionPage)
            out.push_back({.kind = OKStep::Kind::permissions,
                           .content = block(60),
                           .requiredGranted = [this] { return granted; },
                           .skippable = true});
        // The secondary button has a title but no action, which covers the case where pressing it
        // simply advances.
        out.push_back({.kind = OKStep::Kind::setup,
                       .content = block(300),
                       .primaryTitle = [] { return QStringLiteral("Do it"); },
                       .primaryAction = [this] { return !primaryKeeps; },
                       .secondaryTitle = [] { return QStringLiteral("Not now"); }});
        out.push_back({.kind = OKStep::Kind::consent, .content = block(80)});
        return out;
    }

    std::unique_ptr<OnboardingKitController> kit() {
        auto strings = [] {
            return OKStrings{.continueTitle = [] { return QStringLiteral("Continue"); },
                             .startTitle = [] { return QStringLiteral("Get Started"); },
                             .waiting = [] { return QStringLiteral("Waiting"); },
                             .later = [] { return QStringLiteral("Skip for now"); },
                             .back = [] { return QStringLiteral("Back"); }};
        };
        return std::make_unique<OnboardingKitController>(
            std::vector<std::string>{"OLD_PAGE"}, strings, [this] { return steps(); }, [this] { ++completed; },
            [this] { ++closed; });
    }
};

// The footer's button titles, top to bottom.
QStringList footerTitles(const OnboardingKitController& kit) {
    QStringList titles;
    for (QAbstractButton* b : kit.rootView()->footer()->findChildren<QAbstractButton*>()) titles << b->text();
    return titles;
}

void press(const OnboardingKitController& kit, const QString& title) {
    for (QAbstractButton* b : kit.rootView()->footer()->findChildren<QAbstractButton*>())
        if (b->text() == title) {
            // Returns straight after the click: a page change can replace the footer's buttons,
            // and the list being walked would then hold dead pointers.
            b->click();
            return;
        }
    // Not fatal, so the test goes on and the checks after it may fail as well.
    ADD_FAILURE() << "no footer button " << title.toStdString();
}

// Clears both variable names, so a page pinned in the developer's own environment cannot shift the
// indexes. Callers hold the result in a local for the whole test.
test::ScopedEnv noOverride() {
    return test::ScopedEnv({{"FENNICK_ONBOARDING_PAGE", std::nullopt}, {"OLD_PAGE", std::nullopt}});
}

// Walks one kit from the first page to the last and back again, so each step depends on the page
// reached before it.
TEST(OnboardingKitTest, PagesWaitForThePermissionAndAdvanceOnceGranted) {
    auto env = noOverride();
    Flow flow;
    auto kit = flow.kit();
    kit->show(false);
    ASSERT_TRUE(kit->window() && kit->window()->isVisible());
    EXPECT_EQ(kit->window()->width(), 360);
    EXPECT_EQ(kit->rootView()->index(), 0);
    EXPECT_EQ(footerTitles(*kit), QStringList{"Continue"});  // no back on the first page

    press(*kit, "Continue");
    ASSERT_EQ(kit->rootView()->index(), 1);
    // While waiting there is no Continue button; skipping is the only way forward by hand.
    EXPECT_TRUE(kit->rootView()->waitingForGrant());
    EXPECT_EQ(footerTitles(*kit), (QStringList{"Skip for now", "Back"}));
    EXPECT_FALSE(kit->rootView()->footer()->findChildren<OKWaitingDots*>().empty());

    kit->rootView()->tick();  // still refused: the page waits
    EXPECT_EQ(kit->rootView()->index(), 1);
    flow.granted = true;
    // Called directly instead of waiting for the timer. This is the tick that sees the permission
    // granted, and it moves on by itself.
    kit->rootView()->tick();
    ASSERT_EQ(kit->rootView()->index(), 2);

    // A page's own buttons; an action answering false keeps the page.
    EXPECT_EQ(footerTitles(*kit), (QStringList{"Do it", "Not now", "Back"}));
    flow.primaryKeeps = true;
    press(*kit, "Do it");
    EXPECT_EQ(kit->rootView()->index(), 2);
    press(*kit, "Not now");  // no action: advances
    ASSERT_EQ(kit->rootView()->index(), 3);
    EXPECT_EQ(footerTitles(*kit), (QStringList{"Get Started", "Back"}));

    // Back to the permission page, granted on arrival: no waiting.
    press(*kit, "Back");
    // Two steps back, from 3 over 2 to 1.
    press(*kit, "Back");
    ASSERT_EQ(kit->rootView()->index(), 1);
    EXPECT_FALSE(kit->rootView()->waitingForGrant());
    EXPECT_EQ(footerTitles(*kit), (QStringList{"Continue", "Back"}));

    // A second show keeps the page.
    kit->show(true);
    EXPECT_EQ(kit->rootView()->index(), 1);

    press(*kit, "Continue");
    // Has to be reset, or "Do it" would hold page 2 and the last button would not be found.
    flow.primaryKeeps = false;
    press(*kit, "Do it");
    press(*kit, "Get Started");
    EXPECT_EQ(flow.completed, 1);
    // Finishing and closing are exclusive: finishing takes the window away without reporting a
    // close.
    EXPECT_EQ(flow.closed, 0);
    EXPECT_EQ(kit->window(), nullptr);
}

// A page change, forward or back, fades the new page and footer in over
// 0.2 s, slow at both ends; a permission page redrawn by its timer does not.
TEST(OnboardingKitTest, PageChangesFadeInWithEaseInOut) {
    auto env = noOverride();
    Flow flow;
    auto kit = flow.kit();
    kit->show(false);
    OKRootView& root = *kit->rootView();
    EXPECT_EQ(root.pageChange(), nullptr) << "the first page just shows";
    // Continue goes from page 0 to 1 and Back returns to 0, so both directions are covered and the
    // loop ends on the first page.
    for (const char* button : {"Continue", "Back"}) {
        SCOPED_TRACE(button);
        press(*kit, button);
        QAbstractAnimation* fade = root.pageChange();
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
        EXPECT_EQ(fade->duration(), 200);
        const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(root.page()->graphicsEffect());
        ASSERT_NE(effect, nullptr);
        // Read right after the click with no event processing between, so the fade is still near
        // its start.
        EXPECT_LT(effect->opacity(), 0.5);
        const QEasingCurve curve = OKRootView::pageChangeCurve();
        // A straight line would give exactly 0.1 here and 0.9 below and fail both checks; the
        // midpoint check keeps the two halves balanced.
        EXPECT_LT(curve.valueForProgress(0.1), 0.1) << "slow start";
        EXPECT_GT(curve.valueForProgress(0.9), 0.9) << "slow end";
        EXPECT_NEAR(curve.valueForProgress(0.5), 0.5, 0.01);
        // pageChange() turns null when the fade is over, and the opacity effects must be gone by
        // then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return root.pageChange() == nullptr; }, 5000));
        EXPECT_EQ(root.page()->graphicsEffect(), nullptr) << "drawn directly once shown";
        EXPECT_EQ(root.footer()->graphicsEffect(), nullptr);
    }
    press(*kit, "Continue");
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.pageChange() == nullptr; }, 5000));
    // The permission is still refused, so this redraws the waiting page in place instead of
    // changing it.
    root.tick();
    EXPECT_EQ(root.pageChange(), nullptr);
}

TEST(OnboardingKitTest, StartPageAndTheEnvironmentsPinnedPage) {
    struct Case {
        const char* name;
        std::optional<std::string> page;
        std::optional<std::string> legacy;
        bool startAtPermissions;
        bool withPermissionPage;
        int expected;
    };
    // The pages run from 0 to 3, so "99" is clamped to 3 and "-2" to 0. "3a" is rejected as a
    // whole, not read as 3, and the older name's "+2" then gives 2. Asking for the permission page
    // where there is none falls back to 0.
    const Case cases[] = {
        {"plain", std::nullopt, std::nullopt, false, true, 0},
        {"permissions first", std::nullopt, std::nullopt, true, true, 1},
        {"permissions first without such a page", std::nullopt, std::nullopt, true, false, 0},
        {"override", "2", std::nullopt, false, true, 2},
        {"override wins over permissions first", "3", std::nullopt, true, true, 3},
        {"too large", "99", std::nullopt, false, true, 3},
        {"negative", "-2", std::nullopt, false, true, 0},
        {"unparsable, then the legacy name", "3a", "+2", false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case and before show(), so no case sees the values of the one
        // before.
        test::ScopedEnv env({{"FENNICK_ONBOARDING_PAGE", c.page}, {"OLD_PAGE", c.legacy}});
        Flow flow;
        flow.withPermissionPage = c.withPermissionPage;
        auto kit = flow.kit();
        kit->show(c.startAtPermissions);
        EXPECT_EQ(kit->rootView()->index(), c.expected);
    }
}

TEST(OnboardingKitTest, APinnedPermissionPageStaysOnceGranted) {
    test::ScopedEnv env("FENNICK_ONBOARDING_PAGE", "1");
    Flow flow;
    auto kit = flow.kit();
    kit->show(false);
    ASSERT_EQ(kit->rootView()->index(), 1);
    EXPECT_TRUE(kit->rootView()->waitingForGrant());
    flow.granted = true;
    // Without a pin this tick would advance to page 2. Here it only ends the waiting, and Continue
    // takes the place of the skip button.
    kit->rootView()->tick();
    EXPECT_EQ(kit->rootView()->index(), 1);
    EXPECT_FALSE(kit->rootView()->waitingForGrant());
    EXPECT_EQ(footerTitles(*kit), (QStringList{"Continue", "Back"}));
}

TEST(OnboardingKitTest, TheCloseButtonEndsWithoutCompletingAndAShowStartsAfresh) {
    auto env = noOverride();
    Flow flow;
    auto kit = flow.kit();
    kit->show(false);
    press(*kit, "Continue");
    kit->window()->close();
    EXPECT_EQ(flow.closed, 1);
    EXPECT_EQ(flow.completed, 0);
    // The window is gone after a close, so fetch window() and rootView() again after the next
    // show().
    EXPECT_EQ(kit->window(), nullptr);

    kit->show(false);
    ASSERT_NE(kit->rootView(), nullptr);
    // The close happened on page 1, yet the new window begins at 0; no page is remembered between
    // windows.
    EXPECT_EQ(kit->rootView()->index(), 0);
}

TEST(OnboardingKitTest, TheWindowFollowsThePageHeightAndKeepsItsTop) {
    auto env = noOverride();
    Flow flow;
    flow.withPermissionPage = false;
    auto kit = flow.kit();
    kit->show(false);
    // Both pointers stay valid through the page changes below, which resize the same window.
    QWidget* window = kit->window();
    OKRootView* root = kit->rootView();
    const int top = window->y();
    const int first = window->height();
    // 100 of page plus its padding (34 above, 6 below), then the footer.
    EXPECT_EQ(root->contentHeight(), 140);
    EXPECT_EQ(first, root->contentHeight() + root->footerHeight());
    EXPECT_FALSE(root->scrolls());

    press(*kit, "Continue");  // 300 high instead of 100, two more buttons below
    EXPECT_EQ(root->contentHeight(), 340);
    EXPECT_EQ(window->height(), root->contentHeight() + root->footerHeight());
    // The page alone adds 200. The footer grows too, from one button to three, so the total must
    // be more than that.
    EXPECT_GT(window->height(), first + 200);
    EXPECT_EQ(window->y(), top);
    press(*kit, "Back");
    // Equal, not just close: going back must leave nothing of the larger size behind.
    EXPECT_EQ(window->height(), first);
    EXPECT_EQ(window->y(), top);
}

TEST(OnboardingKitTest, APageTallerThanTheScreenScrollsWithIndicators) {
    auto env = noOverride();
    // The cap covers page, padding and footer together, which is why the last two are subtracted
    // below.
    const double cap = OnboardingKitController::maxContentHeight();
    struct Case {
        const char* name;
        double extra;  // page height beyond what fits
        bool scrolls;
    };
    for (const Case& c :
         {Case{"far too tall", 2000, true}, Case{"one pixel too tall", 1, true}, Case{"exactly fits", 0, false}}) {
        SCOPED_TRACE(c.name);
        Flow flow;
        flow.withPermissionPage = false;
        // A first kit is shown only to measure the footer, whose height is not known beforehand.
        // It shows the same first page, so the second kit's footer has the same height.
        auto probe = flow.kit();
        probe->show(false);
        const double footer = probe->rootView()->footerHeight();
        // Page padding: 34 above, 6 below.
        flow.pageHeight = static_cast<int>(cap - footer - 40 + c.extra);
        // With a cap of 800 and a footer of 100, the exact fit is a page of 660: 660 + 40 + 100 =
        // 800. One pixel more makes 801 and has to scroll. The new height counts only for a kit
        // shown after it is set.
        auto kit = flow.kit();
        kit->show(false);
        EXPECT_EQ(kit->rootView()->scrolls(), c.scrolls);
        // Comparing the two truths checks both directions: the bar is always on when the page
        // scrolls and not when it fits.
        EXPECT_EQ(kit->rootView()->pageArea()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.scrolls);
        EXPECT_LE(kit->window()->height(), cap);
    }
}

}  // namespace
}  // namespace tarnwick
