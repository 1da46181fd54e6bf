/*
 * Keeps a line-based connection to the companion over a local stream socket. The heartbeat opens
 * the connection and repeats the hello, tab and card messages; a socket notifier feeds incoming
 * bytes through a line splitter to handle. fd_ is the state shared by all of this: it is set only
 * after the peer's user has been checked, and disconnect clears it along with the notifier, the
 * half-read line and the picture timer. Any send can end in disconnect, so callers look at fd_
 * again afterwards.
 */
#include "Tarnwick/UI/Companion/HarborBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Quota/CompanionLink.h"
#include "Tarnwick/UI/Companion/HarborCodexAnswers.h"
#include "Tarnwick/UI/Companion/NotchViewport.h"
#include "Tarnwick/UI/Desktop/MenuBarIcon.h"

namespace tarnwick {

using companion::WidgetMessage;

namespace {

void log(const std::string& line) { TWDebugLog::log("HarborBridge: " + line); }

}  // namespace

HarborBridge& HarborBridge::shared() {
    static HarborBridge* bridge = new HarborBridge(QCoreApplication::instance());
    return *bridge;
}

// Each bridge object gets a fresh epoch, an upper-case UUID without braces, which goes out with
// every card's agent presentation.
HarborBridge::HarborBridge(QObject* parent)
    : QObject(parent), sourceEpoch_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()) {}

HarborBridge::~HarborBridge() = default;

std::string HarborBridge::socketPath() const {
    return socketPathOverride_ ? *socketPathOverride_ : CompanionLink::bridgeSocketPath();
}

void HarborBridge::start() {
    connectIfPossible();
    // A second start only tries to connect again; the existing timer is kept.
    if (retryTimer_) return;
    retryTimer_ = new QTimer(this);
    retryTimer_->setInterval(heartbeatMs);
    connect(retryTimer_, &QTimer::timeout, this, &HarborBridge::heartbeat);
    retryTimer_->start();
}

void HarborBridge::connectIfPossible() {
    if (fd_) return;
    const std::string path = socketPath();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        log("socket 不在");
        return;
    }
    sockaddr_un address{};
    // The terminator must fit too: with Linux's 108-byte sun_path, 107 characters pass and 108 are
    // refused.
    if (path.size() >= sizeof address.sun_path) {
        log("socket path too long");
        return;
    }
    // Non-blocking from the start: a companion whose backlog is full fails
    // the attempt instead of holding the main thread.
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // The local descriptor closes itself on each early return below; fd_ stays empty and the next
    // heartbeat tries again.
    if (!fd) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        log("connect 失敗 errno=" + std::to_string(errno));
        return;
    }
    // Whoever listens there gets every pane's title and folder and may type
    // into panes: only our own user's companion is spoken to.
    ucred peer{};
    socklen_t size = sizeof peer;
    const uid_t expected = expectedUid_.value_or(::getuid());
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
        peer.uid != expected) {
        log("peer uid " + std::to_string(peer.uid) + " refused");
        return;
    }
    fd_ = std::move(fd);
    log("connected");
    // The notifier watches the raw descriptor, so it has to be switched off before fd_ is closed,
    // as disconnect does.
    reader_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Read, this);
    connect(reader_, &QSocketNotifier::activated, this, &HarborBridge::readable);
    declare();
}

void HarborBridge::heartbeat() {
    if (!fd_) {
        connectIfPossible();
        return;
    }
    // Registered at the first heartbeat that finds a connection, and once only: the observer
    // outlives reconnects, and declareSessions does nothing while there is no descriptor.
    if (!observerRegistered_) {
        SessionPool::shared().setObserver("harbor", [] { HarborBridge::shared().declareSessions(); });
        observerRegistered_ = true;
    }
    bool ok = send(WidgetMessage{.type = "widget.hello", .app = appID_, .name = "tarnwick"});
    if (ok) declare();
    // A failed send above has cleared fd_, so the reconnect is tried within this beat, not 6
    // seconds later.
    if (!fd_) connectIfPossible();
}

companion::WidgetTab HarborBridge::tabDeclaration() {
    companion::WidgetTab tab{.title = "tarnwick", .symbol = "terminal", .width = 900, .height = 560};
    const QImage icon = MenuBarIcon::image(32, Qt::black);
    QByteArray png;
    QBuffer buffer(&png);
    if (!icon.isNull() && buffer.open(QIODevice::WriteOnly) && icon.save(&buffer, "PNG"))
        tab.icon = png.toBase64().toStdString();
    return tab;
}

