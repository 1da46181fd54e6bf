#include "Tarnwick/Core/AgentHooks/HookServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include "Ansiloom/UniqueFd.h"
#include "Tarnwick/Core/AgentHooks/HookProtocol.h"
#include "TarnwickKeeperProto/PrivateSocket.h"

Q_LOGGING_CATEGORY(lcHookServer, "tarnwick.hook", QtInfoMsg)

namespace tarnwick {

namespace {

using ansiloom::Error;
using ansiloom::UniqueFd;

// After an accept fails for want of descriptors, wait before trying again
// rather than spinning on a listener that stays readable.
constexpr int acceptPauseMs = 100;

std::string errnoText(int err) { return std::strerror(err); }

QString describe(const HookEvent::Names& names) {
    return QStringLiteral("event=%1 agent=%2")
        .arg(QString::fromStdString(names.event.value_or("?")),
             QString::fromStdString(names.agent.value_or("?")));
}

std::string parentFolder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// One accepted connection, read on the server thread.
class Connection : public QObject {
public:
    explicit Connection(int fd) : fd(fd) {}
    UniqueFd fd;
    std::string buffer;
    QTimer deadline;
    // Declared after `fd`, so it is gone before the descriptor closes.
    std::unique_ptr<QSocketNotifier> notifier;
};

}  // namespace

// Lives on the server thread; owns the listener's notifier and every
// connection.
class HookListener : public QObject {
public:
    HookListener(int listenFd, QObject* mainContext, HookEventSink* sink)
        : listenFd_(listenFd), mainContext_(mainContext), sink_(sink) {}

    void arm() {
        notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { acceptAll(); });
    }

private:
    void acceptAll() {
        for (;;) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    qCWarning(lcHookServer, "hook: accept failed: %s", std::strerror(errno));
                    notifier_->setEnabled(false);
                    QTimer::singleShot(acceptPauseMs, this, [this] { notifier_->setEnabled(true); });
                }
                return;
            }
            adopt(UniqueFd(fd));
        }
    }

    void adopt(UniqueFd fd) {
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
            peer.uid != ::geteuid()) {
            qCWarning(lcHookServer, "hook: refused connection from uid %u pid %d",
                      static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid));
            return;
        }
        if (open_ >= HookServer::maxOpenConnections) {
            qCWarning(lcHookServer, "hook: %zu connections open, refused one", open_);
            return;
        }
        ++open_;
        auto* conn = new Connection(fd.release());
        conn->setParent(this);
        conn->deadline.setSingleShot(true);
        conn->deadline.setTimerType(Qt::PreciseTimer);
        connect(&conn->deadline, &QTimer::timeout, conn, [this, conn] { expire(conn); });
        conn->deadline.start(HookServer::lineBudget);
        conn->notifier = std::make_unique<QSocketNotifier>(conn->fd.get(), QSocketNotifier::Read);
        connect(conn->notifier.get(), &QSocketNotifier::activated, conn,
                [this, conn] { readSome(conn); });
        // Bytes may already be waiting; the notifier reports them too, but
        // reading now saves a loop turn.
        readSome(conn);
    }

    void readSome(Connection* conn) {
        char chunk[64 * 1024];
        for (;;) {
            // One byte past the cap tells an over-long line from a full one.
            std::size_t room = HookServer::maxLineBytes + 1 - conn->buffer.size();
            ssize_t n = ::read(conn->fd.get(), chunk, std::min(sizeof chunk, room));
            if (n > 0) {
                auto* end = chunk + n;
                auto* lf = std::find(chunk, end, '\n');
                conn->buffer.append(chunk, lf);
                if (lf != end) return deliver(conn);  // bytes after the LF are ignored
                if (conn->buffer.size() > HookServer::maxLineBytes) return overflow(conn);
                continue;
            }
            if (n == 0) return deliver(conn);  // a final LF is optional
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            qCDebug(lcHookServer, "hook: read failed: %s", std::strerror(errno));
            return finish(conn);
        }
    }

    void deliver(Connection* conn) {
        std::string line = std::move(conn->buffer);
        finish(conn);
        if (line.empty()) return;
        auto event = HookEvent::decode(line);
        if (!event) {
            qCDebug(lcHookServer, "hook: undecodable line dropped (%zu bytes)", line.size());
            return;
        }
        HookEventSink* sink = sink_;
        QMetaObject::invokeMethod(
            mainContext_, [sink, e = std::move(*event)] { sink->apply(e); }, Qt::QueuedConnection);
    }

    // An event lost here can leave an agent shown as busy, so it is logged.
    void overflow(Connection* conn) {
        qCWarning(lcHookServer, "hook: line over %zu bytes dropped (%s)", HookServer::maxLineBytes,
                  qUtf8Printable(describe(HookEvent::peekNames(conn->buffer))));
        finish(conn);
    }

    void expire(Connection* conn) {
        if (conn->buffer.empty())
            qCDebug(lcHookServer, "hook: connection sent nothing within the budget");
        else
            qCWarning(lcHookServer, "hook: line incomplete after %lld ms, dropped (%s)",
                      static_cast<long long>(HookServer::lineBudget.count()),
                      qUtf8Printable(describe(HookEvent::peekNames(conn->buffer))));
        finish(conn);
    }

    void finish(Connection* conn) {
        if (!conn->notifier) return;  // already finished
        conn->notifier->setEnabled(false);
        conn->deadline.stop();
        conn->buffer = {};
        --open_;
        // Deleting the notifier inside its own signal is not allowed; the
        // descriptor closes with the connection.
        conn->notifier.release()->deleteLater();
        conn->deleteLater();
    }

    int listenFd_;
    QObject* mainContext_;
    HookEventSink* sink_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::size_t open_ = 0;
};

