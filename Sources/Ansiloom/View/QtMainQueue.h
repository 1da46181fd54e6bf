#pragma once
// The engine's main queue over the Qt event loop: posted work runs as queued
// calls on the thread that owns the application object. Install it once at
// start-up, after the QApplication exists.

#include <QObject>
#include <QPointer>

#include "Ansiloom/Host/MainQueue.h"

namespace ansiloom::view {

class QtMainQueue final : public MainQueue {
public:
    // Must be made on the application's thread.
    QtMainQueue();
    ~QtMainQueue() override;

    void post(Task task) override;
    void postAfter(std::chrono::nanoseconds delay, Task task) override;
    bool isMainThread() const override;

    // Makes a QtMainQueue the process-wide main queue; returns it.
    static std::shared_ptr<QtMainQueue> install();

private:
    QPointer<QObject> context_;
};

}  // namespace ansiloom::view
