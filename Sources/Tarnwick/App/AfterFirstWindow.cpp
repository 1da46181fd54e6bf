/*
 * Holds labelled launch steps and runs them once, in the order added. launchEnded chooses between
 * running at the next turn of the event loop and watching a visible window; the watch and the
 * longest-wait timer both lead to run, where `ran_` lets the first through and turns later calls
 * into nothing.
 */
#include "Tarnwick/App/AfterFirstWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

AfterFirstWindow::AfterFirstWindow(QObject* parent) : QObject(parent) {
    longestWait_.setSingleShot(true);
    longestWait_.setInterval(longestWaitMs);
    connect(&longestWait_, &QTimer::timeout, this, [this] { run(); });
}

void AfterFirstWindow::add(std::string label, std::function<void()> step) {
    if (ran_) {
        step();
        return;
    }
    steps_.emplace_back(std::move(label), std::move(step));
}

void AfterFirstWindow::launchEnded() {
    if (ran_) return;
    QWindow* shown = nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible()) {
            shown = w;
            break;
        }
    // A window already exposed may send no further expose event, and waiting for one would cost
    // the full timer.
    if (!shown || shown->isExposed()) {
        runSoon();
        return;
    }
    watched_ = shown;
    shown->installEventFilter(this);
    longestWait_.start();
}

bool AfterFirstWindow::eventFilter(QObject* watched, QEvent* event) {
    // Expose events also come when a window stops being exposed, so the state is checked as well.
    if (watched == watched_ && event->type() == QEvent::Expose && watched_->isExposed()) {
        watched_->removeEventFilter(this);
        // Queued: the window draws its first frame before the steps run.
        runSoon();
    }
    return QObject::eventFilter(watched, event);
}

void AfterFirstWindow::runSoon() {
    QMetaObject::invokeMethod(
        this, [this] { run(); }, Qt::QueuedConnection);
}

void AfterFirstWindow::run() {
    if (ran_) return;
    ran_ = true;
    longestWait_.stop();
    if (watched_) watched_->removeEventFilter(this);
    // Steps may add steps; those run at once (`ran_` is set).
    auto steps = std::move(steps_);
    steps_.clear();
    for (auto& [label, step] : steps) {
        step();
        TWDebugLog::tick("after first window: " + label);
    }
    TWDebugLog::log("launch: after first window done");
}

}  // namespace tarnwick
