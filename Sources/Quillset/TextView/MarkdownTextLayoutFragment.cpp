/*
 * Paints one paragraph's decorations in two passes, drawBeforeGlyphs and drawAfterGlyphs, with the
 * text itself drawn in between by the caller. Most passes find their stretches through runsOf or
 * formatAt, which read properties off the block's character formats, and turn them into
 * coordinates with drawPosition or the block's line layout. Positions are document positions until
 * the block's own start is subtracted for the layout. renderingSurfaceBounds has to cover what the
 * passes paint, so a decoration that reaches further out needs a change there as well.
 */
#include "Quillset/TextView/MarkdownTextLayoutFragment.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>

#include "Quillset/TextView/TextFormats.h"

namespace quillset {

using namespace textformat;

namespace {

// Halves away from zero, at the backing scale.
double snap(double v, double scale) { return std::round(v * scale) / scale; }

// Leaves its pen, brush and antialiasing set on the painter; the save and restore in
// drawAfterGlyphs undo them.
void drawBox(QPainter& painter, const QRectF& square, bool checked, const FragmentDrawContext& ctx) {
    const MarkdownEditorTheme& theme = ctx.theme;
    const double radius = square.width() * 0.2;
    const double stroke = std::max(1.0, square.width() * 0.08);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!checked) {
        painter.setPen(QPen(theme.mutedText, stroke));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the outline is pulled in by half a stroke to stay
        // inside the square: a side of 20 gives a stroke of 1.6 and an inset of 0.8.
        painter.drawRoundedRect(square.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), radius, radius);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.bodyText);
    painter.drawRoundedRect(square, radius, radius);
    // The tick is drawn in the page's colour, as if cut out of the square.
    QPainterPath tick;
    const double w = square.width();
    // The tick's points are fractions of the side, so it scales with the box: for a side of 20
    // they are (5, 10.4), (8.6, 14) and (15.2, 6.4) from the corner.
    tick.moveTo(square.left() + w * 0.25, square.top() + w * 0.52);
    tick.lineTo(square.left() + w * 0.43, square.top() + w * 0.70);
    tick.lineTo(square.left() + w * 0.76, square.top() + w * 0.32);
    painter.setPen(QPen(ctx.pageColor, std::max(1.0, w * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
}

}  // namespace

// The smaller of 1.2 bracket widths and 1.2 line boxes, in whole points and never below 1. Ascent
// 12, descent 3.5 and brackets 13 wide give a line box of 16, then the lesser of 15 and 19, so 15.
// Negative metrics count as 0.
double TaskCheckboxGeometry::size(double ascent, double descent, double bracketWidth) {
    const double lineBox = std::max(std::ceil(std::max(ascent, 0.0) + std::max(descent, 0.0)), 1.0);
    return std::max(std::min(std::floor(bracketWidth * 1.2), std::floor(lineBox * 1.2)), 1.0);
}

double TaskCheckboxGeometry::size(const QFont& font) {
    const QFontMetricsF m(font);
    return size(m.ascent(), m.descent(), m.horizontalAdvance(QStringLiteral("[ ]")));
}

MarkdownTextLayoutFragment::MarkdownTextLayoutFragment(const QTextBlock& block) : block_(block) {}

// In document coordinates and asked of the layout on each call, so it follows a relayout.
QRectF MarkdownTextLayoutFragment::frame() const {
    return block_.document()->documentLayout()->blockBoundingRect(block_);
}

// Finds the laid-out line that holds the character and reads its place there. The result is empty
// before the block, past its last line or without a layout, and callers then skip the decoration.
std::optional<MarkdownTextLayoutFragment::DrawPosition> MarkdownTextLayoutFragment::drawPosition(int64_t index,
                                                                                                 QPointF p) const {
    const int64_t k = index - block_.position();
    const QTextLayout* layout = block_.layout();
    if (k < 0 || !layout) return std::nullopt;
    const QPointF origin = frame().topLeft();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // An empty line counts as one position long, so the start of an empty paragraph still has
        // a place to draw at.
        if (k < line.textStart() || k >= line.textStart() + std::max(line.textLength(), 1)) continue;
        return DrawPosition{.x = origin.x() + line.cursorToX(int(k)) + p.x(),
                            .baselineY = origin.y() + line.y() + line.ascent() + p.y(),
                            .lineHeight = line.height(),
                            .top = origin.y() + line.y() + p.y()};
    }
    return std::nullopt;
}

// An index outside the block's fragments gives a default format, on which every property lookup
// comes back unset.
QTextCharFormat MarkdownTextLayoutFragment::formatAt(int64_t index) const {
    for (auto it = block_.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (index >= f.position() && index < f.position() + f.length()) return f.charFormat();
    }
    return {};
}

// A fragment ends wherever any part of the format changes, so one marker may be split over
// several. Neighbours with an equal value are joined, or a box would be drawn twice: pieces at 10
// to 12 and 12 to 13 become one run at 10 of length 3.
std::vector<MarkdownTextLayoutFragment::Run> MarkdownTextLayoutFragment::runsOf(int property) const {
    std::vector<Run> runs;
    for (auto it = block_.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QVariant v = f.charFormat().property(property);
        if (!v.isValid()) continue;
        if (!runs.empty() && runs.back().loc + runs.back().len == f.position() && runs.back().value == v) {
            runs.back().len += f.length();
        } else {
            runs.push_back({f.position(), f.length(), v});
        }
    }
    return runs;
}

// Tests presence, not value: a property set to false counts too.
bool MarkdownTextLayoutFragment::hasProperty(int property) const {
    for (auto it = block_.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().hasProperty(property)) return true;
    return false;
}

bool MarkdownTextLayoutFragment::isCodeBlockBackgroundColor(const QColor& c, const QColor& code) {
    // Two unset colours do not count as equal, so a missing code colour gives no band.
    if (!c.isValid() || !code.isValid()) return false;
    // On a scale of 255 a channel may be off by 7 (0.027) but not by 8 (0.031). Alpha is not
    // compared.
    return std::abs(c.redF() - code.redF()) < 0.03 && std::abs(c.greenF() - code.greenF()) < 0.03 &&
           std::abs(c.blueF() - code.blueF()) < 0.03;
}

bool MarkdownTextLayoutFragment::hasCodeBlockBackground(const FragmentDrawContext& ctx) const {
    if (block_.length() <= 1) return false;  // an empty paragraph, as the last line after a final line feed
    // The first character's format decides for the whole paragraph.
    const QTextCharFormat f = formatAt(block_.position());
    return f.hasProperty(QTextFormat::BackgroundBrush) &&
           isCodeBlockBackgroundColor(f.background().color(), ctx.codeBackground);
}

bool MarkdownTextLayoutFragment::overlapsSelection(const FragmentDrawContext& ctx, int64_t loc, int64_t len) {
    // Ranges are half open, so ones that merely touch do not overlap: a selection from 5 to 8 and
    // a run starting at 8 give 8 < 8.
    for (const Range& s : ctx.selections)
        if (std::max(s.loc, loc) < std::min(s.loc + s.len, loc + len)) return true;
    return false;
}

QRectF MarkdownTextLayoutFragment::renderingSurfaceBounds(const FragmentDrawContext& ctx) const {
    QRectF b = frame();
    // These decorations are placed from the container's edge or, for a task box, to the left of
    // its run, so the block's own width would not cover them.
    if (hasCodeBlockBackground(ctx) || hasProperty(thematicBreakProperty) || hasProperty(blockquoteLevelProperty) ||
        hasProperty(taskCheckboxProperty)) {
        // Width comes second because setLeft keeps the right edge and so changes the width.
        b.setLeft(ctx.containerX);
        b.setWidth(ctx.containerWidth);
    }
    // A block picture may reach out of its paragraph (one shown below its
    // source line); one in a sideways-scrolling block is drawn by its overlay.
    for (auto it = block_.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat format = f.charFormat();
        if (!format.property(pictureProperty).canConvert<Picture>() ||
            format.hasProperty(scrollableNaturalWidthProperty) ||
            !boolProperty(format, pictureIsBlockProperty).value_or(false))
            continue;
        // A zero shift keeps the picture in document coordinates, the same as the frame it is
        // joined to.
        if (const std::optional<QRectF> r = pictureRect(f.position(), QPointF())) b = b.united(*r);
    }
    return b;
}

// Has to run before the text is drawn, as the band is a fill over the whole paragraph and would
// cover the glyphs.
void MarkdownTextLayoutFragment::drawBeforeGlyphs(QPainter& painter, const FragmentDrawContext& ctx, QPointF p) const {
    painter.save();
    drawCodeBlockBackground(painter, ctx, p);
    painter.restore();
}

// The passes share one saved painter state, so a pen or antialiasing set by one is still there for
// the next, and each must set what it depends on. Later passes paint over earlier ones, with
// pictures on top.
void MarkdownTextLayoutFragment::drawAfterGlyphs(QPainter& painter, const FragmentDrawContext& ctx, QPointF p) const {
    painter.save();
    drawStrikethroughColours(painter, p);
    drawTaskBoxes(painter, ctx, p);
    drawBullets(painter, ctx, p);
    drawThematicBreaks(painter, ctx, p);
    drawBlockquoteBars(painter, ctx, p);
    drawPictures(painter, p);
    painter.restore();
}

void MarkdownTextLayoutFragment::drawPictures(QPainter& painter, QPointF p) const {
    Picture last;  // a picture over several fragments is drawn once, from its first
    for (auto it = block_.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat format = f.charFormat();
        const QVariant v = format.property(pictureProperty);
        // Leaves out the same sideways-scrolling pictures as renderingSurfaceBounds does; the two
        // tests must stay in step.
        if (!v.canConvert<Picture>() || format.hasProperty(scrollableNaturalWidthProperty)) continue;
        const Picture picture = v.value<Picture>();
        if (picture == last) continue;
        last = picture;
        if (const std::optional<QRectF> target = pictureRect(f.position(), p)) picture.draw(painter, *target);
    }
}

std::optional<QRectF> MarkdownTextLayoutFragment::pictureRect(int64_t position, QPointF p) const {
    const QTextCharFormat format = formatAt(position);
    const QRectF bounds = format.property(pictureBoundsProperty).toRectF();
    const std::optional<DrawPosition> q = drawPosition(position, p);
    if (!q || bounds.isEmpty()) return std::nullopt;
    const bool block = boolProperty(format, pictureIsBlockProperty).value_or(false);
    // The stored bounds count upwards from the baseline, while the painter's y grows downwards.
    // With y -4 and height 20 on a baseline at 100, the top is 84 and the bottom 104, so 4 points
    // hang below the line.
    QRectF target(q->x + bounds.x(), q->baselineY - bounds.y() - bounds.height(), bounds.width(), bounds.height());
    if (block) {
        // A fixed-height line sets its glyphs at the bottom of its slot;
        // the picture fills the slot from its top.
        const QTextBlockFormat bf = block_.blockFormat();
        // Works back from the line's bottom: top 144, line height 16 and a fixed height of 60 give
        // a slot that starts at 100.
        const double slotTop =
            bf.lineHeightType() == QTextBlockFormat::FixedHeight ? q->top + q->lineHeight - bf.lineHeight() : q->top;
        // Below the source line while it is edited, else on the anchor's own tall line.
        const QVariant offset = format.property(pictureBlockOffsetYProperty);
        target.moveTop(offset.isValid() ? slotTop + offset.toDouble() : slotTop);
        // Shown below its source, the picture starts at the paragraph's left edge; without an
        // offset it keeps the anchor character's x.
        if (offset.isValid()) target.moveLeft(frame().left() + p.x());
    }
    return target;
}

void MarkdownTextLayoutFragment::drawCodeBlockBackground(QPainter& painter, const FragmentDrawContext& ctx,
                                                         QPointF p) const {
    if (!hasCodeBlockBackground(ctx)) return;
    // The paragraph's spacing belongs to its band, so a block's lines join up.
    const QTextBlockFormat bf = block_.blockFormat();
    const QRectF fr = frame().adjusted(0, -bf.topMargin(), 0, bf.bottomMargin());
    const double s = ctx.backingScale;
    // Rounding outwards to whole device pixels leaves no hairline between neighbouring bands. At
    // scale 2 a top of 10.3 becomes 10 and a bottom of 24.1 becomes 24.5.
    const double top = std::floor((fr.top() + p.y()) * s) / s;
    const double bottom = std::ceil((fr.bottom() + p.y()) * s) / s;
    const QRectF band(ctx.containerX + p.x(), top, ctx.containerWidth, bottom - top);
    QPainterPath path;
    // With this rule an area inside two rectangles is left empty, which is how the selection is
    // cut out. It relies on selections that do not overlap, since a third layer would be filled
    // again.
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(band);
    // Selected stretches stay unpainted, so the selection shows through.
    const QTextLayout* layout = block_.layout();
    for (const Range& sel : ctx.selections) {
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int64_t ls = block_.position() + line.textStart(), le = ls + line.textLength();
            // Clips the selection to this line, in document positions; an empty result means that
            // the line is not touched.
            const int64_t a = std::max(sel.loc, ls), e = std::min(sel.loc + sel.len, le);
            if (a >= e) continue;
            const double x0 = fr.left() + p.x() + line.cursorToX(int(a - block_.position()));
            const double x1 = fr.left() + p.x() + line.cursorToX(int(e - block_.position()));
            // In right-to-left text x falls as the index rises, hence the minimum and the absolute
            // width. The cut must stay within the band, because a part outside it would lie in one
            // rectangle only and be painted.
            path.addRect(QRectF(std::min(x0, x1), top, std::abs(x1 - x0), bottom - top).intersected(band));
        }
    }
    // Takes the paragraph's own colour, which may differ slightly from the context's within the
    // tolerance.
    painter.fillPath(path, formatAt(block_.position()).background().color());
}

