#include "Tarnwick/Core/Quota/CompanionLink.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <QDBusConnection>
#include <QDBusMessage>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/DataFolder.h"

namespace tarnwick {

CompanionLink::CompanionLink(std::string logPrefix, QObject* parent)
    : QObject(parent), logPrefix_(std::move(logPrefix)) {}

bool CompanionLink::busAvailable() {
    if (QDBusConnection::sessionBus().isConnected()) return true;
    if (!reportedNoBus_) {
        reportedNoBus_ = true;
        TWDebugLog::log(logPrefix_ + "no session bus — companion signals off");
    }
    return false;
}

bool CompanionLink::listen() {
    if (!busAvailable()) return false;
    return QDBusConnection::sessionBus().connect(QString(), "/", interfaceName, "didUpdate", this, SLOT(onDidUpdate()));
}

void CompanionLink::onDidUpdate() { Q_EMIT didUpdate(); }

void CompanionLink::postRefreshRequest() {
    if (!busAvailable()) return;
    QDBusConnection::sessionBus().send(QDBusMessage::createSignal("/", interfaceName, "refreshRequest"));
}

std::string CompanionLink::bridgeSocketPath() {
    if (const char* env = std::getenv("HARBORLIGHT_SOCKET"); env && *env) return env;
    return base::dataHome() + "/harborlight/bridge.sock";
}

bool CompanionLink::companionRunning() {
    const std::string path = bridgeSocketPath();
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

}  // namespace tarnwick
