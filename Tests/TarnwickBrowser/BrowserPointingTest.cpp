// Comment mode offscreen: the overlay's input rules and label placement,
// the probe on a real page (through a same-origin frame, stale answers
// dropped), the popover's target and comment rules, the popover controls,
// and the send with its failures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <sys/stat.h>

#include "BrowserTestWait.h"
#include "Support/TempFolder.h"
#include "Tarnwick/UI/Browser/AnnotationOverlayView.h"
#include "Tarnwick/UI/Browser/BrowserPanePointing.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/Browser/PointingSendPopover.h"
#include "Tarnwick/UI/Browser/PopoverControls.h"

namespace tarnwick {
namespace {

using test::waitFor;

// Delivers the event before returning, so a test can check the log on its next line. A move
// carries Qt::NoButton because no button changed state, and buttons is the state after the event:
// LeftButton for a press or drag, NoButton for a release or a plain hover.
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

struct OverlayLog {
    std::vector<QPointF> clicks;
    std::vector<std::optional<QPointF>> hovers;
    int escapes = 0, wheels = 0;
};

// The callbacks keep a reference to log, so it has to live for as long as events are sent to the
// overlay.
void attach(AnnotationOverlayView& overlay, OverlayLog& log) {
    overlay.onInspectClick = [&log](QPointF p) { log.clicks.push_back(p); };
    overlay.onInspectHover = [&log](std::optional<QPointF> p) { log.hovers.push_back(p); };
    overlay.onInspectEscape = [&log] { ++log.escapes; };
    overlay.onScrollWheel = [&log](QWheelEvent*) { ++log.wheels; };
}

// The limit is per axis, not a distance: {3, 3} is about 4.24 long and still a click, while 4
// along a single axis is a drag.
TEST(AnnotationOverlay, PressesWithinThreePointsAreClicksAndKeysAreSwallowed) {
    struct Case {
        QPointF drag;
        bool click;
    } cases[] = {{{3, 3}, true}, {{-3, 0}, true}, {{4, 0}, false}, {{0, -4}, false}};
    for (const auto& c : cases) {
        // A new overlay for each case, so no press or drag state carries over from the one before.
        AnnotationOverlayView overlay;
        overlay.resize(200, 200);
        OverlayLog log;
        attach(overlay, log);
        overlay.setInspectEnabled(true);
        const QPointF down(50, 50);
        mouse(&overlay, QEvent::MouseButtonPress, down, Qt::LeftButton);
        mouse(&overlay, QEvent::MouseMove, down + c.drag, Qt::LeftButton);
        mouse(&overlay, QEvent::MouseButtonRelease, down + c.drag, Qt::NoButton);
        ASSERT_EQ(log.clicks.size(), c.click ? 1u : 0u) << c.drag.x() << "," << c.drag.y();
        if (c.click) {
            // The click is reported where the button came up, not where it went down: a drag of
            // {3, 3} from {50, 50} gives {53, 53}.
            EXPECT_EQ(log.clicks[0], down + c.drag);
        }
        // A move with the button held is part of the press and must not be reported as a hover,
        // whether or not it ends as a click.
        EXPECT_TRUE(log.hovers.empty());
    }

    AnnotationOverlayView overlay;
    overlay.resize(200, 200);
    OverlayLog log;
    attach(overlay, log);
    overlay.setInspectEnabled(true);
    mouse(&overlay, QEvent::MouseMove, {10, 20}, Qt::NoButton);
    ASSERT_EQ(log.hovers.size(), 1u);
    EXPECT_EQ(log.hovers[0], QPointF(10, 20));
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Key events are created accepted. Clearing that first makes the check below show that the
    // overlay itself took the key, which keeps it from going on to a parent widget.
    letter.ignore();
    QApplication::sendEvent(&overlay, &letter);
    EXPECT_TRUE(letter.isAccepted());
    EXPECT_EQ(log.escapes, 0);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&overlay, &escape);
    EXPECT_EQ(log.escapes, 1);
    QWheelEvent wheel({10, 10}, overlay.mapToGlobal(QPointF(10, 10)), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&overlay, &wheel);
    EXPECT_EQ(log.wheels, 1);
    // A release without a press of ours is no click.
    mouse(&overlay, QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    EXPECT_TRUE(log.clicks.empty());
}

// A new overlay starts in the off state, transparent to the mouse, so the widget beneath gets the
// input until comment mode turns it on.
TEST(AnnotationOverlay, OffItLetsThePointerThroughAndDropsItsOutline) {
    AnnotationOverlayView overlay;
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    overlay.setInspectEnabled(true);
    EXPECT_FALSE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(overlay.cursor().shape(), Qt::CrossCursor);
    overlay.setInspectHighlight(AnnotationOverlayView::Highlight{{1, 2, 3, 4}, QStringLiteral("div  3×4")});
    // Enabling an overlay that is already on must keep the outline; just the change to off clears
    // it.
    overlay.setInspectEnabled(true);
    EXPECT_TRUE(overlay.inspectHighlight().has_value());
    overlay.setInspectEnabled(false);
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(overlay.inspectHighlight().has_value());
}

// The box is the text plus 10 in width and 4 in height, here 90×18, and sits 2 above the rect: 100
// - 18 - 2 = 80. A rect at y 20 still fits with the box at 0; at y 19 it would start at -1, so the
// box moves inside, to 19 + 2 = 21.
TEST(AnnotationOverlay, LabelSitsAboveInsideAtTheTopAndShiftsLeftAtTheRightEdge) {
    const QSizeF text(80, 14);
    struct Case {
        QRectF rect;
        // The width the label should stay within. At x 350 the box would end at 440, so it shifts
        // left to 400 - 90 = 310. With a width of 60 the shift would give -30, and the left edge
        // stops at 0 even though the box then runs past the right.
        double width;
        QRectF box;
    } cases[] = {
        {{100, 100, 50, 20}, 400, {100, 80, 90, 18}}, {{100, 19, 50, 20}, 400, {100, 21, 90, 18}},
        {{100, 20, 50, 20}, 400, {100, 0, 90, 18}},   {{350, 100, 50, 20}, 400, {310, 80, 90, 18}},
        {{10, 100, 50, 20}, 60, {0, 80, 90, 18}},
    };
    for (const auto& c : cases) EXPECT_EQ(AnnotationOverlayView::labelBox(c.rect, text, c.width), c.box) << c.rect.y();
}

// Fixed positions and zero body margins make the probe points predictable. The button covers x 20
// to 140 and y 30 to 70. The link's margin of 10 inside the frame at (20, 120) puts it at (30,
// 130) in the outer page.
constexpr const char* pointedPage = R"HTML(<html><body style="margin:0">
<button id="go" class="primary" style="position:absolute;left:20px;top:30px;width:120px;height:40px">Buy now</button>
<iframe style="position:absolute;left:20px;top:120px;width:300px;height:120px;border:0"
  srcdoc="<body style='margin:0'><a id='deep' href='#' style='display:block;margin:10px;width:90px;height:20px'>Deep link</a></body>"></iframe>
</body></html>)HTML";

// Runs a real pane in a shown window, with the clock and the shot folder replaced so that timing
// and files are under the test's control.
class BrowserPointingTest : public testing::Test {
protected:
    void SetUp() override {
        pane->setGeometry(0, 0, 800, 600);
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        pointing().shotFolder = [this] { return QString::fromStdString(dir.path() + "/shots"); };
        // Hover throttling reads this clock, so time stands still until a test adds to it and the
        // results don't depend on machine speed.
        pointing().uptime = [this] { return clock; };
    }
    BrowserPanePointing& pointing() { return pane->pointing(); }
    // The outer optional tells whether the callback has run, the inner one holds the load error. A
    // timeout and a failed load both return false.
    bool load(const std::string& html) {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(dir.write("page.html", html)));
        std::optional<std::optional<QString>> answer;
        pane->gotoURL(url, [&](std::optional<QString> error) { answer = error; });
        return waitFor([&] { return answer.has_value(); }) && !answer->has_value();
    }
    // The outer optional separates "no answer yet" from "answered, but found no element". A
    // timeout records a test failure and returns nullopt.
    std::optional<InspectedElement> probe(QPointF at) {
        std::optional<std::optional<InspectedElement>> found;
        pointing().probeElement(at, [&](std::optional<InspectedElement> e) { found = e; });
        EXPECT_TRUE(waitFor([&] { return found.has_value(); }));
        return found.value_or(std::nullopt);
    }
    // The provider holds its own copies of the list and the ID, so a caller may pass temporaries.
    void offer(std::vector<PointingTarget> targets, std::optional<QString> autoID) {
        pointing().pointingTargetsProvider = [targets, autoID] {
            return BrowserPanePointing::Targets{targets, autoID};
        };
    }
    // Order matters here: members are destroyed in reverse, so window goes first and deletes the
    // pane, its child, while dir and clock, which the pane's hooks read, still exist.
    test::TempFolder dir;
    double clock = 100;
    QWidget window;
    BrowserPaneView* pane = new BrowserPaneView(true, &window);
};

