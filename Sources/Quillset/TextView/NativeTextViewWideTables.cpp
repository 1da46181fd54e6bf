// The overlays of tables wider than the page. They live inside the scrolled
// document, so they move with the text; only update passes (after edits,
// restyles and resizes) and the column's moves place them.

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <cmath>
#include <set>

#include "Quillset/Style/Picture.h"
#include "Quillset/TextView/NativeTextView.h"
#include "Quillset/TextView/NativeTextViewContainer.h"
#include "Quillset/TextView/NativeTextViewCoordinator.h"
#include "Quillset/TextView/TextFormats.h"
#include "Quillset/TextView/WideTableOverlay.h"

namespace quillset {

using namespace textformat;

namespace {

// One stretch of text that stands for a wide table: the identifier read from its characters, the
// document position where it starts, its block, and the character format that carries the table's
// picture and heights.
struct WideTableRun {
    int64_t id = 0;
    int64_t location = 0;
    QTextBlock block;
    QTextCharFormat format;
};

// Every run of a source identifier, in text order; adjacent fragments of one
// identifier are one run.
std::vector<WideTableRun> wideTableRuns(const QTextDocument* document) {
    std::vector<WideTableRun> runs;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            const QVariant v = format.property(scrollableSourceIDProperty);
            // An unset property yields an invalid variant, so testing the type rather than the
            // value keeps plain text from passing as identifier 0.
            if (v.typeId() != QMetaType::LongLong) continue;
            const int64_t id = v.toLongLong();
            // Only the last run is compared. Qt splits fragments wherever formats differ, so one
            // table may arrive as several pieces; the same identifier in another block still
            // starts a new run.
            if (!runs.empty() && runs.back().id == id && runs.back().block == b) continue;
            runs.push_back({id, f.position(), b, format});
        }
    }
    return runs;
}

}  // namespace

// With a reading width set, overlays belong to the container so that they can span wider than the
// text column; otherwise they are children of the viewport. Frames must be computed in the
// coordinates of whichever widget is returned here.
QWidget* NativeTextView::wideTableHostView() {
    NativeTextViewContainer* c = container();
    if (configuration_.readingWidth && c) return c;
    return viewport();
}

// With no overlays yet the pass runs at once. Otherwise requests are merged: the first queues one
// pass on the event loop, and those that follow before it runs return early.
void NativeTextView::updateWideTableOverlays() {
    if (wideTableOverlays.empty()) {
        performWideTableOverlayUpdate();
        return;
    }
    if (pendingWideTableOverlayUpdate) return;
    pendingWideTableOverlayUpdate = true;
    QPointer<NativeTextView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            // Cleared before the pass, so a request raised while it runs can queue another one.
            self->pendingWideTableOverlayUpdate = false;
            self->performWideTableOverlayUpdate();
        },
        Qt::QueuedConnection);
}

