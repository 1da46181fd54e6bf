// Clicks, drags and the pointer where a plain text view does not fit a
// styled markdown page: drawn task boxes, the blank spacing between
// paragraphs, links followed on a plain click, drag selection that keeps
// scrolling while the pointer rests at the window's edge, and the pointer's
// shape over boxes and links.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QLineF>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/MarkdownTextLayoutFragment.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/NativeTextViewCoordinator.h"
#include "Quillset/TextView/TextFormats.h"

namespace quillset {

namespace {

// Runs of one property over a range, merged where the value stays the same.
template <typename Visit>
void forEachRun(const QTextDocument* doc, int property, Range range, Visit visit) {
    // The run being collected; it stays unset while the text does not carry the property.
    std::optional<Range> run;
    QVariant value;
    const auto flush = [&] {
        if (run && run->len > 0) visit(*run, value);
        run.reset();
    };
    for (QTextBlock b = doc->findBlock(int(range.loc)); b.isValid() && b.position() <= range.end(); b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int64_t a = std::max<int64_t>(f.position(), range.loc);
            const int64_t e = std::min<int64_t>(f.position() + f.length(), range.end());
            if (a >= e) continue;
            const QVariant v = f.charFormat().property(property);
            // Neighbouring fragments can differ in other ways, such as colour. They still form one
            // run as long as they touch and this property is equal.
            if (run && run->end() == a && v == value) {
                run->len = e - run->loc;
                continue;
            }
            flush();
            if (v.isValid()) {
                run = Range{a, e - a};
                value = v;
            }
        }
        // Closing the run here keeps each run inside one paragraph, so two task boxes in a row are
        // never merged.
        flush();
    }
    flush();
}

}  // namespace

// Hit tests work in document coordinates, while mouse events arrive in viewport coordinates; the
// scroll offset is the difference.
QPointF NativeTextView::documentPoint(QPointF viewportPoint) const {
    return viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Expects a document point. The box is drawn left of the hidden brackets, so its rectangle is
// derived from theirs: with a side of 14 and the brackets starting at 40, it covers 24 to 38.
// Without a range the whole text is searched.
std::optional<NativeTextView::TaskCheckboxHit> NativeTextView::taskCheckboxHit(QPointF point,
                                                                               std::optional<Range> range) const {
    const QString text = string();
    if (!layoutBridge || text.isEmpty()) return std::nullopt;
    const double side = TaskCheckboxGeometry::size(baseFont);
    std::optional<TaskCheckboxHit> hit;
    forEachRun(document(), textformat::taskCheckboxProperty, range.value_or(Range{0, int64_t(text.size())}),
               [&](Range run, const QVariant& value) {
                   // The walk cannot be stopped early, so once a box is found the remaining runs
                   // are ignored.
                   if (hit || value.typeId() != QMetaType::Bool) return;
                   const QRectF r = layoutBridge->boundingRect(run);
                   const QRectF box(r.left() - side - 2, r.top(), side, std::max(side, r.height()));
                   if (box.contains(point)) hit = TaskCheckboxHit{run, value.toBool()};
               });
    return hit;
}

// An empty result means the press was not on a box and the caller should treat it as an ordinary
// one. True means the press is used up.
std::optional<bool> NativeTextView::toggleTaskCheckboxIfHit(QPointF point) {
    if (!layoutBridge) return std::nullopt;
    const std::optional<TaskCheckboxHit> hit = taskCheckboxHit(point, std::nullopt);
    if (!hit) return std::nullopt;
    static const QRegularExpression bracket(QStringLiteral(R"(\[[ xX]\])"));
    // The format alone is not enough: the text under it must still hold a bracket pair before it
    // is overwritten.
    if (!bracket.match(string().mid(hit->range.loc, hit->range.len)).hasMatch()) return std::nullopt;
    const bool checked = !hit->isChecked;
    const QString replacement = checked ? QStringLiteral("[x]") : QStringLiteral("[ ]");
    const Range selection = selectedRange();
    // The new brackets get their format as part of the replacement. The property lets the next
    // click find the box and carries its state; the transparent colour hides the characters, since
    // the box is drawn in their place.
    const bool applied = replaceCharacters(hit->range, replacement, [checked](QTextDocument* doc, Range r) {
        QTextCharFormat f;
        f.setProperty(textformat::taskCheckboxProperty, checked);
        f.setForeground(Qt::transparent);
        QTextCursor c(doc);
        c.setPosition(int(r.loc));
        c.setPosition(int(r.end()), QTextCursor::KeepAnchor);
        c.mergeCharFormat(f);
    });
    if (applied) {
        setSelectedRange(selection);  // same length: the caret stays where it was
        layoutBridge->relayoutViewport(hit->range);
        // The paragraph is styled again because its look can depend on the state; 3 is the length
        // of the bracket pair.
        if (auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(delegate))
            coordinator->restyleParagraphs({{hit->range.loc, 3}}, this);
    }
    return true;
}

// Places the caret for a click in the blank band between two paragraphs, on whichever line is
// nearer. False leaves the click to the normal handling, as with Shift held, where a click extends
// the selection.
bool NativeTextView::remapClickInParagraphSpacing(QPointF point, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::ShiftModifier) return false;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const int at = layout->hitTest(point, Qt::FuzzyHit);
    if (at < 0) return false;
    QTextBlock block = document()->findBlock(at);
    // A block without lines has not been laid out, so there is nothing to measure against.
    if (!block.isValid() || !block.layout() || block.layout()->lineCount() == 0) return false;
    // A point in the band above a paragraph's first line belongs to the paragraph before.
    if (const QTextBlock previous = block.previous();
        previous.isValid() && point.y() < layout->blockBoundingRect(block).top() + block.layout()->lineAt(0).y())
        block = previous;
    const QTextLayout* lines = block.layout();
    if (!lines || lines->lineCount() == 0) return false;
    const QRectF frame = layout->blockBoundingRect(block);
    const QTextLine last = lines->lineAt(lines->lineCount() - 1);
    const double lastBottom = frame.top() + last.y() + last.height();
    // The margin may lie outside the block's rectangle, so the larger value is used; otherwise
    // clicks in the margin would miss the band.
    const double frameBottom = std::max(frame.bottom(), lastBottom + block.blockFormat().bottomMargin());
    // Only the band between the last line and the paragraph's bottom.
    if (point.y() <= lastBottom || point.y() > frameBottom) return false;
    QTextBlock target = block;
    QTextLine line = last;
    QRectF targetFrame = frame;
    const QTextBlock next = block.next();
    if (next.isValid() && next.layout() && next.layout()->lineCount() > 0) {
        const QRectF nextFrame = layout->blockBoundingRect(next);
        const QTextLine first = next.layout()->lineAt(0);
        const double nextTop = nextFrame.top() + first.y();
        // With the last line ending at 100 and the next starting at 120, a click at 112 is 8 from
        // the lower line and 12 from the upper, so it goes down. At 110 the distances are equal
        // and the upper line wins.
        if (nextTop - point.y() < point.y() - lastBottom) {
            target = next;
            line = first;
            targetFrame = nextFrame;
        }
    }
    const int index = line.xToCursor(point.x() - targetFrame.left() - line.x());
    // Both the index and the limits count from the start of the block, which is why the block's
    // position is added below.
    const int clamped = std::clamp(index, line.textStart(), line.textStart() + line.textLength());
    setFocus(Qt::MouseFocusReason);
    setSelectedRange({std::clamp<int64_t>(target.position() + clamped, 0, int64_t(string().size())), 0});
    return true;
}