TEST_F(BrowserPointingTest, ProbeFindsElementsAndDescendsIntoSameOriginFrames) {
    ASSERT_TRUE(load(pointedPage));
    const auto button = probe({60, 50});
    ASSERT_TRUE(button.has_value());
    EXPECT_EQ(button->label(), QStringLiteral("button#go.primary  120×40"));
    EXPECT_EQ(button->xpath, QStringLiteral("/html/body/button"));
    EXPECT_EQ(button->text, QStringLiteral("Buy now"));
    EXPECT_TRUE(button->frames.empty());

    // This point is over the frame, inside the link's box of x 30 to 120 and y 130 to 150, so the
    // probe has to go on into the frame's document.
    const auto link = probe({60, 140});
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->tag, QStringLiteral("a"));
    // The path is relative to the frame's own document; the way to that document is kept apart in
    // frames.
    EXPECT_EQ(link->xpath, QStringLiteral("/html/body/a"));
    ASSERT_EQ(link->frames.size(), 1u);
    EXPECT_EQ(link->frames[0].xpath, QStringLiteral("/html/body/iframe"));
    // The rect is in the outer page's coordinates: the frame's (20, 120) plus the link's margin of
    // 10 on both axes.
    EXPECT_EQ(link->rect, QRectF(30, 130, 90, 20));
}

