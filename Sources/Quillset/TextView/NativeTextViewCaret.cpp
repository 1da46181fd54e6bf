// The caret drawn by the view itself: Qt's own cannot be hidden per
// paragraph, shrunk or moved, and the page needs all three.

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>

#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/TextFormats.h"

namespace quillset {

using namespace textformat;

void NativeTextView::wireCaret() {
    // A width of 0 hides Qt's own caret, which would otherwise show beside the one painted by
    // paintCaret.
    setCursorWidth(0);
    caretBlinkTimer_ = new QTimer(this);
    connect(caretBlinkTimer_, &QTimer::timeout, this, [this] {
        caretBlinkOn_ = !caretBlinkOn_;
        viewport()->update(caretIndicator.frame.toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, &NativeTextView::updateInsertionPointState);
    // Clearing a selection can leave the caret where it was, so the position signal alone would
    // miss that a hidden caret must show again.
    connect(this, &QTextEdit::selectionChanged, this, &NativeTextView::updateInsertionPointState);
    // A restyle moves the caret's glyphs without moving the caret; the next
    // turn measures it again, outside the layout pass.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::update, this,
            &NativeTextView::updateInsertionPointState, Qt::QueuedConnection);
}

// Gives a rectangle one unit wide in viewport coordinates, or an empty one when the block or its
// lines are missing; paintCaret draws nothing for an empty frame.
QRectF NativeTextView::layoutCaretFrame(int64_t position) const {
    const QTextBlock block = document()->findBlock(int(position));
    if (!block.isValid()) return {};
    const QRectF frame = document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0) return {};
    // Line lookups count from the start of the block: document position 12 in a block that begins
    // at 10 is k = 2. Composition text is part of the layout but not of the document, hence the
    // extra offset below.
    int k = int(position - block.position());
    // Inside an uncommitted composition the caret is the input method's.
    if (!preedit_.isEmpty() && !layout->preeditAreaText().isEmpty() && k == layout->preeditAreaPosition())
        k += preeditCursor_;
    QTextLine line = layout->lineForTextPosition(k);
    if (!line.isValid()) line = layout->lineAt(layout->lineCount() - 1);
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return QRectF(frame.left() + line.cursorToX(k), frame.top() + line.y(), 1, line.height()).translated(-scroll);
}

// Starts from the plain layout frame each time and then lets the two policies adjust it, so no
// earlier adjustment carries over. They must run after the frame is set, because they shrink or
// move what is there.
void NativeTextView::updateInsertionPointState() {
    if (!caretBlinkTimer_) return;  // still being made
    const QRectF old = caretIndicator.frame;
    caretIndicator = {layoutCaretFrame(textCursor().position()), false};
    applyBlockImageCaretPolicy();
    fixPhantomTrailingCaret();
    // Any caret change begins with the visible phase, so the caret does not vanish while it moves.
    caretBlinkOn_ = true;
    // The flash time covers a full on and off cycle, so 1000 ms means a toggle every 500. A time
    // of 0 turns blinking off and leaves the caret steadily shown.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0 && hasFocus() && !isReadOnly())
        caretBlinkTimer_->start(flash / 2);
    else
        caretBlinkTimer_->stop();
    // Both the old and the new place are repainted, each a pixel larger, or the caret would leave
    // a trace where it was.
    viewport()->update(old.toAlignedRect().adjusted(-1, -1, 1, 1));
    viewport()->update(caretIndicator.frame.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void NativeTextView::applyBlockImageCaretPolicy() {
    const QTextCursor cursor = textCursor();
    // Qt counts the final paragraph separator as a character, so "abc" has a count of 4 and a
    // length of 3. At position 3, the end of the text, the picture check is skipped.
    const int64_t length = document()->characterCount() - 1;
    bool hide = false, resize = false;
    if (cursor.hasSelection() || cursor.position() > length) {
        hide = true;
    } else if (cursor.position() < length) {
        const QTextBlock block = document()->findBlock(cursor.position());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!boolProperty(f, pictureIsBlockProperty).value_or(false)) continue;
            // A picture shown below its source line leaves the line's text to edit.
            if (f.hasProperty(pictureBlockOffsetYProperty)) {
                resize = true;
            } else {
                hide = true;
                // One block picture without an offset settles it: hiding wins over resizing,
                // whatever other fragments the paragraph holds.
                break;
            }
        }
    }
    if (resize && !hide) resizeIndicatorToLayoutCaret();
    caretIndicator.hidden = hide;
}

void NativeTextView::resizeIndicatorToLayoutCaret() {
    const int64_t position = textCursor().position();
    const QTextBlock block = document()->findBlock(int(position));
    const QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
    if (!layout || layout->lineCount() == 0) return;
    int k = int(position - block.position());
    // Inside an uncommitted composition the caret is the input method's.
    if (!preedit_.isEmpty() && !layout->preeditAreaText().isEmpty() && k == layout->preeditAreaPosition())
        k += preeditCursor_;
    QTextLine line = layout->lineForTextPosition(k);
    if (!line.isValid()) return;
    // The text's own height at the caret: hidden markers are a tenth of a
    // point, so they stand for the body font.
    QFont font = textCursor().charFormat().font();
    if (const double size = font.pointSizeF(); size > 0 && size < 1) font = baseFont;
    const QFontMetricsF metrics(font);
    const double height = metrics.ascent() + metrics.descent();
    if (height <= 0 || caretIndicator.frame.height() <= height + 1) return;
    // The baseline stays put while the height shrinks. With the frame's top at 100, a line ascent
    // of 80 and a font of ascent 12 and descent 4, the baseline is 180 and the caret runs from 168
    // to 184. setTop keeps the bottom edge and so alters the height, which is why the height is
    // set after it.
    const double baseline = caretIndicator.frame.top() + line.ascent();
    caretIndicator.frame.setTop(baseline - metrics.ascent());
    caretIndicator.frame.setHeight(height);
}

void NativeTextView::fixPhantomTrailingCaret() {
    const QTextCursor cursor = textCursor();
    const QTextBlock last = document()->lastBlock();
    // Only on the empty line after a final line feed.
    if (cursor.hasSelection() || cursor.position() != last.position() || last.length() != 1) return;
    const QTextBlock previous = last.previous();
    const QTextLayout* layout = previous.isValid() ? previous.layout() : nullptr;
    if (!layout || layout->lineCount() == 0) return;
    const QRectF frame = document()->documentLayout()->blockBoundingRect(previous);
    QTextLine line = layout->lineAt(layout->lineCount() - 1);
    // Looks back for the last line that holds text; if no line does, the last one stands.
    for (int i = layout->lineCount() - 1; i >= 0; --i) {
        if (layout->lineAt(i).textLength() > 0) {
            line = layout->lineAt(i);
            break;
        }
    }
    // A previous block at 200 whose last line is 20 high at y = 0, with a bottom margin of 8 and
    // no scrolling, puts the caret's top at 228.
    const double target =
        frame.top() + line.y() + line.height() + previous.blockFormat().bottomMargin() - verticalScrollBar()->value();
    if (std::abs(caretIndicator.frame.top() - target) >= 0.5) caretIndicator.frame.moveTop(target);
}

void NativeTextView::paintCaret() {
    if (isReadOnly() || !hasFocus() || !caretBlinkOn_ || caretIndicator.hidden || caretIndicator.frame.isEmpty())
        return;
    QPainter painter(viewport());
    painter.fillRect(caretIndicator.frame, palette().color(QPalette::Text));
}

// Gaining focus starts the blinking, and losing it stops the timer and repaints the caret's place,
// where paintCaret then draws nothing.
void NativeTextView::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    updateInsertionPointState();
}

void NativeTextView::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    updateInsertionPointState();
}

}  // namespace quillset
