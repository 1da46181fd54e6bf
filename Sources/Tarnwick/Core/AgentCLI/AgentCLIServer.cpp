/*
 * Serves one-line requests over a local socket, with the socket work on one worker thread and the
 * command handling on the thread that created the server. A request goes from acceptOne through
 * onReadable and finishReading, is queued to mainThreadStep, and its answer is queued back to
 * doRespond, which writes it and closes. Both hops carry the connection's number, not a pointer,
 * so a step that arrives too late finds nothing in the map. A command without an immediate answer
 * is marked deferred; from then on a deadline or the client's departure also drops its watchers.
 */
#include "Tarnwick/Core/AgentCLI/AgentCLIServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <type_traits>
#include <mutex>

#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickCLIProto/CLIProto.h"
#include "TarnwickKeeperProto/PrivateSocket.h"

namespace tarnwick {

using cliproto::CLIErrorToken;
using cliproto::CLIResponse;

namespace {

// One read per readable event; the request itself is bounded separately.
constexpr std::size_t readScratchBytes = 0x10000;

// Works on the text alone: "/run/a.sock" gives "/run", "/a.sock" gives "/" and a bare "a.sock"
// gives ".", so the result is never empty.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The line is an argument to "%s", not the format itself, because it can hold a socket path with
// percent signs.
void defaultSystemLog(const std::string& line) {
    ::syslog(LOG_USER | LOG_WARNING, "%s", line.c_str());
    qWarning("%s", line.c_str());
    TWDebugLog::log(line);
}

// Stops a notifier or timer and deletes it once control is back in the
// event loop: it may be the very object whose signal is running.
template <typename T>
void discard(T*& object) {
    if (!object) return;
    // Deletion is delayed, so the notifier must be silenced now: its descriptor may be closed
    // right after this call.
    if constexpr (std::is_same_v<T, QSocketNotifier>) object->setEnabled(false);
    if constexpr (std::is_same_v<T, QTimer>) object->stop();
    object->deleteLater();
    // A cleared pointer makes a second discard do nothing, so doRespond and closeNow can both
    // discard the same fields.
    object = nullptr;
}

}  // namespace

// State of one accepted connection; only the server thread touches it.
struct Connection {
    std::uint64_t id = 0;
    int fd = -1;
    pid_t peerPID = 0;
    // finishReading can be given a view into this buffer, so it must not change until that call
    // returns.
    std::string readBuf;
    QSocketNotifier* readSource = nullptr;
    QSocketNotifier* writeSource = nullptr;
    QTimer* readDeadline = nullptr;
    QTimer* writeDeadline = nullptr;
    QTimer* deferDeadline = nullptr;
    QTimer* hangupPoll = nullptr;
    std::string writeBuf;
    std::size_t writeOff = 0;
    // Set before the request is judged, so a refused request also uses up the connection's single
    // turn.
    bool requestTaken = false;
    bool deferred = false;
    bool responded = false;
    // The descriptor is closed and the entry only waits to be erased from the map.
    bool closed = false;
};

// Lives on the server thread.
class AgentCLIWorker : public QObject {
public:
    AgentCLIServer::Private& d;
    explicit AgentCLIWorker(AgentCLIServer::Private& owner) : d(owner) {}
    ~AgentCLIWorker() override { shutdown(); }

    void applyLocked(bool wantOn, bool e2e, bool socketVariableSet);
    void bind();
    void teardownListen();
    void acceptOne();
    void onReadable(Connection& c);
    void onEndOfInput(Connection& c);
    void finishReading(Connection& c, std::string_view line);
    void markDeferred(std::uint64_t id);
    void doRespond(std::uint64_t id, const CLIResponse& response);
    void writeLoop(Connection& c);
    void armWriteSource(Connection& c);
    void closeNow(Connection& c);
    void clientLeft(Connection& c);
    void pollHangup(Connection& c);
    void shutdown();

    int listenFD = -1;
    QSocketNotifier* acceptSource = nullptr;
    std::string boundPath;
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections;
    // Numbers are not reused, so a late callback cannot reach a newer connection by mistake.
    std::uint64_t nextConnectionID = 1;
};

struct AgentCLIServer::Private {
    AgentCommandHandler& handler;
    AgentRuntimeDirectory& directory;
    Options options;
    QObject mainContext;  // the creating thread's queue for main-thread steps
    QThread thread;
    AgentCLIWorker* worker = nullptr;
    // Written by the server thread and read by the public getters from other threads, hence
    // atomic, like the count below.
    std::atomic<bool> listening{false};
    std::atomic<std::size_t> open{0};
    mutable std::mutex pathMutex;
    std::string path;
    // Cleared at destruction so late `respond` calls, from any thread, find
    // no worker to hop to.
    struct Link {
        std::mutex mutex;
        AgentCLIWorker* worker = nullptr;
    };
    std::shared_ptr<Link> link = std::make_shared<Link>();

