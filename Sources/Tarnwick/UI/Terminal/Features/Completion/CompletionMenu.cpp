/*
 * Rebuilds the whole list at each update(): a first pass makes the titles and measures them, the
 * widest row sets the size of the list, and a second pass lays out the row widgets at that width.
 * Rows report a press by index, which matches the items of the update that built them. select()
 * only recolours existing rows and scrolls. Nothing here places or shows the list; it starts
 * hidden, and placement() gives the caller the position to use.
 */
#include "Tarnwick/UI/Terminal/Features/Completion/CompletionMenu.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"

namespace tarnwick {

namespace {

constexpr int iconSide = 15;
constexpr int titleX = 26;
constexpr int detailRightInset = 8;

// A row: its background shows the selection; a press picks it.
class RowView : public QWidget {
public:
    explicit RowView(QWidget* parent, std::function<void()> onClick) : QWidget(parent), onClick_(std::move(onClick)) {}
    QColor background = Qt::transparent;

protected:
    // The event stays accepted for other buttons too, so a press on a row does not pass on to the
    // widgets behind the list. Nothing follows the call, since a pick may lead to this row being
    // removed.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onClick_) onClick_();
    }
    void paintEvent(QPaintEvent*) override {
        // Unselected rows are fully transparent and need no painting.
        if (background.alpha() == 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(background);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    std::function<void()> onClick_;
};

QIcon iconFor(const std::string& symbol, const QColor& color) {
    if (symbol == "doc") return Lucide::fileText(iconSide, color);
    if (symbol == "terminal") return Lucide::terminal(iconSide, color);
    if (symbol == "arrow.triangle.branch") return Lucide::gitBranch(iconSide, color);
    if (symbol == "network") return Lucide::globe(iconSide, color);
    if (symbol == "folder")
        return Lucide::svg(QStringLiteral("<path d=\"M20 20a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.9a2 2 0 0 1-1.69-.9"
                                          "L9.6 3.9A2 2 0 0 0 7.93 3H4a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2Z\"/>"),
                           iconSide, color);
    // A name without an icon of its own: a dot.
    return Lucide::svg(QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"2\"/>"), iconSide, color);
}

// Alpha is written as a fraction, so 31 of 255 becomes about 0.12.
QString colorCss(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

}  // namespace

CompletionMenuView::CompletionMenuView(QWidget* parent) : QWidget(parent) {
    // Neither the list nor its scroll area takes focus, so keys stay with the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    // A QWidget subclass needs this for its style sheet background and border to be drawn.
    setAttribute(Qt::WA_StyledBackground);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    // The scroll area takes ownership of content_, which was made without a parent.
    scroll_->setWidget(content_);
    // update() sizes the content itself; a resizable one would be fitted to the viewport instead.
    scroll_->setWidgetResizable(false);
    hide();
}

// With no themeIsLight callback the palette is dark.
bool CompletionMenuView::dark() const { return forcesDark || !(themeIsLight && themeIsLight()); }

QWidget* CompletionMenuView::rowWidget(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)] : nullptr;
}

// The height stops growing at 12 rows and has padding above and below: 20 rows needing 500 give
// 420 by 300, and 3 rows needing 150 give 200 by 84.
QSize CompletionMenuView::sizeFor(int rows, int widestNeed) {
    const int width = std::clamp(widestNeed, minWidth, maxWidth);
    return {width, std::min(rows, maxVisibleRows) * rowH + 2 * pad};
}

QPoint CompletionMenuView::placement(const QRect& cursor, QSize menuSize, const QRect& bounds) {
    // QRect's bottom() and right() are one short of the edge.
    const int cursorBottom = cursor.y() + cursor.height();
    const int boundsBottom = bounds.y() + bounds.height();
    const int boundsRight = bounds.x() + bounds.width();
    int y = cursorBottom + gap;
    // For a cursor cell at y 560, 18 high, in a view 600 high, a list of 300 would start at 582
    // and pass the bottom, so it goes to 560 - 4 - 300 = 256.
    if (y + menuSize.height() > boundsBottom) y = cursor.y() - gap - menuSize.height();
    int x = std::min(cursor.x(), boundsRight - menuSize.width() - gap);
    // Applied last, so the left gap wins when the list is too wide for both.
    x = std::max(x, gap);
    return {x, y};
}

