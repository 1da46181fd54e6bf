#pragma once
// The tree's fourteen stroked glyphs, built from fixed coordinates on the
// icon set's 24-unit grid. Only the rectangle's width sets the scale; the
// outline is stroked, never filled. Main thread (painting).

#include <optional>
#include <string_view>

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace tarnwick {

struct LucideIcon {
    enum class Glyph {
        bot,
        terminal,
        check,
        plug,
        code,
        box,
        minus,
        plus,
        sliders,
        chevronLeft,
        user,
        gitBranch,
        tag,
        message
    };

    Glyph glyph = Glyph::bot;
    double size = 24;
    QColor color{};
    bool operator==(const LucideIcon&) const = default;

    static QPainterPath path(Glyph glyph, const QRectF& rect);
    // The icon set's 2-unit stroke at `size`.
    static double lineWidth(double size) { return size * 2 / 24; }
    static std::string_view name(Glyph glyph);
    static std::optional<Glyph> named(std::string_view name);

    // Strokes the glyph in a size × size square centred on `centre`.
    void paint(QPainter& painter, QPointF centre) const;
};

}  // namespace tarnwick
