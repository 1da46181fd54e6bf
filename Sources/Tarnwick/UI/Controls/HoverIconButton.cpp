/*
 * Paints an icon button by hand and repaints it when its hover flag or base colour changes. Enter
 * and leave events and syncHoverToPointer() go through setHovered(), which ignores repeats.
 * paintEvent() then picks the fill, a base colour winning over the hover tint, and centres the
 * icon on top.
 */
#include "Tarnwick/UI/Controls/HoverIconButton.h"

#include <QCursor>
#include <QPainter>
#include <QPainterPath>

#include "Tarnwick/Core/Appearance/ThemeStore.h"

namespace tarnwick {

HoverIconButton::HoverIconButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

QColor HoverIconButton::hoverColor(bool light) {
    return light ? QColor::fromRgbF(0, 0, 0, 0.078f) : QColor::fromRgbF(1, 1, 1, 0.06f);
}

void HoverIconButton::setBaseBackground(std::optional<QColor> color) {
    base_ = color;
    update();
}

void HoverIconButton::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    update();
}

void HoverIconButton::syncHoverToPointer() {
    if (!window() || !isVisible() || !window()->isActiveWindow()) {
        setHovered(false);
        return;
    }
    // A parent can clip the button away while the pointer is still within rect(); the visible
    // region rules that case out.
    setHovered(rect().contains(mapFromGlobal(QCursor::pos())) && !visibleRegion().isEmpty());
}

void HoverIconButton::enterEvent(QEnterEvent*) { setHovered(true); }

void HoverIconButton::leaveEvent(QEvent*) { setHovered(false); }

void HoverIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    std::optional<QColor> fill = base_;
    // The enabled test sits here and not in setHovered(), so hovered_ may be true on a disabled
    // button that shows no tint.
    if (!fill && hovered_ && isEnabled()) fill = hoverColor(ThemeStore::shared().theme().isLight);
    if (fill) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 5, 5);
        p.fillPath(path, *fill);
    }
    const QSize size = iconSize();
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    icon().paint(&p, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

}  // namespace tarnwick
