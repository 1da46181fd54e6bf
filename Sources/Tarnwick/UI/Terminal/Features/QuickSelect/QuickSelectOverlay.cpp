/*
 * Turns the hits into pixel rectangles once per update and paints them as faint highlights with
 * yellow label tags. setHits rebuilds the whole tag list for the prefix typed so far, then covers
 * the parent and shows the widget; painting reads only that list. Clearing empties it and hides
 * the widget.
 */
#include "Tarnwick/UI/Terminal/Features/QuickSelect/QuickSelectOverlay.h"

#include <algorithm>

#include <QFontDatabase>
#include <QPainter>

namespace tarnwick {

namespace {
constexpr double tagHeight = 15;
}

QuickSelectOverlay::QuickSelectOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

QFont QuickSelectOverlay::labelFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(10);
    font.setBold(true);
    return font;
}

QColor QuickSelectOverlay::yellow() { return QColor(255, 204, 0); }

void QuickSelectOverlay::setHits(const std::vector<quickselect::Hit>& hits, const std::string& typed, double cellWidth,
                                 double cellHeight) {
    tags_.clear();
    // With no usable cell size nothing can be placed: the old tags are gone and the repaint
    // removes them from view.
    if (cellWidth <= 0 || cellHeight <= 0) {
        update();
        return;
    }
    for (const quickselect::Hit& hit : hits) {
        // An empty prefix keeps every hit; with "a" typed, "ab" stays and "sd" goes.
        if (!hit.label.starts_with(typed)) continue;
        const double y0 = cellHeight * hit.row;
        // Eight units a letter plus six of padding: a label of two letters is 22 wide.
        const double labelWidth = 8.0 * static_cast<double>(hit.label.size()) + 6;
        // The end column is exclusive: with cells 8 wide, columns 3 to 7 give a highlight at x 24,
        // 32 wide. The tag starts 2 further left, but not beyond the view's edge, and is centred
        // on the row: with cells 17 high, row 2 starts at 34 and its tag at 35.
        tags_.push_back({QString::fromStdString(hit.label), static_cast<int>(typed.size()),
                         QRectF(cellWidth * hit.startCol, y0, cellWidth * (hit.endCol - hit.startCol), cellHeight),
                         QRectF(std::max(0.0, cellWidth * hit.startCol - 2), y0 + (cellHeight - tagHeight) / 2,
                                labelWidth, tagHeight)});
    }
    setGeometry(parentWidget() ? parentWidget()->rect() : rect());
    show();
    raise();
    update();
}

void QuickSelectOverlay::clear() {
    tags_.clear();
    hide();
}

void QuickSelectOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor faint = yellow();
    faint.setAlphaF(0.18);
    p.setPen(Qt::NoPen);
    for (const Tag& t : tags_) {
        p.setBrush(faint);
        p.drawRoundedRect(t.highlight, 2, 2);
    }
    // Tags above every highlight.
    const QFont font = labelFont();
    p.setFont(font);
    const QFontMetricsF metrics(font);
    for (const Tag& t : tags_) {
        p.setPen(Qt::NoPen);
        p.setBrush(yellow());
        p.drawRoundedRect(t.tag, 3, 3);
        p.save();
        // Cuts off glyphs that are wider than the fixed allowance per letter; the restore at the
        // end lifts the clip for the next tag.
        p.setClipRect(t.tag);
        const QString typed = t.label.left(t.typedLength);
        const QString rest = t.label.mid(t.typedLength);
        // Centred by the whole label and not by its parts, so the letters stay in place as more of
        // them turn grey.
        double x = t.tag.center().x() - metrics.horizontalAdvance(t.label) / 2;
        // Text is placed by its baseline: with an ascent of 10 and a descent of 2 it lies 4 below
        // the tag's centre.
        const double baseline = t.tag.center().y() + (metrics.ascent() - metrics.descent()) / 2;
        p.setPen(QColor(0, 0, 0, static_cast<int>(0.35 * 255)));
        p.drawText(QPointF(x, baseline), typed);
        x += metrics.horizontalAdvance(typed);
        p.setPen(Qt::black);
        p.drawText(QPointF(x, baseline), rest);
        p.restore();
    }
}

}  // namespace tarnwick
