/*
 * Lays out, paints and animates the pill and turns clicks into settings changes or host callbacks.
 * The layout lives in controlRect, which painting and hit testing both read, while expandedWidth
 * adds up the same pieces separately and must be changed along with it. A click on the toggle or a
 * switch only writes the settings; their willChange signal leads, one event-loop turn later, to
 * settingsChanged, which animates, resizes or repaints. Width changes after construction go
 * through setShownWidth, which keeps the shared hit region in step and tells the host.
 */
#include "Tarnwick/UI/AgentTree/TreeToolbar.h"

#include <cmath>

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/AgentTree/TreeZoom.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick {

namespace {

// The collapsed width of 44 is the pad, the toggle and the pad again: 8 + 28 + 8. Changing one of
// these means changing the header's constants too.
constexpr double toolbarPad = 8, button = 28, gap = 8, divider = 1, zoomMinWidth = 52;
constexpr double trackW = 34, trackH = 20, knob = 16;

QFont labelFont(bool mono) {
    QFont f;
    // The factor 0.75 turns 12.5 pixels at 96 dpi into 9.375 points.
    f.setPointSizeF(12.5 * 0.75);
    if (mono) {
        f.setStyleHint(QFont::Monospace);
        f.setFamily(QStringLiteral("monospace"));
    }
    return f;
}

QString zoomText(double zoom) { return QString::fromStdString(treezoom::percentText(zoom)); }

}  // namespace

TreeToolbar::TreeToolbar(TreeSettings& settings, Flags flags, std::shared_ptr<TreeToolbarHitRegion> region,
                         QWidget* parent)
    : QWidget(parent), settings_(settings), flags_(flags), region_(std::move(region)) {
    setMouseTracking(true);
    setFixedHeight(height);
    // settingsChanged compares against this to tell an opening or closing from other settings
    // changes, so it must start at the stored state.
    lastOpen_ = settings_.toolbarOpen();
    shownWidth_ = targetWidth();
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.32, 0.72), QPointF(0, 1), QPointF(1, 1));
    animation_.setEasingCurve(curve);
    animation_.setDuration(animationMs);
    connect(&animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setShownWidth(v.toDouble()); });
    // The curve's last step may stop a hair short: end on the exact width.
    connect(&animation_, &QVariantAnimation::finished, this, [this] { setShownWidth(targetWidth()); });
    // The settings signal before they store: read them on the next turn.
    connect(&settings_, &TreeSettings::willChange, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { settingsChanged(); }, Qt::QueuedConnection);
    });
    // Queued so that the creator can assign onVisibleWidth after construction and still hear the
    // first width. A toolbar that starts open differs from the region's default of 44, and is
    // therefore reported.
    QMetaObject::invokeMethod(
        this, [this] { setShownWidth(shownWidth_); }, Qt::QueuedConnection);
}

double TreeToolbar::zoomLabelWidth() const {
    const QFontMetricsF fm(labelFont(true));
    // The label grows past 52 when the percentage and its 10 pixels of padding need more, which
    // moves the controls to its right and widens the pill.
    return std::max(zoomMinWidth, fm.horizontalAdvance(zoomText(settings_.zoom())) + 10);
}

double TreeToolbar::switchRowWidth(const char* key) const {
    const QFontMetricsF fm(labelFont(false));
    return trackW + gap + std::ceil(fm.horizontalAdvance(L10n::shared().text(key)));
}

// With the narrowest zoom label and no switches this is 8 + 1 + 8 + 28 + 8 + 52 + 8 + 28 = 141, so
// the open pill is 185 wide. controlRect ends the plus button at 177, which leaves the 8 pixel pad
// on the right.
double TreeToolbar::expandedWidth() const {
    double w = toolbarPad + divider + gap + button + gap + zoomLabelWidth() + gap + button;
    if (flags_.showAutoClose) w += gap + divider + gap + switchRowWidth("tree.autoClose");
    if (flags_.showCheckpointToggle) w += gap + divider + gap + switchRowWidth("git.showCheckpoints");
    return w;
}

double TreeToolbar::targetWidth() const { return collapsedWidth + (settings_.toolbarOpen() ? expandedWidth() : 0); }

