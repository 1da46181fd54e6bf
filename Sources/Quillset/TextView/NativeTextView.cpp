/*
 * Draws the editor's page and works out how tall the view must be, leaving the scrolling to a
 * scroll view around it. A requested size enters through setFrameSize; recalcOverscroll then
 * measures the content, adds the overscroll and has applyManagedFrameSize resize the view and
 * restack the container. baseContentHeight and activeBottomOverscroll hold the last accepted
 * result, and differences of half a point or less are dropped so that rounding does not start
 * another round. The width must be in place before the height is measured, since it decides the
 * wrapping. Painting is separate: one drawContext serves the decorations under and over Qt's own
 * text.
 */
#include "Quillset/TextView/NativeTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <cmath>

#include "Quillset/Style/MarkdownEditorServices.h"
#include "Quillset/TextView/ClampedScrollView.h"
#include "Quillset/TextView/NativeTextViewContainer.h"
#include "Quillset/TextView/PlaceholderLabelView.h"

namespace quillset {

NativeTextView::NativeTextView(QWidget* parent) : QTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // One wrap rule per document: at words, else anywhere.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAcceptRichText(false);
    viewport()->setMouseTracking(true);  // the pointer's shape over boxes and links
    // Decorations read the selection, so a new one repaints the whole page.
    connect(this, &QTextEdit::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    // The three overscroll fields have no initial value in the class, so this call has to come
    // before anything reads them. The caret timer does not exist yet, and
    // updateInsertionPointState returns early until wireCaret has made it.
    setConfiguration(MarkdownEditorConfiguration::defaults());
    wireEditing();
    wireCaret();
    wireReveal();
}

// The overscroll copies are public and can be changed on their own afterwards; resolvedOverscroll
// reads the copies for the amount but configuration_ for the activation fractions. Setting a
// configuration overwrites such changes.
void NativeTextView::setConfiguration(const MarkdownEditorConfiguration& configuration) {
    configuration_ = configuration;
    overscrollPercent = configuration.overscroll.percent;
    maxOverscrollPoints = configuration.overscroll.maxPoints;
    minOverscrollPoints = configuration.overscroll.minPoints;
    applyInsets();
}

// The insets are margins of the root frame, with the document's own margin held at zero so that
// the two do not add up. containerX and containerWidth count on this when they derive the text
// column from the insets alone.
void NativeTextView::applyInsets() {
    // Either write lays the whole document out again, even when nothing
    // changes; the host's every render comes through here.
    if (document()->documentMargin() != 0) document()->setDocumentMargin(0);
    const QTextFrameFormat now = document()->rootFrame()->frameFormat();
    QTextFrameFormat root = now;
    root.setLeftMargin(configuration_.textInsets.horizontal);
    root.setRightMargin(configuration_.textInsets.horizontal);
    root.setTopMargin(configuration_.textInsets.vertical);
    root.setBottomMargin(configuration_.textInsets.vertical);
    if (root != now) document()->rootFrame()->setFrameFormat(root);
}

double NativeTextView::lineHeight() const {
    const QFontMetricsF m(baseFont);
    return m.ascent() + m.descent() + m.leading();
}

double NativeTextView::containerX() const { return configuration_.textInsets.horizontal; }

// A viewport 500 wide with insets of 20 leaves 460; one narrower than both insets gives 0, not a
// negative width.
double NativeTextView::containerWidth() const {
    return std::max(viewport()->width() - 2 * configuration_.textInsets.horizontal, 0.0);
}

FragmentDrawContext NativeTextView::drawContext() const {
    FragmentDrawContext ctx{.theme = configuration_.theme,
                            .taskFont = baseFont,
                            .containerX = containerX(),
                            .containerWidth = containerWidth(),
                            .backingScale = devicePixelRatioF()};
    ctx.pageColor = viewport()->palette().color(QPalette::Base);
    const std::shared_ptr<SyntaxHighlighter>& h = configuration_.services.syntaxHighlighter;
    ctx.codeBackground = h ? h->backgroundColor() : PlainTextSyntaxHighlighter().backgroundColor();
    const QTextCursor c = textCursor();
    // Selections are passed as start and length, not start and end: characters 5 to 9 become {5,
    // 4}.
    if (c.hasSelection()) ctx.selections.push_back({c.selectionStart(), c.selectionEnd() - c.selectionStart()});
    return ctx;
}

// Takes the nearest matching ancestor at any depth, whereas container() accepts the direct parent
// alone. Both give null when there is none, and callers here check for it.
ClampedScrollView* NativeTextView::enclosingScrollView() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* s = qobject_cast<ClampedScrollView*>(w)) return s;
    return nullptr;
}

NativeTextViewContainer* NativeTextView::container() const {
    return qobject_cast<NativeTextViewContainer*>(parentWidget());
}