TEST_F(BrowserPointingTest, HoverProbesAreThrottledAndStaleAnswersDropped) {
    ASSERT_TRUE(load(pointedPage));
    pointing().setCommentMode(true);
    pointing().inspectHover(QPointF(60, 50));
    EXPECT_EQ(pointing().inspectSeq, 1);
    // 0.020 after the first probe is too soon, so inspectSeq stays at 1.
    clock += 0.020;
    pointing().inspectHover(QPointF(61, 50));
    EXPECT_EQ(pointing().inspectSeq, 1);
    // Now 0.034 after the first probe but just 0.014 after the refused hover. The probe goes out,
    // which shows that the interval runs from the last probe sent and that a refused hover doesn't
    // restart it.
    clock += 0.014;
    pointing().inspectHover(QPointF(62, 50));
    EXPECT_EQ(pointing().inspectSeq, 2);
    ASSERT_TRUE(waitFor([&] { return pointing().annotations()->inspectHighlight().has_value(); }));
    EXPECT_EQ(pointing().annotations()->inspectHighlight()->label, QStringLiteral("button#go.primary  120×40"));

    // An older probe, overtaken by a newer one or by a page change, never answers.
    bool staleAnswered = false;
    // Not waited for: the probe on the next line is newer and overtakes it before its answer can
    // be delivered.
    pointing().probeElement({60, 50}, [&](auto) { staleAnswered = true; });
    EXPECT_TRUE(probe({60, 140}).has_value());
    EXPECT_FALSE(staleAnswered);
    pointing().probeElement({60, 50}, [&](auto) { staleAnswered = true; });
    // Setting the device again, even to the same one, counts as a page change: it clears the
    // outline at once and makes the pending probe stale.
    pane->setDevice(pane->device(), false, false);
    EXPECT_FALSE(pointing().annotations()->inspectHighlight().has_value());
    bool later = false;
    // Serves as a marker: this script is started after the stale probe, so once it has answered,
    // the probe has had its turn and a flag still false means its answer was dropped.
    pane->runJS(QStringLiteral("1"), BrowserPaneView::ScriptWorld::client, [&](const auto&) { later = true; });
    ASSERT_TRUE(waitFor([&] { return later; }));
    EXPECT_FALSE(staleAnswered);
}