// Walks x from left to right and returns at the wanted control. It does not look at whether the
// toolbar is open, so painting can ask for rectangles while the pill is closing; a switch row that
// is turned off by its flag has none.
std::optional<QRectF> TreeToolbar::controlRect(Control control) const {
    const double top = (height - button) / 2;
    double x = toolbarPad;
    if (control == Control::toggle) return QRectF(x, top, button, button);
    x += button + toolbarPad + divider + gap;
    if (control == Control::minus) return QRectF(x, top, button, button);
    x += button + gap;
    const double zw = zoomLabelWidth();
    if (control == Control::zoom) {
        const double h = QFontMetricsF(labelFont(true)).height() + 10;
        return QRectF(x, (height - h) / 2, zw, h);
    }
    x += zw + gap;
    if (control == Control::plus) return QRectF(x, top, button, button);
    x += button;
    if (flags_.showAutoClose) {
        x += gap + divider + gap;
        const double w = switchRowWidth("tree.autoClose");
        if (control == Control::autoClose) return QRectF(x, top, w, button);
        // The checkpoints row starts after this one, so its position depends on whether auto-close
        // is shown.
        x += w;
    }
    if (flags_.showCheckpointToggle) {
        x += gap + divider + gap;
        if (control == Control::checkpoints) return QRectF(x, top, switchRowWidth("git.showCheckpoints"), button);
    }
    return std::nullopt;
}

std::optional<TreeToolbar::Control> TreeToolbar::controlAt(QPointF at) const {
    // The region's width is checked first: while the pill opens, the controls already have their
    // final rectangles, and those beyond the current edge must not take clicks.
    if (!treezoom::toolbarTakes(at.x(), region_->width)) return std::nullopt;
    // Going through announcedControls limits hits to the toggle as soon as the setting says
    // closed, even if the pill is still shrinking. A point in a gap between controls hits nothing.
    for (Control c : announcedControls())
        if (auto r = controlRect(c); r && r->contains(at)) return c;
    return std::nullopt;
}

std::vector<TreeToolbar::Control> TreeToolbar::announcedControls() const {
    if (!settings_.toolbarOpen()) return {Control::toggle};
    std::vector<Control> out{Control::toggle, Control::minus, Control::zoom, Control::plus};
    if (flags_.showAutoClose) out.push_back(Control::autoClose);
    if (flags_.showCheckpointToggle) out.push_back(Control::checkpoints);
    return out;
}

LucideIcon::Glyph TreeToolbar::toggleGlyph() const {
    return settings_.toolbarOpen() ? LucideIcon::Glyph::chevronLeft : LucideIcon::Glyph::sliders;
}

// The settings cases change no widget state here; the pill follows through the settings' signal,
// as do other toolbars on the same settings. The zoom cases do nothing until the host has set the
// callbacks.
void TreeToolbar::activate(Control control) {
    switch (control) {
        case Control::toggle: settings_.setToolbarOpen(!settings_.toolbarOpen()); break;
        case Control::minus:
            if (onZoomStep) onZoomStep(-treezoom::step);
            break;
        case Control::plus:
            if (onZoomStep) onZoomStep(treezoom::step);
            break;
        case Control::zoom:
            if (onZoomReset) onZoomReset();
            break;
        case Control::autoClose: settings_.setAutoCloseDone(!settings_.autoCloseDone()); break;
        case Control::checkpoints: settings_.setShowCheckpoints(!settings_.showCheckpoints()); break;
    }
}

void TreeToolbar::settingsChanged() {
    const double target = targetWidth();
    if (settings_.toolbarOpen() != lastOpen_) {
        lastOpen_ = settings_.toolbarOpen();
        animation_.stop();
        // Starting from the width on screen lets a second toggle in mid-animation reverse without
        // a jump. The stop above emits no finished signal, so it does not snap the pill to its
        // target first.
        animation_.setStartValue(shownWidth_);
        animation_.setEndValue(target);
        animation_.start();
    } else if (animation_.state() != QAbstractAnimation::Running) {
        // A new zoom text can change the width without a toggle, and then the edge moves at once.
        // During an animation this is skipped, because the finished handler measures the target
        // again and lands on it.
        setShownWidth(target);
    }
    // Needed even when the width stays the same, since a switch or the percentage may look
    // different now.
    update();
}

void TreeToolbar::finishAnimation() {
    animation_.stop();
    // Recording the state here keeps a settingsChanged that is still queued from starting the
    // animation again.
    lastOpen_ = settings_.toolbarOpen();
    setShownWidth(targetWidth());
}

void TreeToolbar::setShownWidth(double width) {
    // Compares with the region, not with shownWidth_, so the first queued call still sees a
    // difference although shownWidth_ was set in the constructor. Changes up to 0.01 are not
    // reported.
    const bool changed = std::abs(region_->width - width) > 0.01;
    shownWidth_ = width;
    // Stored before the callback, so a host that rebuilds its mask there reads the new width.
    region_->width = width;
    if (changed && onVisibleWidth) onVisibleWidth(width);
    update();
}

void TreeToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool light = TreeStyle::light();
    // The half-pixel inset keeps the outline within the widget's bounds.
    const QRectF pill(0.5, 0.5, shownWidth_ - 1, height - 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, light ? 20 : 71));
    // A copy moved 2 pixels down and painted first leaves a thin shadow below the pill.
    p.drawRoundedRect(pill.translated(0, 2).adjusted(1, 1, -1, 0), 11, 11);
    p.setBrush(light ? QColor(Qt::white) : QColor(44, 44, 48));
    p.setPen(QPen(TreeStyle::ink(0.10, 0.10), 0.5));
    p.drawRoundedRect(pill, 11, 11);

    const QColor glyph = TreeStyle::ink(0.55, 0.62);
    auto hoverFill = [&](Control c, const QRectF& r) {
        // An empty hovered_ equals no control, so nothing is filled when the mouse is elsewhere.
        if (hovered_ != c) return;
        p.setPen(Qt::NoPen);
        p.setBrush(TreeStyle::ink(0.13, 0.10));
        p.drawRoundedRect(r, 7, 7);
    };
    auto glyphButton = [&](Control c, LucideIcon::Glyph g) {
        // Dereferencing without a test holds for the toggle, minus and plus, which have a
        // rectangle whatever the flags say. Switch rows are drawn under their flag for the same
        // reason.
        const QRectF r = *controlRect(c);
        hoverFill(c, r);
        LucideIcon{g, 15, glyph}.paint(p, r.center());
    };
    // Drawn before the clip, because the toggle shows at every width. At the collapsed width the
    // clip is 44 - 16 - 28 = 0 wide and hides the rest.
    glyphButton(Control::toggle, toggleGlyph());

    // The expanded part shows through a clip that grows with the pill.
    p.setClipRect(QRectF(toolbarPad + button, 0, std::max(0.0, shownWidth_ - toolbarPad * 2 - button), height));
    const double mid = height / 2.0;
    auto drawDivider = [&](double x) {
        p.setPen(Qt::NoPen);
        p.setBrush(TreeStyle::ink(0.13, 0.10));
        p.drawRect(QRectF(x, mid - 10, divider, 20));
    };
    drawDivider(toolbarPad + button + toolbarPad);
    glyphButton(Control::minus, LucideIcon::Glyph::minus);
    const QRectF z = *controlRect(Control::zoom);
    p.setPen(Qt::NoPen);
    p.setBrush(TreeStyle::ink(0.10, 0.10));
    p.drawRoundedRect(z, 6, 6);
    p.setPen(glyph);
    p.setFont(labelFont(true));
    p.drawText(z, Qt::AlignCenter, zoomText(settings_.zoom()));
    glyphButton(Control::plus, LucideIcon::Glyph::plus);
    auto switchRow = [&](Control c, bool on, const char* key) {
        const QRectF r = *controlRect(c);
        // Puts the divider one gap left of the row, in the space controlRect reserved with gap +
        // divider + gap.
        drawDivider(r.left() - gap - divider);
        const QRectF track(r.left(), mid - trackH / 2, trackW, trackH);
        p.setPen(Qt::NoPen);
        p.setBrush(on ? TreeStyle::blue() : TreeStyle::ink(0.182, 0.14));
        p.drawRoundedRect(track, trackH / 2, trackH / 2);
        p.setBrush(Qt::white);
        // The knob keeps 2 pixels from the track's end, so between off and on it moves 34 - 4 - 16
        // = 14 pixels.
        const double kx = on ? track.right() - 2 - knob : track.left() + 2;
        p.drawEllipse(QRectF(kx, mid - knob / 2, knob, knob));
        p.setPen(glyph);
        p.setFont(labelFont(false));
        p.drawText(QRectF(track.right() + gap, r.top(), r.width() - trackW - gap, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, L10n::shared().text(key));
    };
    if (flags_.showAutoClose) switchRow(Control::autoClose, settings_.autoCloseDone(), "tree.autoClose");
    if (flags_.showCheckpointToggle)
        switchRow(Control::checkpoints, settings_.showCheckpoints(), "git.showCheckpoints");
}

void TreeToolbar::mouseMoveEvent(QMouseEvent* event) {
    const auto now = controlAt(event->position());
    if (now != hovered_) {
        hovered_ = now;
        update();
    }
}

void TreeToolbar::leaveEvent(QEvent*) {
    hovered_.reset();
    update();
}

void TreeToolbar::mousePressEvent(QMouseEvent* event) {
    // Another button, or a press between the controls, leaves pressed_ empty and the event
    // ignored, so Qt offers it to the parent widget.
    pressed_ = event->button() == Qt::LeftButton ? controlAt(event->position()) : std::nullopt;
    if (!pressed_) event->ignore();
}

void TreeToolbar::mouseReleaseEvent(QMouseEvent* event) {
    const auto pressed = pressed_;
    // Cleared before activate, which may run host callbacks, so no old press is left behind.
    // Releasing over a different control than the one pressed does nothing.
    pressed_.reset();
    if (pressed && controlAt(event->position()) == pressed) activate(*pressed);
}

}  // namespace tarnwick