void CompletionMenuView::update(const std::vector<Completions::Candidate>& items, int selected) {
    // Deleted later, as a pick can lead back here while a row is still in its press handler.
    for (QWidget* row : rows_) row->deleteLater();
    rows_.clear();
    const bool isDark = dark();
    const QColor text = isDark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor border = isDark ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 31);
    const QColor background =
        isDark ? QColor::fromRgbF(0.13f, 0.13f, 0.13f, 0.97f) : QColor::fromRgbF(0.97f, 0.97f, 0.97f, 0.98f);
    const QColor secondary = isDark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 140);
    setStyleSheet(
        QStringLiteral("tarnwick--CompletionMenuView { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(colorCss(background), colorCss(border)));

    QFont regular = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    regular.setPointSizeF(12);
    QFont bold = regular;
    bold.setBold(true);
    QFont detailFont = font();
    detailFont.setPointSizeF(11);
    const QFontMetrics regularMetrics(regular), boldMetrics(bold), detailMetrics(detailFont);

    struct Built {
        QString title;
        QString detail;
        int need;
    };
    std::vector<Built> built;
    int widest = 0;
    for (const auto& item : items) {
        const QString display = QString::fromStdString(item.display);
        const QString matched = QString::fromStdString(item.matched);
        QString title;
        int titleWidth = 0;
        // Only a case-sensitive prefix is emphasised: "git" in "git commit" is bold and the rest
        // dimmed. A match elsewhere, or an empty one, leaves the label in a single weight.
        if (!matched.isEmpty() && display.startsWith(matched)) {
            const QString rest = display.mid(matched.size());
            QColor restColor = text;
            restColor.setAlphaF(0.75f);
            title =
                QStringLiteral("<span style=\"font-weight:700;color:%1\">%2</span><span style=\"color:%3\">%4</span>")
                    .arg(colorCss(text), matched.toHtmlEscaped(), colorCss(restColor), rest.toHtmlEscaped());
            // Each part is measured in the weight it is drawn with, as bold text can be wider.
            titleWidth = boldMetrics.horizontalAdvance(matched) + regularMetrics.horizontalAdvance(rest);
        } else {
            QColor plain = text;
            plain.setAlphaF(0.9f);
            title = QStringLiteral("<span style=\"color:%1\">%2</span>").arg(colorCss(plain), display.toHtmlEscaped());
            titleWidth = regularMetrics.horizontalAdvance(display);
        }
        const QString detail = QString::fromStdString(item.detail);
        // A title 100 wide with a detail 60 wide needs 100 + 30 + 16 + 60 + 12 = 218.
        const int need = titleWidth + 30 + 16 + detailMetrics.horizontalAdvance(detail) + 12;
        widest = std::max(widest, need);
        built.push_back({title, detail, need});
    }
    const QSize size = sizeFor(static_cast<int>(items.size()), widest);
    resize(size);
    const int visible = std::min<int>(static_cast<int>(items.size()), maxVisibleRows);
    // The scroll area shows at most 12 rows while the content below keeps its full height: 20
    // items give 288 pixels of view over 480 of content.
    scroll_->setGeometry(pad, pad, size.width() - 2 * pad, visible * rowH);
    const int contentWidth = scroll_->width();
    content_->resize(contentWidth, static_cast<int>(items.size()) * rowH);

    for (std::size_t i = 0; i < items.size(); ++i) {
        const int row = static_cast<int>(i);
        QPointer<CompletionMenuView> self(this);
        auto* rowView = new RowView(content_, [self, row] {
            if (self && self->onPick) self->onPick(row);
        });
        rowView->setGeometry(0, row * rowH, contentWidth, rowH);
        auto* icon = new PlainLabel(rowView);
        icon->setPixmap(iconFor(items[i].symbol, secondary).pixmap(iconSide, iconSide));
        icon->setAccessibleDescription(built[i].detail);
        icon->setGeometry(4, 4, iconSide, iconSide + 1);
        // The labels let the mouse through, so a press on icon or text still reaches the row.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* title = new PlainLabel(rowView);
        // rich text: the match is coloured; both parts of the candidate are escaped above.
        title->setTextFormat(Qt::RichText);
        title->setFont(regular);
        title->setText(built[i].title);
        // Sized before it is moved, because centring uses the label's height.
        title->adjustSize();
        title->move(titleX, (rowH - title->height()) / 2);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* detail = new PlainLabel(rowView);
        detail->setFont(detailFont);
        detail->setText(built[i].detail);
        detail->setStyleSheet(QStringLiteral("color: %1").arg(colorCss(secondary)));
        detail->adjustSize();
        // Aligned to the right: in a 408 wide row a detail 60 wide starts at 408 - 8 - 60 = 340.
        detail->move(contentWidth - detailRightInset - detail->width(), (rowH - detail->height()) / 2);
        detail->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child added to a parent that is already visible stays hidden until it is shown.
        rowView->show();
        rows_.push_back(rowView);
    }
    select(selected);
    // Goes back to the top so a new list does not keep the old scroll position; selecting again
    // then brings the chosen row into view. With -1 the list stays at the top.
    scroll_->verticalScrollBar()->setValue(0);
    if (selected >= 0) select(selected);
}

// An index outside the rows clears the highlight and is still stored as the selection.
void CompletionMenuView::select(int index) {
    selected_ = index;
    const QColor highlight = dark() ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 20);
    for (int i = 0; i < rowCount(); ++i) {
        // The cast holds because update() puts nothing but RowView objects into rows_.
        auto* row = static_cast<RowView*>(rows_[static_cast<std::size_t>(i)]);
        row->background = i == index ? highlight : QColor(Qt::transparent);
        row->update();
    }
    if (index >= 0 && index < rowCount()) {
        const QRect frame = rows_[static_cast<std::size_t>(index)]->geometry().adjusted(0, -2, 0, 2);
        // Half the frame's height as margin brings in the whole row and not just its centre: row
        // 12 spans 288 to 311, and centre 299 with margin 14 reveals 285 to 313.
        scroll_->ensureVisible(frame.center().x(), frame.center().y(), 0, frame.height() / 2);
    }
}

}  // namespace tarnwick
