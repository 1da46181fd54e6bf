/*
 * Measures the main card and the task panel first, then paints them from the stored measurements.
 * The layout functions stack text blocks down a running y and return rectangles relative to the
 * card's own top left corner, with lines, fonts and text colours already fixed. The paint
 * functions draw at the painter's origin, so the caller has to translate it to the card's place.
 * Panel fill, border and the clock are read only while painting, so showing the log or moving an
 * animation needs no new layout.
 */
#include "Tarnwick/UI/AgentTree/MainCard.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/LucideIcon.h"
#include "Tarnwick/UI/AgentTree/TreeAnimations.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick {

// An ended session overrides whatever activity was last reported.
ChipValues activityChip(const std::string& activity, bool ended) {
    if (ended)
        return {L10n::shared().string("tree.ended"), TreeStyle::ink(0.38, 0.4), TreeStyle::ink(0.104, 0.08),
                ChipKind::plain};
    return presentationChip(activity);
}

namespace {

// One line at its natural width, never cut.
TextBlock single(const std::string& text, const QFont& font, const QColor& color, QPointF at) {
    const QFontMetricsF m(font);
    const QString t = QString::fromStdString(text);
    return {QRectF(at, QSizeF(m.horizontalAdvance(t), m.height())), {t}, font, color};
}

// Wrapped at `width` into at most `maxLines`, the last one elided when
// more text follows.
TextBlock wrapped(const std::string& text, const QFont& font, const QColor& color, QPointF at, double width,
                  int maxLines) {
    const QString t = QString::fromStdString(text);
    QTextLayout layout(t, font);
    QTextOption option;
    // Lets a long name without spaces break inside the word instead of running past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Applies to the last permitted line when text is left over. Eliding starts from the whole
        // remainder, since this line alone would fit and get no ellipsis. simplified() turns line
        // breaks in that remainder into spaces, as it is drawn as one line.
        if (lines.size() + 1 == maxLines && line.textStart() + line.textLength() < t.size()) {
            lines << QFontMetricsF(font).elidedText(t.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << t.mid(line.textStart(), line.textLength()).trimmed();
        if (lines.size() == maxLines) break;
    }
    layout.endLayout();
    const QFontMetricsF m(font);
    // The height is the line count times the font height, the same step draw() uses; the two must
    // stay in agreement or text leaves its block.
    return {QRectF(at, QSizeF(width, m.height() * lines.size())), lines, font, color};
}

void draw(QPainter& painter, const TextBlock& block) {
    painter.setFont(block.font);
    painter.setPen(block.color);
    const double lineHeight = QFontMetricsF(block.font).height();
    for (int i = 0; i < block.lines.size(); ++i) {
        // The spare unit of width, with clipping off, keeps a line measured to the exact width
        // from losing its edge.
        const QRectF r(block.rect.left(), block.rect.top() + i * lineHeight, block.rect.width() + 1, lineHeight);
        painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, block.lines[i]);
    }
}

void roundedPanel(QPainter& painter, const QRectF& r, const QColor& fill, const QPen& border) {
    QPainterPath body;
    body.addRoundedRect(r, 12, 12);
    painter.fillPath(body, fill);
    const double w = border.widthF();
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so the path moves in by half the width to keep the border
    // inside the panel. A border of 1 is inset by 0.5 and its corner radius drops to 11.5.
    painter.drawRoundedRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2), 12 - w / 2, 12 - w / 2);
}

// An empty string counts as missing, so it gets neither a row nor a gap.
bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