    static void post(const std::weak_ptr<Link>& weak, std::function<void(AgentCLIWorker&)> task) {
        auto l = weak.lock();
        if (!l) return;
        // Held until the task is queued: the destructor needs the same lock to clear the pointer,
        // so the worker cannot go away between the check and the call.
        std::lock_guard lock(l->mutex);
        if (!l->worker) return;
        QMetaObject::invokeMethod(l->worker, [w = l->worker, task = std::move(task)] { task(*w); },
                                  Qt::QueuedConnection);
    }

    Private(AgentCommandHandler& h, AgentRuntimeDirectory& dir, Options opts)
        : handler(h), directory(dir), options(std::move(opts)) {}

    // Called on the server thread, so a custom systemLog must cope with being run there.
    void log(const std::string& line) { options.systemLog(line); }

    // Main thread.
    void invalidateAllRuns() {
        QMetaObject::invokeMethod(&mainContext, [this] {
            for (auto* runtime : directory.sidebarOrderedPanes())
                if (runtime) runtime->invalidateAll(AgentPaneState::Event::SettingsOff{}, "off");
        }, Qt::QueuedConnection);
    }

    // Asks every runtime, because the server does not record which pane a command is watching.
    void dropWatchers(std::uint64_t connectionID) {
        QMetaObject::invokeMethod(&mainContext, [this, connectionID] {
            for (auto* runtime : directory.sidebarOrderedPanes())
                if (runtime) runtime->dropWatchers(connectionID);
        }, Qt::QueuedConnection);
    }

    // The returned function holds only a weak link, so a handler may keep it longer than the
    // server lives and call it from another thread. The response is copied into the task, since
    // the caller's object may be gone when the worker runs it. Calls after the first are ignored
    // by doRespond.
    std::function<void(const CLIResponse&)> respondFor(std::uint64_t id) {
        std::weak_ptr<Link> weak = link;
        return [weak, id](const CLIResponse& response) {
            post(weak, [id, response](AgentCLIWorker& w) { w.doRespond(id, response); });
        };
    }

    void mainThreadStep(std::uint64_t id, pid_t peerPID, cliproto::CLIRequest request) {
        auto respond = respondFor(id);
        // Asked for each request, since the setting can change while the request is queued. An
        // empty function counts as enabled.
        if (options.enabled && !options.enabled()) {
            respond(cliproto::failureResponse(CLIErrorToken::off, "agent pane CLI is disabled"));
            return;
        }
        AgentCommandContext context{peerPID, id, respond};
        auto answer = handler.handle(request, context);
        if (answer) {
            respond(*answer);
            return;
        }
        // Queued behind an answer the handler may already have sent from this thread, in which
        // case markDeferred finds the connection answered or gone.
        post(link, [id](AgentCLIWorker& w) { w.markDeferred(id); });
    }
};

// Acts on changes only: a call while already listening leaves the listener alone. With wantOn and
// e2e both true and no socket variable, it does not listen, and if it was not listening before,
// runs are left untouched. With wantOn false the runs are ended even when there was no listener to
// stop.
void AgentCLIWorker::applyLocked(bool wantOn, bool e2e, bool socketVariableSet) {
    const bool shouldListen = wantOn && (socketVariableSet || !e2e);
    const bool listening = listenFD >= 0;
    if (shouldListen && !listening) {
        bind();
    } else if (!shouldListen && listening) {
        teardownListen();
        d.invalidateAllRuns();
    } else if (!shouldListen && !wantOn) {
        d.invalidateAllRuns();
    }
}

void AgentCLIWorker::bind() {
    const std::string path = cliproto::socketPath();
    {
        std::lock_guard lock(d.pathMutex);
        // Stored before the checks, so socketPath() names the path that was tried even when
        // binding fails.
        d.path = path;
    }
    if (path.empty() || path.size() > keeperproto::maxSocketPathBytes) {
        d.log("tarnwick: cli socket path too long");
        return;
    }
    (void)keeperproto::ensurePrivateDir(parentOf(path));
    // Only our own socket with nobody listening is replaced: the variable may
    // name any file, and another live server's socket is not ours to take.
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        bool stale = S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
        if (stale) {
            // A connection that succeeds proves that a server is alive behind the socket, so the
            // path is left to it.
            if (auto probe = keeperproto::connectLocalSocket(path)) stale = false;
        }
        if (!stale) {
            d.log("tarnwick: cli socket path taken, not removing " + path);
            return;
        }
    }
    auto fd = keeperproto::bindPrivateListener(path, AgentCLIServer::listenBacklog);
    if (!fd) {
        d.log("tarnwick: cli bind() failed: " + fd.error().detail);
        return;
    }
    // The listener now belongs to this object and is closed by teardownListen. It is made
    // non-blocking because a waiting client can vanish between the notification and the accept,
    // and a blocking accept would then stall every open connection.
    listenFD = fd->release();
    ::fcntl(listenFD, F_SETFL, ::fcntl(listenFD, F_GETFL) | O_NONBLOCK);
    acceptSource = new QSocketNotifier(listenFD, QSocketNotifier::Read, this);
    QObject::connect(acceptSource, &QSocketNotifier::activated, this, [this] { acceptOne(); });
    boundPath = path;
    d.listening = true;
    TWDebugLog::log("agentcli: listening at " + path);
}

