/*
 * Answers whether notifications can be shown by asking the bus who owns the server's name, and
 * requests permission by sending a sample notification. Both methods answer through a callback
 * after returning, with or without a bus. The request reports no outcome, so a caller has to use
 * readStatus to learn it.
 */
#include "Tarnwick/Core/Notify/NotificationAuthorization.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick {

namespace {
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
}  // namespace

void DesktopNotificationAuthorization::readStatus(std::function<void(NotificationAuthorizationStatus)> done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued so that `done` never runs inside the caller's own call, just as on the path with
        // a bus. With `this` as context, the call is dropped if the object is destroyed first.
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(NotificationAuthorizationStatus::denied); }, Qt::QueuedConnection);
        return;
    }
    // The question goes to the bus itself, so nothing reaches the notification server and nothing
    // is shown.
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << notificationsService;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<bool> reply = *w;
        // A failed call counts as not owned and thus as denied; the other values of the enum are
        // not produced here.
        const bool owned = !reply.isError() && reply.value();
        done(owned ? NotificationAuthorizationStatus::authorized : NotificationAuthorizationStatus::denied);
    });
}

void DesktopNotificationAuthorization::requestAuthorization(std::function<void()> done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tarnwick"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(notificationsService, QStringLiteral("/org/freedesktop/Notifications"),
                                       notificationsService, QStringLiteral("Notify"));
    // Id 0 replaces nothing, the empty list offers no actions, and the notification asks to stay
    // for 5000 ms.
    call << QStringLiteral("tarnwick") << uint(0) << QStringLiteral("tarnwick") << QStringLiteral("Tarnwick")
         << L10n::shared().text("onboarding.notify.state.authorized") << QStringList{} << hints << int(5000);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        // An error is only logged, and `done` runs either way, so a caller waiting for it is not
        // left hanging.
        if (reply.isError()) TWDebugLog::log("onboarding: notification refused: " + reply.error().name().toStdString());
        done();
    });
}

}  // namespace tarnwick
