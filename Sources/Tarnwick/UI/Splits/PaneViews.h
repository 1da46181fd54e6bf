#pragma once
// The views of a tab's split layout. There is no model tree: the widget tree
// under a tab's canvas is the layout. Inner nodes are `PaneSplitView`s (two
// children, side by side or stacked), leaves are the panes'
// `PaneContainerView`s (rounded cards with a focus ring), each topped by a
// `PaneHeaderView` (hover tint, grip, click to focus, double-click to zoom).
// Main thread only.

#include <functional>
#include <vector>

#include <QPainterPath>
#include <QPointer>
#include <QSplitter>
#include <QVariantAnimation>
#include <QWidget>

namespace tarnwick {

class Pane;

// The root of a tab's split tree and, while zoomed, the zoomed card; every
// child gets the same inset rectangle.
class CanvasView : public QWidget {
    Q_OBJECT
public:
    // The window background shows through these margins and the gaps.
    static constexpr int insetTop = 4, insetBottom = 5, insetRight = 5;
    static constexpr int insetLeft = 3, insetLeftAtWindowEdge = 5;
    static const QColor background;

    explicit CanvasView(QWidget* parent = nullptr);

    // Whether the canvas's left edge lies at the window's edge (no sidebar).
    std::function<bool()> leftEdgeAtWindow;

    // The rectangle the layout gives every child, from the current size.
    QRect contentRect() const;
    // The rectangle of the last layout pass (a hidden canvas is laid out
    // again only once it shows).
    QRect placedRect() const { return placed_; }
    void layoutNow();
    // The direct child widgets: the root, and the zoomed card while zoomed.
    std::vector<QWidget*> treeChildren() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QRect placed_;
};

// A split: `isVertical` means side by side (a horizontal QSplitter). Its
// divider is a 4-px gap of window background that draws nothing.
class PaneSplitView : public QSplitter {
    Q_OBJECT
public:
    static constexpr int dividerThickness = 4;

    explicit PaneSplitView(bool vertical, QWidget* parent = nullptr);

    bool isVertical() const { return orientation() == Qt::Horizontal; }
    // Width when side by side, else height.
    int extent() const;
    // Places divider i's leading edge at positions[i]; a divider past the
    // split's end is ignored.
    void setDividerPositions(const std::vector<double>& positions);
    // The rectangle the split gives its child at `index`, from its sizes.
    QRect expectedChildRect(int index) const;

protected:
    QSplitterHandle* createHandle() override;

private:
    void dividerDidMove();
};

// The leaves of a split tree in layout order: a split gives its children's
// leaves left to right (top to bottom), any other widget is itself a leaf.
std::vector<QWidget*> layoutOrder(QWidget* view);

class PaneContainerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 6;
    // Below this a card stops shrinking in a split (the drag stops there).
    static constexpr int minimumSide = 40;

    PaneContainerView();

    QPointer<Pane> pane;

    bool ringFocused() const { return ringFocused_; }
    void setRingFocused(bool focused);
    // The card outline in the container's coordinates.
    QPainterPath cardPath(double inset = 0) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    class Ring;
    void updateCardShape();
    Ring* ring_ = nullptr;
    bool ringFocused_ = false;
};

class PaneHeaderView : public QWidget {
    Q_OBJECT
public:
    // The rightmost strip holds the header's buttons: no drag, focus or zoom.
    static constexpr int buttonStripWidth = 62;
    static constexpr int hoverFadeMs = 140;

    explicit PaneHeaderView(QWidget* parent = nullptr);

    QPointer<Pane> pane;
    bool dragPending() const { return dragPending_; }

Q_SIGNALS:
    // The pointer moved far enough with the button down: whoever owns the
    // header runs the drag (it returns when the drag ends).
    void dragStarted();
    // A click (1) or double click (2) outside the button strip, at release.
    void clicked(int count);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool inButtonStrip(const QPointF& at) const;
    void fadeHover(double to);
    QVariantAnimation fade_;
    double hover_ = 0;
    bool dragPending_ = false;
    QPoint pressPos_;
    int clickCount_ = 0;
};

}  // namespace tarnwick