// Stops new clients only; connections already accepted stay open and can still be answered. The
// notifier is silenced before its descriptor is closed, and the -1 makes a repeated call harmless.
void AgentCLIWorker::teardownListen() {
    discard(acceptSource);
    if (listenFD >= 0) ::close(listenFD);
    listenFD = -1;
    d.listening = false;
}

// Takes one client per notification. If more are waiting, the listener stays readable and the
// notifier fires again.
void AgentCLIWorker::acceptOne() {
    const int fd = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies the peer's user, so nothing the client sends can affect this check.
    // Another user's process is closed without an answer.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(fd);
        return;
    }
    // The size includes closed connections whose queued erase has not run yet.
    if (connections.size() >= d.options.maxOpenConnections) {
        TWDebugLog::log("agentcli: connection limit reached, closing a new one");
        ::close(fd);
        return;
    }
    auto owned = std::make_unique<Connection>();
    Connection& c = *owned;
    c.id = nextConnectionID++;
    c.fd = fd;
    c.peerPID = cred.pid > 0 ? cred.pid : 0;
    connections[c.id] = std::move(owned);
    d.open = connections.size();

    // The callbacks capture the number and look it up again, because the connection may be erased
    // before they run.
    const std::uint64_t id = c.id;
    c.readSource = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QObject::connect(c.readSource, &QSocketNotifier::activated, this, [this, id] {
        if (auto it = connections.find(id); it != connections.end()) onReadable(*it->second);
    });
    // Covers the whole time from accept to a complete line; partial reads do not restart it.
    c.readDeadline = new QTimer(this);
    c.readDeadline->setSingleShot(true);
    c.readDeadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(c.readDeadline, &QTimer::timeout, this, [this, id] {
        doRespond(id, cliproto::failureResponse(CLIErrorToken::timeout, "no request within 2s"));
    });
    c.readDeadline->start(AgentCLIServer::requestDeadline);
}

void AgentCLIWorker::onReadable(Connection& c) {
    char scratch[readScratchBytes];
    for (;;) {
        const ssize_t n = ::read(c.fd, scratch, sizeof scratch);
        if (n > 0) {
            // Once a request is taken, further bytes are read and thrown away; reading goes on
            // only to notice the end of input or an error.
            if (c.deferred || c.requestTaken) continue;
            c.readBuf.append(scratch, static_cast<std::size_t>(n));
            const auto lf = c.readBuf.find('\n');
            if (lf != std::string::npos) {
                c.requestTaken = true;
                finishReading(c, std::string_view(c.readBuf).substr(0, lf + 1));
                return;
            }
            // Reached only while no line feed has come, so a client that never ends its line
            // cannot grow the buffer without bound.
            if (c.readBuf.size() > cliproto::maxRequestBytes) {
                c.requestTaken = true;
                doRespond(c.id, cliproto::failureResponse(CLIErrorToken::malformed, "oversize request"));
                return;
            }
            continue;
        }
        if (n == 0) {
            onEndOfInput(c);
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) clientLeft(c);
        return;
    }
}

