#include "Ansiloom/View/WindowPaintPacer.h"

#include <QCoreApplication>
#include <QEvent>

namespace ansiloom::view {

void WindowPaintPacer::attach(QWidget& window) { window.installEventFilter(new WindowPaintPacer(window)); }

WindowPaintPacer::WindowPaintPacer(QWidget& window) : QObject(&window), window_(&window) {
    deferred_.setSingleShot(true);
    connect(&deferred_, &QTimer::timeout, this, [this] { askAgain(); });
}

void WindowPaintPacer::askAgain() {
    if (window_) QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

bool WindowPaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::UpdateRequest || watched != window_ || inPass_) return false;
    const auto now = PaintPacing::Clock::now();
    if (!pacing_.mayPaint(now)) {
        // The window's dirty regions wait for the deferred pass.
        if (!deferred_.isActive())
            deferred_.start(std::chrono::ceil<std::chrono::milliseconds>(pacing_.nextPass() - now));
        return true;
    }
    deferred_.stop();
    inPass_ = true;
    watched->event(event);
    inPass_ = false;
    pacing_.painted(now, PaintPacing::Clock::now());
    return true;
}

}  // namespace ansiloom::view
