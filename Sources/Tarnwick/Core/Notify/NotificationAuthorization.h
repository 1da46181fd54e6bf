#pragma once
// Whether the application may show notifications, and the request for it.
// The desktop has no per-application permission: notifications are allowed
// while a notification server owns org.freedesktop.Notifications on the
// session bus and refused while none does; the request sends one short
// notification. Answers arrive on the main thread. Main thread.

#include <functional>

#include <QObject>

namespace tarnwick {

enum class NotificationAuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };

class NotificationAuthorization {
public:
    virtual ~NotificationAuthorization() = default;
    // The status now, answered later on the main thread.
    virtual void readStatus(std::function<void(NotificationAuthorizationStatus)> done) = 0;
    // Asks for permission; `done` runs once the answer (or an error) came.
    virtual void requestAuthorization(std::function<void()> done) = 0;
};

class DesktopNotificationAuthorization final : public QObject, public NotificationAuthorization {
    Q_OBJECT
public:
    void readStatus(std::function<void(NotificationAuthorizationStatus)> done) override;
    void requestAuthorization(std::function<void()> done) override;
};

}  // namespace tarnwick
