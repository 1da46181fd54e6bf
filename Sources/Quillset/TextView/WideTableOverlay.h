#pragma once
// A table wider than the page, shown at its natural size in a strip of its
// own that scrolls sideways under a slim scroller, laid over the table's
// place in the text. Vertical wheel turns go on to the page.

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <optional>

#include "Quillset/Style/Picture.h"

namespace quillset {

class NativeTextView;
class WideTableOverlay;

// The table's picture; a click puts the caret at the table's first character.
class WideTableImageView : public QWidget {
    Q_OBJECT

public:
    explicit WideTableImageView(const Picture& image, QWidget* parent = nullptr);

    QPointer<WideTableOverlay> ownerOverlay;
    const Picture& image() const { return image_; }
    // Sized to the inset plus the picture; drawn right of the inset.
    void setImage(const Picture& image, double leftInset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Picture image_;
    double leftInset_ = 0;
};

// No track; a 5-point rounded knob.
class SubtleScroller : public QScrollBar {
    Q_OBJECT

public:
    explicit SubtleScroller(QWidget* parent = nullptr);
    // The knob's rectangle, empty when there is nothing to draw.
    QRectF knobRect();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class WideTableOverlay : public QScrollArea {
    Q_OBJECT

public:
    WideTableOverlay(int64_t sourceID, const Picture& image, NativeTextView* ownerTextView, int64_t anchorLocation);

    const int64_t sourceID;
    int64_t anchorTextLocation;
    QPointer<NativeTextView> ownerTextView;
    double leftContentInset = 0;
    WideTableImageView* tableImageView;  // owned through the scroll area

    // Applies `leftContentInset` when it differs by more than half a point.
    void applyLeftInset();
    double horizontalOffset() const;
    // Reached once the strip is laid out, when it is not yet.
    void scrollToOffset(double x);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scrollOffsetDidChange();
    double appliedInset_ = 0;
    std::optional<int> pendingOffset_;
};

}  // namespace quillset
