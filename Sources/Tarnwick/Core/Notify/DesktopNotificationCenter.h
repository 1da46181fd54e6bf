#pragma once
// Notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session bus). Each pane's last
// notification id is passed back as replaces_id, so a new one replaces the
// old; a click ("default" action) reports the pane; a closed notification is
// forgotten. No server, or a failed call, counts as refused. Main thread.

#include <cstdint>
#include <string>
#include <unordered_map>

#include <QObject>
#include <QString>

#include "Tarnwick/Core/Notify/NotificationCenter.h"

namespace tarnwick {

class DesktopNotificationCenter final : public QObject, public NotificationCenter {
    Q_OBJECT
public:
    DesktopNotificationCenter();
    void add(const NotificationRequest& request, std::function<void()> denied) override;

    // The server's id of the pane's shown notification, 0 when none.
    std::uint32_t shownID(const std::string& identifier) const;

private Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    void listen();
    bool listening_ = false;
    std::unordered_map<std::string, std::uint32_t> idByIdentifier_;
    std::unordered_map<std::uint32_t, std::string> paneByID_;
};

}  // namespace tarnwick
