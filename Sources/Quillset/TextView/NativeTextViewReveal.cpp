/*
 * Brings the caret into view after typing, in a view that leaves scrolling to what surrounds it. A
 * caret move during a key press schedules one deferred reveal, which goes to scrollRangeToVisible.
 * From there the height setting picks the path: a view that scrolls inside its ClampedScrollView
 * moves that one's clip, while a view as tall as its content asks the nearest outer scroll area. A
 * one-time flag can cancel the next reveal on either path.
 */
#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QScrollArea>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>

#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/NativeTextViewContainer.h"

namespace quillset {

namespace {
// Breathing space between the caret and the edge after a reveal.
constexpr double revealMargin = 24;
}

void NativeTextView::wireReveal() {
    // The view never scrolls itself, so a caret moved by the keyboard is
    // brought into the scroll view once the edit has resized the page.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        // Caret moves from clicks or code do not scroll. The pending flag folds several moves in
        // one key press into one reveal.
        if (currentEvent() != InputEventKind::keyDown || revealPending_) return;
        revealPending_ = true;
        QTimer::singleShot(0, this, [this] {
            revealPending_ = false;
            scrollRangeToVisible({textCursor().position(), 0});
        });
    });
}

void NativeTextView::scrollRangeToVisible(Range range) {
    // Used up by the next call, whatever that call was for.
    if (suppressAutoRevealOnce) {
        suppressAutoRevealOnce = false;
        return;
    }
    if (configuration_.heightBehavior == MarkdownEditorConfiguration::HeightBehavior::fitsContent) {
        propagateCaretRevealToEnclosingScroller(range);
        return;
    }
    ClampedScrollView* scroll = enclosingScrollView();
    NativeTextViewContainer* c = container();
    if (!scroll || !c) {
        ensureCursorVisible();
        return;
    }
    // The character count includes the final paragraph separator, so one less is the last valid
    // caret position. Clamping covers a range that an edit has left past the end.
    const int length = std::max(document()->characterCount() - 1, 0);
    QTextCursor at(document());
    at.setPosition(int(std::clamp<int64_t>(range.loc, 0, length)));
    const QRectF caret = cursorRect(at).translated(viewport()->mapTo(c, QPoint(0, 0)));
    // Without a reading width the smallest scroll that shows the caret.
    const double margin = configuration_.readingWidth ? revealMargin : 0;
    const double top = scroll->topContentInset;
    const double clipY = scroll->clipY();
    // The top inset covers part of the clip, so it is not counted as visible. With the clip at 100
    // and an inset of 20, a caret at 110 is hidden; without a margin the clip moves to 90.
    if (caret.top() < clipY + top) {
        scroll->scrollClipTo(caret.top() - top - margin);
    } else if (caret.bottom() > clipY + scroll->clipHeight()) {
        scroll->scrollClipTo(caret.bottom() - scroll->clipHeight() + margin);
    } else {
        return;
    }
    scroll->clampToInsets();
}

void NativeTextView::propagateCaretRevealToEnclosingScroller(Range range) {
    ClampedScrollView* scroll = enclosingScrollView();
    if (!scroll) return;
    const int length = std::max(document()->characterCount() - 1, 0);
    QTextCursor at(document());
    at.setPosition(int(std::clamp<int64_t>(range.loc, 0, length)));
    // The whole paragraph is revealed here, not just the caret's line.
    const QRect block = document()
                            ->documentLayout()
                            ->blockBoundingRect(at.block())
                            .translated(viewport()->mapTo(this, QPoint(0, 0)))
                            .toAlignedRect();
    for (QWidget* w = scroll->parentWidget(); w; w = w->parentWidget()) {
        auto* outer = qobject_cast<QAbstractScrollArea*>(w);
        if (!outer || outer == scroll) continue;
        if (auto* area = qobject_cast<QScrollArea*>(outer); area && area->widget()) {
            const QRect r(mapTo(area->widget(), block.topLeft()), block.size());
            // The centre with half the size as margins asks for the full rectangle.
            area->ensureVisible(r.center().x(), r.center().y(), r.width() / 2, r.height() / 2);
        }
        // Stops at the nearest outer scroll area, even if it is of a kind that cannot be asked to
        // scroll.
        return;
    }
}

}  // namespace quillset