MainCardLayout mainCardLayout(const MainCardFace& face) {
    using L = MainCardLayout;
    L out;
    // The text column starts right of the icon well and takes what is left up to the right inset.
    const double x = L::inset + L::wellSide + L::gap;
    const double textWidth = L::width - x - L::inset;
    double y = L::inset;
    out.chip = treeChip(activityChip(face.activity, face.ended));
    out.chipOrigin = QPointF(x, y);
    y += out.chip.size.height() + L::rowSpacing;
    out.kicker = single(L10n::shared().string("tree.main"), TreeStyle::font(10.5, QFont::DemiBold, false, 0.8),
                        TreeStyle::ink(0.38, 0.4), QPointF(x, y));
    y += out.kicker.rect.height() + L::rowSpacing;
    out.label =
        single(face.agentLabel, TreeStyle::font(15, QFont::DemiBold), TreeStyle::ink(0.85, 0.92), QPointF(x, y));
    y += out.label.rect.height();
    const QFont mono = TreeStyle::font(11.5, QFont::Normal, true);
    if (present(face.sessionName)) {
        // The gap is added before an optional row, not after the previous one, so a missing row
        // leaves no hole.
        y += L::rowSpacing;
        out.session = wrapped(*face.sessionName, mono, TreeStyle::ink(0.38, 0.4), QPointF(x, y), textWidth, 3);
        y += out.session->rect.height();
    }
    if (present(face.modelSummary)) {
        y += L::rowSpacing;
        out.model = wrapped(*face.modelSummary, mono, TreeStyle::ink(0.38, 0.4), QPointF(x, y), textWidth, 2);
        y += out.model->rect.height();
    }
    // y began at the inset, so it is taken off to get the text's height. The well sets the
    // minimum, which keeps it inside a card with little text.
    const double content = std::max(L::wellSide, y - L::inset);
    out.size = QSizeF(L::width, content + 2 * L::inset);
    out.well = QRectF(L::inset, L::inset, L::wellSide, L::wellSide);
    out.iconCentre = out.well.center();
    return out;
}

// Paints the well but not the icon in it; the layout's iconCentre tells the caller where that
// goes.
void paintMainCard(QPainter& painter, const MainCardFace& face, const MainCardLayout& layout, double clock) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = face.logShown ? 1.0 : 0.5;
    const QColor border = face.logShown ? TreeStyle::withAlpha(TreeStyle::blue(), 0.7) : TreeStyle::ink(0.1, 0.1);
    roundedPanel(painter, QRectF(QPointF(0, 0), layout.size),
                 TreeStyle::light() ? QColor(255, 255, 255) : QColor(38, 38, 43), QPen(border, w));
    QPainterPath well;
    well.addRoundedRect(layout.well, 12, 12);
    painter.fillPath(well, TreeStyle::ink(0.1, 0.1));
    layout.chip.paint(painter, layout.chipOrigin, clock);
    for (const TextBlock* b : {&layout.kicker, &layout.label}) draw(painter, *b);
    if (layout.session) draw(painter, *layout.session);
    if (layout.model) draw(painter, *layout.model);
    painter.restore();
}

// Two completed entries out of five give "2/5"; an entry in progress doesn't count as done.
std::string todoCounter(const std::vector<AgentTreeModel::Todo>& todos) {
    const auto done = std::count_if(todos.begin(), todos.end(), [](const auto& t) { return t.status == "completed"; });
    return std::to_string(done) + "/" + std::to_string(todos.size());
}

double todoCapHeight() {
    // Measured once on the first call and kept, so the application's fonts have to be available by
    // then.
    static const double height = QFontMetricsF(TreeStyle::font(12.5)).capHeight();
    return height;
}