void MarkdownTextLayoutFragment::drawTaskBoxes(QPainter& painter, const FragmentDrawContext& ctx, QPointF p) const {
    const QFontMetricsF m(ctx.taskFont);
    // The side comes from the context's task font and not from the run's, so boxes are equally
    // large in every paragraph painted with the same context.
    const double side = TaskCheckboxGeometry::size(ctx.taskFont);
    for (const Run& run : runsOf(taskCheckboxProperty)) {
        if (overlapsSelection(ctx, run.loc, run.len)) continue;
        // The type is checked first because a QVariant would also turn a number or a string into a
        // bool; anything but a real true is drawn unticked.
        const bool checked = run.value.typeId() == QMetaType::Bool && run.value.toBool();
        const std::optional<DrawPosition> q = drawPosition(run.loc, p);
        if (!q) continue;
        // Centred between the ascender and descender lines, 2 points left of the run.
        const double centre = q->baselineY + (m.descent() - m.ascent()) * 0.5;
        // Ascent 12 and descent 4 on a baseline at 100 put the centre at 96; a side of 15 then
        // gives a top of 88.5, kept at scale 2 and rounded to 89 at scale 1. Only the corner is
        // snapped, so the side is the same for each box.
        const QRectF square(snap(q->x - side - 2, ctx.backingScale), snap(centre - side * 0.5, ctx.backingScale), side,
                            side);
        const double inset = std::max(side * 0.01, 0.0);
        drawBox(painter, square.adjusted(inset, inset, -inset, -inset), checked, ctx);
    }
}

