// Coalesced resizing, the size display, deferred size restores and the
// input method's candidate updates on a view offscreen (no program).
#include <cmath>
#include <vector>

#include <QApplication>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateFollower.h"
#include "Tarnwick/UI/Terminal/Features/Resize/ResizeFeature.h"
#include "Tarnwick/UI/Terminal/Features/Resize/SizeDisplay.h"
#include "Tarnwick/UI/Terminal/Features/Resize/WindowFrameTimes.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The grid a frame of `size` holds: whole engine cells (not the caret's
// whole-pixel rectangle), less the scroll bar's width.
std::pair<int, int> gridFor(SuggestingTerminalView& view, QSize size) {
    const QSizeF cell = view.cellDimension().value_or(QSizeF(1, 1));
    return {static_cast<int>(view.effectiveWidth(size.width()) / cell.width()),
            static_cast<int>(size.height() / cell.height())};
}

std::pair<int, int> requested(const SuggestingTerminalView& view) {
    return {view.requestedCols(), view.requestedRows()};
}

bool measured(const SuggestingTerminalView& view) { return view.cellDimension().has_value(); }

TEST(ResizeViewTest, DragPinsTheGridAndTheDisplayShowsTheSize) {
    SuggestingTerminalView view;
    bool dragging = false;
    view.feature<ResizeFeature>().isDraggingForTesting = [&] { return dragging; };
    view.resize(800, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return measured(view); }, 5000));

    // A programmatic change resizes at once and shows nothing.
    view.resize(700, 300);
    EXPECT_EQ(requested(view), gridFor(view, {700, 300}));
    EXPECT_FALSE(view.isGridSizeHeld());
    EXPECT_FALSE(view.feature<ResizeFeature>().sizeDisplay() &&
                 view.feature<ResizeFeature>().sizeDisplay()->isVisible());

    // A drag keeps the grid where it was and shows the size the frame asks for.
    const auto before = requested(view);
    dragging = true;
    view.resize(600, 300);
    view.resize(520, 280);
    EXPECT_EQ(requested(view), before);
    EXPECT_TRUE(view.isGridSizeHeld());
    ASSERT_NE(view.feature<ResizeFeature>().sizeDisplay(), nullptr);
    EXPECT_TRUE(view.feature<ResizeFeature>().sizeDisplay()->isVisible());
    const QString shown = view.feature<ResizeFeature>().sizeDisplay()->text();
    EXPECT_EQ(view.feature<ResizeFeature>().sizeDisplay()->geometry(), SizeDisplay::frameFor(shown, view.size()));

    // Released: one resize, to the size the display showed, then it goes.
    dragging = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isGridSizeHeld(); }, 2000));
    const auto [cols, rows] = gridFor(view, {520, 280});
    EXPECT_EQ(requested(view), (std::pair{cols, rows}));
    EXPECT_EQ(shown, QString::number(cols) + QStringLiteral(" × ") + QString::number(rows));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.feature<ResizeFeature>().sizeDisplay()->isVisible(); }, 3000));
}

// X11 tells nothing of a window-edge drag: two real frames in quick
// succession are one. A view shown from nothing is not.
TEST(ResizeViewTest, BurstOfFrameChangesCountsAsADrag) {
    SuggestingTerminalView view;
    auto clock = SuggestingTerminalView::Clock::now();
    view.setClockForTesting([&] { return clock; });
    view.resize(800, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return measured(view); }, 5000));
    clock += std::chrono::seconds(1);

    view.resize(700, 300);
    EXPECT_EQ(requested(view), gridFor(view, {700, 300}));
    const auto first = requested(view);
    view.resize(600, 300);
    EXPECT_TRUE(view.isGridSizeHeld());
    EXPECT_EQ(requested(view), first);
    // The burst is over once the clock moves past the pause.
    clock += std::chrono::milliseconds(200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isGridSizeHeld(); }, 2000));
    EXPECT_EQ(requested(view), gridFor(view, {600, 300}));

    // Hidden, then shown again at once: no hold.
    clock += std::chrono::seconds(1);
    view.resize(0, 0);
    view.resize(500, 250);
    EXPECT_FALSE(view.isGridSizeHeld());
    EXPECT_EQ(requested(view), gridFor(view, {500, 250}));
}

