/*
 * Draws a floating button from a cached picture. `paintEvent` compares the current key with the
 * one the picture was drawn for, calls `drawFace` only when they differ, and then copies the
 * picture to the widget. `setLook` just stores the new look and asks for a repaint; the changed
 * key does the rest.
 */
#include "Tarnwick/UI/Panes/FloatingPaneButton.h"

#include <QPainter>
#include <QPainterPath>

#include "Tarnwick/Core/Appearance/ThemeStore.h"

namespace tarnwick {

using panes::floatingButtonSide;
using panes::floatingIconSide;

namespace {

QColor floatingColor(const panes::Rgba& c) {
    QColor color(c.r, c.g, c.b);
    color.setAlphaF(static_cast<float>(c.alpha));
    return color;
}

}  // namespace

bool lightThemeNow() { return ThemeStore::shared().theme().isLight; }

QColor floatingIconColor() { return floatingColor(panes::floatingIconColour(lightThemeNow())); }

FloatingPaneButton::FloatingPaneButton(QWidget* parent) : QToolButton(parent) {
    setFixedSize(floatingButtonSide, floatingButtonSide);
    setIconSize(QSize(floatingIconSide, floatingIconSide));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAutoRaise(true);
    colours_ = panes::floatingButtonColours(false, lightThemeNow());
}

void FloatingPaneButton::setLook(bool active, bool lightTheme, const QIcon& icon) {
    active_ = active;
    colours_ = panes::floatingButtonColours(active, lightTheme);
    setIcon(icon);
    update();
}

// Whatever `drawFace` depends on must be in the key, or a change would leave the old picture up.
// `active_` is not, as it shows only through the colours.
FloatingPaneButton::FaceKey FloatingPaneButton::faceKey() const {
    return {size(), iconSize(), devicePixelRatioF(), icon().cacheKey(), colours_};
}

void FloatingPaneButton::drawFace(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so a border 1 wide needs an inset of 0.5 to stay inside the
    // widget.
    const double half = panes::floatingBorderWidth / 2;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), panes::floatingCornerRadius,
                         panes::floatingCornerRadius);
    p.fillPath(shape, floatingColor(colours_.background));
    p.setPen(QPen(floatingColor(colours_.border), panes::floatingBorderWidth));
    p.drawPath(shape);
    const QSize size = iconSize();
    icon().paint(&p, QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void FloatingPaneButton::paintEvent(QPaintEvent*) {
    if (const FaceKey key = faceKey(); face_.isNull() || !(key == faceFor_)) {
        // Sized in device pixels: 26 points at a ratio of 1.5 give 39.
        face_ = QPixmap((QSizeF(size()) * key.pixelRatio).toSize());
        face_.setDevicePixelRatio(key.pixelRatio);
        face_.fill(Qt::transparent);
        QPainter onFace(&face_);
        drawFace(onFace);
        faceFor_ = key;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, face_);
}

}  // namespace tarnwick
