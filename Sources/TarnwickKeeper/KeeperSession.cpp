#include "TarnwickKeeper/KeeperSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "Ansiloom/PseudoTerminalHelpers.h"
#include "TarnwickKeeper/KeeperLog.h"
#include "TarnwickKeeperProto/KeeperFrameIO.h"

namespace tarnwick::keeper {

using ansiloom::UniqueFd;
using keeperproto::Bytes;
using keeperproto::FrameType;
using keeperproto::KeeperFrameIO;
using Clock = EventLoop::Clock;
using namespace std::chrono_literals;

namespace {

// The keeper sends at most this many output bytes per frame, and reads the
// master in chunks of the same size.
constexpr std::size_t outputChunk = 0x10000;
constexpr std::size_t clientReadChunk = 4096;
// How long an accepted connection may take to send its whole ATTACH frame.
constexpr std::chrono::milliseconds attachTimeout = 2s;
// Connections still sending their ATTACH at one time; more are refused at
// once, so a flood of silent connections cannot pile up descriptors.
constexpr std::size_t maxPendingAttaches = 8;
constexpr std::chrono::milliseconds enobufsRetry = 50ms;
constexpr std::chrono::milliseconds sighupGrace = 5s;
// After the child's exit: how much is still read from the master, for how long.
constexpr std::size_t finalDrainMax = 0x400000;
constexpr auto finalDrainTime = 300ms;
constexpr auto finalDrainPause = 20ms;
// How long the last client may take to receive everything after the child's exit.
constexpr auto exitDrainLimit = 10s;
constexpr std::chrono::milliseconds exitDrainPoll = 200ms;

const std::span<const std::uint8_t> noPayload{};

void setNonBlocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return;
    ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

std::span<const std::uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void appendTo(Bytes& out, const Bytes& frame) { out.insert(out.end(), frame.begin(), frame.end()); }

}  // namespace

std::int32_t exitCodeFromWaitStatus(int status) {
    int signal = status & 0x7f;
    if (signal != 0) return 128 + signal;
    return (status >> 8) & 0xff;
}

const char* frameTypeName(FrameType type) {
    switch (type) {
    case FrameType::hello: return "hello";
    case FrameType::output: return "output";
    case FrameType::replayEnd: return "replayEnd";
    case FrameType::exited: return "exited";
    case FrameType::stateChunk: return "stateChunk";
    case FrameType::stateEnd: return "stateEnd";
    case FrameType::resized: return "resized";
    case FrameType::attach: return "attach";
    case FrameType::detach: return "detach";
    case FrameType::kill: return "kill";
    case FrameType::spawn: return "spawn";
    case FrameType::resize: return "resize";
    }
    return "unknown";
}

struct KeeperSession::Client {
    UniqueFd fd;
    // Encoded frames not yet written; the first `outHead` bytes are already sent.
    Bytes outBuf;
    std::size_t outHead = 0;
    Bytes inBuf;
    std::optional<EventLoop::WatchId> watch;
    bool writeArmed = false;
    bool outputClosed = false;
    bool retryScheduled = false;
    bool loggedTransientWrite = false;

