#include "Ansiloom/View/QtMainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace ansiloom::view {

struct QtMainQueue::Pending {
    struct Node {
        Task task;
        Node* next = nullptr;
    };
    // Newest first.
    std::atomic<Node*> head{nullptr};

    // True when the list was empty: the caller asks for a call to run it.
    bool push(Task task) {
        auto* node = new Node{std::move(task)};
        Node* old = head.load(std::memory_order_relaxed);
        do {
            node->next = old;
        } while (!head.compare_exchange_weak(old, node, std::memory_order_release, std::memory_order_relaxed));
        return old == nullptr;
    }

    // Runs what was posted until now, oldest first. What the tasks post
    // meanwhile asks for a call of its own, after the events queued since.
    void runAll() {
        Node* newest = head.exchange(nullptr, std::memory_order_acquire);
        Node* oldest = nullptr;
        while (newest) {
            Node* next = newest->next;
            newest->next = oldest;
            oldest = newest;
            newest = next;
        }
        while (oldest) {
            Node* next = oldest->next;
            Task task = std::move(oldest->task);
            delete oldest;
            oldest = next;
            if (task) task();
        }
    }

    ~Pending() {
        Node* node = head.exchange(nullptr);
        while (node) {
            Node* next = node->next;
            delete node;
            node = next;
        }
    }
};

QtMainQueue::QtMainQueue() : context_(new QObject), pending_(std::make_shared<Pending>()) {
    // The context lives on the application's thread so queued calls run there.
    if (auto* app = QCoreApplication::instance()) context_->moveToThread(app->thread());
}

QtMainQueue::~QtMainQueue() {
    if (context_) context_->deleteLater();
}

void QtMainQueue::post(Task task) {
    QObject* context = context_;
    if (!context) return;
    if (pending_->push(std::move(task)))
        QMetaObject::invokeMethod(
            context, [pending = pending_] { pending->runAll(); }, Qt::QueuedConnection);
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