void MarkdownTextLayoutFragment::drawBullets(QPainter& painter, const FragmentDrawContext& ctx, QPointF p) const {
    static const QString bullet = QStringLiteral("\u2022");
    for (const Run& run : runsOf(bulletMarkerProperty)) {
        if (run.value.typeId() != QMetaType::Bool || !run.value.toBool()) continue;
        if (overlapsSelection(ctx, run.loc, run.len)) continue;
        const std::optional<DrawPosition> q = drawPosition(run.loc, p);
        if (!q) continue;
        // The marker's glyphs are clear: the bullet is centred over them.
        const QFont f = formatAt(run.loc).font();
        const QFontMetricsF m(f);
        // The marker's width in its own font; the run's document position is made relative to the
        // block's text.
        const double own = m.horizontalAdvance(block_.text().mid(int(run.loc - block_.position()), int(run.len)));
        const double b = m.horizontalAdvance(bullet);
        painter.setFont(f);
        painter.setPen(ctx.theme.bodyText);
        // A marker 10 wide and a bullet 6 wide give a shift of 2. A bullet wider than its marker
        // starts at the marker's left edge instead of before it.
        painter.drawText(QPointF(q->x + std::max((own - b) * 0.5, 0.0), q->baselineY), bullet);
    }
}

void MarkdownTextLayoutFragment::drawStrikethroughColours(QPainter& painter, QPointF p) const {
    // Qt strikes in the text's colour; a strike colour of its own is drawn over that line.
    for (const Run& run : runsOf(strikethroughColorProperty)) {
        const QTextCharFormat f = formatAt(run.loc);
        const QColor colour = run.value.value<QColor>();
        // Nothing to add when there is no strike, no usable colour, or the strike already has the
        // text's colour.
        if (!f.fontStrikeOut() || !colour.isValid() || colour == f.foreground().color()) continue;
        const QTextLayout* layout = block_.layout();
        const QPointF origin = frame().topLeft();
        const QFontMetricsF m(f.font());
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int64_t ls = block_.position() + line.textStart(), le = ls + line.textLength();
            const int64_t a = std::max(run.loc, ls), e = std::min(run.loc + run.len, le);
            if (a >= e) continue;
            const double x0 = origin.x() + p.x() + line.cursorToX(int(a - block_.position()));
            const double x1 = origin.x() + p.x() + line.cursorToX(int(e - block_.position()));
            // strikeOutPos is measured upwards from the baseline, so it is subtracted from it.
            const double y = origin.y() + p.y() + line.y() + line.ascent() - m.strikeOutPos();
            painter.fillRect(QRectF(x0, y - m.lineWidth() / 2, x1 - x0, std::max(m.lineWidth(), 1.0)), colour);
        }
    }
}