TEST_F(BrowserPointingTest, PopoverPlaceholderPreselectionAndBlankComments) {
    ASSERT_TRUE(load(pointedPage));
    const PointingTarget a{"p1", "build", "Claude Code"}, b{"p2", "tests", "Codex CLI"};
    // The rows cover the preselection rules. A single target is chosen without an autoID; several
    // without one show the placeholder; an autoID that matches nothing falls back to the first
    // target; and when two targets share an ID, the first one is shown.
    struct Case {
        std::vector<PointingTarget> targets;
        std::optional<QString> autoID;
        bool placeholder;
        QString selected;  // empty: the placeholder
        const char* shown;
    } cases[] = {
        {{a}, std::nullopt, false, "p1", "Claude Code — build"},
        {{a, b}, std::nullopt, true, "", "Choose an agent…"},
        {{a, b}, QStringLiteral("p2"), false, "p2", "Codex CLI — tests"},
        {{a, b}, QStringLiteral("gone"), false, "p1", "Claude Code — build"},
        {{a, PointingTarget{"p1", "again", "Gemini CLI"}}, QStringLiteral("p1"), false, "p1", "Claude Code — build"},
    };
    // Filled in by hand, since the popover needs an element but this test needs no probe.
    InspectedElement e;
    e.tag = QStringLiteral("button");
    e.rect = QRectF(20, 30, 120, 40);
    for (const auto& c : cases) {
        offer(c.targets, c.autoID);
        pointing().setCommentMode(true);
        pointing().showElementPopover(e, {50, 50});
        PointingSendPopover* popover = pointing().sendPopover;
        ASSERT_TRUE(popover);
        EXPECT_EQ(popover->chosenTarget().value_or(QString()), c.selected);
        EXPECT_EQ(popover->targetPopup->currentText(), QString::fromUtf8(c.shown));
        // The placeholder entry is disabled, so it can't count as a chosen agent.
        EXPECT_EQ(popover->targetPopup->currentItemDisabled(), c.placeholder);
        EXPECT_FALSE(popover->sendButton->isEnabled());
        // Spaces and line ends alone count as an empty comment, so Send stays off even with a
        // target chosen.
        popover->commentView->setPlainText(QStringLiteral("  \n "));
        EXPECT_FALSE(popover->sendButton->isEnabled());
        popover->commentView->setPlainText(QStringLiteral("make it red"));
        // Send needs both a comment with visible text and a real target; on the placeholder row
        // the text alone doesn't enable it.
        EXPECT_EQ(popover->sendButton->isEnabled(), !c.placeholder);
        // Leaving comment mode closes the popover, so the next row opens its own with the new
        // targets.
        pointing().setCommentMode(false);
        EXPECT_EQ(pointing().e2eShownPopoverCount(), 0);
    }

    offer({}, std::nullopt);
    pointing().setCommentMode(true);
    pointing().showElementPopover(e, {50, 50});
    ASSERT_TRUE(pointing().sendPopover);
    // With no targets there is nothing to send to: the button isn't created at all, and the
    // pointer stays null rather than pointing to a disabled button.
    EXPECT_FALSE(pointing().sendPopover->sendButton);
    EXPECT_EQ(pointing().sendPopover->findChild<QLabel*>()->text(),
              QStringLiteral("No agent pane found in this window"));
}