void NativeTextView::performWideTableOverlayUpdate() {
    // Positions come from the layout of the document being shown; with no bridge, or one tied to
    // another document, no overlay could be placed.
    if (!layoutBridge || layoutBridge->document() != document()) {
        removeAllWideTableOverlays();
        return;
    }
    const double width = containerWidth();
    // Without a usable width the overlays already there are left as they are rather than removed.
    if (!std::isfinite(width) || width <= 0) return;
    QWidget* host = wideTableHostView();
    const bool reading = host != viewport();
    // Attributes first: a page without wide tables is not laid out here.
    const std::vector<WideTableRun> runs = wideTableRuns(document());
    if (runs.empty()) {
        removeAllWideTableOverlays();
        return;
    }
    // The size itself is not needed. Asking for it makes Qt's document layout finish pending work,
    // so the rectangles read below are not taken from a half laid out page.
    document()->documentLayout()->documentSize();
    // Scroll values are negated to become an offset: scrolled down by 120, the y part is -120.
    const QPointF scroll(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    std::set<int64_t> seen;
    for (const WideTableRun& run : runs) {
        const QVariant v = run.format.property(pictureProperty);
        if (!v.canConvert<Picture>()) continue;
        const Picture image = v.value<Picture>();
        if (image.isNull()) continue;
        // Marked before the rectangle is known, so a table that has a picture but no rectangle in
        // this pass keeps its overlay. A table without a picture is not marked and loses its
        // overlay in the sweep below.
        seen.insert(run.id);
        const std::optional<QRectF> rect = MarkdownTextLayoutFragment(run.block).pictureRect(run.location, scroll);
        if (!rect || rect->isEmpty()) continue;
        const QVariant total = run.format.property(scrollableTotalHeightProperty);
        const double height = total.canConvert<double>() ? total.toDouble() : image.size().height();
        QRectF frame;
        double inset = 0;
        if (reading) {
            // The frame starts at the host's left edge and the table's own left becomes an inset
            // inside it. With the text view at x 80 and the picture at 10, the inset is 90; x()
            // and y() shift from the view's coordinates to the host's.
            frame = QRectF(0, rect->top() + y(), host->width(), height);
            inset = std::max(0.0, rect->left() + x());
        } else {
            frame = QRectF(rect->left(), rect->top(), width, height);
        }
        // Rounds outwards to whole pixels: a top of 10.4 and a height of 20.2 become rows 10 to
        // 31, a height of 21.
        const QRect target = frame.toAlignedRect();
        WideTableOverlay* overlay = nullptr;
        // An existing overlay is reused, and geometry and image are set only when they differ. If
        // two runs share an identifier, the later one moves the overlay that the earlier one
        // placed.
        if (const auto it = wideTableOverlays.find(run.id); it != wideTableOverlays.end() && it->second) {
            overlay = it->second;
            if (overlay->geometry() != target) overlay->setGeometry(target);
            overlay->leftContentInset = inset;
            overlay->applyLeftInset();
            if (!(overlay->tableImageView->image() == image)) overlay->tableImageView->setImage(image, inset);
            overlay->anchorTextLocation = run.location;
            continue;
        }
        overlay = new WideTableOverlay(run.id, image, this, run.location);
        overlay->setParent(host);
        overlay->setGeometry(target);
        overlay->leftContentInset = inset;
        overlay->applyLeftInset();
        // Qt hides a widget when it is given a new parent, so it has to be shown explicitly.
        overlay->show();
        overlay->raise();
        wideTableOverlays[run.id] = overlay;
        // A table whose overlay was dropped and is now built again returns to its remembered
        // sideways position, once geometry and inset are in place.
        if (const auto it = tableHorizontalScrollOffsets.find(run.id);
            it != tableHorizontalScrollOffsets.end() && it->second > 0)
            overlay->scrollToOffset(it->second);
    }
    // Sweeps out the overlays of tables this pass did not see, and entries whose widget is gone.
    // Erasing returns the next iterator, so the loop advances by hand only past kept entries.
    for (auto it = wideTableOverlays.begin(); it != wideTableOverlays.end();) {
        if (seen.count(it->first) && it->second) {
            ++it;
            continue;
        }
        if (it->second) {
            it->second->hide();
            it->second->deleteLater();
        }
        it = wideTableOverlays.erase(it);
    }
}

void NativeTextView::restyleWideTableParagraphsForWidthChange() {
    auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(delegate);
    if (!coordinator) return;
    // The wide tables' whole blocks, each once, in text order.
    std::vector<Range> blocks;
    std::set<std::pair<int64_t, int64_t>> collected;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QVariant v = it.fragment().charFormat().property(scrollableFullRangeProperty);
            if (v.typeId() != QMetaType::QPoint) continue;
            const QPoint r = v.toPoint();
            // Fragments of one table repeat the same range, stored as a point with the location in
            // x and the length in y; the set lets the first through. Ranges are gathered before
            // restyling so that formats do not change under the walk.
            if (collected.insert({r.x(), r.y()}).second) blocks.push_back({r.x(), r.y()});
        }
    }
    if (!blocks.empty()) coordinator->restyleParagraphs(blocks, this);
}

// Applies only with a reading width. Moves under half a pixel are dropped, the rest are rounded:
// 0.5 moves by 1 and 2.4 by 2.
void NativeTextView::shiftWideTableOverlays(double dy) {
    if (!configuration_.readingWidth || std::abs(dy) < 0.5) return;
    for (auto& [id, overlay] : wideTableOverlays)
        if (overlay) overlay->move(overlay->x(), overlay->y() + int(std::lround(dy)));
}

void NativeTextView::repositionWideTableOverlaysForWidthChange(double insetDelta) {
    if (!configuration_.readingWidth || wideTableOverlays.empty()) return;
    const int width = parentWidget() ? parentWidget()->width() : this->width();
    for (auto& [id, overlay] : wideTableOverlays) {
        if (!overlay) continue;
        overlay->setGeometry(0, overlay->y(), width, overlay->height());
        // The inset follows the column's left edge but stays at or above zero: 90 with a delta of
        // -100 gives 0. Vertical position and height are kept for the next update pass to correct.
        overlay->leftContentInset = std::max(0.0, overlay->leftContentInset + insetDelta);
        overlay->applyLeftInset();
    }
}

// The remembered horizontal offsets are not cleared here, so tables that come back can be scrolled
// to where they were.
void NativeTextView::removeAllWideTableOverlays() {
    for (auto& [id, overlay] : wideTableOverlays) {
        if (!overlay) continue;
        overlay->hide();
        overlay->deleteLater();
    }
    wideTableOverlays.clear();
}

}  // namespace quillset