void HarborBridge::declare() {
    // If the tab line fails, the cards are not attempted.
    if (!send(WidgetMessage{.type = "widget.state", .app = appID_, .name = "tarnwick", .tab = tabDeclaration()}))
        return;
    declareSessions();
}

void HarborBridge::declareSessions() {
    if (!fd_) return;
    auto list = cardSource_ ? cardSource_() : cards();
    // The list is sent on every call but logged only when its length changes. The count starts at
    // -1, so a first list of 0 cards is logged too.
    if (static_cast<int>(list.size()) != lastDeclaredSessionCount_) {
        lastDeclaredSessionCount_ = static_cast<int>(list.size());
        log("declare sessions=" + std::to_string(list.size()));
    }
    send(WidgetMessage{.type = "widget.state", .app = appID_, .name = "tarnwick", .sessions = std::move(list)});
}

bool HarborBridge::send(const WidgetMessage& message) {
    if (!fd_) return false;
    auto text = companion::encodeWidgetMessage(message);
    if (!text) return false;  // a non-finite number: this line only
    text->push_back('\n');
    if (!writeAll(*text)) {
        // Part of the line may already be out, and the next message would be glued to it; only a
        // new connection starts on a clean line boundary.
        disconnect();
        return false;
    }
    Q_EMIT lineSent(QString::fromStdString(message.type));
    return true;
}

// The line goes whole or the connection goes: a companion that stops
// reading gets a short grace, never the main thread.
bool HarborBridge::writeAll(const std::string& line) {
    std::size_t done = 0;
    // One deadline covers the whole line: if the first wait takes 100 ms of the 250, later waits
    // share the remaining 150.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeWaitMs);
    while (done < line.size()) {
        // Partial writes continue from done: after 3000 of 5000 bytes the next call offers the
        // last 2000. MSG_NOSIGNAL makes a closed peer an error return where SIGPIPE could end the
        // process.
        const ssize_t n = ::send(fd_.get(), line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{.fd = fd_.get(), .events = POLLOUT, .revents = 0};
            // A poll that times out is not handled here; the next send reports EAGAIN again and
            // the deadline test ends the loop.
            if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
    return true;
}

void HarborBridge::readable() {
    if (!fd_) return;
    char chunk[readChunkBytes];
    // One read per activation is enough, as the notifier fires again while bytes remain.
    const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
    if (n > 0) {
        consume(std::string_view(chunk, static_cast<std::size_t>(n)));
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Reached at end of stream, when read returns 0, and on lasting errors.
    disconnect();
}

void HarborBridge::consume(std::string_view chunk) {
    std::vector<std::string> lines;
    if (!readBuffer_.append(chunk, lines)) {
        log("line over " + std::to_string(companion::WidgetLineSplitter::maxLineBytes) + " bytes, disconnecting");
        disconnect();
        return;
    }
    for (const auto& line : lines) {
        // A command may disconnect (a failed reply): the rest is dropped.
        if (!fd_) return;
        auto message = companion::decodeWidgetMessage(line);
        // Lines that do not decode and messages of other types are skipped without dropping the
        // connection.
        if (!message || message->type != "widget.command") continue;
        handle(*message);
    }
}

void HarborBridge::disconnect() {
    if (reader_) {
        // Disabled before the descriptor closes. Deletion is deferred because readable, which runs
        // from this notifier's own signal, can lead here.
        reader_->setEnabled(false);
        reader_->deleteLater();
        reader_ = nullptr;
    }
    // Otherwise the start of an unfinished line would be joined to the first line of the next
    // connection.
    readBuffer_.clear();
    if (fd_) {
        fd_.reset();
        log("disconnected");
    }
    stopThumbs();
    // The panel is the companion's: it goes with it; a window sent there
    // stays off screen until it is revealed.
    NotchViewport::shared().hide();
}

void HarborBridge::startThumbs() {
    // A repeated start replaces the timer, so two never run side by side.
    stopThumbs();
    cleanOrphanThumbs();
    captureThumbs();
    thumbsTimer_ = new QTimer(this);
    thumbsTimer_->setInterval(thumbsIntervalMs);
    connect(thumbsTimer_, &QTimer::timeout, this, &HarborBridge::captureThumbs);
    thumbsTimer_->start();
}

void HarborBridge::stopThumbs() {
    if (!thumbsTimer_) return;
    thumbsTimer_->stop();
    // Deferred because a capture run from this timer's timeout can fail to send its cards and
    // arrive here through disconnect.
    thumbsTimer_->deleteLater();
    thumbsTimer_ = nullptr;
}

}  // namespace tarnwick
