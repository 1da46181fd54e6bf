#include "Ansiloom/View/QtMainQueue.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Ansiloom/Host/HandOffList.h"

namespace ansiloom::view {

struct QtMainQueue::Pending {
    HandOffList list;
    // Written by a thread whose post found the list empty; -1 when there is
    // no notifier watching it, and every thread posts an event instead.
    int wake = -1;

    ~Pending() {
        if (wake >= 0) ::close(wake);
    }
    void signal() const {
        const std::uint64_t one = 1;
        // A full counter still reads as ready, so a failed write loses nothing.
        while (::write(wake, &one, sizeof one) < 0 && errno == EINTR) {}
    }
    void drain() const {
        std::uint64_t count = 0;
        while (::read(wake, &count, sizeof count) < 0 && errno == EINTR) {}
    }
};

QtMainQueue::QtMainQueue() : context_(new QObject), pending_(std::make_shared<Pending>()) {
    // The context lives on the application's thread so queued calls run there.
    if (auto* app = QCoreApplication::instance()) context_->moveToThread(app->thread());
    if (context_->thread() == QThread::currentThread()) watchWakes();
}

void QtMainQueue::watchWakes() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return;
    pending_->wake = fd;
    contextThread_ = std::this_thread::get_id();
    // A child of the context, gone with it; the list (and the eventfd) stays
    // as long as the notifier's connection holds it.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context_);
    QObject::connect(notifier, &QSocketNotifier::activated, context_.data(), [pending = pending_] {
        // Emptied first: a post that lands after this signals again.
        pending->drain();
        pending->list.runAll();
    });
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
    if (!pending_->list.push(std::move(call))) return;
    if (pending_->wake >= 0 && std::this_thread::get_id() != contextThread_)
        pending_->signal();
    else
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