std::optional<TodoPanelLayout> todoPanelLayout(const std::vector<AgentTreeModel::Todo>& todos) {
    using L = TodoPanelLayout;
    if (todos.empty()) return std::nullopt;
    L out;
    const double inner = L::width - 2 * L::inset;
    double y = L::inset;
    out.header = single(L10n::shared().string("tree.todo"), TreeStyle::font(10.5, QFont::DemiBold, false, 0.8),
                        TreeStyle::ink(0.38, 0.4), QPointF(L::inset, y));
    // Placed at the origin for now, because its right-aligned position depends on its own measured
    // width.
    out.counter = single(todoCounter(todos), TreeStyle::font(11, QFont::Normal, true), TreeStyle::ink(0.38, 0.4), {});
    const double headerHeight = std::max(out.header.rect.height(), out.counter.rect.height());
    // Header and counter are centred in the taller one's height: at 13 and 15 high, the header
    // moves down by 1.
    out.header.rect.moveTop(y + (headerHeight - out.header.rect.height()) / 2);
    out.counter.rect.moveTopLeft(
        QPointF(L::width - L::inset - out.counter.rect.width(), y + (headerHeight - out.counter.rect.height()) / 2));
    y += headerHeight;
    const double textX = L::inset + L::dotSide + L::dotGap;
    for (const auto& t : todos) {
        y += L::rowSpacing;
        const bool doing = t.status == "in_progress";
        // An entry in progress shows its active form, or the subject if it has none. The
        // conditional yields a temporary string, which the reference keeps alive for this pass of
        // the loop.
        const std::string& text = doing ? t.activeForm.value_or(t.subject) : t.subject;
        // A status other than these two gets the faintest ink, matching the plain ring that
        // paintTodoDot draws for it.
        const QColor color = doing                     ? TreeStyle::ink(0.85, 0.92)
                             : t.status == "completed" ? TreeStyle::ink(0.55, 0.62)
                                                       : TreeStyle::ink(0.38, 0.4);
        const QFont font = TreeStyle::font(12.5, doing ? QFont::DemiBold : QFont::Normal);
        L::Row row;
        row.status = t.status;
        row.text = wrapped(text, font, color, QPointF(textX, y), inner - L::dotSide - L::dotGap, 2);
        // The dot's centre meets the middle of the first line's capitals.
        const QFontMetricsF m(font);
        // With y = 100, ascent 12, descent 3 and height 15 the baseline is 112; capitals 9 high
        // then put the dot's centre at 107.5. Only the first line counts, so wrapped text doesn't
        // pull the dot down.
        const double baseline = y + (m.height() - m.descent() - m.ascent()) / 2 + m.ascent();
        row.dotCentre = QPointF(L::inset + L::dotSide / 2, baseline - todoCapHeight() / 2);
        // A row is at least as tall as its dot, so dots of neighbouring rows can't overlap.
        y += std::max(row.text.rect.height(), L::dotSide);
        out.rows.push_back(std::move(row));
    }
    out.size = QSizeF(L::width, y + L::inset);
    return out;
}

void paintTodoDot(QPainter& painter, const std::string& status, QPointF centre, double clock) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = TodoPanelLayout::dotSide / 2;
    if (status == "completed") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(TreeStyle::green());
        painter.drawEllipse(centre, r, r);
        LucideIcon{LucideIcon::Glyph::check, 9, QColor(Qt::white)}.paint(painter, centre);
    } else {
        const bool doing = status == "in_progress";
        painter.setPen(QPen(doing ? TreeStyle::blue() : TreeStyle::ink(0.286, 0.22), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Half the 1.5 pen width comes off the radius, so the ring's outer edge matches the filled
        // dot's size.
        painter.drawEllipse(centre, r - 0.75, r - 0.75);
        // The clock is used only here, so finished and waiting entries look the same at any time.
        if (doing) PulsingDot{TreeStyle::blue(), 5}.paint(painter, centre, clock);
    }
    painter.restore();
}

void paintTodoPanel(QPainter& painter, const TodoPanelLayout& layout, double clock) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    roundedPanel(painter, QRectF(QPointF(0, 0), layout.size),
                 TreeStyle::light() ? QColor(255, 255, 255) : QColor(36, 36, 40), QPen(TreeStyle::ink(0.1, 0.1), 0.5));
    draw(painter, layout.header);
    draw(painter, layout.counter);
    // Dot centres and text rectangles are already relative to the panel, so rows need no
    // translation of their own.
    for (const auto& row : layout.rows) {
        paintTodoDot(painter, row.status, row.dotCentre, clock);
        draw(painter, row.text);
    }
    painter.restore();
}

}  // namespace tarnwick
