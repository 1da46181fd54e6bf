#include "TarnwickKeeper/KeeperSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "Ansiloom/Checkpoint/CheckpointContainer.h"
#include "Ansiloom/Host/PseudoTerminalHelpers.h"
#include "TarnwickKeeper/KeeperLog.h"
#include "TarnwickKeeperProto/KeeperFrameIO.h"

namespace tarnwick::keeper {

using tarnwick::base::UniqueFd;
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
// Checkpoint containers go out in slices of this size.
constexpr std::size_t stateChunk = 0x10000;
static_assert(FlowLimits{}.checkpointMax == ansiloom::CheckpointContainer::maxContainerBytes,
              "a client must be able to read every checkpoint the keeper sends");
// How long a client may wait for a checkpoint while the headless terminal
// sits in a sequence it cannot capture (an unterminated device control
// string): past this the pane would look frozen, so it is dropped instead.
constexpr std::chrono::milliseconds checkpointWait = 2s;
// Reads of one ordered-resize drain before it yields to other events.
constexpr int resizeDrainReads = 64;
// Terminal replies waiting for the master; more are dropped, so a child that
// never reads its input cannot grow the keeper.
constexpr std::size_t replyBacklogMax = 0x100000;
constexpr std::chrono::milliseconds replyRetry = 10ms;
// Window sizes a resize may ask for.
constexpr int minResizeCols = 2;
constexpr int maxResizeCols = 4096;
constexpr int minResizeRows = 1;
constexpr int maxResizeRows = 4096;

bool validResize(const keeperproto::Size& size) {
    return size.cols >= minResizeCols && size.cols <= maxResizeCols && size.rows >= minResizeRows &&
           size.rows <= maxResizeRows;
}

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
    // Served in terminal-state mode, and still waiting for its checkpoint
    // (no output frames are queued meanwhile).
    bool stateProtocol = false;
    bool awaitingState = false;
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

KeeperSession::KeeperSession(EventLoop& loop, keeperproto::Spawn spawn, SessionPaths paths, Resources resources,
                             FlowLimits limits, std::chrono::milliseconds recordCheck)
    : loop_(loop),
      spawn_(std::move(spawn)),
      paths_(std::move(paths)),
      res_(std::move(resources)),
      limits_(limits),
      terminalState_(spawn_),
      // A zero interval would keep the loop busy checking.
      recordCheck_(std::max(recordCheck, std::chrono::milliseconds(10))) {
    terminalState_.reply = [this](std::span<const std::uint8_t> bytes) { queueTerminalReply(bytes); };
}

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
    loop_.post([this, embryo] { startServing(std::move(*embryo), std::nullopt, spawn_.terminalStateVersion); });
    socketFile_ = base::fileIdentity(paths_.sockPath);
    loop_.after(recordCheck_, [this] { checkRecord(); });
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
    startServing(std::move(fd), attach->resumeFrom, attach->terminalStateVersion);
}

