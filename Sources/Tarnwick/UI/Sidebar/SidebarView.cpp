/*
 * Draws the sidebar from ready-made `RowView` values. `SidebarModel` holds one per row and signals
 * what changed, `SidebarDelegate` reads them straight from the model to size and paint rows, and
 * `SidebarListView` creates both and adds the sprite overlay. New content arrives through `reset`
 * or `refresh`; the drag dimming is kept apart as a sorted list of row numbers, valid only for the
 * current set of rows. Row heights come with the view, so the text offsets in `paint` have to fit
 * the height constants in SidebarRows.h.
 */
#include "Tarnwick/UI/Sidebar/SidebarView.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Sidebar/SidebarSprites.h"

namespace tarnwick {

using sidebar::Icon;
using sidebar::RowView;
using Kind = sidebar::Row::Kind;

// --- Icons

namespace {

QColor accent() { return QColor::fromRgbF(0.29f, 0.64f, 1.0f); }
QColor dotColour() { return QColor::fromRgbF(0.04f, 0.52f, 1.0f); }

struct Palette {
    QColor label, secondary, tertiary, muted, selection;
};

// The colours are black or white at different alphas, so they blend with whatever lies behind the
// transparent list. `selection` is the fill of a selected row, the others are for text and icons.
Palette palette(bool light) {
    if (light)
        return {QColor(0, 0, 0, 217), QColor(0, 0, 0, 128), QColor(0, 0, 0, 66), QColor(0, 0, 0, 140),
                QColor(0, 0, 0, 20)};
    return {QColor(255, 255, 255, 217), QColor(255, 255, 255, 140), QColor(255, 255, 255, 64), QColor(255, 255, 255),
            QColor(255, 255, 255, 26)};
}

// Pixel sizes are whole numbers, so halves round up: 12.5 becomes 13 and 10.5 becomes 11. The
// lower bound of 1 is there because Qt rejects a pixel size of zero or less.
QFont font(const QFont& base, double px, QFont::Weight weight = QFont::Normal) {
    QFont f(base);
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    f.setWeight(weight);
    return f;
}

}  // namespace

// `Icon::none` gives a null icon, which `drawSidebarIcon` takes as nothing to draw.
QIcon sidebarIcon(Icon icon, double side, const QColor& colour) {
    switch (icon) {
        case Icon::chevronDown: return Lucide::chevronDown(side, colour);
        case Icon::chevronRight: return Lucide::chevronRight(side, colour);
        case Icon::terminal: return Lucide::terminal(side, colour);
        case Icon::columns2: return Lucide::columns2(side, colour);
        case Icon::code: return Lucide::code(side, colour);
        case Icon::gitBranch: return Lucide::gitBranch(side, colour);
        case Icon::globe: return Lucide::globe(side, colour);
        case Icon::fileText: return Lucide::fileText(side, colour);
        case Icon::agentTree: return Lucide::agentTree(side, colour);
        // Stands in for the agent's status sprite: a four-point spark.
        case Icon::agent:
            return Lucide::svg(QStringLiteral("<path d=\"M12 3 L13.8 10.2 L21 12 L13.8 13.8 L12 21 L10.2 13.8 "
                                              "L3 12 L10.2 10.2 Z\"/>"),
                               side, colour);
        case Icon::none: break;
    }
    return {};
}

void drawSidebarIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour) {
    if (box.isEmpty()) return;
    // The icon is made for the shorter side, so a box that is not square does not stretch it.
    const double side = std::min(box.width(), box.height());
    const QIcon drawn = sidebarIcon(icon, side, colour);
    if (drawn.isNull()) return;
    drawn.paint(&painter, box.toRect());
}

// --- Model

int SidebarModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(views_.size());
}

