// The pill controls: the pull-down pill, the pill button and the capsule
// segmented control. Colours are resolved from each widget's own palette and
// again whenever its palette or style changes.
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>

#include "Tarnwick/UI/Controls/CapsuleSegmentedControl.h"
#include "Tarnwick/UI/Controls/ColorAlpha.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Controls/PillButton.h"
#include "Tarnwick/UI/Controls/PillTheme.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Controls/PulldownPill.h"
#include "Tarnwick/UI/Controls/SettingsControls.h"

namespace tarnwick {

namespace {

// The two events after which colours stored from the palette are stale; each control's changeEvent
// asks this before it resolves them again.
bool recolours(const QEvent& event) {
    return event.type() == QEvent::PaletteChange || event.type() == QEvent::StyleChange;
}

void paintPill(QWidget& w, double radius, const QColor& fill, std::optional<QColor> border) {
    QPainter p(&w);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset puts the centre line of the 1-wide border inside the widget, so no side
    // of it is cut off at the edge.
    const QRectF r = QRectF(w.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(border ? QPen(*border, 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
}

}  // namespace

QColor PillTheme::accent() { return Theme::accent(); }

// --- PulldownPill

PulldownPill::PulldownPill(const QString& title, QWidget* parent)
    : QPushButton(parent), title_(title), label_(new PlainLabel(this)), chevron_(new PlainLabel(this)) {
    assertPillThread();
    setFlat(true);
    setCursor(Qt::ArrowCursor);
    QFont font = label_->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    label_->setFont(font);
    label_->setAlignment(Qt::AlignCenter);
    label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The pill takes every press, never its parts.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // sizeHint() adds up these same margins, the spacing and the 9-wide chevron by hand, so a
    // change here needs the same change there.
    row->setContentsMargins(10, 0, 9, 0);
    row->setSpacing(5);
    // With only a vertical alignment the label fills all the free width, which is the width
    // elide() cuts the title to.
    row->addWidget(label_, 1, Qt::AlignVCenter);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    applyColors();
    elide();
}

void PulldownPill::setTitle(const QString& title) {
    assertPillThread();
    title_ = title;
    elide();
    updateGeometry();
}

// Measures the full title, not the shortened text in the label, so a squeezed pill still asks for
// the room it needs. A title 40 wide gives 10 + 40 + 5 + 9 + 9 = 73; a font 16 high gives 24, and
// one 12 high stays at the minimum of 22.
QSize PulldownPill::sizeHint() const {
    const int text = label_->fontMetrics().horizontalAdvance(title_);
    return {10 + text + 5 + 9 + 9, std::max(22, label_->fontMetrics().height() + 8)};
}

// Starts from title_ each time, so a pill that grows again gets back the letters it lost. A label
// with no width yet takes the whole title.
void PulldownPill::elide() {
    label_->setText(label_->fontMetrics().elidedText(title_, Qt::ElideRight, std::max(0, label_->width())));
    if (label_->width() <= 0) label_->setText(title_);
}

// QMenu::popup returns at once, so the menu must outlive this call; the dropdowns that call it
// create the menu on the heap and set it to delete itself on close.
void PulldownPill::popUp(QMenu& menu) {
    assertPillThread();
    menu.setMinimumWidth(width());
    menu.popup(mapToGlobal(QPoint(0, height() + menuGap)));
}

// Resolves everything the pill draws from its current palette. The label gets its text colour
// through its own palette, and the chevron is a pixmap with the colour already in it, so it has to
// be drawn anew here.
void PulldownPill::applyColors() {
    assertPillThread();
    fill_ = PillTheme::field(palette());
    border_ = PillTheme::fieldBorder(palette());
    QPalette labelPalette = label_->palette();
    labelPalette.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    label_->setPalette(labelPalette);
    const QColor tertiary = withAlpha(palette().color(QPalette::WindowText), 0.26);
    chevron_->setPixmap(Lucide::chevronDown(9, tertiary).pixmap(QSize(9, 9)));
    update();
}

void PulldownPill::paintEvent(QPaintEvent*) { paintPill(*this, 7, fill_, border_); }

void PulldownPill::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (recolours(*event)) applyColors();
}

void PulldownPill::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    elide();
}

// --- PillButton

PillButton::PillButton(const QString& title, bool filled, QWidget* parent)
    : QPushButton(title, parent), filled_(filled), titleText_(title) {
    assertPillThread();
    setFlat(true);
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    applyColors();
}

// The title goes to two places: paintEvent draws titleText_, while the base class's sizeHint
// measures the text given to setText. Both must change together or the pill has the wrong width
// for its words.
void PillButton::setButtonTitle(const QString& title) {
    assertPillThread();
    if (title == titleText_) return;
    titleText_ = title;
    setText(title);
    applyColors();
    updateGeometry();
}

QSize PillButton::sizeHint() const { return QPushButton::sizeHint() + QSize(extraWidth, 0); }

// Each call starts from fresh palette colours, so the fade of a disabled pill does not build up
// over repeated calls. A border alpha of 31 out of 255 fades to about 12, and comes back to 31
// once the pill is enabled.
void PillButton::applyColors() {
    assertPillThread();
    fill_ = filled_ ? PillTheme::accent() : PillTheme::field(palette());
    border_ = PillTheme::fieldBorder(palette());
    text_ = filled_ ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    // A disabled pill must not look clickable: the whole of it fades.
    if (!isEnabled())
        for (QColor* c : {&fill_, &border_, &text_}) c->setAlphaF(c->alphaF() * disabledOpacity);
    update();
}

void PillButton::paintEvent(QPaintEvent*) {
    // A filled pill passes no border, so its border_ is computed but not drawn.
    paintPill(*this, 8, fill_, filled_ ? std::nullopt : std::optional<QColor>(border_));
    QPainter p(this);
    p.setPen(text_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, titleText_);
}

void PillButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // The fade is part of the stored colours, so enabling or disabling must resolve them again
    // too.
    if (recolours(*event) || event->type() == QEvent::EnabledChange) applyColors();
}

// --- CapsuleSegmentedControl

CapsuleSegmentedControl::CapsuleSegmentedControl(const std::vector<QImage>& images, const QStringList& tooltips,
                                                 int width, int height, std::optional<double> cornerRadius,
                                                 QWidget* parent)
    : QWidget(parent),
      images_(images),
      segmentCount_(std::max(1, static_cast<int>(images.size()))),
      cornerRadius_(cornerRadius) {
    assertPillThread();
    // One icon label per image, in the same order, so that an index means the same image, label
    // and segment throughout. Tooltips may be fewer than images; the remaining icons get none.
    for (std::size_t i = 0; i < images.size(); ++i) {
        auto* icon = new PlainLabel(this);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (static_cast<qsizetype>(i) < tooltips.size()) icon->setToolTip(tooltips[static_cast<qsizetype>(i)]);
        iconViews_.push_back(icon);
    }
    setFixedSize(width, height);
    tint();
    layoutIcons();
}

// Does not call onSelect, so an owner can push its value in without having it reported back. The
// index is taken as given; SegmentedBinding brings it into range first.
void CapsuleSegmentedControl::setSelectedIndex(int index) {
    assertPillThread();
    if (index == selectedIndex_) return;
    selectedIndex_ = index;
    tint();
    update();
}

// A press outside the row of segments counts for the nearest end. With three segments 30 wide, x =
// 65 gives 2, x = 200 gives 6 and is held to 2, and x = -5 gives 0.
int CapsuleSegmentedControl::segmentAt(double x) const {
    const int raw = static_cast<int>(std::trunc(x / segmentWidth()));
    return std::clamp(raw, 0, segmentCount_ - 1);
}

void CapsuleSegmentedControl::tint() {
    const QColor label = palette().color(QPalette::WindowText);
    const QColor secondary = withAlpha(label, 0.5);
    for (std::size_t i = 0; i < iconViews_.size(); ++i) {
        // Works on a converted copy, so images_ keeps the original shapes for the next tint.
        QImage mask = images_[i].convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (!mask.isNull()) {
            QPainter p(&mask);
            // SourceIn keeps the mask's alpha and takes the colour from the fill, which recolours
            // the strokes and leaves the background clear.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(mask.rect(), static_cast<int>(i) == selectedIndex_ ? label : secondary);
        }
        iconViews_[i]->setPixmap(QPixmap::fromImage(mask));
    }
}

void CapsuleSegmentedControl::layoutIcons() {
    const double w = segmentWidth();
    for (std::size_t i = 0; i < iconViews_.size(); ++i) {
        const QSize natural = images_[i].isNull() ? QSize() : images_[i].size();
        // The centre of segment i: with segments 30 wide, segment 1 is centred at 45, and an icon
        // 12 wide starts at 39.
        const double cx = w * (static_cast<double>(i) + 0.5);
        const double cy = height() / 2.0;
        iconViews_[i]->setGeometry(static_cast<int>(std::lround(cx - natural.width() / 2.0)),
                                   static_cast<int>(std::lround(cy - natural.height() / 2.0)), natural.width(),
                                   natural.height());
    }
}

void CapsuleSegmentedControl::paintEvent(QPaintEvent*) {
    const double h = height();
    const double w = segmentWidth();
    // Without a set radius the ends are half circles; a set one is capped at half the height.
    const double r = std::min(h / 2, cornerRadius_.value_or(h / 2));
    const QColor overlay = PillTheme::segOverlay(palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(overlay, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    p.save();
    QPainterPath clip;
    const double inner = std::max(r - 1, 0.0);
    // The fill and separators are clipped one unit inside the outline. The overlay colour is
    // translucent, so painting it over the outline would darken that part, and a square end
    // segment would stick out of the round corners.
    clip.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), inner, inner);
    p.setClipPath(clip);
    p.setPen(Qt::NoPen);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(w * selectedIndex_, 0, w, h), overlay);
    const double sepHeight = std::round(0.6 * h);
    for (int i = 1; i < segmentCount_; ++i) {
        // Separator i stands between segments i - 1 and i. The selected segment's fill already
        // marks both its edges: with segment 1 selected, separators 1 and 2 are left out.
        if (i == selectedIndex_ || i == selectedIndex_ + 1) continue;
        p.fillRect(QRectF(std::round(w * i - 0.5), std::round((h - sepHeight) / 2), 1, sepHeight), overlay);
    }
    p.restore();
}

void CapsuleSegmentedControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutIcons();
}

void CapsuleSegmentedControl::mousePressEvent(QMouseEvent* event) {
    assertPillThread();
    event->accept();
    if (!isEnabled()) return;
    const int index = segmentAt(event->position().x());
    // Pressing the selected segment reports nothing. Otherwise the selection moves first, so a
    // callback that sets the selection itself has the last word.
    if (index == selectedIndex_) return;
    setSelectedIndex(index);
    if (onSelect) onSelect(index);
}

void CapsuleSegmentedControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (recolours(*event)) {
        tint();
        update();
    }
}

}  // namespace tarnwick

// The three controls live in this one file: name their headers for moc.
#include "moc_CapsuleSegmentedControl.cpp"
#include "moc_PillButton.cpp"
#include "moc_PulldownPill.cpp"
