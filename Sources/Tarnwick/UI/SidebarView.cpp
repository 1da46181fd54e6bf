/*
 * Keeps the sidebar's rows in a flat model and paints them with a delegate, inside a list view
 * that owns both. New rows enter through `reset` or `refresh`; the delegate then takes its
 * `RowView` from the model by row number, not through roles, so with another model type it paints
 * nothing. Row heights come ready-made in the `RowView`, and the painted lines have to fit into
 * them. Colours follow the model's `lightTheme` at paint time.
 */
#include "Tarnwick/UI/SidebarView.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include "Tarnwick/UI/LucideIcons.h"

namespace tarnwick {

using sidebar::Icon;
using sidebar::RowView;
using Kind = sidebar::Row::Kind;

// --- Overlay scroll bars

OverlayScrollStyle::OverlayScrollStyle() : QProxyStyle() {}

// One instance serves every caller and is never deleted: `QWidget::setStyle` does not take
// ownership, so the style has to outlive the widgets that use it.
OverlayScrollStyle* OverlayScrollStyle::shared() {
    static OverlayScrollStyle* style = new OverlayScrollStyle();
    return style;
}

int OverlayScrollStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                  QStyleHintReturn* returnData) const {
    // A transient scroll bar lies over the viewport instead of beside it, so rows keep their full
    // width when it appears.
    if (hint == SH_ScrollBar_Transient) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void applyOverlayScrollerStyle(QAbstractScrollArea* area) {
    if (!area) return;
    // A style set on a widget does not pass to its children, so the vertical bar needs a call of
    // its own.
    area->setStyle(OverlayScrollStyle::shared());
    area->verticalScrollBar()->setStyle(OverlayScrollStyle::shared());
}

// --- Icons

namespace {

// 24-unit outline artwork, one path per stroke.
std::vector<const char*> artwork(Icon icon) {
    switch (icon) {
        case Icon::chevronDown: return {"M6 9 L12 15 L18 9"};
        case Icon::chevronRight: return {"M9 18 L15 12 L9 6"};
        case Icon::terminal: return {"M4 17 L10 11 L4 5", "M12 19 H20"};
        case Icon::columns2:
            return {"M5 3 H19 A2 2 0 0 1 21 5 V19 A2 2 0 0 1 19 21 H5 A2 2 0 0 1 3 19 V5 A2 2 0 0 1 5 3 Z",
                    "M12 3 V21"};
        case Icon::code: return {"M16 18 L22 12 L16 6", "M8 6 L2 12 L8 18"};
        case Icon::gitBranch:
            return {"M6 3 V15", "M21 6 A3 3 0 1 1 15 6 A3 3 0 1 1 21 6 Z", "M9 18 A3 3 0 1 1 3 18 A3 3 0 1 1 9 18 Z",
                    "M18 9 A9 9 0 0 1 9 18"};
        case Icon::globe:
            return {"M22 12 A10 10 0 1 1 2 12 A10 10 0 1 1 22 12 Z",
                    "M12 2 A14.5 14.5 0 0 0 12 22 A14.5 14.5 0 0 0 12 2", "M2 12 H22"};
        case Icon::fileText:
            return {"M15 2 H6 A2 2 0 0 0 4 4 V20 A2 2 0 0 0 6 22 H18 A2 2 0 0 0 20 20 V7 Z",
                    "M14 2 V6 A2 2 0 0 0 16 8 H20", "M10 9 H8", "M16 13 H8", "M16 17 H8"};
        case Icon::agentTree:
            return {"M12 3 V9", "M6 15 V12 H18 V15", "M12 9 V12",
                    "M15 6 A3 3 0 1 1 9 6 A3 3 0 1 1 15 6 Z", "M9 18 A3 3 0 1 1 3 18 A3 3 0 1 1 9 18 Z",
                    "M21 18 A3 3 0 1 1 15 18 A3 3 0 1 1 21 18 Z"};
        case Icon::agent:
            return {"M12 3 L13.8 10.2 L21 12 L13.8 13.8 L12 21 L10.2 13.8 L3 12 L10.2 10.2 Z"};
        case Icon::none: break;
    }
    return {};
}

QColor accent() { return QColor::fromRgbF(0.29f, 0.64f, 1.0f); }
QColor dotColour() { return QColor::fromRgbF(0.04f, 0.52f, 1.0f); }

struct Palette {
    QColor label, secondary, tertiary, muted, selection;
};

Palette palette(bool light) {
    if (light)
        return {QColor(0, 0, 0, 217), QColor(0, 0, 0, 128), QColor(0, 0, 0, 66), QColor(0, 0, 0, 140),
                QColor(0, 0, 0, 20)};
    return {QColor(255, 255, 255, 217), QColor(255, 255, 255, 140), QColor(255, 255, 255, 64), QColor(255, 255, 255),
            QColor(255, 255, 255, 26)};
}

QFont font(const QFont& base, double px, QFont::Weight weight = QFont::Normal) {
    QFont f(base);
    // `setPixelSize` takes whole pixels above zero, hence the rounding and the floor of 1. Halves
    // round up: 12.5 gives 13, 11.5 gives 12 and 10.5 gives 11.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    f.setWeight(weight);
    return f;
}

}  // namespace

void drawSidebarIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour) {
    const auto strokes = artwork(icon);
    if (strokes.empty() || box.isEmpty()) return;
    // The shorter side sets the scale, so the art keeps its proportions in a box that is not
    // square. A 16-px box gives 16 / 24 = 0.67.
    const double scale = std::min(box.width(), box.height()) / 24.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Puts the art's middle, unit 12, on the box's centre. The paths are scaled as they are
    // parsed, not by the painter, so the pen width below is in painter units: 1 px for a 16-px
    // box, 1.5 px for a 24-px one.
    painter.translate(box.center() - QPointF(12 * scale, 12 * scale));
    QPen pen(colour, std::max(1.0, 2 * scale * 0.75));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const char* d : strokes) painter.drawPath(Lucide::parsePathData(QString::fromLatin1(d), scale));
    painter.restore();
}

