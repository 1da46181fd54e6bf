#pragma once
// The sideways viewport of a terminal pane in wide mode: it holds the
// terminal view at a fixed least width (the screen's) and at the viewport's
// height, shows a horizontal scroll bar only when the view is wider than the
// pane, never scrolls vertically and draws no frame or background of its own.

#include <QPointer>
#include <QScrollArea>

namespace tarnwick {

class WideTerminalScroll : public QScrollArea {
    Q_OBJECT
public:
    explicit WideTerminalScroll(QWidget* parent = nullptr);
    // Takes the view in; it keeps at least `width` pixels.
    void hold(QWidget* view, int width);
    // Gives the view back without a least width; the caller re-parents it.
    QWidget* release();
    int heldWidth() const { return width_; }

private:
    int width_ = 0;
};

}  // namespace tarnwick
