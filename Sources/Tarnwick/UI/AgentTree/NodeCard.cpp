/*
 * Turns a CardFace into measured geometry and then paints that geometry. nodeCard measures each
 * text at its natural width, picks one content width from the widest, and only then places and
 * cuts the lines. paintNodeCard takes positions, texts and text inks from the layout but
 * selection, icon and tile fill from the face, so the two must describe the same card.
 * NodeCardLayout::hit reads the same rectangles, which keeps the clickable areas equal to the
 * painted ones. Text inks are fixed at layout time, so a theme change needs a new layout, not just
 * a repaint.
 */
#include "Tarnwick/UI/AgentTree/NodeCard.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick {

// The point is in the layout's own coordinates, with the card's corner at the origin. The dismiss
// button lies inside the card, so it has to be tested before the card answer.
NodeCardLayout::Hit NodeCardLayout::hit(QPointF point) const {
    if (!QRectF(QPointF(0, 0), size).contains(point)) return Hit::none;
    if (dismiss && dismiss->contains(point)) return Hit::dismiss;
    return Hit::card;
}

namespace {

using L = NodeCardLayout;

// Sets only the size; fit places the line later. The height comes from the font, so an empty text
// still takes up its row.
L::Line line(const std::string& text, const QFont& font, const QColor& color) {
    L::Line out;
    out.text = QString::fromStdString(text);
    out.font = font;
    out.color = color;
    const QFontMetricsF metrics(font);
    out.rect.setSize(QSizeF(metrics.horizontalAdvance(out.text), metrics.height()));
    return out;
}

// Text that fits keeps its measured width; wider text is cut to the column, e.g. 300 in a column
// of 251 gets an ellipsis and a rect 251 wide.
void fit(L::Line& l, double x, double y, double width) {
    const QFontMetricsF metrics(l.font);
    if (l.rect.width() > width) {
        l.text = metrics.elidedText(l.text, Qt::ElideRight, width);
        l.elided = true;
    }
    l.rect = QRectF(x, y, std::min(l.rect.width(), width), l.rect.height());
}

}  // namespace

NodeCardLayout nodeCard(const CardFace& face) {
    L out;
    out.chip = treeChip(face.chip);
    out.kicker = line(face.kicker, TreeStyle::font(10, QFont::DemiBold, false, 0.8), TreeStyle::ink(0.38, 0.4));
    out.title =
        line(face.title,
             face.titleMono ? TreeStyle::font(12.5, QFont::Normal, true) : TreeStyle::font(13.5, QFont::DemiBold),
             TreeStyle::ink(0.85, 0.92));
    out.meta = line(face.meta, TreeStyle::font(11, QFont::Normal, true), TreeStyle::ink(0.38, 0.4));

    const double natural =
        std::max({out.chip.size.width(), out.kicker.rect.width(), out.title.rect.width(), out.meta.rect.width()});
    // Tile and gap take 51 of the content: a natural width of 200 asks for 251 and gets the
    // minimum 302, 300 gives 351, and beyond 409 the content stays at 460.
    const double content = std::clamp(L::tileSide + L::gap + natural, L::minContent, L::maxContent);
    const double columnX = L::insetX + L::tileSide + L::gap;
    const double columnWidth = content - L::tileSide - L::gap;

    double y = L::insetY;
    out.chipOrigin = QPointF(columnX, y);
    y += out.chip.size.height() + L::lineSpacing;
    fit(out.kicker, columnX, y, columnWidth);
    y += out.kicker.rect.height() + L::lineSpacing;
    fit(out.title, columnX, y, columnWidth);
    y += out.title.rect.height() + L::lineSpacing;
    fit(out.meta, columnX, y, columnWidth);
    y += out.meta.rect.height();

    const double contentHeight = std::max(L::tileSide, y - L::insetY);
    out.size = QSizeF(content + 2 * L::insetX, contentHeight + 2 * L::insetY);
    out.tile = QRectF(L::insetX, L::insetY, L::tileSide, L::tileSide);
    out.iconCentre = out.tile.center();
    if (face.dismissible) {
        out.dismiss = QRectF(out.size.width() - L::dismissInset - L::dismissSide, L::dismissInset, L::dismissSide,
                             L::dismissSide);
    }
    return out;
}

void paintNodeCard(QPainter& painter, const CardFace& face, const NodeCardLayout& layout, double clock) {
    const bool isLight = TreeStyle::light();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(QPointF(0, 0), layout.size);
    QPainterPath body;
    body.addRoundedRect(card, L::cornerRadius, L::cornerRadius);
    painter.fillPath(body, isLight ? QColor(255, 255, 255) : QColor(36, 36, 40));

    QPainterPath tile;
    tile.addRoundedRect(layout.tile, L::tileRadius, L::tileRadius);
    painter.fillPath(tile, face.tileBackground);
    if (face.icon.which == CardIcon::Case::glyph)
        LucideIcon{face.icon.glyph, L::glyphSize, face.icon.color}.paint(painter, layout.iconCentre);

    layout.chip.paint(painter, layout.chipOrigin, clock);
    for (const L::Line* l : {&layout.kicker, &layout.title, &layout.meta}) {
        painter.setFont(l->font);
        painter.setPen(l->color);
        // The rect is as wide as the measured advance; the extra pixel leaves room for rounding.
        painter.drawText(l->rect.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l->text);
    }

    // The border lies inside the card's edge.
    const double width = face.selected ? 1.0 : 0.5;
    QPen pen(face.selected ? TreeStyle::withAlpha(TreeStyle::blue(), 0.7) : TreeStyle::ink(0.1, 0.1), width,
             Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset and radius both shift by half the pen, to 0.5 and 10.5 when selected, so the stroke's
    // outer edge follows the fill's outline.
    painter.drawRoundedRect(card.adjusted(width / 2, width / 2, -width / 2, -width / 2), L::cornerRadius - width / 2,
                            L::cornerRadius - width / 2);

    if (layout.dismiss) {
        const QRectF d = *layout.dismiss;
        painter.setPen(Qt::NoPen);
        painter.setBrush(TreeStyle::ink(0.117, 0.09));
        painter.drawEllipse(d);
        // The "xmark" symbol at 7.5 points, bold: two strokes.
        const double arm = 7.5 * 0.36;
        QPen cross(TreeStyle::ink(0.715, 0.55), 1.6, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(cross);
        const QPointF c = d.center();
        painter.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
        painter.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
    }
    painter.restore();
}

}  // namespace tarnwick
