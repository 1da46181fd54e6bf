#pragma once
// One line of text drawn with the font's tabular digits (OpenType "tnum"),
// so numbers in a column line up in a proportional font. Qt 6.4 has no
// font feature setting: the line is shaped with HarfBuzz over the font's
// own tables and drawn as a glyph run. A font without the feature draws its
// usual digits. Main thread.

#include <QFont>
#include <QGlyphRun>
#include <QPointF>
#include <QString>

class QPainter;

namespace tarnwick {

class TabularText {
public:
    TabularText(const QString& text, const QFont& font);

    // The glyphs with positions from a baseline origin; empty when the font
    // could not be shaped (then `draw` falls back to the painter's text).
    const QGlyphRun& glyphs() const { return run_; }
    double advance() const { return advance_; }
    // Draws at `baseline` in the painter's pen.
    void draw(QPainter& painter, QPointF baseline) const;

private:
    QString text_;
    QFont font_;
    QGlyphRun run_;
    double advance_ = 0;
};

}  // namespace tarnwick
