/*
 * Builds and positions the title bar's controls by hand, without a QLayout. The static makers
 * return controls already in dark-theme colours with their texts set, and the view takes one of
 * each as its children. Later changes arrive by separate routes: applyTheme recolours texts and
 * icons, setBackground changes the fill, and applyLanguage rereads the localised strings.
 * Positions are recomputed in layoutNow, which runs on a resize or when the toggle's left offset
 * changes.
 */
#include "Tarnwick/UI/Window/TitleBar.h"

#include <QPainter>
#include <QPainterPath>

#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Desktop/WindowChrome.h"

namespace tarnwick {

namespace {

// Black or white at partial opacity, so the bar's background shows through: 128 of 255 is about
// half, while the tertiary 66 is about a quarter.
QColor secondaryLabel(bool light) { return light ? QColor(0, 0, 0, 128) : QColor(255, 255, 255, 140); }
QColor tertiaryLabel(bool light) { return light ? QColor(0, 0, 0, 66) : QColor(255, 255, 255, 64); }

QIcon toggleIcon(bool light);
QIcon equalizeIcon(bool light);

// Paints at double resolution: side 16 gives a 32-pixel pixmap, but the device pixel ratio of 2
// lets the drawing use 16 logical units. The paths are written on a 24-unit grid, so scale is
// 16/24 and the divider at x = 9 lands on 6. The pen's 1.5 is not multiplied by scale, which keeps
// the line weight equal for icons of different sides.
QIcon strokedIcon(const std::vector<const char*>& strokes, int side, const QColor& colour) {
    QPixmap pm(side * 2, side * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = side / 24.0;
    QPen pen(colour, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    for (const char* d : strokes) p.drawPath(Lucide::parsePathData(QString::fromLatin1(d), scale));
    return QIcon(pm);
}

constexpr const char* roundedSquare =
    "M5 3 H19 A2 2 0 0 1 21 5 V19 A2 2 0 0 1 19 21 H5 A2 2 0 0 1 3 19 V5 A2 2 0 0 1 5 3 Z";

QIcon toggleIcon(bool light) { return strokedIcon({roundedSquare, "M9 3 V21"}, 16, secondaryLabel(light)); }
QIcon equalizeIcon(bool light) {
    return strokedIcon({roundedSquare, "M12 3 V21", "M3 12 H21"}, 15, secondaryLabel(light));
}

}  // namespace

// Without a focus policy, a click on the button leaves the keyboard focus where it was.
QToolButton* TitleBarControls::makeIconButton(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(iconButtonSide, iconButtonSide);
    b->setIconSize(QSize(16, 16));
    b->setCursor(Qt::ArrowCursor);
    return b;
}

QToolButton* TitleBarControls::makeSidebarToggle(QWidget* parent) {
    QToolButton* b = makeIconButton(parent);
    b->setObjectName(QStringLiteral("sidebarToggle"));
    b->setIcon(toggleIcon(false));
    applyLanguage(b, nullptr, nullptr);
    return b;
}

QToolButton* TitleBarControls::makeEqualizeButton(QWidget* parent) {
    QToolButton* b = makeIconButton(parent);
    b->setObjectName(QStringLiteral("equalizeButton"));
    b->setIcon(equalizeIcon(false));
    // An explicit hide keeps the button hidden when its parent is shown, so it needs its own show
    // call. layoutNow positions it even while hidden.
    b->hide();
    applyLanguage(nullptr, nullptr, b);
    return b;
}

QPushButton* TitleBarControls::makeFindButton(QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QStringLiteral("findButton"));
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(findWidth, findHeight);
    QFont f = b->font();
    f.setPixelSize(12);
    b->setFont(f);
    styleFindButton(b, false);
    applyLanguage(nullptr, b, nullptr);
    return b;
}

// Replaces the button's whole style sheet, so calling it again on a theme change leaves nothing of
// the old colours. For the light theme the text becomes rgba(0,0,0,66); the grey fill is the same
// in both.
void TitleBarControls::styleFindButton(QPushButton* button, bool lightTheme) {
    const QColor text = tertiaryLabel(lightTheme);
    button->setStyleSheet(QStringLiteral("QPushButton { color: rgba(%1,%2,%3,%4); background: rgba(128,128,128,31);"
                                         " border: none; border-radius: 6px; }")
                              .arg(text.red())
                              .arg(text.green())
                              .arg(text.blue())
                              .arg(text.alpha()));
}

void TitleBarControls::styleTitleLabel(QLabel* label, bool lightTheme) {
    QFont f = label->font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    label->setFont(f);
    QPalette p = label->palette();
    // Both themes use alpha 140 here; the light one is spelled out because secondaryLabel(true)
    // would give 128.
    p.setColor(QPalette::WindowText, lightTheme ? QColor(0, 0, 0, 140) : secondaryLabel(false));
    label->setPalette(p);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// A null argument skips that control, which lets each maker pass just its own button. Strings are
// read at the time of the call, so a language change shows only after another call.
void TitleBarControls::applyLanguage(QToolButton* toggle, QPushButton* find, QToolButton* equalize) {
    const L10n& l = L10n::shared();
    if (toggle) {
        toggle->setToolTip(l.text("titlebar.sidebarTooltip"));
        toggle->setAccessibleName(l.text("titlebar.sidebar"));
    }
    if (find) {
        find->setText(l.text("menu.find"));
        find->setToolTip(l.text("titlebar.searchTooltip"));
    }
    if (equalize) {
        equalize->setToolTip(l.text("titlebar.equalizePanes"));
        equalize->setAccessibleName(l.text("titlebar.equalizePanes"));
    }
}

TitleBarView::TitleBarView(QWidget* parent)
    : QWidget(parent),
      toggle_(TitleBarControls::makeSidebarToggle(this)),
      title_(new ElidingLabel(this)),
      find_(TitleBarControls::makeFindButton(this)),
      equalize_(TitleBarControls::makeEqualizeButton(this)),
      background_(28, 28, 34),
      toggleLeading_(chrome::toggleLeadingShown) {
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(chrome::titleBarHeight);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setFullText(QStringLiteral("tarnwick"));
    TitleBarControls::styleTitleLabel(title_, false);
}

void TitleBarView::setToggleLeading(int leading) {
    toggleLeading_ = leading;
    layoutNow();
}

void TitleBarView::setBackground(const QColor& colour) {
    background_ = colour;
    update();
}

void TitleBarView::applyTheme(bool lightTheme) {
    TitleBarControls::styleTitleLabel(title_, lightTheme);
    TitleBarControls::styleFindButton(find_, lightTheme);
    // The colour is baked into the pixmap, so a new theme needs a newly drawn icon.
    toggle_->setIcon(toggleIcon(lightTheme));
    equalize_->setIcon(equalizeIcon(lightTheme));
}

void TitleBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutNow();
}

// With a width of 1000, a height of 38 and a leading of 12, the toggle sits at (12, 5), the find
// pill at (360, 7) and the equalize button at x = 966.
void TitleBarView::layoutNow() {
    const int h = height(), w = width(), mid = w / 2;
    toggle_->move(toggleLeading_, (h - toggle_->height()) / 2);
    find_->move(mid - find_->width() / 2, (h - find_->height()) / 2);
    equalize_->move(w - 6 - equalize_->width(), (h - equalize_->height()) / 2);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 before the gap of 12: a
    // toggle at 12 ends at 39, and the title starts at 52.
    const int left = toggle_->geometry().right() + 1 + 12;
    // The title stops 10 pixels short of the find pill, whose half width is 140. In a narrow
    // window the max keeps the title's width at zero instead of negative.
    const int right = std::max(left, mid - 150);
    title_->setGeometry(left, 0, right - left, h);
}

void TitleBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
}

}  // namespace tarnwick
