/*
 * Sends notifications to the session bus asynchronously and keeps two maps in step: identifier to
 * server id, used to replace a shown notification, and server id to pane, used to route clicks.
 * add() subscribes to the server's signals before its first call, the reply fills both maps, and
 * the close signal empties them again.
 */
#include "Tarnwick/Core/Notify/DesktopNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Notify/NotificationText.h"

namespace tarnwick {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
}  // namespace

DesktopNotificationCenter::DesktopNotificationCenter() = default;

void DesktopNotificationCenter::listen() {
    // The flag is set only once a connected bus was found, so a later add() tries again after a
    // failure, and repeated calls do not connect the slots twice.
    if (listening_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    listening_ = true;
    bus.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus.connect(QString(), path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
}

std::uint32_t DesktopNotificationCenter::shownID(const std::string& identifier) const {
    auto it = idByIdentifier_.find(identifier);
    return it == idByIdentifier_.end() ? 0 : it->second;
}

void DesktopNotificationCenter::add(const NotificationRequest& request, std::function<void()> denied) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Without a bus `denied` runs inside add() itself; after a failed call it runs later, from
        // the reply handler.
        denied();
        return;
    }
    listen();
    const NotificationText text = notificationText(request.title, request.subtitle, request.body);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tarnwick"));
    hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // An id of 0 asks for a new notification. The action list alternates key and label, so the
    // single "default" action takes two entries, and -1 leaves the display time to the server.
    call << QStringLiteral("tarnwick") << uint(shownID(request.identifier)) << QStringLiteral("tarnwick")
         << QString::fromStdString(text.summary) << QString::fromStdString(text.body)
         << QStringList{QStringLiteral("default"), QString()} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    QPointer<DesktopNotificationCenter> weak(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [weak, identifier = request.identifier, paneID = request.paneID,
             denied = std::move(denied)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    TWDebugLog::log("notify: server refused: " + reply.error().name().toStdString());
                    denied();
                    return;
                }
                if (!weak) return;
                const std::uint32_t id = reply.value();
                // The server may answer with another id than the one to be replaced. If 7 was
                // shown and 9 comes back, the entry for 7 must go, or a late signal for it would
                // still find the pane.
                if (auto old = weak->idByIdentifier_.find(identifier);
                    old != weak->idByIdentifier_.end() && old->second != id)
                    weak->paneByID_.erase(old->second);
                weak->idByIdentifier_[identifier] = id;
                weak->paneByID_[id] = paneID;
            });
}

void DesktopNotificationCenter::actionInvoked(uint id, const QString& actionKey) {
    auto it = paneByID_.find(id);
    // Ids not recorded here are ignored. The entry stays after a click; only notificationClosed or
    // a new id for the same identifier removes it.
    if (it == paneByID_.end()) return;
    TWDebugLog::log("notify: clicked pane=" + it->second + " action=" + actionKey.toStdString());
    if (onActivated) onActivated(it->second);
}

void DesktopNotificationCenter::notificationClosed(uint id, uint) {
    auto it = paneByID_.find(id);
    if (it == paneByID_.end()) return;
    // Clearing the identifier as well makes shownID() return 0, so the next add() opens a new
    // notification instead of naming a closed one.
    for (auto i = idByIdentifier_.begin(); i != idByIdentifier_.end();)
        i = i->second == id ? idByIdentifier_.erase(i) : std::next(i);
    paneByID_.erase(it);
}

}  // namespace tarnwick