    std::size_t pending() const { return outBuf.size() - outHead; }
    void consume(std::size_t n) {
        outHead += n;
        if (outHead == outBuf.size()) {
            outBuf.clear();
            outHead = 0;
        } else if (outHead > outBuf.size() / 2) {
            // Compact now and then rather than moving the whole queue per write.
            outBuf.erase(outBuf.begin(), outBuf.begin() + static_cast<std::ptrdiff_t>(outHead));
            outHead = 0;
        }
    }
};

struct KeeperSession::PendingAttach {
    UniqueFd fd;
    Bytes inBuf;
    EventLoop::WatchId watch = 0;
    EventLoop::TimerId deadline = 0;
};

KeeperSession::KeeperSession(EventLoop& loop, keeperproto::Spawn spawn, SessionPaths paths,
                             Resources resources, FlowLimits limits)
    : loop_(loop),
      spawn_(std::move(spawn)),
      paths_(std::move(paths)),
      res_(std::move(resources)),
      limits_(limits) {}

KeeperSession::~KeeperSession() {
    if (client_ && client_->watch) loop_.unwatch(*client_->watch);
    for (auto& [id, pending] : pendingAttaches_) {
        loop_.unwatch(pending.watch);
        loop_.cancel(pending.deadline);
    }
    for (auto* w : {&masterWatch_, &pidfdWatch_, &listenWatch_, &sigtermWatch_})
        if (*w) loop_.unwatch(**w);
}

bool KeeperSession::watchReadable(std::optional<EventLoop::WatchId>& slot, int fd, void (KeeperSession::*handler)()) {
    auto w = loop_.watch(fd, EPOLLIN, [this, handler](std::uint32_t) { (this->*handler)(); });
    if (!w) return false;
    slot = *w;
    return true;
}

bool KeeperSession::start() {
    if (!watchReadable(pidfdWatch_, res_.pidfd.get(), &KeeperSession::onChildExit)) return false;
    if (!watchReadable(masterWatch_, res_.master.get(), &KeeperSession::onMasterReadable)) return false;
    // Queued before any event is handled: output the child wrote meanwhile
    // sits in the ring and reaches the embryo as replay.
    auto embryo = std::make_shared<UniqueFd>(std::move(res_.embryo));
    loop_.post([this, embryo] { startServing(std::move(*embryo), std::nullopt); });
    return watchReadable(listenWatch_, res_.listener.get(), &KeeperSession::onAccept) &&
           watchReadable(sigtermWatch_, res_.sigterm.get(), &KeeperSession::onSigterm);
}

// ---- attach and replay ----

void KeeperSession::onAccept() {
    UniqueFd fd(::accept4(res_.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) return;
    if (client_) {
        klog("attach 拒否(先客あり)");
        return;
    }
    if (!KeeperFrameIO::peerIsSameUID(fd.get())) {
        klog("attach 拒否(uid 不一致)");
        return;
    }
    if (pendingAttaches_.size() >= maxPendingAttaches) {
        klog("attach 拒否(ATTACH が読めない/バージョン不一致)");
        return;
    }
    // The ATTACH is gathered as it arrives, with one deadline for the whole
    // frame: a slow sender never holds the loop, and trickling bytes does
    // not extend its time.
    setNonBlocking(fd.get(), true);
    const std::uint64_t id = nextPendingAttach_++;
    const int raw = fd.get();
    auto watch = loop_.watch(raw, EPOLLIN, [this, id](std::uint32_t) { onPendingAttachReadable(id); });
    if (!watch) return;
    PendingAttach& pending = pendingAttaches_[id];
    pending.fd = std::move(fd);
    pending.watch = *watch;
    pending.deadline = loop_.after(attachTimeout, [this, id] {
        if (!pendingAttaches_.count(id)) return;
        klog("attach 拒否(ATTACH が読めない/バージョン不一致)");
        refusePendingAttach(id);
    });
}

void KeeperSession::refusePendingAttach(std::uint64_t id) {
    auto it = pendingAttaches_.find(id);
    if (it == pendingAttaches_.end()) return;
    loop_.unwatch(it->second.watch);
    loop_.cancel(it->second.deadline);
    pendingAttaches_.erase(it);  // closes the connection without a frame
}

void KeeperSession::onPendingAttachReadable(std::uint64_t id) {
    auto it = pendingAttaches_.find(id);
    if (it == pendingAttaches_.end()) return;
    PendingAttach& pending = it->second;
    // Reads no further than the frame, so bytes the client sends after it
    // stay in the socket for the serving loop.
    using Status = keeperproto::FrameCut::Status;
    auto cut = keeperproto::cutFrame(std::span<const std::uint8_t>(pending.inBuf));
    ssize_t n = 0;
    if (cut.status == Status::needMore) {
        const std::size_t have = pending.inBuf.size();
        const std::size_t want = have < keeperproto::frameHeaderSize ? keeperproto::frameHeaderSize - have
                                                                     : keeperproto::frameHeaderSize + cut.length - have;
        const std::size_t at = pending.inBuf.size();
        pending.inBuf.resize(at + want);
        n = ::recv(pending.fd.get(), pending.inBuf.data() + at, want, MSG_DONTWAIT);
        pending.inBuf.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        cut = keeperproto::cutFrame(std::span<const std::uint8_t>(pending.inBuf));
        if (n > 0 && cut.status == Status::needMore) return;
    }
    std::optional<keeperproto::Attach> attach;
    if (cut.status == Status::frame && cut.type == FrameType::attach) {
        auto decoded = keeperproto::decodeRecord<keeperproto::Attach>(cut.payload);
        if (decoded && decoded->v == keeperproto::version) attach = decoded.value();
    }
    if (!attach) {
        klog("attach 拒否(ATTACH が読めない/バージョン不一致)");
        refusePendingAttach(id);
        return;
    }
    UniqueFd fd = std::move(pending.fd);
    refusePendingAttach(id);
    // Another connection may have finished its ATTACH first.
    if (client_) {
        klog("attach 拒否(先客あり)");
        return;
    }
    setNonBlocking(fd.get(), false);
    std::string line = "attach";
    if (attach->resumeFrom) line += " resumeFrom=" + std::to_string(*attach->resumeFrom);
    klog(line);
    startServing(std::move(fd), attach->resumeFrom);
}

void KeeperSession::startServing(UniqueFd fd, std::optional<std::uint64_t> resumeFrom) {
    // Terminal-state transfer is not offered yet: every client gets a byte replay.
    auto c = std::make_shared<Client>();
    c->fd = std::move(fd);
    client_ = c;

    const std::uint64_t start = ring_.ringStart();
    const std::uint64_t produced = ring_.producedTotal();
    std::uint64_t skip = 0;
    std::optional<std::uint64_t> resumeApplied;
    if (resumeFrom && start <= *resumeFrom && *resumeFrom <= produced) {
        skip = *resumeFrom - start;
        resumeApplied = resumeFrom;
    }

    keeperproto::Hello hello;
    hello.pid = res_.childPid;
    hello.alive = !childExited_;
    hello.ringDropped = ring_.dropped() > 0;
    hello.produced = produced;
    hello.resumeApplied = resumeApplied;
    auto json = keeperproto::encodeRecord(hello);
    std::string payload = json ? json.value() : std::string();
    // After the child's exit the master is still passed (alive false says the
    // session ended): a client refuses a HELLO without one.
    int passing = res_.master.get();
    bool sent = passing >= 0
                    ? KeeperFrameIO::sendFrameWithFD(c->fd.get(), FrameType::hello, asBytes(payload), passing)
                    : KeeperFrameIO::sendFrame(c->fd.get(), FrameType::hello, asBytes(payload));
    if (!sent) {
        client_.reset();
        klog("HELLO 送信失敗");
        return;
    }
    setNonBlocking(c->fd.get(), true);

    auto snapshot = ring_.snapshot();
    std::size_t from = std::min<std::size_t>(skip, snapshot.size());
    std::span<const std::uint8_t> replay = std::span<const std::uint8_t>(snapshot).subspan(from);
    // The replay bypasses the queue limit: at most a ring's worth plus headers.
    for (std::size_t at = 0; at < replay.size(); at += outputChunk) {
        auto slice = replay.subspan(at, std::min(outputChunk, replay.size() - at));
        appendTo(c->outBuf, KeeperFrameIO::frame(FrameType::output, slice));
    }
    appendTo(c->outBuf, KeeperFrameIO::frame(FrameType::replayEnd, noPayload));
    if (resumeApplied) {
        klog("差分再生 resumeFrom=" + std::to_string(*resumeFrom) + " start=" + std::to_string(start) +
             " produced=" + std::to_string(produced) + " 差分=" + std::to_string(replay.size()) + "B");
    }

    std::weak_ptr<Client> weak = c;
    auto watch = loop_.watch(c->fd.get(), EPOLLIN, [this, weak](std::uint32_t events) { onClientEvent(weak, events); });
    if (!watch) {
        dropClient("EOF");
        return;
    }
    c->watch = *watch;
    pumpClientWrites();
}

// ---- client I/O and back-pressure ----

void KeeperSession::forward(std::span<const std::uint8_t> bytes) {
    ring_.append(bytes);
    if (client_) enqueue(KeeperFrameIO::frame(FrameType::output, bytes));
}

void KeeperSession::onMasterReadable() {
    if (masterClosed_ || masterReadsEnded_) return;
    std::uint8_t buf[outputChunk];
    for (;;) {
        ssize_t n = ::read(res_.master.get(), buf, sizeof buf);
        if (n > 0) {
            forward({buf, static_cast<std::size_t>(n)});
            if ((client_ && masterReadsSuspended_) || static_cast<std::size_t>(n) < sizeof buf) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        // End of file, or EIO once the last slave descriptor is gone: the
        // master has nothing more to give. It stays open until the child's exit.
        resumeMasterReads();
        masterReadsEnded_ = true;
        if (masterWatch_) loop_.unwatch(*masterWatch_);
        masterWatch_.reset();
        return;
    }
}

void KeeperSession::enqueue(const Bytes& frame) {
    if (!client_ || client_->outputClosed) return;
    if (client_->pending() + frame.size() > limits_.clientOutMax) {
        dropClient("outBuf overflow");
        return;
    }
    appendTo(client_->outBuf, frame);
    if (!client_->writeArmed) pumpClientWrites();
    if (client_ && client_->pending() > limits_.masterHighWater) suspendMasterReads();
}

void KeeperSession::armWrites(Client& c, bool armed) {
    if (c.writeArmed == armed || !c.watch) return;
    c.writeArmed = armed;
    loop_.modify(*c.watch, armed ? (EPOLLIN | EPOLLOUT) : EPOLLIN);
}

void KeeperSession::pumpClientWrites() {
    if (!client_ || client_->outputClosed) return;
    Client& c = *client_;
    while (c.pending() > 0) {
        ssize_t n = ::send(c.fd.get(), c.outBuf.data() + c.outHead, c.pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.consume(static_cast<std::size_t>(n));
            continue;
        }
        int e = n < 0 ? errno : 0;
        if (n < 0 && e == EINTR) continue;
        if (n < 0 && KeeperFrameIO::isTransientWriteErrno(e)) {
            // Wait for the socket to report room instead of trying again at once.
            armWrites(c, true);
            if (e == ENOBUFS) {
                if (!c.loggedTransientWrite) {
                    c.loggedTransientWrite = true;
                    klog("client write ENOBUFS — 一時的として再試行 outBuf=" + std::to_string(c.pending()));
                }
                if (!c.retryScheduled) {
                    c.retryScheduled = true;
                    std::weak_ptr<Client> weak = client_;
                    loop_.after(enobufsRetry,
                                [this, weak] { retryClientWrites(weak); });
                }
            }
            if (c.pending() < limits_.masterLowWater) resumeMasterReads();
            return;
        }
        klog("client output closed: write errno=" + std::to_string(e) + "; draining control input");
        c.outputClosed = true;
        c.outBuf.clear();
        c.outHead = 0;
        armWrites(c, false);
        resumeMasterReads();
        return;
    }
    resumeMasterReads();
}

void KeeperSession::retryClientWrites(const std::weak_ptr<Client>& weak) {
    auto c = weak.lock();
    if (!c) return;
    c->retryScheduled = false;
    if (c == client_ && !c->outputClosed) pumpClientWrites();
}

void KeeperSession::onClientEvent(const std::weak_ptr<Client>& weak, std::uint32_t events) {
    auto c = weak.lock();
    if (!c || c != client_) return;
    if ((events & EPOLLOUT) && c->writeArmed) {
        armWrites(*c, false);
        pumpClientWrites();
    }
    if (c == client_ && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) onClientReadable();
}

void KeeperSession::onClientReadable() {
    std::uint8_t buf[clientReadChunk];
    ssize_t n = ::recv(client_->fd.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
        client_->inBuf.insert(client_->inBuf.end(), buf, buf + n);
        processClientFrames();
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    dropClient("EOF");
}

void KeeperSession::processClientFrames() {
    // Holds the client while a handler may drop it.
    auto c = client_;
    std::size_t at = 0;
    while (c == client_) {
        auto cut = keeperproto::cutFrame(std::span<const std::uint8_t>(c->inBuf).subspan(at));
        using Status = keeperproto::FrameCut::Status;
        if (cut.status == Status::needMore) break;
        if (cut.status == Status::unknownType) {
            dropClient("未知フレーム");
            return;
        }
        if (cut.status == Status::oversize) {
            dropClient("過大フレーム");
            return;
        }
        at += cut.consumed;
        switch (cut.type) {
        case FrameType::kill:
            killOnRequest();
            break;
        case FrameType::resize:
            // Resizes are taken only from clients in terminal-state mode.
            dropClient("invalid resize");
            return;
        case FrameType::detach:
            dropClient("DETACH");
            return;
        default:
            dropClient(std::string("プロトコル違反 type=") + frameTypeName(cut.type));
            return;
        }
    }
    if (c == client_) c->inBuf.erase(c->inBuf.begin(), c->inBuf.begin() + static_cast<std::ptrdiff_t>(at));
}

void KeeperSession::dropClient(const std::string& reason) {
    if (!client_) return;
    klog("client drop: " + reason);
    if (client_->watch) loop_.unwatch(*client_->watch);
    // Whatever was still queued is discarded; a later attach gets it from the ring.
    client_.reset();
    resumeMasterReads();
}

void KeeperSession::suspendMasterReads() {
    if (masterReadsSuspended_ || masterClosed_ || !masterWatch_) return;
    masterReadsSuspended_ = true;
    // Removed rather than silenced: a hung-up master reports EPOLLHUP even
    // with no events requested, and would wake the loop without end.
    loop_.unwatch(*masterWatch_);
    masterWatch_.reset();
}

void KeeperSession::resumeMasterReads() {
    if (!masterReadsSuspended_) return;
    masterReadsSuspended_ = false;
    if (masterClosed_ || masterReadsEnded_ || masterWatch_) return;
    watchReadable(masterWatch_, res_.master.get(), &KeeperSession::onMasterReadable);
}

// ---- child exit and shutdown ----

void KeeperSession::onChildExit() {
    if (childExited_) return;
    int status = 0;
    if (::waitpid(res_.childPid, &status, WNOHANG) <= 0) status = 0;
    childExited_ = true;
    if (pidfdWatch_) loop_.unwatch(*pidfdWatch_);
    pidfdWatch_.reset();
    const std::int32_t code = exitCodeFromWaitStatus(status);
    klog("child exited status=" + std::to_string(status) + " code=" + std::to_string(code));

    // Final drain: what the child wrote just before it ended still reaches the client.
    if (!masterReadsEnded_) {
        std::uint8_t buf[outputChunk];
        const auto deadline = Clock::now() + finalDrainTime;
        std::size_t total = 0;
        int pauses = 0;
        while (total < finalDrainMax && Clock::now() < deadline) {
            ssize_t n = ::read(res_.master.get(), buf, sizeof buf);
            if (n > 0) {
                forward({buf, static_cast<std::size_t>(n)});
                total += static_cast<std::size_t>(n);
                pauses = 0;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN && pauses < 2) {
                std::this_thread::sleep_for(finalDrainPause);
                ++pauses;
                continue;
            }
            break;  // end of file, EIO, or nothing more after two pauses
        }
    }
    resumeMasterReads();
    if (masterWatch_) loop_.unwatch(*masterWatch_);
    masterWatch_.reset();
    // No more reads, but the descriptor stays until the keeper exits: a
    // client attaching in the exit window still gets HELLO with a master,
    // without which it would refuse the session and miss its last output.
    masterClosed_ = true;

    if (!client_) {
        cleanupAndExit(0);
        return;
    }
    auto json = keeperproto::encodeRecord(keeperproto::Exited{code});
    std::string payload = json ? json.value() : std::string();
    enqueue(KeeperFrameIO::frame(FrameType::exited, asBytes(payload)));
    exitWhenDrained(Clock::now() + exitDrainLimit);
}

void KeeperSession::exitWhenDrained(Clock::time_point deadline) {
    if (client_ && client_->pending() > 0 && Clock::now() < deadline) {
        loop_.after(exitDrainPoll,
                    [this, deadline] { exitWhenDrained(deadline); });
        return;
    }
    cleanupAndExit(0);
}

void KeeperSession::cleanupAndExit(int status) {
    ::unlink(paths_.sockPath.c_str());
    ::unlink(paths_.metaPath.c_str());
    klog("exit(" + std::to_string(status) + ")");
    loop_.stop(status);
}

bool KeeperSession::signalChild(int signal) {
    if (childExited_) return false;
    return ansiloom::signalThroughPidfd(res_.pidfd.get(), signal).hasValue();
}

void KeeperSession::onSigterm() {
    signalfd_siginfo info{};
    while (::read(res_.sigterm.get(), &info, sizeof info) < 0 && errno == EINTR) {
    }
    hangUpChild("SIGTERM", "SIGTERM → SIGHUP pid=", nullptr);
}

void KeeperSession::killOnRequest() { hangUpChild("KILL", "KILL 受信 → SIGHUP pid=", "SIGHUP 猶予切れ → SIGKILL"); }

void KeeperSession::hangUpChild(const char* request, const char* announce, const char* escalation) {
    if (childExited_) {
        klog(std::string(request) + " received after the child exited; nothing signalled");
        return;
    }
    klog(announce + std::to_string(res_.childPid));
    signalChild(SIGHUP);
    loop_.after(sighupGrace, [this, escalation] {
        if (childExited_) return;
        if (escalation) klog(escalation);
        signalChild(SIGKILL);
    });
}

}  // namespace tarnwick::keeper