// Starts afresh on each press. The rate is turned into whole milliseconds, at least 1: 60 ticks a
// second give 17.
void NativeTextView::startDragBoost(QPoint pressScreenLoc) {
    stopDragBoost();
    // Where the press happened, not where the pointer is now: a press handled
    // late would otherwise start from the drag's end and never scroll.
    dragStartMouseScreenLoc = pressScreenLoc;
    auto* timer = new QTimer(this);
    dragBoostTimer_ = timer;
    timer->setInterval(std::max(1, int(std::lround(1000.0 / configuration_.dragSelection.ticksPerSecond))));
    connect(timer, &QTimer::timeout, this, [this] { performDragBoostTick(); });
    timer->start();
}

// The timer is deleted later because this may be called while its own tick is running. Clearing
// both fields makes repeated calls harmless and stops a stray tick from scrolling.
void NativeTextView::stopDragBoost() {
    if (dragBoostTimer_) {
        dragBoostTimer_->stop();
        dragBoostTimer_->deleteLater();
    }
    dragBoostTimer_ = nullptr;
    dragStartMouseScreenLoc.reset();
}

// Asks for the pointer's position on each tick, since a pointer at rest sends no move events.
void NativeTextView::performDragBoostTick() {
    QWidget* w = window();
    ClampedScrollView* scroll = enclosingScrollView();
    if (!w || !scroll || !dragStartMouseScreenLoc) return;
    const QPoint mouse = QCursor::pos();
    const auto& policy = configuration_.dragSelection;
    const QPoint moved = mouse - *dragStartMouseScreenLoc;
    // The larger of the two distances must exceed the threshold, so a plain click near the edge
    // does not scroll. With a threshold of 4, a move of (3, 4) is ignored and (5, 0) counts.
    if (std::max(std::abs(moved.x()), std::abs(moved.y())) <= policy.movementThreshold) return;
    const QPoint local = w->mapFromGlobal(mouse);
    int direction = 0;
    // A pointer beyond the window counts too, as its position is then negative or past the height.
    // With a height of 600 and a distance of 20, scrolling goes down from 580 and up until 20.
    if (local.y() >= w->height() - policy.edgeTriggerDistance)
        direction = 1;
    else if (local.y() <= policy.edgeTriggerDistance)
        direction = -1;
    if (direction == 0) return;
    scroll->scrollClipTo(scroll->clipY() + policy.scrollStepPerTick * direction);
    // The step may overshoot the ends of the page, so the position is brought back within the
    // insets.
    scroll->clampToInsets();
}

