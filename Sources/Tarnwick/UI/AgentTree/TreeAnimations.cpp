/*
 * Computes the opacity of the pulsing dot and the strength of the receive ring from time alone,
 * paints both, and runs the timer that requests repaints. The paint functions hold no animation
 * state, so a skipped frame does not put them out of step. A host calls TreeTicker::want; tick
 * then drops expired or destroyed hosts, updates those that are due, and stops the timer once the
 * list is empty, until the next want starts it.
 */
#include "Tarnwick/UI/AgentTree/TreeAnimations.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick {

namespace {
// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double referenceEpoch = 978307200.0;
}  // namespace

double PulsingDot::referenceSeconds(std::chrono::system_clock::time_point at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count() - referenceEpoch;
}

// Swings between 0.35 and 1 with a period of about 1.4 seconds (2π / 4.5); at 0 seconds it is
// 0.675.
double PulsingDot::opacity(double referenceSeconds) {
    return 0.35 + 0.65 * (0.5 + 0.5 * std::sin(4.5 * referenceSeconds));
}

void PulsingDot::paint(QPainter& painter, QPointF centre, double referenceSeconds) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor c = color;
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity(referenceSeconds)));
    painter.setBrush(c);
    painter.drawEllipse(centre, size / 2, size / 2);
    painter.restore();
}

double ReceiveRing::level(const std::vector<Time>& arrivals, Time now) {
    double best = 0;
    for (const Time& a : arrivals) {
        const double age = std::chrono::duration<double>(now - a).count();
        // Without this, an arrival one second ahead would give a level of 3. An age of 0.2 gives
        // 0.6, and past 0.5 the value is negative and loses to the initial 0.
        if (age < 0) continue;
        best = std::max(best, 1 - 2 * age);
    }
    return best;
}

bool ReceiveRing::active(const std::vector<Time>& arrivals, Time now) {
    return std::any_of(arrivals.begin(), arrivals.end(),
                       [now](Time a) { return std::chrono::duration<double>(now - a).count() < fadeSeconds; });
}

void ReceiveRing::paint(QPainter& painter, const QRectF& card, double level) const {
    if (level <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = 1.5;
    const QRectF inside = card.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath ring;
    ring.addRoundedRect(inside, cornerRadius - width / 2, cornerRadius - width / 2);
    // The glow: a few wider, fainter strokes stand in for the shadow.
    const double radius = level * 8;
    // Widest and faintest first: at level 1 the strokes are about 9.5, 6.8 and 4.2 wide, with
    // alpha 0.11, 0.15 and 0.225.
    for (int i = 3; i >= 1; --i) {
        QPen glow(TreeStyle::withAlpha(TreeStyle::green(), level * 0.45 / (i + 1)), width + radius * i / 3.0,
                  Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter.setPen(glow);
        painter.drawPath(ring);
    }
    QPen pen(TreeStyle::withAlpha(TreeStyle::green(), level * 0.55), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(ring);
    painter.restore();
}

TreeTicker& TreeTicker::shared() {
    // Never deleted, so the timer is not torn down during static destruction.
    static TreeTicker* ticker = new TreeTicker();
    return *ticker;
}

TreeTicker::TreeTicker() {
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(static_cast<int>(1000 / ReceiveRing::maxFps));
    connect(timer_, &QTimer::timeout, this, &TreeTicker::tick);
}

double TreeTicker::monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void TreeTicker::want(QWidget* host, double fps, double untilSeconds) {
    auto it = std::find_if(hosts_.begin(), hosts_.end(), [host](const Host& h) { return h.widget == host; });
    if (it == hosts_.end()) {
        hosts_.push_back({host, fps, untilSeconds, 0});
    } else {
        // lastPaint stays as it was, so asking again does not bring the next frame forward.
        it->fps = fps;
        it->until = untilSeconds;
    }
    if (!timer_->isActive()) timer_->start();
}

void TreeTicker::drop(QWidget* host) {
    std::erase_if(hosts_, [host](const Host& h) { return h.widget.isNull() || h.widget == host; });
    if (hosts_.empty()) timer_->stop();
}

bool TreeTicker::running() const { return timer_->isActive(); }

std::optional<double> TreeTicker::rate(const QWidget* host) const {
    for (const Host& h : hosts_)
        if (h.widget == host) return h.fps;
    return std::nullopt;
}

void TreeTicker::tick() {
    ++ticks_;
    const double now = monotonic();
    // Has to run before the loop below, which dereferences each remaining widget.
    std::erase_if(hosts_, [now](const Host& h) { return h.widget.isNull() || now > h.until; });
    for (Host& h : hosts_) {
        if (!h.widget->isVisible()) continue;
        // The timer fires every 33 ms, just short of 1/30 s; without the 1 ms slack a 30 fps host
        // would miss every other tick. A 12 fps host repaints on about every third tick.
        if (now - h.lastPaint + 1e-3 < 1.0 / h.fps) continue;
        h.lastPaint = now;
        h.widget->update();
    }
    if (hosts_.empty()) timer_->stop();
}

}  // namespace tarnwick
