#include "Ansiloom/View/WindowPaintPacer.h"

#include <QCoreApplication>
#include <QEvent>

#include "Ansiloom/Host/EchoTrace.h"
#include "Ansiloom/View/EchoPaintPrimer.h"

namespace ansiloom::view {

namespace {
// How noteInput finds a window's pacer among its children.
constexpr const char* objectNameOfPacer = "windowPaintPacer";
}  // namespace

void WindowPaintPacer::attach(QWidget& window) { window.installEventFilter(new WindowPaintPacer(window)); }

void WindowPaintPacer::noteInput(QWidget& widget) {
    QWidget* window = widget.window();
    if (!window) return;
    if (auto* found = window->findChild<QObject*>(QString::fromLatin1(objectNameOfPacer), Qt::FindDirectChildrenOnly)) {
        auto* pacer = static_cast<WindowPaintPacer*>(found);
        pacer->pacing_.input(PaintPacing::Clock::now());
        // A pass already put off goes now.
        if (pacer->deferred_.isActive()) {
            pacer->deferred_.stop();
            pacer->askAgain();
        }
    }
}

WindowPaintPacer::WindowPaintPacer(QWidget& window) : QObject(&window), window_(&window) {
    setObjectName(QString::fromLatin1(objectNameOfPacer));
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
        EchoTrace::mark(EchoStage::paced);
        if (!deferred_.isActive())
            deferred_.start(std::chrono::ceil<std::chrono::milliseconds>(pacing_.nextPass(now) - now));
        return true;
    }
    deferred_.stop();
    inPass_ = true;
    watched->event(event);
    inPass_ = false;
    EchoTrace::mark(EchoStage::flushed);
    const auto end = PaintPacing::Clock::now();
    pacing_.painted(now, end);
    // While the user types, the store is got ready for the next echo once the
    // window is idle, rather than when that echo comes to be painted.
    if (pacing_.typing(end) && !primeQueued_) {
        primeQueued_ = true;
        QTimer::singleShot(0, this, [this] { primeForNextKey(); });
    }
    return true;
}

void WindowPaintPacer::primeForNextKey() {
    primeQueued_ = false;
    if (window_) primeBackingStoreForEcho(*window_, window_->rect());
}

}  // namespace ansiloom::view