// Follows a link only for a plain single click: no modifier, no selection, less than 2 units
// between press and release, and no link already followed. Empty text must leave here too, because
// the index below would become -1.
void NativeTextView::followLinkAfterClick(QPointF releasePoint, Qt::KeyboardModifiers modifiers, bool onLink) {
    const QString text = string();
    const Range selection = selectedRange();
    if (!onLink || linkClickDidFire || doubleClicked_ || modifiers != Qt::NoModifier || selection.len != 0 ||
        text.isEmpty() || QLineF(releasePoint, pressDocumentPoint_).length() >= 2)
        return;
    int64_t index = std::min<int64_t>(selection.loc, text.size() - 1);
    std::optional<QVariant> link = linkAt(index);
    // A click on the right half of a link's last letter puts the caret after the link. If the link
    // ends at 8 and the caret is at 8, the character at 7 is tried as well.
    if (!link && index >= 1) {
        --index;
        link = linkAt(index);
    }
    if (!link || !delegate) return;
    // The delegate decides first, and the address is opened here only if it declines. A link
    // without a scheme is not opened.
    if (delegate->clickedOnLink(this, *link, index)) return;
    const QUrl url = link->typeId() == QMetaType::QUrl ? link->toUrl() : QUrl(link->toString());
    if (!url.isValid() || url.scheme().isEmpty()) return;
    if (urlOpener)
        urlOpener(url);
    else
        QDesktopServices::openUrl(url);
}

// The hit test gives a caret position, which for the right half of a letter is the one after it.
// If the previous character's rectangle holds the point, that character is the one under the
// pointer.
bool NativeTextView::isOverLink(QPointF point) const {
    if (string().isEmpty()) return false;
    const int hit = document()->documentLayout()->hitTest(point, Qt::ExactHit);
    if (hit < 0) return false;
    int64_t index = hit;
    if (layoutBridge && hit > 0 && layoutBridge->boundingRect({hit - 1, 1}).contains(point)) index = hit - 1;
    const QTextCharFormat f = textformat::charFormatAt(document(), index);
    // A wiki link need not be an anchor, so its own text property is accepted as well.
    return f.isAnchor() || f.property(textformat::wikiLinkIDProperty).typeId() == QMetaType::QString;
}

// A fuzzy hit is needed because the box lies outside the text it belongs to. The search is then
// limited to that paragraph, as this runs on pointer moves. A length of 1 is just the paragraph
// separator.
bool NativeTextView::isOverTaskCheckboxBox(QPointF point) const {
    const int at = document()->documentLayout()->hitTest(point, Qt::FuzzyHit);
    if (at < 0) return false;
    const QTextBlock block = document()->findBlock(at);
    if (!block.isValid() || block.length() <= 1) return false;
    return taskCheckboxHit(point, Range{block.position(), block.length() - 1}).has_value();
}

void NativeTextView::updatePointerShape(QPointF viewportPoint) {
    const QPointF point = documentPoint(viewportPoint);
    // The host's test expects window coordinates. Over an excluded place a read-only view keeps
    // the shape it has.
    if (isCursorExcluded && isCursorExcluded(viewport()->mapTo(window(), viewportPoint.toPoint()))) {
        if (!isReadOnly()) viewport()->setCursor(Qt::ArrowCursor);
        return;
    }
    if (!isReadOnly()) {
        // While editing, links keep the text cursor; the pointing hand appears in read-only views
        // alone.
        viewport()->setCursor(isOverTaskCheckboxBox(point) ? Qt::ArrowCursor : Qt::IBeamCursor);
        return;
    }
    viewport()->setCursor(isOverLink(point) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// False lets the key go on to its usual handling, which also happens when no picker is active or
// the host declines the key. The keypad flag is dropped first, because the numeric Enter key
// carries it.
bool NativeTextView::handleConfirmAndOpen(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::ControlModifier || (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)) return false;
    auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(delegate);
    if (!coordinator || !coordinator->onInlinePreviewKey) return false;
    if (!coordinator->isWikiLinkActive.get() && !coordinator->isImageEmbedActive) return false;
    if (!coordinator->onInlinePreviewKey(InlinePreviewKey::confirmAndOpen)) return false;
    e->accept();
    return true;
}

}  // namespace quillset
