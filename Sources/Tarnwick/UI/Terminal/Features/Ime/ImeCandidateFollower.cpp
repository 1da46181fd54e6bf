/*
 * Folds bursts of caret-moving events into one queued flush, which measures the caret when it
 * runs, not when asked. The flush notifies the input method only if the pixel-rounded rectangle,
 * window or scale differs from the last one sent. Both steps check for composition, as it can end
 * in between.
 */
#include "Tarnwick/UI/Terminal/Features/Ime/ImeCandidateFollower.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"

namespace tarnwick {

ImeCandidateFollower::ImeCandidateFollower(TerminalFeatureHost& host)
    : TerminalFeature(laidOut | terminalScrolled | scrollSettled | rowsChanged | parentChanged), host_(host) {}

void ImeCandidateFollower::invalidatePosition() {
    if (!host_.composing()) return;
    ++counters_.requested;
    if (pending_) {
        ++counters_.coalesced;
        return;
    }
    pending_ = true;
    QPointer<QWidget> view(&host_.surface());
    // Queued even on the same thread, so the caller finishes its own changes before the caret is
    // measured.
    QMetaObject::invokeMethod(
        view,
        [this, view] {
            if (view) flush();
        },
        Qt::QueuedConnection);
}

void ImeCandidateFollower::flush() {
    // Cleared ahead of the early returns: left set, it would make later requests count as
    // coalesced and queue nothing.
    pending_ = false;
    QWidget& view = host_.surface();
    QWindow* handle = view.window() ? view.window()->windowHandle() : nullptr;
    if (!host_.composing() || !handle) return;
    const QRect local = view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QRectF global(view.mapToGlobal(local.topLeft()), local.size());
    const double scale = handle->devicePixelRatio();
    const ImeAnchorKey key = ImeAnchorKey::of(static_cast<std::uint64_t>(handle->winId()), scale, global);
    // An unmoved caret still differs after a scale change: left edge 10 gives 10 at scale 1, 20 at
    // 2.
    if (lastSent_ == key) {
        ++counters_.suppressed;
        return;
    }
    lastSent_ = key;
    ++counters_.sent;
    // Carries no rectangle; Qt queries the focus object for it.
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    if (!TWDebugLog::enabled()) return;
    const auto n = [](double v) { return QString::number(v).toStdString(); };
    TWDebugLog::log("imeInvalidate: sent#" + std::to_string(counters_.sent) + " rect=(" + n(global.x()) + ", " +
                    n(global.y()) + ", " + n(global.width()) + ", " + n(global.height()) + ") (req=" +
                    std::to_string(counters_.requested) + " coalesced=" + std::to_string(counters_.coalesced) +
                    " suppressed=" + std::to_string(counters_.suppressed) + ")");
}

}  // namespace tarnwick
