/*
 * Keeps three things in step: the size of the document, the scroll position and the zoom stored in
 * the settings. Reported content sizes and settings signals go through queueApply, which gathers
 * them into one later applySize. Toolbar steps and pinches go through applyZoom, which stores the
 * zoom, resizes the document and scrolls in one go. The hidden scroll bars hold the scroll
 * position, so their ranges must match the document before a value is set.
 */
#include "Tarnwick/UI/Panes/TreePaneCanvasHost.h"

#include <cmath>

#include <QNativeGestureEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/AgentTree/TreeZoom.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick {

TreeFocusHost::TreeFocusHost(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

namespace {

// The light style uses a fixed grey and ignores the theme; otherwise the current theme decides, so
// the colour is asked for again when the theme changes.
QColor canvasBackground() {
    if (TreeStyle::light()) return QColor(245, 245, 247);
    return QColor::fromRgb(ThemeStore::shared().current().background);
}

}  // namespace

TreePaneCanvasHost::TreePaneCanvasHost(TreeSettings& settings, TreeToolbar::Flags flags, const MakeRoot& makeRoot,
                                       QWidget* parent)
    : QWidget(parent), settings_(settings) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    scroll_->setFocusPolicy(Qt::NoFocus);
    QPalette pal = scroll_->viewport()->palette();
    pal.setColor(QPalette::Window, canvasBackground());
    scroll_->viewport()->setPalette(pal);
    scroll_->viewport()->setAutoFillBackground(true);

    document_ = new TreeFocusHost();
    // The callbacks below capture this guarded pointer, so one that fires after the host is gone
    // returns without touching it.
    QPointer<TreePaneCanvasHost> self(this);
    // The canvas may report its size while makeRoot is still running: the callback just stores it
    // and arms a timer, so it needs none of the widgets created further down.
    root_ = makeRoot([self](QSizeF size) {
        if (!self) return;
        self->content_ = size;
        self->queueApply();
    });
    if (root_) {
        root_->setParent(document_);
        root_->move(0, 0);
        root_->installEventFilter(this);
    }
    // The document was made without a parent; from here on the scroll area owns it.
    scroll_->setWidget(document_);
    document_->installEventFilter(this);
    // Filtering the viewport too catches pinches over it and the resizes that re-frame the
    // document.
    scroll_->viewport()->installEventFilter(this);

    toolbar_ = new TreeToolbar(settings_, flags, region_, this);
    toolbar_->onZoomStep = [self](double delta) {
        if (self) self->zoomStep(delta);
    };
    toolbar_->onZoomReset = [self] {
        if (self) self->zoomReset();
    };
    toolbar_->onVisibleWidth = [self](double) {
        if (self) self->placeToolbar();
    };
    // Every pane of the kind follows the shared zoom; the settings signal
    // before they store, so the size is read on the next turn.
    connect(&settings_, &TreeSettings::willChange, this, &TreePaneCanvasHost::queueApply);
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, this, [self] {
        if (!self) return;
        QPalette p = self->scroll_->viewport()->palette();
        p.setColor(QPalette::Window, canvasBackground());
        self->scroll_->viewport()->setPalette(p);
    });
    // The first framing waits for the event loop, by when the creator can have given the host its
    // size.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->applySize();
        self->setOrigin({0, 0});
    });
}

QSizeF TreePaneCanvasHost::visibleSize() const { return scroll_->viewport()->size(); }

QPointF TreePaneCanvasHost::origin() const {
    return {double(scroll_->horizontalScrollBar()->value()), double(scroll_->verticalScrollBar()->value())};
}

// The document must have its final size before this call, since the ranges come from it.
// Out-of-range values are clamped by the scroll bars: a document 1000 wide in a 600 wide viewport
// gives the range 0 to 400, so an x of 450 ends at 400.
void TreePaneCanvasHost::setOrigin(QPointF origin) {
    // The ranges follow the document at once, shown or not.
    const QSize doc = document_->size(), vis = scroll_->viewport()->size();
    scroll_->horizontalScrollBar()->setRange(0, std::max(0, doc.width() - vis.width()));
    scroll_->verticalScrollBar()->setRange(0, std::max(0, doc.height() - vis.height()));
    scroll_->horizontalScrollBar()->setValue(static_cast<int>(std::lround(origin.x())));
    scroll_->verticalScrollBar()->setValue(static_cast<int>(std::lround(origin.y())));
}

