#include "Tarnwick/Core/Quota/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace tarnwick {

std::string DesktopNotifier::escapeMarkup(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

void DesktopNotifier::notify(const std::string& title, const std::string& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
    QVariantMap hints;
    hints.insert("sound-name", QString("message-new-instant"));
    message << QString("Tarnwick") << uint(0) << QString() << QString::fromStdString(title)
            << QString::fromStdString(escapeMarkup(body)) << QStringList() << hints << int(-1);
    bus.call(message, QDBus::NoBlock);
}

}  // namespace tarnwick
