/*
 * Asks the file manager over D-Bus to select the file and falls back to opening its folder.
 */
#include "Tarnwick/UI/Desktop/RevealInFileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace tarnwick {

void revealInFileManager(const std::string& file) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, so both arguments must be sent.
    call << QStringList{url.toString()} << QString();
    // Blocks the caller for up to 2000 ms. An absent service, an error or a timeout yields a
    // message of another type, which leads to the fallback.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(file)).absolutePath()));
}

}  // namespace tarnwick
