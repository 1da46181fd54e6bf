/*
 * Sizes a chip by the pixels its text really paints, not by the font's metrics, and draws the text
 * shifted so that this ink starts exactly at the padding. A new text or a new screen scale leads
 * to a relayout, which measures again and fixes the widget's size; painting then relies on the
 * stored layout. Mouse clicks are consumed only while a click handler is set.
 */
#include "Tarnwick/UI/Controls/HeaderChipView.h"

#include <cmath>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

namespace tarnwick {

namespace {
constexpr double margin = 4;  // blank space around the measured text, logical pixels
}

std::optional<HeaderChipView::Layout> HeaderChipView::measure(const QString& text, const QFont& font, double padding,
                                                              double scale) {
    // Written as a negation so that a NaN scale is refused as well.
    if (text.isEmpty() || !(scale > 0)) return std::nullopt;
    const QFontMetricsF fm(font);
    const double w = fm.horizontalAdvance(text), h = fm.height();
    // Rounded up so the canvas never cuts the box: a width of 20.3 at scale 1.5 gives ceil(1.5 *
    // 28.3) = 43 pixels.
    const int W = static_cast<int>(std::ceil(scale * (w + 2 * margin)));
    const int H = static_cast<int>(std::ceil(scale * (h + 2 * margin)));
    if (W < 1 || H < 1) return std::nullopt;
    QImage canvas(W, H, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) return std::nullopt;
    canvas.fill(Qt::transparent);
    // From here the painter works in logical units, while the scan below still counts device
    // pixels.
    canvas.setDevicePixelRatio(scale);
    {
        QPainter p(&canvas);
        p.setFont(font);
        p.setPen(Qt::black);
        // Baseline at margin + ascent: the text's box starts `margin` in.
        p.drawText(QPointF(margin, margin + fm.ascent()), text);
    }
    // The bounds start inside out, so the first inked pixel sets all four. A maxX still at -1
    // means nothing was painted, as with a text of spaces.
    int minX = W, maxX = -1, minY = H, maxY = -1;
    for (int y = 0; y < H; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < W; ++x)
            if (qAlpha(line[x]) >= inkThreshold) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    }
    if (maxX < 0) return std::nullopt;
    Layout out;
    out.scale = scale;
    const int m = static_cast<int>(std::lround(margin * scale));
    // Measured from the box's top-left drawing point, y growing down; the
    // chip draws the box's top-left at (padPx - x0, padPx - y0).
    out.ink = {minX - m, minY - m, maxX - minX + 1, maxY - minY + 1};
    // At scale 2 the margin is 8 pixels, so ink in columns 10 to 49 gives x0 = 2 and w = 40.
    // Padding 6 becomes 12 pixels, and the width (40 + 24) / 2 = 32. A glyph reaching left of its
    // drawing point makes x0 negative.
    out.padPx = static_cast<int>(std::lround(scale * padding));
    out.size = QSizeF((out.ink.w + 2 * out.padPx) / scale, (out.ink.h + 2 * out.padPx) / scale);
    return out;
}

HeaderChipView::HeaderChipView(const QString& text, const QFont& font, const QColor& fill, double padding,
                               QWidget* parent)
    : QWidget(parent), fillColor(fill), text_(text), font_(font), padding_(padding) {
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
    relayout();
}

void HeaderChipView::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    relayout();
}

// Before the window has a native handle this is only a guess from the primary screen; showEvent
// compares it again.
double HeaderChipView::currentScale() const {
    if (const QWidget* w = window(); w && w->windowHandle()) return w->devicePixelRatioF();
    if (QScreen* s = QGuiApplication::primaryScreen()) return s->devicePixelRatio();
    return 2;
}

void HeaderChipView::relayout(double scale) {
    if (!(scale > 0)) scale = currentScale();
    auto measured = measure(text_, font_, padding_, scale);
    if (!measured) return;  // no ink: the last layout stays
    layout_ = *measured;
    // Widgets have whole logical sizes, so a fractional one is rounded up rather than clipping the
    // chip.
    setFixedSize(static_cast<int>(std::ceil(layout_.size.width())), static_cast<int>(std::ceil(layout_.size.height())));
    updateGeometry();
    update();
}

QSize HeaderChipView::sizeHint() const {
    return {static_cast<int>(std::ceil(layout_.size.width())), static_cast<int>(std::ceil(layout_.size.height()))};
}

void HeaderChipView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native handle may not exist before the first show, so the watch is set here; the stored
    // connection keeps later shows from adding another.
    if (QWindow* handle = window()->windowHandle(); handle && !screenWatch_) {
        screenWatch_ = connect(handle, &QWindow::screenChanged, this, [this] {
            if (currentScale() != layout_.scale) relayout();
        });
    }
    if (currentScale() != layout_.scale) relayout();
}

void HeaderChipView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    p.fillPath(shape, fillColor);
    if (layout_.scale <= 0) return;
    const double s = layout_.scale;
    const QFontMetricsF fm(font_);
    // With x0 = 2, padPx = 12 and scale 2, the text is drawn from 5; its ink begins one logical
    // pixel later, at the padding of 6.
    const QPointF origin((layout_.padPx - layout_.ink.x0) / s, (layout_.padPx - layout_.ink.y0) / s);
    p.setFont(font_);
    p.setPen(textColor);
    p.drawText(origin + QPointF(0, fm.ascent()), text_);
}

void HeaderChipView::mousePressEvent(QMouseEvent* event) {
    if (onClick) {
        event->accept();  // the header below must not start a drag
        return;
    }
    QWidget::mousePressEvent(event);
}

void HeaderChipView::mouseReleaseEvent(QMouseEvent* event) {
    if (onClick) {
        event->accept();
        // A release outside the chip is consumed without a click, so dragging off it cancels the
        // press.
        if (rect().contains(event->position().toPoint())) onClick();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tarnwick