// A busy main thread gets to frame changes late: the pauses that count are
// those between their arrivals, also when the debounce runs out first.
TEST(ResizeViewTest, BurstIsJudgedByWhenTheFrameChangesArrived) {
    SuggestingTerminalView view;
    auto clock = SuggestingTerminalView::Clock::now();
    view.setClockForTesting([&] { return clock; });
    std::optional<WindowFrameTimes::Arrivals> arrivals;
    view.feature<ResizeFeature>().frameArrivalsForTesting = [&] { return arrivals; };
    const auto arrive = [&](SuggestingTerminalView::Clock::time_point at) {
        WindowFrameTimes::Arrivals next{.count = 1, .latest = at};
        if (arrivals) next = {.count = arrivals->count + 1, .latest = at, .previous = arrivals->latest};
        arrivals = next;
    };
    view.resize(800, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return measured(view); }, 5000));
    clock += std::chrono::seconds(1);

    arrive(clock);
    view.resize(700, 300);
    EXPECT_FALSE(view.isGridSizeHeld());
    const auto first = requested(view);
    // More every 20 ms, handled together 0.3 s after the first.
    for (int ms = 20; ms <= 300; ms += 20) arrive(clock + std::chrono::milliseconds(ms));
    clock += std::chrono::milliseconds(310);
    view.resize(600, 300);
    EXPECT_TRUE(view.isGridSizeHeld());
    EXPECT_EQ(requested(view), first);
    // Another came but waits: the debounce running out keeps the hold.
    arrive(clock + std::chrono::milliseconds(10));
    clock += std::chrono::milliseconds(20);
    QTest::qWait(400);
    EXPECT_TRUE(view.isGridSizeHeld());
    view.resize(580, 300);
    clock += std::chrono::milliseconds(200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isGridSizeHeld(); }, 2000));
    EXPECT_EQ(requested(view), gridFor(view, {580, 300}));
}

// The display sits in the middle of the pane, its text inside with room to
// spare, on odd and even pane sizes alike.
TEST(ResizeViewTest, SizeDisplayFrameIsCentredAroundItsText) {
    const QFontMetricsF metrics(SizeDisplay::displayFont());
    for (const auto& [text, parent] :
         std::vector<std::pair<QString, QSize>>{{QStringLiteral("120 × 40"), QSize(801, 400)},
                                                {QStringLiteral("120 × 40"), QSize(800, 401)},
                                                {QStringLiteral("8 × 2"), QSize(97, 33)},
                                                {QStringLiteral("1000 × 1000"), QSize(1600, 1000)}}) {
        SCOPED_TRACE(text.toStdString() + " in " + std::to_string(parent.width()) + "x" +
                     std::to_string(parent.height()));
        const QRect frame = SizeDisplay::frameFor(text, parent);
        const QSizeF inside = metrics.size(Qt::TextSingleLine, text);
        EXPECT_GT(frame.width(), inside.width() + 8);
        EXPECT_GT(frame.height(), inside.height() + 4);
        EXPECT_LE(std::abs(QRectF(frame).center().x() - parent.width() / 2.0), 1.0);
        EXPECT_LE(std::abs(QRectF(frame).center().y() - parent.height() / 2.0), 1.0);
    }
    EXPECT_GT(SizeDisplay::frameFor(QStringLiteral("1000 × 1000"), {800, 400}).width(),
              SizeDisplay::frameFor(QStringLiteral("8 × 2"), {800, 400}).width());
}

TEST(ResizeViewTest, RestoreOnAZeroSizeViewWaitsForAUsableFrame) {
    QWidget window;
    auto* view = new SuggestingTerminalView(&window);
    window.resize(600, 300);
    view->setGeometry(0, 0, 600, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return measured(*view); }, 5000));
    view->setGeometry(0, 0, 0, 0);
    view->feature<ResizeFeature>().restoreSizeFromFrame();
    EXPECT_TRUE(view->feature<ResizeFeature>().pendingSizeRestore());
    view->setGeometry(0, 0, 500, 250);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->feature<ResizeFeature>().pendingSizeRestore(); }, 2000));
    EXPECT_EQ(requested(*view), gridFor(*view, {500, 250}));
}