void KeeperSession::startServing(UniqueFd fd, std::optional<std::uint64_t> resumeFrom,
                                 std::optional<std::int64_t> stateVersion) {
    auto c = std::make_shared<Client>();
    c->fd = std::move(fd);

    // A byte-replay client resizes the pseudo-terminal itself and answers the
    // child's queries: from then on the headless terminal no longer mirrors
    // the session, and no later client is given its state.
    const bool wantsState = stateVersion == 1;
    if (stateSession() && !wantsState) terminalAuthorityValid_ = false;
    bool stateMode =
        stateSession() && wantsState && terminalAuthorityValid_ && terminalState_.terminal().supportsCheckpoint();
    if (stateMode && checkpointStalled_ && !terminalState_.capturable()) {
        klog("terminal state still not capturable: byte replay");
        terminalAuthorityValid_ = false;
        stateMode = false;
    }
    c->stateProtocol = stateMode;
    c->awaitingState = stateMode;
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
    if (stateMode) hello.terminalStateVersion = 1;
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

    if (stateMode) {
        deliverCheckpointIfReady();
        if (client_ != c) return;
        if (c->awaitingState) {
            std::weak_ptr<Client> weak = c;
            loop_.after(checkpointWait, [this, weak] { checkpointWaitExpired(weak); });
        }
    } else {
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

void KeeperSession::deliverCheckpointIfReady() {
    if (!client_) return;
    Client& c = *client_;
    if (c.awaitingState && !terminalState_.terminal().supportsCheckpoint()) {
        dropClient("graphics require legacy restoration");
        return;
    }
    if (c.outputClosed || !c.awaitingState) return;
    // Encoded under the limit, so an oversized state costs no more than the
    // limit's worth of compression before it is refused.
    using Status = KeeperTerminalState::Checkpoint::Status;
    auto checkpoint = terminalState_.encodeCheckpoint(limits_.checkpointMax);
    switch (checkpoint.status) {
    case Status::unavailable:
        return;  // in the middle of a sequence: the next output read tries again
    case Status::failed:
        dropClient("terminal checkpoint encoding failed: " + checkpoint.error);
        return;
    case Status::tooLarge:
        c.awaitingState = false;
        dropClient("terminal checkpoint exceeds 64 MB");
        return;
    case Status::ready:
        break;
    }
    c.awaitingState = false;
    const std::span<const std::uint8_t> container(checkpoint.container);
    for (std::size_t at = 0; at < container.size(); at += stateChunk)
        appendTo(c.outBuf,
                 KeeperFrameIO::frame(FrameType::stateChunk, container.subspan(at, std::min(stateChunk, container.size() - at))));
    appendTo(c.outBuf, KeeperFrameIO::frame(FrameType::stateEnd, noPayload));
    appendTo(c.outBuf, KeeperFrameIO::frame(FrameType::replayEnd, noPayload));
    // New output must not pile up behind a large checkpoint.
    if (c.pending() > limits_.masterHighWater) suspendMasterReads();
}

void KeeperSession::checkpointWaitExpired(const std::weak_ptr<Client>& weak) {
    auto c = weak.lock();
    if (!c || c != client_ || !c->awaitingState) return;
    checkpointStalled_ = true;
    dropClient("terminal state not capturable after " + std::to_string(checkpointWait.count()) +
               " ms (unterminated control string)");
}

// ---- client I/O and back-pressure ----

void KeeperSession::forward(std::span<const std::uint8_t> bytes) {
    ring_.append(bytes);
    const auto feedState = [&] {
        if (!stateSession()) return;
        terminalState_.feed(bytes);
        if (checkpointStalled_ && terminalState_.capturable()) checkpointStalled_ = false;
    };
    if (client_ && !client_->awaitingState) {
        // Sent before the keeper's own model takes them in: a typed key's
        // echo is on its way to the window that much sooner.
        enqueue(KeeperFrameIO::frame(FrameType::output, bytes));
        feedState();
        return;
    }
    feedState();
    if (!client_) return;
    // These bytes become part of the checkpoint, not output frames.
    deliverCheckpointIfReady();
    pumpClientWrites();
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
            if (!takeResize(c, cut.payload)) {
                dropClient("invalid resize");
                return;
            }
            break;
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
    // A resize waits while reads are suspended, so that the output before it
    // is read first.
    if (pendingResize_ && !resizeScheduled_) scheduleResize();
    if (masterClosed_ || masterReadsEnded_ || masterWatch_) return;
    watchReadable(masterWatch_, res_.master.get(), &KeeperSession::onMasterReadable);
}

// ---- resize ordering and the headless terminal ----

bool KeeperSession::takeResize(const std::shared_ptr<Client>& from, std::span<const std::uint8_t> payload) {
    // Byte-replay clients size the pseudo-terminal themselves.
    if (!from->stateProtocol) return false;
    auto decoded = keeperproto::decodeRecord<keeperproto::Size>(payload);
    if (!decoded || !validResize(*decoded)) return false;
    keeperproto::Size size = std::move(decoded.value());
    // Settings of a request that is replaced before it was applied still count.
    if (pendingResize_ && pendingResize_->client.lock() == from) {
        const keeperproto::Size& earlier = pendingResize_->size;
        if (!size.scrollback) size.scrollback = earlier.scrollback;
        if (!size.narrowFlags) size.narrowFlags = earlier.narrowFlags;
        if (!size.cursorStyle) size.cursorStyle = earlier.cursorStyle;
    }
    pendingResize_ = PendingResize{from, std::move(size)};
    if (!resizeScheduled_) scheduleResize();
    return true;
}

void KeeperSession::scheduleResize() {
    resizeScheduled_ = true;
    loop_.post([this] { applyOrderedResize(); });
}

void KeeperSession::applyOrderedResize() {
    resizeScheduled_ = false;
    if (!pendingResize_ || !client_ || pendingResize_->client.lock() != client_) {
        pendingResize_.reset();
        return;
    }
    // Resumed reads queue this again.
    if (masterReadsSuspended_) return;
    if (masterClosed_ || !validResize(pendingResize_->size)) return;

    // Every byte the child wrote at the old size goes out first, so the
    // client's terminal and the headless one change size at the same byte.
    if (!masterReadsEnded_) {
        std::uint8_t buf[outputChunk];
        bool drained = false;
        for (int reads = 0; reads < resizeDrainReads && !drained; ++reads) {
            ssize_t n = ::read(res_.master.get(), buf, sizeof buf);
            if (n > 0) {
                forward({buf, static_cast<std::size_t>(n)});
                if (!client_ || pendingResize_->client.lock() != client_) {
                    pendingResize_.reset();
                    return;
                }
                if (masterReadsSuspended_) return;
                continue;
            }
            if (n == 0 || errno == EAGAIN) {
                drained = true;
            } else if (errno != EINTR) {
                return;  // stays pending until a later resize or resumed reads run this again
            }
        }
        if (!drained) {
            // A child that floods output must not hold the loop: go on after other events.
            scheduleResize();
            return;
        }
    }

    keeperproto::Size size = std::move(pendingResize_->size);
    pendingResize_.reset();
    winsize ws{.ws_row = size.rows, .ws_col = size.cols, .ws_xpixel = size.xpixel, .ws_ypixel = size.ypixel};
    if (::ioctl(res_.master.get(), TIOCSWINSZ, &ws) != 0) return;
    ansiloom::Terminal& mirror = terminalState_.terminal();
    klog("ordered resize " + std::to_string(mirror.cols()) + "x" + std::to_string(mirror.rows()) + " -> " +
         std::to_string(size.cols) + "x" + std::to_string(size.rows) +
         " generation=" + std::to_string(size.generation.value_or(0)));
    terminalState_.resize(size);
    // A client still waiting gets the new size in its checkpoint instead.
    if (client_->stateProtocol && !client_->awaitingState) {
        auto json = keeperproto::encodeRecord(size);
        std::string payload = json ? json.value() : std::string();
        enqueue(KeeperFrameIO::frame(FrameType::resized, asBytes(payload)));
    }
}

void KeeperSession::queueTerminalReply(std::span<const std::uint8_t> bytes) {
    if (!stateSession()) return;
    // A client past its checkpoint answers the child itself.
    if (client_ && !client_->awaitingState) return;
    if (pendingReplies_.size() + bytes.size() > replyBacklogMax) return;
    pendingReplies_.insert(pendingReplies_.end(), bytes.begin(), bytes.end());
    if (!replyScheduled_) flushTerminalReplies();
}

void KeeperSession::flushTerminalReplies() {
    replyScheduled_ = false;
    if (masterClosed_ || pendingReplies_.empty()) {
        pendingReplies_.clear();
        return;
    }
    while (!pendingReplies_.empty()) {
        ssize_t n = ::write(res_.master.get(), pendingReplies_.data(), pendingReplies_.size());
        if (n > 0) {
            pendingReplies_.erase(pendingReplies_.begin(), pendingReplies_.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        pendingReplies_.clear();
        return;
    }
    if (!pendingReplies_.empty()) {
        replyScheduled_ = true;
        loop_.after(replyRetry, [this] { flushTerminalReplies(); });
    }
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
    // Files another session put at these paths stay.
    struct stat st {};
    const bool socketThere = ::lstat(paths_.sockPath.c_str(), &st) == 0;
    const bool socketOurs = socketThere && base::isBoundSocket(st, socketFile_);
    if (socketOurs) ::unlink(paths_.sockPath.c_str());
    if (socketOurs || !socketThere) ::unlink(paths_.metaPath.c_str());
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

void KeeperSession::checkRecord() {
    if (childExited_) return;
    // An attached application, or one attaching, reaches the session through
    // its connection; the files matter again once it lets go.
    if (client_ || !pendingAttaches_.empty()) {
        loop_.after(recordCheck_, [this] { checkRecord(); });
        return;
    }
    const char* missing = base::boundSocketGone(paths_.sockPath, socketFile_) ? "socket"
                          : base::regularFileGone(paths_.metaPath)            ? "meta file"
                                                                              : nullptr;
    if (!missing) {
        loop_.after(recordCheck_, [this] { checkRecord(); });
        return;
    }
    klog(std::string("session ") + missing + " gone with no client attached: nothing can reach this session");
    hangUpChild("record gone", "record gone → SIGHUP pid=", "SIGHUP grace over → SIGKILL");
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
