/*
 * Lays out a tab as a tree of widgets: a canvas insets its children, splits divide the space, and
 * the leaves are rounded cards with a ring on top. Geometry flows down through resize and show
 * events, and a card rebuilds its mask and ring from its own size. Divider drags ask the window
 * host for a save. A header turns a press into one `clicked` at release or one `dragStarted`,
 * never both.
 */
#include "Tarnwick/UI/Splits/PaneViews.h"

#include <cmath>

#include <QChildEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QSplitterHandle>

#include <QApplication>

#include "Tarnwick/UI/Splits/WindowHost.h"

namespace tarnwick {

namespace {

// Chrome on the dark theme: white with these alphas.
constexpr double ringAlphaFocused = 0.16, ringAlphaPlain = 0.08;
constexpr double hoverTintAlpha = 0.04, gripAlpha = 0.45;

QColor whiteAlpha(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }

// A divider that draws nothing: the gap shows the canvas behind it.
class InvisibleHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    // The handle still takes the mouse, so the empty gap can be dragged.
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

// --- Canvas

const QColor CanvasView::background(14, 14, 16);

CanvasView::CanvasView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    setPalette(pal);
}

QRect CanvasView::contentRect() const {
    // An unset callback counts as not at the edge. An 800 x 600 canvas gives (3, 4, 792, 591)
    // beside a sidebar and (5, 4, 790, 591) at the window's edge.
    const int left = leftEdgeAtWindow && leftEdgeAtWindow() ? insetLeftAtWindowEdge : insetLeft;
    return QRect(left, insetTop, std::max(width() - left - insetRight, 0),
                 std::max(height() - insetTop - insetBottom, 0));
}

void CanvasView::layoutNow() {
    placed_ = contentRect();
    for (QWidget* child : treeChildren()) child->setGeometry(placed_);
}

std::vector<QWidget*> CanvasView::treeChildren() const {
    std::vector<QWidget*> out;
    // Dialogs and popups parented to the canvas are windows of their own and must not be stretched
    // to the layout.
    for (QObject* o : children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) out.push_back(w);
    return out;
}

void CanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutNow();
}

void CanvasView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layoutNow();
}

// --- Split

PaneSplitView::PaneSplitView(bool vertical, QWidget* parent)
    : QSplitter(vertical ? Qt::Horizontal : Qt::Vertical, parent) {
    setHandleWidth(dividerThickness);
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QSplitter::splitterMoved, this, [this] { dividerDidMove(); });
}

QSplitterHandle* PaneSplitView::createHandle() { return new InvisibleHandle(orientation(), this); }

// Runs for drags only: `setSizes` does not emit `splitterMoved`, so placing dividers from code
// asks for no save.
void PaneSplitView::dividerDidMove() {
    if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
}

int PaneSplitView::extent() const { return isVertical() ? contentsRect().width() : contentsRect().height(); }

void PaneSplitView::setDividerPositions(const std::vector<double>& positions) {
    const int n = count();
    if (n < 2) return;
    const int t = handleWidth();
    const int total = extent();
    QList<int> sizes;
    int start = 0;
    for (int i = 0; i + 1 < n; ++i) {
        // Whole pixels, rounded down at every level, so nested runs stay
        // within a pixel of each other.
        const int edge = i < static_cast<int>(positions.size()) ? static_cast<int>(std::floor(positions[i]))
                                                                : start + sizes.value(i, 0);
        // With 1000 px and positions 300.7 and 600.2 the edges are 300 and 600. The next child
        // starts 4 px past each, so the sizes are 300, 296 and 396, which make 1000 with the two
        // gaps. An edge before `start` gives 0, not a negative size.
        sizes.append(std::max(edge - start, 0));
        start = edge + t;
    }
    sizes.append(std::max(total - start, 0));
    setSizes(sizes);
}

QRect PaneSplitView::expectedChildRect(int index) const {
    const QList<int> s = sizes();
    if (index < 0 || index >= s.size()) return {};
    const QRect area = contentsRect();
    // A hidden child takes up neither size nor gap. With sizes 300, 296 and 396 the third child
    // starts at 304 + 300 = 604.
    int start = 0;
    for (int j = 0; j < index; ++j)
        if (!widget(j)->isHidden()) start += s[j] + handleWidth();
    if (isVertical()) return QRect(area.x() + start, area.y(), s[index], area.height());
    return QRect(area.x(), area.y() + start, area.width(), s[index]);
}

// The recursion goes through splitters only, so a splitter inside a leaf's own content is not
// searched. Null gives an empty list.
std::vector<QWidget*> layoutOrder(QWidget* view) {
    std::vector<QWidget*> out;
    if (!view) return out;
    if (auto* split = qobject_cast<QSplitter*>(view)) {
        for (int i = 0; i < split->count(); ++i) {
            auto leaves = layoutOrder(split->widget(i));
            out.insert(out.end(), leaves.begin(), leaves.end());
        }
        return out;
    }
    out.push_back(view);
    return out;
}

// --- Card and ring