TEST_F(BrowserPointingTest, SendWritesBriefAndShotOrKeepsTheErrorWithCopy) {
    ASSERT_TRUE(load(pointedPage));
    offer({{"p1", "build", "Claude Code"}}, QStringLiteral("p1"));
    pointing().setCommentMode(true);
    const auto button = probe({60, 50});
    ASSERT_TRUE(button.has_value());

    // No window side: the brief is written, the error stays with Copy.
    pointing().showElementPopover(*button, {60, 50});
    // A hover without a point normally means there is nothing to outline, but while the popover is
    // open the outline has to stay on the element being commented on.
    pointing().inspectHover(std::nullopt);
    EXPECT_TRUE(pointing().annotations()->inspectHighlight().has_value());
    pointing().e2eSubmitSendPopover(QStringLiteral("make it red"));
    PointingSendPopover* popover = pointing().sendPopover;
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->errorLabel->text(), QStringLiteral("No agent pane found in this window"));
    EXPECT_FALSE(popover->errorLabel->isHidden());
    EXPECT_FALSE(popover->copyButton->isHidden());
    // The text is kept after the failure so that Copy still has something to offer.
    ASSERT_TRUE(pointing().sendPayloadForCopy.has_value());
    // The line ends on both sides make this match a complete line, not a part of a longer path.
    EXPECT_TRUE(pointing().sendPayloadForCopy->contains(QStringLiteral("\nFull XPath: /html/body/button\n")));
    EXPECT_TRUE(pointing().sendPayloadForCopy->endsWith(QStringLiteral("User comment: make it red\n")));

    // The window types the line: the popover closes and the tab remembers the target.
    QString sentPath;
    // The reply carries an optional error, and nullopt means the line was delivered. Answering
    // with an error would keep the popover open.
    pointing().onPointingSend = [&](const QString& id, const QString& path, BrowserPanePointing::Reply reply) {
        EXPECT_EQ(id, QStringLiteral("p1"));
        sentPath = path;
        reply(std::nullopt);
    };
    // Submits again from the popover that the failure left open, so a retry works without picking
    // the element anew.
    pointing().e2eSubmitSendPopover(QStringLiteral("make it red"));
    EXPECT_EQ(pointing().e2eShownPopoverCount(), 0);
    EXPECT_EQ(pane->webView()->pointingChoiceID, std::optional(QStringLiteral("p1")));
    ASSERT_FALSE(sentPath.isEmpty());
    QFile brief(sentPath);
    ASSERT_TRUE(brief.open(QIODevice::ReadOnly));
    // The file handed to the window and the text offered by Copy must be identical.
    EXPECT_EQ(QString::fromUtf8(brief.readAll()), *pointing().sendPayloadForCopy);
    struct stat info {};
    ASSERT_EQ(::stat(sentPath.toUtf8().constData(), &info), 0);
    // The mask drops the file type bits from st_mode. The brief can hold page text and the user's
    // comment, so the owner alone may read or write it, and its folder below is closed to others
    // as well.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFileInfo(sentPath).absolutePath().toUtf8().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The page moves on between Send and the picture.
    pointing().showElementPopover(*button, {60, 50});
    // Stands in for the real capture: it changes the page first and then delivers a picture, so
    // the send finds a valid image that belongs to a page state already gone.
    pointing().takeScreenshot = [this](std::function<void(std::optional<QByteArray>)> done) {
        pane->setDevice(pane->device(), false, false);
        done(QByteArray("png"));
    };
    pointing().e2eSubmitSendPopover(QStringLiteral("again"));
    ASSERT_TRUE(pointing().sendPopover);
    EXPECT_EQ(pointing().sendPopover->errorLabel->text(), QStringLiteral("The page changed — try again"));
    // The sending flag must be cleared on this failure too, or the popover would still count as
    // busy.
    EXPECT_FALSE(pointing().isSendingPointing);
    EXPECT_EQ(pointing().e2eCancelOldestPopover(), std::make_pair(1, 0));
}