void NativeTextView::paintEvent(QPaintEvent* event) {
    const FragmentDrawContext ctx = drawContext();
    // Offset from document to viewport coordinates. The decorations are drawn with it, and its
    // inverse turns the exposed rectangle into document coordinates for picking blocks.
    const QPointF p(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const QRectF area = QRectF(event->rect()).translated(-p);
    std::vector<MarkdownTextLayoutFragment> fragments;
    // hitTest can answer -1, which is raised to 0 so that a block is still found. A fuzzy hit may
    // land past the block that crosses the top edge, so the walk starts one block earlier; the
    // bottom test below drops that block again if it ends above the area.
    QTextBlock first = document()->findBlock(std::max(layout->hitTest(QPointF(0, area.top()), Qt::FuzzyHit), 0));
    if (first.previous().isValid()) first = first.previous();
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        const QRectF r = layout->blockBoundingRect(b);
        if (r.top() > area.bottom()) break;
        if (r.bottom() >= area.top()) fragments.emplace_back(b);
    }
    {
        // This painter lives in its own scope because QTextEdit::paintEvent opens another on the
        // same viewport, and a paint device takes one active painter at a time. For the same
        // reason the second painter is ended before paintCaret.
        QPainter painter(viewport());
        for (const MarkdownTextLayoutFragment& f : fragments) f.drawBeforeGlyphs(painter, ctx, p);
    }
    QTextEdit::paintEvent(event);
    QPainter painter(viewport());
    for (const MarkdownTextLayoutFragment& f : fragments) f.drawAfterGlyphs(painter, ctx, p);
    painter.end();
    paintCaret();
}

void NativeTextView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    if (placeholderView) placeholderView->setGeometry(placeholderFrame().toRect());
    updateInsertionPointState();
    // A change of height alone matters only to overlays that already exist; a change of width can
    // also make a table too wide that fitted before.
    if (!wideTableOverlays.empty() || event->oldSize().width() != event->size().width()) updateWideTableOverlays();
}

// The result is at least one minimum height plus both insets: 20 with insets of 16 gives 52, even
// for an empty document. Beyond that it follows the lowest of the last paragraphs, their drawings
// and the caret at the end, plus the bottom inset.
double NativeTextView::measuredBaseContentHeight(double minimumHeight, bool) const {
    const double inset = configuration_.textInsets.vertical;
    const double floorHeight = std::ceil(std::max(minimumHeight, 0.0) + 2 * inset);
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    if (!layout) return floorHeight;
    layout->documentSize();  // lays the whole document out
    const FragmentDrawContext ctx = drawContext();
    // The last three paragraphs, and any drawing reaching more than 8 points below one.
    double bottom = 0;
    int n = 0;
    for (QTextBlock b = document()->lastBlock(); b.isValid() && n < 3; b = b.previous(), ++n) {
        const QRectF frame = layout->blockBoundingRect(b);
        bottom = std::max(bottom, frame.bottom());
        const QRectF surface = MarkdownTextLayoutFragment(b).renderingSurfaceBounds(ctx);
        if (surface.bottom() > frame.bottom() + 8) bottom = std::max(bottom, surface.bottom());
    }
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // cursorRect is in viewport coordinates, so the scroll value brings it back to the document's.
    // The 1 is there because QRect::bottom() is the last row inside the rectangle, not the edge
    // below it.
    const double caretBottom = cursorRect(end).bottom() + 1 + verticalScrollBar()->value();
    // The document's coordinates already hold the top inset.
    const double content = std::max(bottom, caretBottom);
    return std::max(floorHeight, std::ceil(content + inset));
}

// The overscroll fades in as content and header grow past a set fraction of the pane, so a short
// note gets none and the space does not appear all at once.
double NativeTextView::resolvedOverscroll(double content, double visible, double line) const {
    using HB = MarkdownEditorConfiguration::HeightBehavior;
    if (configuration_.heightBehavior == HB::fitsContent) return 0;
    const NativeTextViewContainer* c = container();
    const double header = c ? c->headerHeight : 0;
    const auto& policy = configuration_.overscroll;
    // The divisor is kept at 1 or more, so a pane of no height or a zero range fraction does not
    // divide by zero.
    double progress = (content + header - visible * policy.activationStartFraction) /
                      std::max(visible * policy.activationRangeFraction, 1.0);
    if (progress <= 0) return 0;
    progress = std::min(progress, 1.0);
    // The minimum is applied last, so it wins if it is larger than the maximum.
    const double target = std::max(std::min(visible * overscrollPercent, maxOverscrollPoints), minOverscrollPoints);
    const double slack = std::max(visible - (content + header), 0.0);
    const double extra = std::max(std::floor(target - line), 0.0);
    // Slack is the empty part of the pane under the content, and extra is how far the end may rise
    // beyond that. With 600 of content, no header, a pane of 800, both fractions 0.5, a target of
    // 400 and a line of 20, progress is (600 - 400) / 400 = 0.5, slack 200 and extra 380, which
    // gives 290.
    return std::floor(progress * (slack + extra));
}