void MarkdownTextLayoutFragment::drawThematicBreaks(QPainter& painter, const FragmentDrawContext& ctx,
                                                    QPointF p) const {
    if (!hasProperty(thematicBreakProperty)) return;
    QColor colour = ctx.theme.strikethroughColor;
    colour.setAlphaF(0.4);
    const QTextLayout* layout = block_.layout();
    const QPointF origin = frame().topLeft();
    for (int i = 0; layout && i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const int64_t at = block_.position() + line.textStart();
        // The comparison with true rejects both an unset and a false value. The first character of
        // each laid-out line decides for that line.
        if (boolProperty(formatAt(at), thematicBreakProperty) != true) continue;
        const double y = origin.y() + p.y() + line.y() + line.height() * 0.5 - 0.5;
        painter.fillRect(QRectF(ctx.containerX + p.x(), y, ctx.containerWidth, 1), colour);
    }
}

void MarkdownTextLayoutFragment::drawBlockquoteBars(QPainter& painter, const FragmentDrawContext& ctx,
                                                    QPointF p) const {
    if (!hasProperty(blockquoteLevelProperty)) return;
    QColor colour = ctx.theme.mutedText;
    colour.setAlphaF(0.5);
    // Bars stand at half points: blend their edges rather than round them away.
    painter.setRenderHint(QPainter::Antialiasing);
    const QTextLayout* layout = block_.layout();
    const QPointF origin = frame().topLeft();
    for (int i = 0; layout && i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // Depth is read at the start of each laid-out line, so the wrapped lines of a quote get
        // bars too; an unset value draws none.
        const std::optional<int> depth =
            intProperty(formatAt(block_.position() + line.textStart()), blockquoteLevelProperty);
        // Each level moves 18 to the right: at depth 2 the bars cover 4.5 to 7.5 and 22.5 to 25.5
        // from the container's edge. Each is as high as its line, so the bars of adjoining lines
        // meet.
        for (int j = 0; depth && j < *depth; ++j)
            painter.fillRect(
                QRectF(ctx.containerX + p.x() + j * 18 + 4.5, origin.y() + p.y() + line.y(), 3, line.height()), colour);
    }
}

}  // namespace quillset
