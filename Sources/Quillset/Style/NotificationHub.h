#pragma once
// The process-wide notification centre of the editor and its hosts: a name
// and a payload posted from any thread reach the observers of that name on the
// main thread, through the event queue (never inside `post`).

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace quillset {

struct Notification {
    QString name;
    QVariantMap userInfo;
    const void* object = nullptr;  // the sender, compared only by identity
};

class NotificationHub {
public:
    struct Token {
        uint64_t id = 0;
        bool operator==(const Token&) const = default;
    };
    using Observer = std::function<void(const Notification&)>;

    static NotificationHub& shared();

    // Observes `name` (an empty name: every notification) until the token is
    // removed or `context` is destroyed; a null context never expires.
    Token addObserver(const QString& name, QObject* context, Observer observer);
    void removeObserver(Token token);
    // Delivered after the current event, to the observers registered at
    // delivery time. Without an application nothing is delivered.
    void post(const QString& name, const QVariantMap& userInfo = {}, const void* object = nullptr);

private:
    struct Entry {
        uint64_t id;
        QString name;
        bool hasContext;
        QPointer<QObject> context;
        std::shared_ptr<Observer> observer;
    };
    void deliver(const Notification& n);

    std::mutex lock_;  // guards entries_ and nextId_; never held while an observer runs
    std::vector<Entry> entries_;
    uint64_t nextId_ = 1;
};

}  // namespace quillset