struct HookServer::Private {
    explicit Private(HookEventSink& s) : sink(s) {}
    HookEventSink& sink;
    std::string path;
    UniqueFd listenFd;
    QObject mainContext;  // lives on the creating thread; receives events
    QThread thread;
};

HookServer::HookServer(HookEventSink& sink) : d_(std::make_unique<Private>(sink)) {
    d_->thread.setObjectName(QStringLiteral("tarnwick.hookserver"));
}

HookServer::~HookServer() {
    d_->thread.quit();
    d_->thread.wait();
}

ansiloom::Result<void> HookServer::start() { return start(HookProtocol::socketPath()); }

ansiloom::Result<void> HookServer::start(const std::string& path) {
    if (d_->listenFd) return Error{EALREADY, "hook server already started"};

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        qCWarning(lcHookServer, "tarnwick: hook socket path unusable (%zu bytes)", path.size());
        return Error{ENAMETOOLONG, "hook socket path unusable"};
    }
    std::memcpy(addr.sun_path, path.data(), path.size());

    // The keeper's rule: folders we create are 0700; an existing one must be
    // a real folder of ours that nobody else can write to (then a stale
    // socket in it can only be ours), else the start is refused with why.
    std::string folder = parentFolder(path);
    if (auto ready = tarnwick::keeperproto::ensurePrivateDir(folder); !ready) {
        qCWarning(lcHookServer, "tarnwick: hook socket folder refused: %s", ready.error().detail.c_str());
        return Error{ready.error().code, "hook socket folder refused: " + ready.error().detail};
    }

    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISSOCK(st.st_mode)) {
            ::unlink(path.c_str());  // a stale socket of an earlier run
        } else {
            qCWarning(lcHookServer, "tarnwick: hook socket path taken, not removing %s",
                      path.c_str());
        }
    }

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        int err = errno;
        qCWarning(lcHookServer, "tarnwick: hook socket() failed");
        return Error{err, "socket: " + errnoText(err)};
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        qCWarning(lcHookServer, "tarnwick: hook bind() failed: %s", std::strerror(err));
        return Error{err, "bind: " + errnoText(err)};
    }
    ::chmod(path.c_str(), 0600);
    if (::listen(fd.get(), listenBacklog) != 0) {
        int err = errno;
        qCWarning(lcHookServer, "tarnwick: hook listen() failed");
        return Error{err, "listen: " + errnoText(err)};
    }

    d_->path = path;
    d_->listenFd = std::move(fd);
    auto* listener = new HookListener(d_->listenFd.get(), &d_->mainContext, &d_->sink);
    listener->moveToThread(&d_->thread);
    QObject::connect(&d_->thread, &QThread::finished, listener, &QObject::deleteLater);
    d_->thread.start();
    QMetaObject::invokeMethod(listener, [listener] { listener->arm(); }, Qt::QueuedConnection);
    return {};
}

bool HookServer::listening() const { return d_->listenFd.valid(); }

const std::string& HookServer::socketPath() const { return d_->path; }

}  // namespace tarnwick
