/*
 * Decides whether this process is the primary instance and carries reopen requests from later
 * launches to it. claim takes the data folder lock, then the runtime folder lock, and then tries
 * to listen on a local socket. A launch that finds the place taken can call sendToPrimary, which
 * sends one JSON line and waits for "ok\n". On the primary, acceptPending reads that line through
 * the event loop, answers it and emits reopenRequested.
 */
#include "Tarnwick/Core/Launch/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

// The kernel supplies these credentials, so the peer cannot choose them; a failed query counts as
// a foreign peer.
bool peerIsUs(qintptr fd) {
    ucred peer{};
    socklen_t len = sizeof peer;
    return ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid();
}

}  // namespace

std::string InstanceMessage::encode() const {
    nlohmann::json j = {{"v", 1}, {"cmd", "reopen"}, {"urls", urls}};
    // Invalid UTF-8 in a URL is replaced instead of throwing. JSON escapes line feeds inside
    // strings, so the one appended here is the only one and ends the message.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Parses without exceptions and does not look at "v". Missing urls give an empty list and
// non-strings are skipped: ["a", 1] yields just "a".
std::optional<InstanceMessage> InstanceMessage::decode(std::string_view line) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto cmd = j.find("cmd");
    if (cmd == j.end() || !cmd->is_string() || cmd->get<std::string>() != "reopen") return std::nullopt;
    InstanceMessage m;
    if (auto urls = j.find("urls"); urls != j.end() && urls->is_array())
        for (const auto& u : *urls)
            if (u.is_string()) m.urls.push_back(u.get<std::string>());
    return m;
}

SingleInstance::SingleInstance(std::string folder, std::string dataFolder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), dataFolder_(std::move(dataFolder)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();  // removes the socket file
}

// False only when another holder has the lock. Any other trouble gives up this rule and lets the
// launch go on.
bool SingleInstance::claimDataFolder() {
    if (dataFolder_.empty()) return true;
    if (auto ok = ensurePrivateFolder(dataFolder_); !ok) {
        TWDebugLog::log("instance: data folder refused (" + ok.error().detail + "); no data folder rule");
        return true;
    }
    dataLock_ = std::make_unique<QLockFile>(QString::fromStdString(dataLockPath()));
    dataLock_->setStaleLockTime(0);
    if (dataLock_->tryLock(0)) return true;
    if (dataLock_->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, application;
        // The holder must be read before the lock object is dropped below.
        dataLock_->getLockInfo(&pid, &host, &application);
        dataFolderHolder_ = "pid " + std::to_string(pid) + " on " + host.toStdString();
        dataLock_.reset();
        return false;
    }
    TWDebugLog::log("instance: data folder lock unusable; no data folder rule");
    dataLock_.reset();
    return true;
}

// Primary means holding the runtime lock, even when listening failed; unavailable means that lock
// could not be used at all.
SingleInstance::Claim SingleInstance::claim() {
    // Two instances on one data folder each restore the same saved tabs and
    // take the other's kept shells for lost ones, so the tabs multiply at
    // every launch: whatever the session, the second one gives way.
    if (!claimDataFolder()) return Claim::duplicate;
    if (auto ok = ensurePrivateFolder(folder_); !ok) {
        TWDebugLog::log("instance: runtime folder refused (" + ok.error().detail + "); no single-instance rule");
        return Claim::unavailable;
    }
    lock_ = std::make_unique<QLockFile>(QString::fromStdString(lockPath()));
    // Only a holder that is gone loses its lock, never a slow one.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError) return Claim::duplicate;
        TWDebugLog::log("instance: lock file unusable; no single-instance rule");
        lock_.reset();
        return Claim::unavailable;
    }
    // We hold the lock, so a socket file left here is an earlier run's.
    const std::string path = socketPath();
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is not taken for a socket. Our own
    // leftover must be removed, because binding to an existing path fails.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid()) {
            ::unlink(path.c_str());
        } else {
            TWDebugLog::log("instance: " + path + " is not our socket; not listening");
            return Claim::primary;
        }
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(QString::fromStdString(path))) {
        TWDebugLog::log("instance: listen failed: " + server_->errorString().toStdString());
        return Claim::primary;
    }
    ::chmod(path.c_str(), 0600);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptPending);
    return Claim::primary;
}

void SingleInstance::acceptPending() {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        if (!peerIsUs(peer->socketDescriptor())) {
            TWDebugLog::log("instance: refused a peer of another user");
            peer->abort();
            peer->deleteLater();
            continue;
        }
        // A line may arrive in pieces; the callback's copy of this pointer keeps the buffer
        // between reads. The timer is a child of the peer and goes with it.
        auto buffer = std::make_shared<std::string>();
        auto* deadline = new QTimer(peer);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, peer, [peer] {
            TWDebugLog::log("instance: peer sent no full line in time");
            peer->abort();
        });
        deadline->start(peerDeadline);
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, peer, [this, peer, buffer, deadline] {
            // Reads at most one byte past the bound in total, enough to tell an overlong line from
            // one that just fits.
            const QByteArray chunk = peer->read(static_cast<qint64>(maxMessageBytes + 1 - buffer->size()));
            buffer->append(chunk.constData(), chunk.size());
            const auto lf = buffer->find('\n');
            if (lf == std::string::npos) {
                if (buffer->size() > maxMessageBytes) {
                    TWDebugLog::log("instance: peer line over the bound, dropped");
                    peer->abort();
                }
                return;
            }
            deadline->stop();
            // Only the first line counts; bytes after its line feed are ignored.
            auto message = InstanceMessage::decode(std::string_view(*buffer).substr(0, lf));
            if (!message) {
                TWDebugLog::log("instance: undecodable peer line dropped");
                peer->abort();
                return;
            }
            // The answer leaves before the signal is emitted, so the sender does not wait for
            // whatever the receivers do.
            peer->write("ok\n");
            peer->flush();
            peer->disconnectFromServer();
            Q_EMIT reopenRequested(*message);
        });
    }
}

// Blocks the caller, with one deadline for connecting, writing and reading. Only failed
// connections are retried; once connected, a failure is final.
bool SingleInstance::sendToPrimary(const InstanceMessage& message, std::chrono::milliseconds deadline) const {
    QElapsedTimer clock;
    clock.start();
    // Never below zero, because Qt's wait functions take -1 as no time limit.
    auto left = [&] { return static_cast<int>(std::max<qint64>(0, deadline.count() - clock.elapsed())); };
    const std::string line = message.encode();
    // The primary may hold the lock a moment before it listens.
    while (left() > 0) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(socketPath()));
        if (!socket.waitForConnected(left())) {
            // A missing socket fails at once, so the pause keeps the retries from spinning.
            QThread::msleep(20);
            continue;
        }
        socket.write(line.data(), static_cast<qint64>(line.size()));
        if (!socket.waitForBytesWritten(left())) return false;
        QByteArray reply;
        while (!reply.contains('\n') && left() > 0 && socket.waitForReadyRead(left())) reply += socket.readAll();
        // The reply may come in parts, so it is judged only after a line feed, a disconnect or the
        // deadline.
        return reply.startsWith("ok\n");
    }
    return false;
}

}  // namespace tarnwick