TEST(PopoverControls, CommentBoxKeepsFiveHundredGraphemesAndHidesPlaceholderWhileComposing) {
    DSCommentBox box(QStringLiteral("say"), 500);
    box.resize(400, 78);
    int changes = 0;
    box.onChange = [&] { ++changes; };
    const QString family = QStringLiteral("👩‍👩‍👧‍👦");
    // 598 letters, one family emoji and one accented letter make 600 graphemes. The cut to 500
    // leaves letters alone.
    box.textView()->setPlainText(QString(598, QLatin1Char('x')) + family + QStringLiteral("e\u0301"));
    EXPECT_EQ(box.textView()->toPlainText(), QString(500, QLatin1Char('x')));
    EXPECT_EQ(box.counterLabel()->text(), QStringLiteral("500 / 500"));
    // At least one, not exactly one, because cutting the text can itself raise another change.
    EXPECT_GE(changes, 1);
    // Joined emoji and combining marks count as the reader sees them: the family is 11 UTF-16
    // units and the accented letter 2, yet together they count as 2.
    EXPECT_EQ(DSCommentBox::graphemeCount(family + QStringLiteral("e\u0301")), 2);

    box.textView()->clear();
    EXPECT_FALSE(box.placeholderLabel()->isHidden());
    // Text being composed isn't part of the document yet, so a check for an empty document alone
    // would leave the placeholder drawn behind it.
    QInputMethodEvent compose(QStringLiteral("ni"), {});
    QApplication::sendEvent(box.textView(), &compose);
    EXPECT_TRUE(box.placeholderLabel()->isHidden());
    // An empty preedit with no commit ends the composition, leaving the box empty again.
    QInputMethodEvent cancel(QString(), {});
    QApplication::sendEvent(box.textView(), &cancel);
    EXPECT_FALSE(box.placeholderLabel()->isHidden());
}

TEST(PopoverControls, ButtonHoverFollowsThePointerOnlyWhileEnabled) {
    DSPopoverButton send(QStringLiteral("Send"), DSPopoverButton::Variant::primary);
    const auto enter = [&] {
        QEnterEvent e({1, 1}, {1, 1}, {1, 1});
        QApplication::sendEvent(&send, &e);
    };
    const auto leave = [&] {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(&send, &e);
    };
    EXPECT_EQ(send.background(), popoverlook::brand500());
    enter();
    EXPECT_EQ(send.background(), popoverlook::brand600());
    // Disabling under the pointer keeps the hover colour and just fades the button; the hover
    // state itself isn't reset.
    send.setEnabled(false);
    EXPECT_EQ(send.background(), popoverlook::brand600());
    EXPECT_DOUBLE_EQ(send.alpha(), 0.4);
    // Leaving still clears the hover while disabled, but entering again doesn't set it.
    leave();
    enter();
    EXPECT_FALSE(send.hovering());
    send.setEnabled(true);
    // Enabling doesn't look up where the pointer is: although the last event was an enter, the
    // hover waits for the next one.
    EXPECT_FALSE(send.hovering());
    EXPECT_DOUBLE_EQ(send.alpha(), 1.0);
    EXPECT_EQ(send.sizeHint().height(), 28);
}

}  // namespace
}  // namespace tarnwick