// End of input is either a half-close (the client still reads: its request
// is complete) or a full close (the client left).
void AgentCLIWorker::onEndOfInput(Connection& c) {
    pollfd p{c.fd, POLLIN, 0};
    const bool hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR));
    if (hungUp) {
        clientLeft(c);
        return;
    }
    // The read source would fire for ever at end of input.
    if (c.readSource) c.readSource->setEnabled(false);
    const std::uint64_t id = c.id;
    if (!c.hangupPoll) {
        // With the read source disabled, no event reports a later full close, so a repeating timer
        // looks for it.
        c.hangupPoll = new QTimer(this);
        QObject::connect(c.hangupPoll, &QTimer::timeout, this, [this, id] {
            if (auto it = connections.find(id); it != connections.end()) pollHangup(*it->second);
        });
        c.hangupPoll->start(AgentCLIServer::hangupPoll);
    }
    if (!c.requestTaken) {
        c.requestTaken = true;
        // Supplies the line feed that the client left out, so a request ended by a half-close is
        // taken like any other. With no input at all, the line is a lone line feed and goes
        // through the same acceptance.
        std::string line = c.readBuf + "\n";
        finishReading(c, line);
    }
}

void AgentCLIWorker::pollHangup(Connection& c) {
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) clientLeft(c);
}

void AgentCLIWorker::clientLeft(Connection& c) {
    if (c.closed) return;
    // A client that leaves before its command is marked deferred is not caught here; markDeferred
    // then finds no connection and drops the watchers itself.
    if (c.deferred && !c.responded) d.dropWatchers(c.id);
    closeNow(c);
}

void AgentCLIWorker::finishReading(Connection& c, std::string_view line) {
    // The client has done its part, so the time the handler takes must not count against the
    // request deadline.
    discard(c.readDeadline);
    auto accepted = cliproto::acceptRequestLine(line);
    if (!accepted.request) {
        if (accepted.refusal.error == cliproto::rawValue(CLIErrorToken::versionMismatch))
            accepted.refusal.message = "server speaks v" + std::to_string(cliproto::version);
        doRespond(c.id, accepted.refusal);
        return;
    }
    const std::uint64_t id = c.id;
    const pid_t pid = c.peerPID;
    QMetaObject::invokeMethod(&d.mainContext,
                              [dd = &d, id, pid, request = std::move(*accepted.request)] {
                                  dd->mainThreadStep(id, pid, request);
                              },
                              Qt::QueuedConnection);
}

void AgentCLIWorker::markDeferred(std::uint64_t id) {
    auto it = connections.find(id);
    if (it == connections.end()) {
        // Closed before the command knew it would wait: its watchers are orphans.
        d.dropWatchers(id);
        return;
    }
    Connection& c = *it->second;
    // The answer may have been sent before this step ran; a deadline armed now would serve
    // nothing.
    if (c.responded || c.closed) return;
    c.deferred = true;
    c.deferDeadline = new QTimer(this);
    c.deferDeadline->setSingleShot(true);
    QObject::connect(c.deferDeadline, &QTimer::timeout, this, [this, id] {
        d.dropWatchers(id);
        // Cut to whole seconds for the message: the default gives "630s", and a limit of 1500 ms
        // would read "1s".
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d.options.deferredDeadline).count();
        doRespond(id, cliproto::failureResponse(CLIErrorToken::timeout,
                                                "no result within " + std::to_string(seconds) + "s"));
    });
    c.deferDeadline->start(d.options.deferredDeadline);
}

// The single way to an answer. The first call wins, whether it comes from the command, a deadline
// or a refusal, and later ones return early. The hang-up poll is left running, so a half-closed
// client that leaves during the write is still noticed.
void AgentCLIWorker::doRespond(std::uint64_t id, const CLIResponse& response) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    Connection& c = *it->second;
    if (c.responded || c.closed) return;
    c.responded = true;
    discard(c.readSource);
    discard(c.readDeadline);
    discard(c.deferDeadline);
    auto encoded = cliproto::encodeLine(response);
    // An answer that cannot be encoded closes the connection without sending a byte.
    if (!encoded) {
        closeNow(c);
        return;
    }
    c.writeBuf = std::move(*encoded);
    c.writeOff = 0;
    c.writeDeadline = new QTimer(this);
    c.writeDeadline->setSingleShot(true);
    QObject::connect(c.writeDeadline, &QTimer::timeout, this, [this, id] {
        if (auto found = connections.find(id); found != connections.end()) closeNow(*found->second);
    });
    // Bounds the whole write; progress does not extend it, so a client that reads very slowly is
    // cut off too.
    c.writeDeadline->start(AgentCLIServer::writeDeadline);
    writeLoop(c);
}