TEST(ResizeViewTest, CandidateUpdatesCoalesceAndSkipRepeats) {
    SuggestingTerminalView view;
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Without marked text a request changes nothing.
    view.feature<ImeCandidateFollower>().invalidatePosition();
    EXPECT_EQ(view.feature<ImeCandidateFollower>().counters().requested, 0);

    QInputMethodEvent preedit(QStringLiteral("にほ"), {});
    QApplication::sendEvent(&view, &preedit);
    ASSERT_TRUE(view.hasMarkedText());
    // Follow-ups of the composition (a scroll's, say) may queue a request of
    // their own: the count starts once they have all run.
    auto total = [&] {
        const ImeInvalidateCounters c = view.feature<ImeCandidateFollower>().counters();
        return c.requested + c.coalesced + c.sent + c.suppressed;
    };
    std::int64_t last = -1;
    for (int i = 0; i < 50 && total() != last; ++i) {
        last = total();
        QCoreApplication::processEvents();
    }
    const ImeInvalidateCounters base = view.feature<ImeCandidateFollower>().counters();
    for (int i = 0; i < 5; ++i) view.feature<ImeCandidateFollower>().invalidatePosition();
    QCoreApplication::processEvents();
    const ImeInvalidateCounters five = view.feature<ImeCandidateFollower>().counters();
    EXPECT_EQ(five.requested - base.requested, 5);
    EXPECT_EQ(five.coalesced - base.coalesced, 4);
    EXPECT_LE(five.sent - base.sent, 1);
    // The caret has not moved: the input method is not told again.
    view.feature<ImeCandidateFollower>().invalidatePosition();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.feature<ImeCandidateFollower>().counters().suppressed - five.suppressed, 1);
    EXPECT_EQ(view.feature<ImeCandidateFollower>().counters().sent, five.sent);
}

TEST(ResizeViewTest, ConversionKeysStayOutOfTheProgramOnlyWhileComposing) {
    SuggestingTerminalView view;
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    std::string sent;
    view.callbacks().onUserInput = [&](std::span<const std::uint8_t> bytes) {
        sent.append(bytes.begin(), bytes.end());
    };
    const auto press = [&](int key, Qt::KeyboardModifiers mods, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(&view, &event);
    };
    QInputMethodEvent preedit(QStringLiteral("か"), {});
    QApplication::sendEvent(&view, &preedit);
    press(Qt::Key_F7, Qt::NoModifier, "");
    press(Qt::Key_H, Qt::ControlModifier, "\x08");
    press(Qt::Key_F10, Qt::NoModifier, "");
    EXPECT_EQ(sent, "");
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("カ"));
    QApplication::sendEvent(&view, &commit);
    EXPECT_EQ(sent, "カ");
    press(Qt::Key_F7, Qt::NoModifier, "");
    EXPECT_EQ(sent, "カ\x1b[18~");
}

TEST(ResizeViewTest, CandidateRectangleStaysBelowTheViewportPanel) {
    const QRectF panel(100, 50, 400, 300);  // bottom edge at y 350
    struct Case {
        const char* name;
        QRectF caret;
        bool composing;
        QRectF expected;
    };
    const std::vector<Case> cases = {
        {"bottom inside the panel", {120, 200, 8, 16}, true, {120, 350, 8, 16}},
        {"bottom less than a point below", {120, 334.5, 8, 16}, true, {120, 350, 8, 16}},
        {"bottom a point below or more", {120, 335, 8, 16}, true, {120, 335, 8, 16}},
        {"not composing", {120, 200, 8, 16}, false, {120, 200, 8, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeBelowPanel(c.caret, panel, c.composing), c.expected);
    }
    EXPECT_EQ(placeBelowPanel({1, 2, 3, 4}, std::nullopt, true), QRectF(1, 2, 3, 4));
}

TEST(ResizeViewTest, AnchorKeyRoundsDevicePixelsHalfAwayFromZero) {
    const ImeAnchorKey a = ImeAnchorKey::of(7, 2, QRectF(10.25, -3.25, 8, 16));
    EXPECT_EQ(a, (ImeAnchorKey{7, 2, 21, -7, 37, 26}));
    // Less than half a device pixel away: the same key.
    EXPECT_EQ(ImeAnchorKey::of(7, 2, QRectF(10.3, -3.3, 8, 16.1)), a);
    EXPECT_NE(ImeAnchorKey::of(7, 2, QRectF(10.3, -3.3, 8, 16)), ImeAnchorKey::of(8, 2, QRectF(10.3, -3.3, 8, 16)));
}

}  // namespace
}  // namespace tarnwick
