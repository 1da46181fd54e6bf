/*
 * Hands notifications from any thread to observers through the application's event queue. Posting
 * copies the name and payload into a queued call; delivery picks the matching observers under the
 * lock and runs them after releasing it.
 */
#include "Quillset/Style/NotificationHub.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

namespace quillset {

NotificationHub& NotificationHub::shared() {
    static NotificationHub hub;
    return hub;
}

NotificationHub::Token NotificationHub::addObserver(const QString& name, QObject* context, Observer observer) {
    std::lock_guard guard(lock_);
    // Ids start at 1, so removing a default token, whose id is 0, matches nothing.
    const uint64_t id = nextId_++;
    // A null QPointer can't tell a destroyed context from one never given, hence the separate
    // flag.
    entries_.push_back(
        {id, name, context != nullptr, QPointer<QObject>(context), std::make_shared<Observer>(std::move(observer))});
    return {id};
}

void NotificationHub::removeObserver(Token token) {
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [&](const Entry& e) { return e.id == token.id; });
}

void NotificationHub::post(const QString& name, const QVariantMap& userInfo, const void* object) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    Notification n{name, userInfo, object};
    QMetaObject::invokeMethod(
        app, [this, n] { deliver(n); }, Qt::QueuedConnection);
}

void NotificationHub::deliver(const Notification& n) {
    std::vector<std::shared_ptr<Observer>> due;
    {
        std::lock_guard guard(lock_);
        std::erase_if(entries_, [](const Entry& e) { return e.hasContext && e.context.isNull(); });
        for (const Entry& e : entries_)
            if (e.name.isEmpty() || e.name == n.name) due.push_back(e.observer);
    }
    // The mutex isn't recursive, so observers run unlocked and may add or remove others. One
    // removed during this loop still runs, kept alive by its shared pointer.
    for (const std::shared_ptr<Observer>& o : due) (*o)(n);
}

}  // namespace quillset