// Sends until the buffer is done: if 60 of 100 bytes go out, writeOff becomes 60 and the next send
// offers the other 40. A full socket arms the write source and returns; an error or completion
// closes the connection. MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE.
void AgentCLIWorker::writeLoop(Connection& c) {
    while (c.writeOff < c.writeBuf.size()) {
        const ssize_t n = ::send(c.fd, c.writeBuf.data() + c.writeOff, c.writeBuf.size() - c.writeOff, MSG_NOSIGNAL);
        if (n > 0) {
            c.writeOff += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            armWriteSource(c);
            return;
        }
        closeNow(c);
        return;
    }
    closeNow(c);
}

void AgentCLIWorker::armWriteSource(Connection& c) {
    if (c.writeSource) return;
    const std::uint64_t id = c.id;
    c.writeSource = new QSocketNotifier(c.fd, QSocketNotifier::Write, this);
    QObject::connect(c.writeSource, &QSocketNotifier::activated, this, [this, id] {
        auto it = connections.find(id);
        if (it == connections.end()) return;
        Connection& conn = *it->second;
        // Each write source serves one wake-up; writeLoop arms a new one if the socket fills
        // again.
        discard(conn.writeSource);
        writeLoop(conn);
    });
}

void AgentCLIWorker::closeNow(Connection& c) {
    if (c.closed) return;
    c.closed = true;
    // Notifiers go before the descriptor is closed, since the system may give the same number to
    // the next accepted client.
    discard(c.readSource);
    discard(c.writeSource);
    discard(c.readDeadline);
    discard(c.writeDeadline);
    discard(c.deferDeadline);
    discard(c.hangupPoll);
    ::close(c.fd);
    c.fd = -1;
    const std::uint64_t id = c.id;
    // The map entry goes once the current event is done with the connection.
    QMetaObject::invokeMethod(this, [this, id] {
        connections.erase(id);
        d.open = connections.size();
    }, Qt::QueuedConnection);
}

// Runs on the server thread, first from the server's destructor and again from the worker's own,
// where nothing is left to do. Clients are closed without an answer. The timers are children of
// the worker and go with it; one that still fires finds no connection.
void AgentCLIWorker::shutdown() {
    for (auto& [id, c] : connections)
        if (!c->closed) {
            delete c->readSource;
            delete c->writeSource;
            c->readSource = c->writeSource = nullptr;
            ::close(c->fd);
            c->closed = true;
        }
    connections.clear();
    d.open = 0;
    teardownListen();
}

AgentCLIServer::AgentCLIServer(AgentCommandHandler& handler, AgentRuntimeDirectory& directory)
    : AgentCLIServer(handler, directory, Options{}) {}

AgentCLIServer::AgentCLIServer(AgentCommandHandler& handler, AgentRuntimeDirectory& directory, Options options)
    : d_(std::make_unique<Private>(handler, directory, std::move(options))) {
    // Filled in before the thread starts, since log calls it without a check.
    if (!d_->options.systemLog) d_->options.systemLog = defaultSystemLog;
    d_->thread.setObjectName("tarnwick.agentcli");
    d_->worker = new AgentCLIWorker(*d_);
    d_->worker->moveToThread(&d_->thread);
    d_->link->worker = d_->worker;
    // Lets the worker be deleted as its thread ends, after the destructor's shutdown step.
    QObject::connect(&d_->thread, &QThread::finished, d_->worker, &QObject::deleteLater);
    d_->thread.start();
}

// The order matters: clearing the link stops late answers, shutdown then runs on the server thread
// while this one waits, and the thread has ended before Private, which the worker refers to, is
// freed. Destroying the server from its own thread would deadlock.
AgentCLIServer::~AgentCLIServer() {
    {
        std::lock_guard lock(d_->link->mutex);
        d_->link->worker = nullptr;
    }
    QMetaObject::invokeMethod(d_->worker, [w = d_->worker] { w->shutdown(); }, Qt::BlockingQueuedConnection);
    d_->thread.quit();
    d_->thread.wait();
}

// Blocks until the worker has switched, so it must not be called on the server thread. Ending the
// runs is only queued to the creating thread; when called from there, that happens after this
// returns.
void AgentCLIServer::applySettings(bool wantOn, bool e2e) {
    const bool variableSet = std::getenv("TARNWICK_CLI_SOCKET") != nullptr;
    QMetaObject::invokeMethod(d_->worker, [w = d_->worker, wantOn, e2e, variableSet] {
        w->applyLocked(wantOn, e2e, variableSet);
    }, Qt::BlockingQueuedConnection);
}

bool AgentCLIServer::listening() const { return d_->listening; }

std::string AgentCLIServer::socketPath() const {
    std::lock_guard lock(d_->pathMutex);
    return d_->path;
}

std::size_t AgentCLIServer::openConnections() const { return d_->open; }

}  // namespace tarnwick
