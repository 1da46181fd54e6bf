#pragma once
// A picture the stylers hang on an anchor character: a size in points and a
// function that draws it over a painter in its own coordinates (0, 0, width,
// height). Made from a host image or drawn on demand (a table), so a wide
// picture is painted at the target's scale and never held as one big bitmap.

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <memory>

namespace quillset {

class Picture {
public:
    using DrawFunction = std::function<void(QPainter&)>;

    Picture() = default;
    Picture(QSizeF size, DrawFunction draw);
    // The image at its device-independent size.
    static Picture fromImage(const QImage& image);
    // The image laid out at `size`, whatever its own.
    static Picture fromImage(const QImage& image, QSizeF size);

    QSizeF size() const { return size_; }
    bool isNull() const { return !draw_; }
    // Scaled from the picture's size into `target`; the painter is restored.
    void draw(QPainter& painter, const QRectF& target) const;
    // A bitmap of the picture at `scale` device pixels per point.
    QImage toImage(double scale) const;

    // The same picture: one size and one drawing, shared by copies.
    bool operator==(const Picture& o) const { return size_ == o.size_ && draw_ == o.draw_; }

private:
    QSizeF size_;
    std::shared_ptr<const DrawFunction> draw_;
};

}  // namespace quillset