QPointF TreePaneCanvasHost::visibleCentre() const {
    const QSizeF v = visibleSize();
    return origin() + QPointF(v.width() / 2, v.height() / 2);
}

void TreePaneCanvasHost::queueApply() {
    if (applyQueued_) return;
    applyQueued_ = true;
    QPointer<TreePaneCanvasHost> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // Cleared before the work, so a request raised during applySize queues another turn
        // instead of being lost.
        self->applyQueued_ = false;
        self->applySize();
    });
}

void TreePaneCanvasHost::applySize() {
    const QSizeF doc = treezoom::documentSize(visibleSize(), content_, settings_.zoom());
    // Rounded up so that a fraction never cuts off the document's edge: 800.2 becomes 801.
    const QSize size(static_cast<int>(std::ceil(doc.width())), static_cast<int>(std::ceil(doc.height())));
    if (document_->size() != size) document_->resize(size);
}

void TreePaneCanvasHost::applyZoom(double zoom, QPointF anchorDoc) {
    const double old = settings_.zoom();
    const auto next = treezoom::nextZoom(old, zoom);
    if (!next) return;
    // Read before the re-frame: a shrinking document clamps the scroll.
    const QPointF before = origin();
    settings_.setZoom(*next);
    // Called directly, not queued, because the next line needs the document's new size both for
    // the anchor and for the scroll ranges.
    applySize();
    setOrigin(treezoom::anchoredOrigin(anchorDoc, before, old, *next, document_->size(), visibleSize()));
}

void TreePaneCanvasHost::zoomStep(double delta) {
    applyZoom(treezoom::stepped(settings_.zoom(), delta), visibleCentre());
}

void TreePaneCanvasHost::zoomReset() { applyZoom(treezoom::resetZoom, visibleCentre()); }

void TreePaneCanvasHost::pinchBegan() {
    pinching_ = true;
    pinchStartZoom_ = settings_.zoom();
    pinchMagnification_ = 0;
}

// Always computed from the zoom at the start and the whole magnification so far. Steps too small
// for applyZoom to accept are therefore not lost; they add up until the total makes a difference.
// A change without a begin starts its own pinch.
void TreePaneCanvasHost::pinchChanged(double magnification, QPointF anchorDoc) {
    if (!pinching_) pinchBegan();
    pinchMagnification_ = magnification;
    applyZoom(treezoom::pinched(pinchStartZoom_, magnification), anchorDoc);
}

QRect TreePaneCanvasHost::popoverRoom() const {
    const QRect area(mapToGlobal(QPoint(0, 0)), size());
    return area.adjusted(0, 0, 0, -(toolbarInset + TreeToolbar::height));
}

void TreePaneCanvasHost::placeToolbar() {
    // With an inset of 12, a host 300 wide gets a row 276 wide; a host narrower than 24 gets width
    // 0, not a negative one.
    toolbar_->setGeometry(toolbarInset, height() - toolbarInset - TreeToolbar::height,
                          std::max(0, width() - 2 * toolbarInset), TreeToolbar::height);
    // Beside the pill the row lets clicks, scrolls and pinches through.
    toolbar_->setMask(QRegion(0, 0, static_cast<int>(std::ceil(region_->width)), TreeToolbar::height));
    toolbar_->raise();
}

void TreePaneCanvasHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scroll_->setGeometry(rect());
    placeToolbar();
}

// Returning false lets the watched widget handle the event as usual, as with resizes; only the
// three pinch gestures are consumed.
bool TreePaneCanvasHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        applySize();
        return false;
    }
    if (event->type() != QEvent::NativeGesture) return false;
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    // The position is relative to whichever filtered widget got the gesture, so it goes through
    // screen coordinates to become a document point.
    const QPointF at = document_->mapFromGlobal(widget->mapToGlobal(gesture->position()));
    switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture: pinchBegan(); return true;
        case Qt::ZoomNativeGesture:
            // Qt hands over each step; the pinch's total is their sum.
            pinchChanged(pinchMagnification_ + gesture->value(), at);
            return true;
        case Qt::EndNativeGesture: pinching_ = false; return true;
        default: return false;
    }
}

}  // namespace tarnwick
