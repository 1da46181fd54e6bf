#pragma once
// A transparent layer over a browser pane's pages. While comment mode is on
// it takes the pointer and the keys: moves report a hover point, a press
// released within 3 points is a click, Escape leaves the mode, other keys
// are swallowed and the wheel is handed back to the page. It outlines the
// element under the pointer with its label. Off, it lets every event
// through to the page. Main thread.

#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QWheelEvent;

namespace tarnwick {

class AnnotationOverlayView : public QWidget {
    Q_OBJECT
public:
    struct Highlight {
        QRectF rect;
        QString label;
    };

    explicit AnnotationOverlayView(QWidget* parent = nullptr);

    bool inspectEnabled() const { return inspectEnabled_; }
    void setInspectEnabled(bool on);
    const std::optional<Highlight>& inspectHighlight() const { return inspectHighlight_; }
    void setInspectHighlight(std::optional<Highlight> highlight);

    std::function<void(std::optional<QPointF>)> onInspectHover;
    std::function<void(QPointF)> onInspectClick;
    std::function<void()> onInspectEscape;
    std::function<void(QWheelEvent*)> onScrollWheel;

    // The label's box for a highlight of `rect` with text of `textSize`, in
    // an overlay `width` wide.
    static QRectF labelBox(const QRectF& rect, QSizeF textSize, double width);
    static QFont labelFont();
    static QColor accent();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool inspectEnabled_ = false;
    std::optional<QPointF> inspectDown_;
    bool inspectDragged_ = false;
    std::optional<Highlight> inspectHighlight_;
};

}  // namespace tarnwick
