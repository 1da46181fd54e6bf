#include "Ansiloom/View/QtMainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "Ansiloom/Host/HandOffList.h"

namespace ansiloom::view {

struct QtMainQueue::Pending {
    HandOffList list;
};

QtMainQueue::QtMainQueue() : context_(new QObject), pending_(std::make_shared<Pending>()) {
    // The context lives on the application's thread so queued calls run there.
    if (auto* app = QCoreApplication::instance()) context_->moveToThread(app->thread());
}

QtMainQueue::~QtMainQueue() {
    if (context_) context_->deleteLater();
}

void QtMainQueue::post(Task task) {
    // An empty task would be a call that throws.
    if (task) postCall(InlineCall(std::move(task)));
}

void QtMainQueue::postCall(InlineCall call) {
    QObject* context = context_;
    if (!context || !call) return;
    if (pending_->list.push(std::move(call)))
        QMetaObject::invokeMethod(
            context, [pending = pending_] { pending->list.runAll(); }, Qt::QueuedConnection);
}

void QtMainQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
    QObject* context = context_;
    if (!context) return;
    // Whole milliseconds, rounded up, so work never runs before its time.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, std::chrono::nanoseconds{0}));
    // The timer must be started on the context's thread.
    QMetaObject::invokeMethod(
        context,
        [context, ms, task = std::move(task)] {
            QTimer::singleShot(ms, Qt::PreciseTimer, context, [task] { task(); });
        },
        Qt::QueuedConnection);
}

bool QtMainQueue::isMainThread() const {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::shared_ptr<QtMainQueue> QtMainQueue::install() {
    auto queue = std::make_shared<QtMainQueue>();
    MainQueue::install(queue);
    return queue;
}

}  // namespace ansiloom::view
