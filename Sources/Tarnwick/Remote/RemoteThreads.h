#pragma once
// The two places remote viewing code runs: the main thread, and a "queue"
// (a context object living on the LAN worker thread, or any thread a test
// chooses). Work reaches either by a queued call, never synchronously.

#include <functional>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

namespace tarnwick {

inline void postTo(QObject* queue, std::function<void()> work) {
    QMetaObject::invokeMethod(queue, std::move(work), Qt::QueuedConnection);
}

inline void postToMain(std::function<void()> work) { postTo(QCoreApplication::instance(), std::move(work)); }

}  // namespace tarnwick