// Drawn above the pane's content, which would otherwise cover the ring.
class PaneContainerView::Ring : public QWidget {
public:
    explicit Ring(PaneContainerView* owner) : QWidget(owner), owner_(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double width = owner_->ringFocused() ? 2 : 1;
        p.setPen(QPen(whiteAlpha(owner_->ringFocused() ? ringAlphaFocused : ringAlphaPlain), width));
        p.setBrush(Qt::NoBrush);
        // The path is rebuilt only for a new size or stroke width. A stroke straddles its path, so
        // an inset of half the width keeps it inside the card: the 2-px focused ring runs 1 px in.
        if (pathSize_ != size() || pathWidth_ != width) {
            path_ = owner_->cardPath(width / 2);
            pathSize_ = size();
            pathWidth_ = width;
        }
        p.drawPath(path_);
    }
    // Only the band along the edges and round the corners is the ring's: a
    // terminal repainting its rows below then repaints no ring over them.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The band has to hold the 6-px corner curve and the stroke. A 600 x 400 card leaves out
        // an inner 584 x 384; at 16 px or less on a side nothing is left out.
        const int band = cornerRadius + 2;
        const QRect inner = rect().adjusted(band, band, -band, -band);
        setMask(inner.isEmpty() ? QRegion(rect()) : QRegion(rect()).subtracted(QRegion(inner)));
    }

private:
    PaneContainerView* owner_;
    QPainterPath path_;
    QSize pathSize_;
    double pathWidth_ = 0;
};

PaneContainerView::PaneContainerView() {
    setMinimumSize(minimumSide, minimumSide);
    resize(600, 400);
    // `ring_` is still null while Ring's constructor adds it as a child, so `childEvent` tests it
    // before use.
    ring_ = new Ring(this);
    ring_->setGeometry(rect());
}

void PaneContainerView::setRingFocused(bool focused) {
    if (ringFocused_ == focused) return;
    ringFocused_ = focused;
    ring_->update();
}

QPainterPath PaneContainerView::cardPath(double inset) const {
    QPainterPath path;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The radius shrinks with the inset so that the inner curve stays parallel to the card's edge:
    // inset 1 gives radius 5.
    path.addRoundedRect(r, cornerRadius - inset, cornerRadius - inset);
    return path;
}

void PaneContainerView::updateCardShape() {
    ring_->setGeometry(rect());
    ring_->raise();
    // The mask clips children as well, which keeps square content out of the rounded corners. It
    // does not follow the size by itself, so each resize sets it anew.
    setMask(QRegion(cardPath().toFillPolygon().toPolygon()));
}

void PaneContainerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateCardShape();
}

void PaneContainerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateCardShape();
}

void PaneContainerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = palette().color(QPalette::Window);
    // A translucent card replaces what lies under it, so the window's alpha
    // is the card's and not the sum of every layer.
    if (fill.alpha() < 255) p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillPath(cardPath(), fill);
}

void PaneContainerView::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // Views added later stack above the ring: keep it on top.
    if (event->added() && ring_ && event->child() != ring_) ring_->raise();
}

// --- Header

PaneHeaderView::PaneHeaderView(QWidget* parent) : QWidget(parent) {
    // Lets the cursor change over the button strip with no button down. Moves then arrive without
    // a press, so `mouseMoveEvent` has to test the button itself.
    setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);
    fade_.setDuration(hoverFadeMs);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hover_ = v.toDouble();
        update();
    });
}

bool PaneHeaderView::inButtonStrip(const QPointF& at) const { return at.x() >= width() - buttonStripWidth; }

void PaneHeaderView::fadeHover(double to) {
    fade_.stop();
    fade_.setStartValue(hover_);
    fade_.setEndValue(to);
    fade_.start();
}

void PaneHeaderView::paintEvent(QPaintEvent*) {
    if (hover_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), whiteAlpha(hoverTintAlpha * hover_));
    // The grip: two columns of three dots, 6 x 10, nine points in.
    const int top = height() - (static_cast<int>(std::lround((height() - 10) / 2.0)) - 1 + 10);
    // In a header 28 high `top` is 28 - (9 - 1 + 10) = 10, so the dots sit at y 10, 14 and 18 and
    // at x 9 and 13.
    p.setPen(Qt::NoPen);
    p.setBrush(whiteAlpha(gripAlpha * hover_));
    for (int col = 0; col < 2; ++col)
        for (int row = 0; row < 3; ++row) p.drawEllipse(QRectF(9 + col * 4, top + row * 4, 2, 2));
}

void PaneHeaderView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Hover chrome only in the active window.
    if (window()->isActiveWindow()) fadeHover(1);
}

void PaneHeaderView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    fadeHover(0);
}

void PaneHeaderView::mouseMoveEvent(QMouseEvent* event) {
    setCursor(inButtonStrip(event->position()) ? Qt::ArrowCursor : Qt::OpenHandCursor);
    QWidget::mouseMoveEvent(event);
    if (dragPending_ && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        // The release that follows neither focuses nor zooms.
        dragPending_ = false;
        // Cleared before the signal: the slot may run the drag until it ends, and events in
        // between must find no press pending.
        clickCount_ = 0;
        Q_EMIT dragStarted();
    }
}

void PaneHeaderView::mousePressEvent(QMouseEvent* event) {
    // Never passed on: the header does not move the window.
    if (event->button() != Qt::LeftButton || inButtonStrip(event->position())) return;
    dragPending_ = true;
    pressPos_ = event->position().toPoint();
    clickCount_ = 1;
}

// Qt sends press, release, double click, release, so `clicked(1)` has already gone out when the
// second release sends `clicked(2)`.
void PaneHeaderView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || inButtonStrip(event->position())) return;
    dragPending_ = true;
    clickCount_ = 2;
}

void PaneHeaderView::mouseReleaseEvent(QMouseEvent*) {
    // Both are reset whatever follows, so a press cannot outlive its release. `pane` turns null
    // once the pane is destroyed, and then nothing is sent.
    const bool pending = std::exchange(dragPending_, false);
    const int clicks = std::exchange(clickCount_, 0);
    if (!pending || pane.isNull()) return;
    Q_EMIT clicked(clicks);
}

}  // namespace tarnwick