// The bounds check the other methods rely on; an invalid index has row -1 and gives null. The
// pointer refers into `views_` and must not be kept past a `reset`.
const RowView* SidebarModel::view(int row) const {
    if (row < 0 || row >= static_cast<int>(views_.size())) return nullptr;
    return &views_[static_cast<std::size_t>(row)];
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    const RowView* v = view(index.row());
    if (!v) return {};
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(v->title);
        case Qt::ToolTipRole:
            // The dot's text comes before the icon's, so an unseen completion hides the agent's
            // name until the dot goes.
            if (v->dotTooltip) return plainToolTip(QString::fromStdString(*v->dotTooltip));
            if (!v->iconTooltip.empty()) return plainToolTip(QString::fromStdString(v->iconTooltip));
            return {};
        case Qt::SizeHintRole: return QSize(200, v->height);
        default: return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    const RowView* v = view(index.row());
    if (!v) return Qt::NoItemFlags;
    // Group headings stay enabled but cannot become the selected row.
    return v->selectable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

void SidebarModel::reset(std::vector<RowView> views) {
    beginResetModel();
    views_ = std::move(views);
    // The dimmed numbers refer to the old rows and could point at unrelated ones after the change.
    dimmed_.clear();
    endResetModel();
}

// Compares only the rows listed, so a row that changed but is not in `rows` keeps its old view.
// The result names the rows that differed and, among them, those whose height or number of text
// fields changed.
SidebarModel::Refresh SidebarModel::refresh(const std::vector<RowView>& fresh, const std::vector<int>& rows) {
    Refresh out;
    if (fresh.size() != views_.size()) {
        // With a different row count the numbers no longer match, so everything is replaced. The
        // result stays empty then, and listeners learn of it from the model reset.
        reset(fresh);
        return out;
    }
    for (int r : rows) {
        if (r < 0 || r >= static_cast<int>(views_.size())) continue;
        RowView& old = views_[static_cast<std::size_t>(r)];
        const RowView& now = fresh[static_cast<std::size_t>(r)];
        // Equal views emit nothing, which also makes a row listed twice harmless: the second time
        // it already matches.
        if (old == now) continue;
        // Worked out before `old` is overwritten. A tab that gains a summary goes from height 44
        // to 57 and from 2 fields to 3, while a new title alone is no change of shape.
        const bool shape = old.height != now.height || old.labelCount() != now.labelCount();
        old = now;
        out.changed.push_back(r);
        if (shape) out.shapeChanged.push_back(r);
        Q_EMIT dataChanged(index(r), index(r));
    }
    return out;
}

void SidebarModel::setDimmedRows(std::vector<int> rows) {
    // `rowOpacity` uses a binary search, so the list has to stay sorted.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [this](int r) { return !view(r); });
    // After the swap `rows` holds the previous set. Both sets are repainted, the old one to regain
    // full opacity and the new one to lose it.
    std::swap(dimmed_, rows);
    repaintRows(rows);
    repaintRows(dimmed_);
}

double SidebarModel::rowOpacity(int row) const {
    return std::binary_search(dimmed_.begin(), dimmed_.end(), row) ? dragDimOpacity : 1.0;
}

void SidebarModel::repaintRows(const std::vector<int>& rows) {
    for (int r : rows)
        if (view(r)) Q_EMIT dataChanged(index(r), index(r));
}

// --- Delegate

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SidebarModel*>(index.model());
    const RowView* v = model ? model->view(index.row()) : nullptr;
    // The option may come without a width, and 200 then stands in. The height decides the layout,
    // and a row without a view gets the same height as `present` gives outside the list.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200, v ? v->height : sidebar::heightOutside);
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SidebarModel*>(index.model());
    const RowView* v = model ? model->view(index.row()) : nullptr;
    // Leaves before `save`, so the `save` and `restore` calls stay paired.
    if (!v) return;
    const Palette pal = palette(model->lightTheme);
    const QRectF r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Multiplies rather than sets, so an opacity already on the painter is kept.
    painter->setOpacity(painter->opacity() * model->rowOpacity(index.row()));
    // A selected row always looks like an inactive selection.
    if (option.state & QStyle::State_Selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(pal.selection);
        painter->drawRoundedRect(r.adjusted(4, 1, -4, -1), 5, 5);
    }
    // The dot covers the span from 16 to 8 short of the right edge; stopping text at 20 leaves a
    // gap of 4 before it.
    const double trailing = v->dot ? 20 : 6;
    const QColor iconColour = v->iconTint == sidebar::Tint::accent  ? accent()
                              : v->iconTint == sidebar::Tint::muted ? pal.muted
                                                                    : pal.label;
    const double column = r.left() + v->indent;
    // An agent row's icon is its status sprite, a view over the row.
    if (v->icon != Icon::none && !(v->icon == Icon::agent && v->spriteKind)) {
        const QRectF box(column + (v->iconColumn - v->iconSide) / 2.0, r.center().y() - v->iconSide / 2.0, v->iconSide,
                         v->iconSide);
        drawSidebarIcon(*painter, v->icon, box, iconColour);
    }
    // Takes the top of the line and adds the ascent, since `drawText` wants a baseline. The
    // returned height comes from the font alone, so an empty subtitle still takes up its line and
    // the summary below keeps its place. In a very narrow row the width is held at 0 instead of
    // going negative.
    auto drawText = [&](const std::string& text, const QFont& f, const QColor& c, double left, double top,
                        double right) {
        painter->setFont(f);
        painter->setPen(c);
        const QFontMetricsF fm(f);
        const QString s = fm.elidedText(QString::fromStdString(text), Qt::ElideRight, std::max(0.0, right - left));
        painter->drawText(QPointF(left, top + fm.ascent()), s);
        return fm.height();
    };
    const QFont base = option.font;
    // A heading without tabs has no count and is left blank.
    if (v->kind == Kind::group && v->count) {
        const double left = column + v->iconColumn + 6;
        const QFont nameFont = font(base, 11, QFont::DemiBold);
        const QFontMetricsF nm(nameFont);
        const QFont countFont = font(base, 10);
        const double countWidth = QFontMetricsF(countFont).horizontalAdvance(QString::fromStdString(*v->count));
        // The count follows the name at a gap of 6 until space runs out. In a row 200 wide with no
        // dot and a count 6 wide, the name starts at 24 and may reach 200 - 6 - 6 - 6 = 182: a
        // name of 50 ends at 74 with the count at 80, and one of 300 is cut at 182 with the count
        // at 188.
        const double nameRight = std::min(left + nm.horizontalAdvance(QString::fromStdString(v->title)),
                                          r.right() - trailing - countWidth - 6);
        drawText(v->title, nameFont, pal.secondary, left, r.center().y() - nm.height() / 2, nameRight);
        const QFontMetricsF cm(countFont);
        drawText(*v->count, countFont, pal.tertiary, nameRight + 6, r.center().y() - cm.height() / 2,
                 r.right() - trailing);
    } else if (v->kind == Kind::tab) {
        const double left = column + v->iconColumn + 8, right = r.right() - trailing;
        const QFont titleFont = font(base, 12.5, QFont::DemiBold);
        if (v->singleLine) {
            drawText(v->title, titleFont, pal.label, left, r.center().y() - QFontMetricsF(titleFont).height() / 2,
                     right);
        } else {
            // The lines stack from the top, each starting where the last ended plus 1, so a larger
            // font here needs larger `heightTab` and `heightTabSummary` values.
            double y = r.top() + 6;
            y += drawText(v->title, titleFont, pal.label, left, y, right) + 1;
            y += drawText(v->subtitle, font(base, 10.5), pal.secondary, left, y, right) + 1;
            if (v->summary) drawText(*v->summary, font(base, 10.5), pal.tertiary, left, y, right);
        }
    } else if (v->kind == Kind::pane) {
        const double left = column + v->iconColumn + 7, right = r.right() - trailing;
        double y = r.top() + 4;
        y += drawText(v->title, font(base, 11.5), v->titleFocused ? pal.label : pal.secondary, left, y, right);
        y += drawText(v->subtitle, font(base, 10), pal.secondary, left, y, right);
        if (v->summary) drawText(*v->summary, font(base, 10), pal.tertiary, left, y, right);
    }
    if (v->dot) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(dotColour());
        painter->drawEllipse(QRectF(r.right() - 8 - 8, r.center().y() - 4, 8, 8));
    }
    painter->restore();
}

// --- List

SidebarListView::SidebarListView(QWidget* parent)
    : QListView(parent), model_(new SidebarModel(this)), delegate_(new SidebarDelegate(this)) {
    setModel(model_);
    setItemDelegate(delegate_);
    // No pointer is kept: the object makes itself a child of the list, which deletes it.
    new SidebarSprites(this, model_);
    setObjectName(QStringLiteral("sidebarList"));
    setFrameShape(QFrame::NoFrame);
    // Clicking a row leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Heights run from 26 to 57, so the view has to ask for each row's size instead of reusing the
    // first one's.
    setUniformItemSizes(false);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Inside the class this name means `QWidget::palette`, not the colour helper above. The clear
    // base colour, with both background fills off, lets the parent show through.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    setViewportMargins(0, 0, 0, 0);
    applyOverlayScrollerStyle(this);
}

}  // namespace tarnwick
