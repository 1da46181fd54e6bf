// Tables wider than the page in their own sideways-scrolling strips, and the
// caret the view draws itself.

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

#include "EditorFixture.h"
#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/NativeTextViewContainer.h"
#include "Quillset/TextView/WideTableOverlay.h"
#include "TextViewFixture.h"

namespace quillset::test {
namespace {

// Twelve headings of 18 or 19 characters each need far more than the host's 500 pixels. The result
// has no final newline, so a caller adds the blank line that ends the table.
QString wideTable() {
    QString header = QStringLiteral("|"), rule = QStringLiteral("|"), row = QStringLiteral("|");
    for (int i = 0; i < 12; ++i) {
        header += QStringLiteral(" column heading %1 |").arg(i);
        rule += QStringLiteral("---|");
        row += QStringLiteral(" cell %1 |").arg(i);
    }
    return header + u'\n' + rule + u'\n' + row;
}

// The opening "intro" and two newlines take 7 characters, so the first wide table starts at 7. The
// narrow table at the end is there to show that it gets no overlay, and tailLines makes the page
// long enough to scroll.
QString page(int tables, int tailLines = 0) {
    QString text = QStringLiteral("intro\n\n");
    for (int i = 0; i < tables; ++i) text += wideTable() + QStringLiteral("\n\n");
    text += QStringLiteral("| a |\n|---|\n| 1 |\n\nafter");
    for (int i = 0; i < tailLines; ++i) text += QStringLiteral("\nline %1").arg(i);
    return text;
}

// Entries without a live overlay are skipped. The order is that of the view's map, which need not
// be the order on the page.
std::vector<WideTableOverlay*> overlays(Host& host) {
    std::vector<WideTableOverlay*> list;
    for (const auto& [id, overlay] : host.view()->wideTableOverlays)
        if (overlay) list.push_back(overlay);
    return list;
}

// Whether the target took the turn (a sent event does not go on to parents).
bool wheel(QWidget* target, QPoint angle) {
    // The pixel delta is left empty, so the target has only the angle to go by; 120 is one notch
    // of an ordinary wheel.
    QWheelEvent event(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), QPoint(), angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    Host::drain();
    return event.isAccepted();
}

TEST(WideTables, OneOverlayPerWideTableOverItsPlace) {
    Host host(page(2));
    NativeTextView* view = host.view();
    const std::vector<WideTableOverlay*> list = overlays(host);
    // Two identical tables, two overlays; the narrow table has none.
    ASSERT_EQ(list.size(), 2u);
    // The two tables have the same source, so their text alone cannot tell them apart.
    EXPECT_NE(list[0]->sourceID, list[1]->sourceID);
    for (WideTableOverlay* overlay : list) {
        EXPECT_EQ(overlay->parentWidget(), view->viewport());
        EXPECT_NEAR(overlay->width(), view->containerWidth(), 1);
        EXPECT_NEAR(overlay->x(), view->containerX(), 1);
        // The picture is wider than the strip that shows it, which is what gives the strip
        // something to scroll.
        EXPECT_GT(overlay->tableImageView->width(), overlay->width());
    }
    // Each over its own table: below the intro, above the text after the
    // tables, and apart from each other.
    QAbstractTextDocumentLayout* layout = view->document()->documentLayout();
    const double introBottom = layout->blockBoundingRect(view->document()->firstBlock()).bottom();
    const double afterTop =
        layout->blockBoundingRect(view->document()->findBlock(int(host.display().indexOf(u"after")))).top();
    // Sorted by position, because the list may come in either order.
    const auto [upper, lower] = list[0]->y() < list[1]->y() ? std::pair(list[0], list[1]) : std::pair(list[1], list[0]);
    EXPECT_GE(upper->y(), introBottom);
    EXPECT_LT(upper->geometry().bottom(), lower->y());
    EXPECT_LE(lower->geometry().bottom(), afterTop);
    EXPECT_EQ(upper->anchorTextLocation, 7);
    // A document without wide tables has none.
    host.text = QStringLiteral("no tables");
    host.render();
    Host::drain();
    EXPECT_TRUE(overlays(host).empty());
}

TEST(WideTables, SidewaysTurnsScrollOnlyTheTable) {
    // With 80 extra lines the page could scroll too, so an unchanged clipY() shows that the table
    // alone took the turn.
    Host host(page(1, 80));
    ASSERT_EQ(overlays(host).size(), 1u);
    WideTableOverlay* overlay = overlays(host).front();
    ClampedScrollView* scroll = host.editor->scrollView();
    const double pageY = scroll->clipY();
    EXPECT_TRUE(wheel(overlay->viewport(), QPoint(-120, 0)));
    EXPECT_GT(overlay->horizontalOffset(), 0);
    EXPECT_EQ(scroll->clipY(), pageY);
    // The view keeps the offset under the table's sourceID, so it can outlast the overlay widget.
    EXPECT_EQ(host.view()->tableHorizontalScrollOffsets[overlay->sourceID], overlay->horizontalOffset());
    // A mostly vertical turn is left to the page.
    const double offset = overlay->horizontalOffset();
    // 10 sideways against 120 down: the larger part decides, and the event stays unaccepted.
    EXPECT_FALSE(wheel(overlay->viewport(), QPoint(10, -120)));
    EXPECT_EQ(overlay->horizontalOffset(), offset);
    EXPECT_EQ(overlay->verticalScrollBar()->value(), 0);
}

TEST(WideTables, OffsetsSurviveRestylesAndDocumentSwitches) {
    Host host(page(1));
    WideTableOverlay* overlay = overlays(host).front();
    const int64_t id = overlay->sourceID;
    overlay->scrollToOffset(40);
    // An edit elsewhere restyles; the overlay stays where the user left it.
    host.select(host.display().size());
    host.type(QStringLiteral("x"));
    ASSERT_EQ(overlays(host).size(), 1u);
    // The same widget, not an equal one: a restyle reuses the overlay instead of building it
    // again.
    EXPECT_EQ(overlays(host).front(), overlay);
    EXPECT_EQ(overlay->horizontalOffset(), 40);
    // Another document has none; coming back recreates it at the offset.
    const QString a = host.text;
    host.documentId = QStringLiteral("B");
    host.text = QStringLiteral("other");
    host.render();
    Host::drain();
    EXPECT_TRUE(overlays(host).empty());
    host.documentId = QStringLiteral("A");
    host.text = a;
    host.render();
    Host::drain();
    ASSERT_EQ(overlays(host).size(), 1u);
    // The id comes out the same when the document returns, which is how the stored offset of 40
    // finds its table again.
    EXPECT_EQ(overlays(host).front()->sourceID, id);
    EXPECT_EQ(overlays(host).front()->horizontalOffset(), 40);
}

TEST(WideTables, AClickOnTheTablePutsTheCaretAtItsStart) {
    Host host(page(1));
    host.select(0);
    WideTableOverlay* overlay = overlays(host).front();
    // Read before the click, since the overlay no longer exists once the caret is in the table.
    const int64_t anchor = overlay->anchorTextLocation;
    // Focus is dropped first, so the click has to bring it back.
    host.view()->clearFocus();
    QTest::mouseClick(overlay->tableImageView, Qt::LeftButton, {}, QPoint(30, 10));
    Host::drain();
    EXPECT_EQ(host.caret(), anchor);
    // On a platform that gives no window the focus, hasFocus() cannot become true, so that case is
    // let through.
    EXPECT_TRUE(host.view()->hasFocus() || !QApplication::focusWindow());
    // The caret in the table shows its source: the overlay goes.
    EXPECT_TRUE(overlays(host).empty());
}

TEST(WideTables, AWiderPageRestylesTheTableThatNowFits) {
    Host host(page(1));
    ASSERT_EQ(overlays(host).size(), 1u);
    ClampedScrollView* scroll = host.editor->scrollView();
    scroll->resize(3000, 300);
    // The end of a live resize comes later, by signal. It is waited for only if one is in
    // progress, since otherwise the loop would have nothing to end it.
    if (scroll->liveResizeInProgress()) {
        QEventLoop loop;
        QObject::connect(scroll, &ClampedScrollView::liveResizeEnded, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Host::drain();
    EXPECT_TRUE(overlays(host).empty()) << host.view()->width();
}

TEST(WideTables, ReadingColumnOverlaysSpanTheContainer) {
    // The column is set when the editor is made.
    Host host(QStringLiteral(""));
    host.configuration.readingWidth = 300;
    host.text = page(1);
    // Built after the width and text are set, because wrapper() copies both. The editor made by
    // Host's constructor is destroyed by this assignment.
    host.editor = std::make_unique<MarkdownEditorView>(host.wrapper());
    host.editor->scrollView()->resize(500, 300);
    host.editor->scrollView()->show();
    Host::drain();
    NativeTextView* view = host.view();
    ASSERT_EQ(overlays(host).size(), 1u);
    WideTableOverlay* overlay = overlays(host).front();
    NativeTextViewContainer* container = view->container();
    // With a reading column the overlay belongs to the container and spans its full width; the
    // left inset then brings the table in line with the column's text.
    EXPECT_EQ(overlay->parentWidget(), container);
    EXPECT_EQ(overlay->x(), 0);
    EXPECT_EQ(overlay->width(), container->width());
    const double inset = overlay->leftContentInset;
    EXPECT_NEAR(inset, view->x() + view->containerX(), 1);
    // The moves add up: 20 right gives inset + 20, 20 back gives inset again, and the last would
    // go far below zero but stops at 0.
    const struct { double dx, inset; } moves[] = {{20, inset + 20}, {-20, inset}, {-10000, 0}};
    for (const auto& m : moves) {
        view->repositionWideTableOverlaysForWidthChange(m.dx);
        EXPECT_DOUBLE_EQ(overlay->leftContentInset, m.inset) << m.dx;
        EXPECT_EQ(overlay->width(), container->width());
    }
    const int y = overlay->y();
    view->shiftWideTableOverlays(15);
    EXPECT_EQ(overlay->y(), y + 15);
}

TEST(WideTables, WithoutAReadingColumnShiftsChangeNothing) {
    Host host(page(1));
    WideTableOverlay* overlay = overlays(host).front();
    const QRect before = overlay->geometry();
    // Here the overlay is a child of the viewport, not of the container, and both calls have to
    // leave it as it is.
    host.view()->shiftWideTableOverlays(15);
    host.view()->repositionWideTableOverlaysForWidthChange(20);
    EXPECT_EQ(overlay->geometry(), before);
    EXPECT_EQ(overlay->leftContentInset, 0);
}

TEST(WideTables, TheScrollerDrawsOnlyASlimKnob) {
    SubtleScroller scroller;
    scroller.resize(200, 12);
    scroller.setRange(0, 300);
    scroller.setPageStep(200);
    const QRectF knob = scroller.knobRect();
    ASSERT_FALSE(knob.isEmpty());
    EXPECT_DOUBLE_EQ(knob.height(), 5);
    // The scroller is 12 high, so a knob 5 high with its centre at 6 reaches from 3.5 to 8.5.
    EXPECT_DOUBLE_EQ(knob.center().y(), 6);
}

// The caret.

void mergeAt(NativeTextView* view, Range r, const QTextCharFormat& f) {
    QTextCursor c(view->document());
    c.setPosition(int(r.loc));
    // The end is exclusive, so {4, 1} covers only the character at 4. Merging adds the properties
    // set in f and keeps the others.
    c.setPosition(int(r.end()), QTextCursor::KeepAnchor);
    c.mergeCharFormat(f);
}

TEST(CaretIndicator, HiddenUnderASelectionAndInBlockFormulaParagraphs) {
    ViewStack stack(QStringLiteral("one\nformula\nthree"));
    NativeTextView* view = stack.view;
    view->setSelectedRange({0, 3});
    // The state is refreshed by hand after each move, so the checks do not depend on when the view
    // would do it.
    view->updateInsertionPointState();
    EXPECT_TRUE(view->caretIndicator.hidden);
    view->setSelectedRange({1, 0});
    view->updateInsertionPointState();
    EXPECT_FALSE(view->caretIndicator.hidden);
    EXPECT_GT(view->caretIndicator.frame.height(), 0);
    QTextCharFormat block;
    block.setProperty(textformat::pictureIsBlockProperty, true);
    // Only the first letter of "formula" carries the property while the caret stands at 6, so the
    // whole paragraph has to be searched and not just the caret's neighbours.
    mergeAt(view, {4, 1}, block);
    view->setSelectedRange({6, 0});
    view->updateInsertionPointState();
    EXPECT_TRUE(view->caretIndicator.hidden);
    // The caret at the very end is left alone.
    view->setSelectedRange({17, 0});
    view->updateInsertionPointState();
    EXPECT_FALSE(view->caretIndicator.hidden);
}

TEST(CaretIndicator, ShrunkBesideAPictureShownBelowItsSource) {
    ViewStack stack(QStringLiteral("one\nsource line\nthree"));
    NativeTextView* view = stack.view;
    QTextCharFormat below;
    below.setProperty(textformat::pictureIsBlockProperty, true);
    // This offset is the difference from the test above: the picture lies below its source, so the
    // caret stays visible and is only made shorter.
    below.setProperty(textformat::pictureBlockOffsetYProperty, 20.0);
    mergeAt(view, {4, 1}, below);
    // A tall glyph makes the line taller than the text at the caret.
    QTextCharFormat tall;
    tall.setFontPointSize(60);
    // Position 14 is the last letter of "source line", on the caret's line but away from the
    // caret.
    mergeAt(view, {14, 1}, tall);
    view->setSelectedRange({6, 0});
    view->updateInsertionPointState();
    EXPECT_FALSE(view->caretIndicator.hidden);
    // The font comes from the character before the caret, which kept its ordinary size.
    const QFontMetricsF m(textformat::charFormatAt(view->document(), 5).font());
    EXPECT_NEAR(view->caretIndicator.frame.height(), m.ascent() + m.descent(), 0.01);
    const QTextBlock line = view->document()->findBlock(6);
    EXPECT_GT(line.layout()->lineAt(0).height(), view->caretIndicator.frame.height() + 1);
}

TEST(CaretIndicator, TheEmptyLastLineSitsBelowTheLastLinesSpacing) {
    ViewStack stack(QStringLiteral("one\ntwo\n"));
    NativeTextView* view = stack.view;
    QTextBlockFormat after, before;
    after.setBottomMargin(10);
    before.setTopMargin(30);
    QTextCursor(view->document()->lastBlock().previous()).mergeBlockFormat(after);
    QTextCursor(view->document()->lastBlock()).mergeBlockFormat(before);
    // "one" and "two" with their newlines fill 0 to 7, so 8 is the empty last paragraph.
    view->setSelectedRange({8, 0});
    view->updateInsertionPointState();
    const QTextBlock two = view->document()->lastBlock().previous();
    const QTextLine line = two.layout()->lineAt(0);
    // Only the 10 below "two" is added. The empty paragraph's own top margin of 30 is left out, so
    // a caret placed by that margin would sit too low and fail.
    const double expected =
        view->document()->documentLayout()->blockBoundingRect(two).top() + line.y() + line.height() + 10;
    EXPECT_NEAR(view->caretIndicator.frame.top(), expected, 0.5);
    // Elsewhere the caret is Qt's.
    view->setSelectedRange({5, 0});
    view->updateInsertionPointState();
    EXPECT_NEAR(view->caretIndicator.frame.top(),
                view->document()->documentLayout()->blockBoundingRect(two).top() + line.y(), 0.5);
}

}  // namespace
}  // namespace quillset::test
