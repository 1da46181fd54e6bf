/*
 * Keeps a drawing as a shared function plus a size, and replays it scaled into any target.
 * Painting and making a bitmap go through the same draw call.
 */
#include "Quillset/Style/Picture.h"

#include <cmath>

namespace quillset {

Picture::Picture(QSizeF size, DrawFunction draw)
    : size_(size), draw_(draw ? std::make_shared<const DrawFunction>(std::move(draw)) : nullptr) {}

Picture Picture::fromImage(const QImage& image) { return fromImage(image, image.deviceIndependentSize()); }

Picture Picture::fromImage(const QImage& image, QSizeF size) {
    // The lambda holds its own QImage, so the caller's may go away.
    return Picture(size, [image, size](QPainter& p) { p.drawImage(QRectF(QPointF(0, 0), size), image); });
}

void Picture::draw(QPainter& painter, const QRectF& target) const {
    // An empty size would divide by zero below.
    if (!draw_ || size_.width() <= 0 || size_.height() <= 0) return;
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / size_.width(), target.height() / size_.height());
    (*draw_)(painter);
    painter.restore();
}

QImage Picture::toImage(double scale) const {
    const int w = int(std::ceil(size_.width() * scale)), h = int(std::ceil(size_.height() * scale));
    // At least one pixel each way: a null picture gives a 1 by 1 transparent image, as QPainter
    // can't paint on an empty one.
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p, QRectF(0, 0, size_.width() * scale, size_.height() * scale));
    return image;
}

}  // namespace quillset