void NativeTextView::applyManagedFrameSize(double width) {
    using HB = MarkdownEditorConfiguration::HeightBehavior;
    double height = std::max(std::ceil(baseContentHeight + activeBottomOverscroll), 0.0);
    ClampedScrollView* scroll = enclosingScrollView();
    NativeTextViewContainer* c = container();
    if (configuration_.heightBehavior == HB::scrolls) {
        // When scrolling, the view fills the pane below the header even if the text is short: a
        // clip height of 600 with a header of 40 makes it at least 560 tall.
        const double visible = std::max((scroll ? scroll->clipHeight() : 0) - (c ? c->headerHeight : 0), 0.0);
        height = std::max(height, visible);
    }
    // A reading width fixes the column, and the width passed in is then ignored.
    const double w = configuration_.readingWidth
                         ? *configuration_.readingWidth + 2 * configuration_.textInsets.horizontal
                         : std::max(width, 0.0);
    if (std::abs(w - this->width()) <= 0.5 && std::abs(height - this->height()) <= 0.5) return;
    // While the flag is set, setFrameSize resizes and returns without measuring, so a call made
    // during this resize cannot start the cycle again.
    isApplyingManagedFrameSize = true;
    resize(int(std::lround(w)), int(std::ceil(height)));
    isApplyingManagedFrameSize = false;
    // A container that is already restacking is left alone, since asking it again from inside its
    // own pass would recurse.
    if (c && !c->isRestacking) c->restack(false);
    if (configuration_.heightBehavior == HB::fitsContent && scroll) scroll->updateGeometry();
}

void NativeTextView::setFrameSize(QSizeF size) {
    if (isApplyingManagedFrameSize) {
        resize(size.toSize());
        return;
    }
    ClampedScrollView* scroll = enclosingScrollView();
    if (!scroll) {
        // Without a scroll view the requested height is accepted as the content height, and no
        // overscroll is worked out.
        baseContentHeight = std::max(size.height(), 0.0);
        resize(size.toSize());
        return;
    }
    if (std::abs(size.width() - width()) > 0.5) {
        pendingFullLayoutMeasure = true;
        isApplyingManagedFrameSize = true;
        // The new width goes in with the old height, so that the text wraps to it before
        // recalcOverscroll measures.
        resize(int(std::lround(size.width())), height());
        isApplyingManagedFrameSize = false;
        recalcOverscroll(scroll, size.width(), QStringLiteral("setFrameSize"));
        // A table may now fit the page, or still not.
        QPointer<NativeTextView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self) return;
                if (!self->configuration_.readingWidth) self->restyleWideTableParagraphsForWidthChange();
                self->updateWideTableOverlays();
            },
            Qt::QueuedConnection);
        return;
    }
    // The height is the view's own: a requested one is ignored.
    recalcOverscroll(scroll, size.width(), QStringLiteral("setFrameSize"));
}

void NativeTextView::recalcOverscroll(ClampedScrollView* scrollView, std::optional<double> targetWidth,
                                      const QString& debugTag) {
    if (debugTag == QLatin1String("?")) pendingFullLayoutMeasure = true;
    const double line = lineHeight();
    const double height = measuredBaseContentHeight(line, pendingFullLayoutMeasure);
    const double overscroll = resolvedOverscroll(height, scrollView ? scrollView->clipHeight() : 0, line);
    // Both values are stored before the resize, because applyManagedFrameSize computes the height
    // from them. Without a target width the current width is kept.
    if (std::abs(height - baseContentHeight) > 0.5 || std::abs(overscroll - activeBottomOverscroll) > 0.5) {
        baseContentHeight = height;
        activeBottomOverscroll = overscroll;
        applyManagedFrameSize(targetWidth.value_or(width()));
    } else {
        pendingFullLayoutMeasure = false;
    }
}

// Cheaper than recalcOverscroll: it reuses the stored content height, so it suits a change of pane
// height or header, not of text or width.
void NativeTextView::reapplyOverscrollPolicy(ClampedScrollView* scrollView) {
    const double overscroll =
        resolvedOverscroll(baseContentHeight, scrollView ? scrollView->clipHeight() : 0, lineHeight());
    if (std::abs(overscroll - activeBottomOverscroll) <= 0.5) return;
    activeBottomOverscroll = overscroll;
    applyManagedFrameSize(width());
}

void NativeTextView::centerReadingColumn(double clipWidth) {
    NativeTextViewContainer* c = container();
    if (!configuration_.readingWidth || !c) return;
    const bool widthChanged = std::abs(c->width() - clipWidth) > 0.5;
    if (widthChanged) c->resize(int(std::max(clipWidth, 0.0)), c->height());
    const double column = *configuration_.readingWidth + 2 * configuration_.textInsets.horizontal;
    // A clip of 1000 with a reading width of 700 and insets of 20 gives a column of 740 at x =
    // 130. If the clip is narrower than the column, x stays at 0.
    const double x = std::floor(std::max((clipWidth - column) * 0.5, 0.0));
    const double dx = x - this->x();
    if (std::abs(dx) > 0.5) move(int(x), this->y());
    // Overlays are told how far the column moved, or 0 when only the container's width changed.
    if (widthChanged || std::abs(dx) > 0.5) repositionWideTableOverlaysForWidthChange(std::abs(dx) > 0.5 ? dx : 0);
}

}  // namespace quillset