// --- Model

int SidebarModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(views_.size());
}

// The pointer reaches into `views_`, so it holds only until the next `reset`. `data`, `flags` and
// the delegate rely on the null for a row out of range, such as the -1 of an invalid index.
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
            if (v->dotTooltip) return QString::fromStdString(*v->dotTooltip);
            if (!v->iconTooltip.empty()) return QString::fromStdString(v->iconTooltip);
            return {};
        case Qt::SizeHintRole: return QSize(200, v->height);
        default: return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    const RowView* v = view(index.row());
    if (!v) return Qt::NoItemFlags;
    return v->selectable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

void SidebarModel::reset(std::vector<RowView> views) {
    beginResetModel();
    views_ = std::move(views);
    endResetModel();
}

// Only the rows listed in `rows` are compared; another row that differs keeps its old view.
// Indexes out of range are skipped, and a duplicate does nothing the second time because the row
// is equal by then. After a rebuild both result lists are empty.
SidebarModel::Refresh SidebarModel::refresh(const std::vector<RowView>& fresh, const std::vector<int>& rows) {
    Refresh out;
    if (fresh.size() != views_.size()) {
        reset(fresh);
        return out;
    }
    for (int r : rows) {
        if (r < 0 || r >= static_cast<int>(views_.size())) continue;
        RowView& old = views_[static_cast<std::size_t>(r)];
        const RowView& now = fresh[static_cast<std::size_t>(r)];
        if (old == now) continue;
        // Worked out before `old` is overwritten, or the two would always match. A new height
        // needs a new layout, not just a repaint.
        const bool shape = old.height != now.height || old.labelCount() != now.labelCount();
        old = now;
        out.changed.push_back(r);
        if (shape) out.shapeChanged.push_back(r);
        emit dataChanged(index(r), index(r));
    }
    return out;
}

// --- Delegate

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SidebarModel*>(index.model());
    const RowView* v = model ? model->view(index.row()) : nullptr;
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200, v ? v->height : sidebar::heightOutside);
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SidebarModel*>(index.model());
    const RowView* v = model ? model->view(index.row()) : nullptr;
    if (!v) return;
    const Palette pal = palette(model->lightTheme);
    const QRectF r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A selected row always looks like an inactive selection.
    if (option.state & QStyle::State_Selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(pal.selection);
        painter->drawRoundedRect(r.adjusted(4, 1, -4, -1), 5, 5);
    }
    // Room kept free at the right. In a row from 0 to 240 the dot covers 224 to 232 and the text
    // stops at 220, which leaves 4 px between them.
    const double trailing = v->dot ? 20 : 6;
    const QColor iconColour = v->iconTint == sidebar::Tint::accent ? accent()
                              : v->iconTint == sidebar::Tint::muted ? pal.muted
                                                                    : pal.label;
    const double column = r.left() + v->indent;
    if (v->icon != Icon::none) {
        // Centres the icon in its column: a 12-px icon in a 16-px column starts 2 px in. Text is
        // placed by the column, so titles line up whatever the icon's size.
        const QRectF box(column + (v->iconColumn - v->iconSide) / 2.0, r.center().y() - v->iconSide / 2.0, v->iconSide,
                         v->iconSide);
        drawSidebarIcon(*painter, v->icon, box, iconColour);
    }
    auto drawText = [&](const std::string& text, const QFont& f, const QColor& c, double left, double top,
                        double right) {
        painter->setFont(f);
        painter->setPen(c);
        const QFontMetricsF fm(f);
        const QString s = fm.elidedText(QString::fromStdString(text), Qt::ElideRight, std::max(0.0, right - left));
        // `top` is the upper edge of the line but QPainter wants the baseline, hence the ascent.
        // The returned line height lets callers stack the next line under this one.
        painter->drawText(QPointF(left, top + fm.ascent()), s);
        return fm.height();
    };
    const QFont base = option.font;
    if (v->kind == Kind::group && v->count) {
        const double left = column + v->iconColumn + 6;
        const QFont nameFont = font(base, 11, QFont::DemiBold);
        const QFontMetricsF nm(nameFont);
        const QFont countFont = font(base, 10);
        const double countWidth = QFontMetricsF(countFont).horizontalAdvance(QString::fromStdString(*v->count));
        // The count stays whole and a long name gives way. In a row from 0 to 240 with no dot and
        // a 12-px count, the name ends by 240 - 6 - 12 - 6 = 216 and the count runs from 222 to
        // 234. A shorter name pulls the count in after it.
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
            // Lines stack from the top and the row's height is not checked here, so `height` must
            // leave room for the summary when there is one.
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
    setObjectName(QStringLiteral("sidebarList"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows differ in height, so the view has to ask for the size of each one instead of reusing
    // the first row's.
    setUniformItemSizes(false);
    setMouseTracking(true);
    // With no fill on the list or its viewport and a clear base colour, whatever lies behind the
    // sidebar shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    setViewportMargins(0, 0, 0, 0);
    applyOverlayScrollerStyle(this);
}

}  // namespace tarnwick
