// The onboarding views offscreen: key cap sizes, page dots, the permission
// row's two looks, the rows' switches and the waiting dots' walk.
#include "Tarnwick/UI/Onboarding/OnboardingKitViews.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The width rule: text that a reader sees as one character gets the minimum of 26, and longer text
// gets its own advance plus 16 but never less than 26. So "ii" stays at 26 wherever its advance is
// 10 or less. The height stays 24 whatever the text.
TEST(OnboardingKitViewsTest, KeycapsAreAtLeast26WideAndPadLongerTexts) {
    // This cap exists only to lend its font. Text advances differ between machines, so the
    // expected widths are measured with the font the caps themselves use instead of being written
    // down as numbers.
    OKKeycap probe(QStringLiteral("x"));
    const QFontMetrics metrics(probe.font());
    struct Case {
        const char* name;
        QString text;
        int width;
    };
    const Case cases[] = {
        {"one symbol", QStringLiteral("→"), 26},
        {"one letter", QStringLiteral("P"), 26},
        {"empty", QString(), 26},
        // One user-perceived character made of two code points: no padding.
        {"letter with combining accent", QStringLiteral("e\u0301"), 26},
        {"a word", QStringLiteral("Ctrl"), std::max(26, metrics.horizontalAdvance(QStringLiteral("Ctrl")) + 16)},
        {"two narrow letters", QStringLiteral("ii"),
         std::max(26, metrics.horizontalAdvance(QStringLiteral("ii")) + 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OKKeycap cap(c.text);
        EXPECT_EQ(cap.width(), c.width);
        EXPECT_EQ(cap.height(), 24);
    }
}

TEST(OnboardingKitViewsTest, PageDotsLightTheCurrentPage) {
    OKPageDots one(0, 1);
    EXPECT_EQ(one.size(), QSize(6, 6));
    OKPageDots six(3, 6);
    // Six dots of 6 with five gaps of 5 between them make 36 + 25 = 61. No gap follows the last
    // dot, which is why a single dot is just 6 wide.
    EXPECT_EQ(six.size(), QSize(6 * 6 + 5 * 5, 6));
    // Each dot starts 6 + 5 = 11 after the one before it, so dot 3 starts at 33.
    EXPECT_EQ(six.dotRect(3), QRectF(33, 0, 6, 6));
    const QImage image = six.grab().toImage();
    // The centre of dot 3 is (36, 3), far enough from the round edge that smoothing does not mix
    // its colour with the background. The point is used as an image pixel, which presumes a device
    // pixel ratio of 1.
    const QPoint lit = six.dotRect(3).center().toPoint();
    const QPoint other = six.dotRect(0).center().toPoint();
    EXPECT_EQ(image.pixelColor(lit).rgb(), OKTheme::accent().rgb());
    EXPECT_NE(image.pixelColor(other).rgb(), OKTheme::accent().rgb());
}

TEST(OnboardingKitViewsTest, PermissionRowTurnsGreenWhenBuiltGranted) {
    int asked = 0;
    OKPermissionRow waiting(QStringLiteral("bell.badge"), "Notifications", "Not allowed", false, "Allow", "Allowed",
                            [&] { ++asked; });
    // The button and the granted label exclude each other: a row has exactly one of them, and the
    // accessor of the other returns null.
    ASSERT_NE(waiting.grantButton(), nullptr);
    EXPECT_EQ(waiting.grantedLabel(), nullptr);
    EXPECT_EQ(waiting.tile()->symbol(), "bell.badge");
    EXPECT_EQ(waiting.tile()->tint(), OKTheme::accent());
    waiting.grantButton()->click();
    EXPECT_EQ(asked, 1);

    // The empty callback is enough here because a granted row has no button that could call it.
    OKPermissionRow granted(QStringLiteral("bell.badge"), "Notifications", "Allowed", true, "Allow", "Allowed", {});
    EXPECT_EQ(granted.grantButton(), nullptr);
    ASSERT_NE(granted.grantedLabel(), nullptr);
    EXPECT_EQ(granted.grantedLabel()->text(), "Allowed");
    EXPECT_EQ(granted.tile()->symbol(), "checkmark");
    EXPECT_EQ(granted.tile()->tint(), OKTheme::green());
}

TEST(OnboardingKitViewsTest, RowSwitchesShowAndWriteTheirBindingWithoutALabel) {
    bool stored = true;
    std::vector<bool> writes;
    // The setter only records and leaves `stored` at true, so both switches start checked and each
    // click asks for false.
    OKBinding binding{.get = [&] { return stored; }, .set = [&](bool on) { writes.push_back(on); }};
    OKToggleRow toggle(QStringLiteral("cloud"), "Enable cloud suggestions", std::nullopt, binding);
    OKConsentRow consent("Help improve", "Sends kinds", binding);
    for (QAbstractButton* sw : {toggle.toggle(), consent.toggle()}) {
        EXPECT_TRUE(sw->isChecked());
        EXPECT_TRUE(sw->text().isEmpty());
        sw->click();
    }
    EXPECT_EQ(writes, (std::vector<bool>{false, false}));
}

TEST(OnboardingKitViewsTest, HeadersWithoutBodyShowOnlyTheTitle) {
    OKStepHeader step("Title", std::nullopt);
    OKReadyHeader ready("Ready", std::nullopt);
    // The search also finds hidden labels, so a header without a body must not create the body
    // label at all, not merely hide it.
    EXPECT_EQ(step.findChildren<QLabel*>().size(), 1u);
    EXPECT_EQ(ready.findChildren<QLabel*>().size(), 1u);
    OKStepHeader withBody("Title", QStringLiteral("Body"));
    EXPECT_EQ(withBody.findChildren<QLabel*>().size(), 2u);
}

TEST(OnboardingKitViewsTest, WaitingDotsWalkZeroOneTwo) {
    OKWaitingDots dots("Waiting");
    // The list starts with the phase before any step, so four steps give five entries, enough to
    // see 2 wrap round to 0.
    std::vector<int> phases{dots.phase()};
    for (int i = 0; i < 4; ++i) {
        dots.advancePhase();
        phases.push_back(dots.phase());
    }
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 2, 0, 1}));
}

}  // namespace
}  // namespace tarnwick
