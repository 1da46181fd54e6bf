#include "TarnwickCodexRelay/Relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "TarnwickBase/FileIdentity.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickCodexProto/CodexHarborQuestions.h"
#include "TarnwickCodexProto/CodexRelayProto.h"
#include "TarnwickCodexProto/WebSocketFrameScanner.h"
#include "TarnwickCodexRelay/RelayLog.h"
#include "TarnwickCodexRelay/RelaySockets.h"
#include "TarnwickCodexRelay/RelayState.h"
#include "TarnwickCodexRelay/ThreadStartFolder.h"

namespace tarnwick::codexrelay {

using codexproto::CodexHarborQuestions;
using codexproto::CodexRelayProto;
using codexproto::WebSocketFrameScanner;

namespace {

// Read by the SIGTERM handler only; set before it is installed.
char* gTuiSock = nullptr;
char* gObsSock = nullptr;
char* gMeta = nullptr;

void onTerm(int) {
    if (gTuiSock) ::unlink(gTuiSock);
    if (gObsSock) ::unlink(gObsSock);
    if (gMeta) ::unlink(gMeta);
    ::_exit(0);
}

constexpr auto hangUpPoll = std::chrono::milliseconds(100);

// One direction of a connection. Observation of a chunk happens before the
// chunk is passed on, so its events are out before the other side sees it.
struct Pump {
    int from = -1;
    int to = -1;
    std::function<void(const WebSocketFrameScanner::Message&)> observe;
    std::function<bool(std::string_view)> forward;
    std::function<void()> lost;
    // Bytes already read from `from`, passed on before the next read.
    std::string first;

    void run() {
        static constexpr std::size_t chunk = 32768;
        std::vector<char> buffer(chunk);
        WebSocketFrameScanner scanner;
        bool observing = static_cast<bool>(observe);
        auto pass = [&](std::string_view bytes) {
            if (observing) {
                for (const auto& message : scanner.feedMessages(bytes)) observe(message);
                if (scanner.disabled()) {
                    if (lost) lost();
                    observing = false;
                }
            }
            return forward ? forward(bytes) : writeAll(to, bytes.data(), bytes.size());
        };
        if (!first.empty() && !pass(first)) return;
        while (true) {
            const ssize_t n = ::read(from, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            if (!pass(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return;
        }
    }
};

// The UI's upgrade request and whatever came with it, read within
// handshakeSeconds; nothing when the UI hung up, stayed silent, sent only
// part of it in that time or sent more than a request may hold.
std::optional<std::string> readHandshake(int tui) {
    std::string head;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(handshakeSeconds);
    char buffer[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd ready{tui, POLLIN, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        const ssize_t got = ::read(tui, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        head.append(buffer, static_cast<std::size_t>(got));
        if (WebSocketFrameScanner::findCRLFCRLF(std::string_view(head))) return head;
        if (head.size() > ThreadStartFolder::handshakeLimit) return std::nullopt;
    }
}

class Relay {
public:
    Relay(RelayOptions options, std::string tui, std::string obs, std::string meta, std::unique_ptr<RelayLog> log)
        : options_(std::move(options)), tuiPath_(std::move(tui)), obsPath_(std::move(obs)), metaPath_(std::move(meta)),
          log_(std::move(log)), state_(options_.pane, *log_) {}

    int run(const CodexRelayProto::Meta& meta);

private:
    // Which lane file is certainly gone or replaced ("tui socket", …), or
    // nothing.
    const char* goneLaneFile() const;
    // Removes the lane files that are still this relay's and exits 0.
    [[noreturn]] void leaveLane(const char* gone);
    // The next connection from a process of this user; others are closed.
    int acceptSameUser(int listener, const char* what);
    void tuiAcceptLoop(int listener);
    void observerAcceptLoop(int listener);
    void serve(int tui);

    RelayOptions options_;
    std::string tuiPath_, obsPath_, metaPath_;
    std::optional<base::FileIdentity> tuiFile_, obsFile_;
    CodexRelayProto::Meta meta_;
    std::atomic<bool> tuiOpen_{false};
    std::unique_ptr<RelayLog> log_;
    RelayState state_;
};

int Relay::run(const CodexRelayProto::Meta& meta) {
    // The handler goes in before the meta and sockets exist, so a stop that
    // comes as soon as they show never leaves them behind.
    gTuiSock = ::strdup(tuiPath_.c_str());
    gObsSock = ::strdup(obsPath_.c_str());
    gMeta = ::strdup(metaPath_.c_str());
    struct sigaction action {};
    action.sa_handler = onTerm;
    ::sigaction(SIGTERM, &action, nullptr);
    if (auto text = meta.encoded()) {
        const std::string temporary = metaPath_ + ".tmp-" + std::to_string(::getpid());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!::write(fd, text->data(), text->size());
            ::close(fd);
            ::rename(temporary.c_str(), metaPath_.c_str());
        }
    }
    const int tui = listenUnix(tuiPath_);
    const int obs = listenUnix(obsPath_);
    if (tui < 0 || obs < 0) {
        log_->write("listen failed tui=" + std::to_string(tui) + " obs=" + std::to_string(obs));
        ::unlink(metaPath_.c_str());
        return exitSetupFailed;
    }
    tuiFile_ = base::fileIdentity(tuiPath_);
    obsFile_ = base::fileIdentity(obsPath_);
    meta_ = meta;
    log_->write("up pane=" + options_.pane + " pid=" + std::to_string(::getpid()));
    std::thread([this, tui] { tuiAcceptLoop(tui); }).detach();
    std::thread([this, obs] { observerAcceptLoop(obs); }).detach();
    // Once its lane files are gone (the folder deleted, say) nothing can
    // connect to the relay again, so it leaves instead of running unseen; a
    // connected UI or observer still reaches it and holds it.
    while (true) {
        std::this_thread::sleep_for(options_.recordCheck);
        if (tuiOpen_ || state_.hasObserver()) continue;
        if (const char* gone = goneLaneFile()) leaveLane(gone);
    }
}

const char* Relay::goneLaneFile() const {
    if (base::boundSocketGone(tuiPath_, tuiFile_)) return "tui socket";
    if (base::boundSocketGone(obsPath_, obsFile_)) return "observer socket";
    if (base::regularFileGone(metaPath_)) return "meta file";
    return nullptr;
}

void Relay::leaveLane(const char* gone) {
    log_->write(std::string("lane files gone (") + gone + "): nothing can reach this relay");
    // Files another relay put at these paths stay.
    struct stat st {};
    if (::lstat(tuiPath_.c_str(), &st) == 0 && base::isBoundSocket(st, tuiFile_)) ::unlink(tuiPath_.c_str());
    if (::lstat(obsPath_.c_str(), &st) == 0 && base::isBoundSocket(st, obsFile_)) ::unlink(obsPath_.c_str());
    if (auto text =
            tarnwick::base::readWholeFile(metaPath_, CodexRelayProto::maxLineBytes, tarnwick::base::FinalLink::refuse))
        if (auto written = CodexRelayProto::Meta::decode(*text); written && *written == meta_)
            ::unlink(metaPath_.c_str());
    ::_exit(0);
}

int Relay::acceptSameUser(int listener, const char* what) {
    while (true) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // Another user's process is turned away and displaces nothing.
        if (peerIsSameUser(fd)) return fd;
        ::close(fd);
        log_->write(std::string(what) + " refused: peer of another user");
    }
}

void Relay::observerAcceptLoop(int listener) {
    while (true) {
        state_.observerAttached(acceptSameUser(listener, "observer"));
        log_->write("observer attach");
    }
}

void Relay::tuiAcceptLoop(int listener) {
    while (true) {
        const int tui = acceptSameUser(listener, "tui");
        tuiOpen_ = true;
        serve(tui);
        tuiOpen_ = false;
    }
}

void Relay::serve(int tui) {
    auto head = readHandshake(tui);
    if (!head) {
        log_->write("tui dropped: no upgrade request within " + std::to_string(handshakeSeconds) + " s");
        ::close(tui);
        return;
    }
    const std::string upstream = CodexRelayProto::readUpstream(options_.dir, options_.pane)
                                     .value_or(CodexRelayProto::defaultUpstream(options_.dir));
    const int up = connectUnix(upstream);
    if (up < 0) {
        log_->write("upstream connect failed (" + upstream + ") — dropping tui connection");
        ::close(tui);
        return;
    }
    const std::int64_t gen = state_.tuiOpened(upstream);
    log_->write("tui attach gen=" + std::to_string(gen) + " upstream=" + upstream);

    auto bridge = std::make_shared<CodexHarborQuestions>(std::nullopt, [up](std::string_view bytes) {
        return !bytes.empty() && writeAll(up, bytes.data(), bytes.size());
    });

    std::mutex doneLock;
    std::condition_variable doneSignal;
    int finished = 0;
    auto finish = [&] {
        std::lock_guard guard(doneLock);
        ++finished;
        doneSignal.notify_all();
    };

    // The UI's folder, read while it is connected: the thread it starts is
    // the pane's, wherever the shared app-server runs.
    const auto folder = peerFolder(tui);
    ThreadStartFolder startFolder(folder, [this, &folder](const std::string& id) {
        log_->write("thread/start id=" + id + " cwd=" + *folder + " (UI の作業フォルダを補う)");
    });
    Pump client{tui,
                up,
                [this](const WebSocketFrameScanner::Message& m) { state_.noteClientMessage(m.text); },
                [&bridge, &startFolder](std::string_view bytes) {
                    const std::string out = startFolder.feed(bytes);
                    return out.empty() || bridge->forwardClient(out);
                },
                [this, &bridge] {
                    state_.observationLost();
                    bridge->observationLost();
                },
                std::move(*head)};
    Pump server{up, tui,
                [this, &bridge](const WebSocketFrameScanner::Message& m) {
                    state_.noteServerMessage(m.text);
                    bridge->bind(state_.currentThreadId());
                    if (m.complete) bridge->observeServer(m.text);
                },
                {},
                [this, &bridge] {
                    state_.observationLost();
                    bridge->observationLost();
                }};
    std::thread clientThread([&] {
        client.run();
        bridge->close();
        ::shutdown(up, SHUT_WR);
        finish();
    });
    std::thread serverThread([&] {
        server.run();
        bridge->close();
        ::shutdown(tui, SHUT_WR);
        finish();
    });
    {
        std::unique_lock guard(doneLock);
        // A side counts as ended once its peer hangs up, even while its pump
        // still sits in a write the other peer never takes (an upstream that
        // stopped reading): otherwise the drain below would never begin.
        while (!doneSignal.wait_for(guard, hangUpPoll, [&] { return finished >= 1; }))
            if (peerHungUp(tui) || peerHungUp(up)) break;
        // An upstream (or UI) that keeps its side open after the other ended
        // must not hold the relay: past the drain time both are cut.
        if (!doneSignal.wait_for(guard, std::chrono::seconds(drainSeconds), [&] { return finished >= 2; })) {
            ::shutdown(tui, SHUT_RDWR);
            ::shutdown(up, SHUT_RDWR);
        }
    }
    clientThread.join();
    serverThread.join();
    ::close(tui);
    ::close(up);
    state_.tuiClosed(gen);
    log_->write("tui detach gen=" + std::to_string(gen));
}

}  // namespace

int runRelay(const RelayOptions& options) {
    const auto tuiName = CodexRelayProto::tuiSocketName(options.pane);
    const auto obsName = CodexRelayProto::observerSocketName(options.pane);
    const auto metaName = CodexRelayProto::metaName(options.pane);
    if (!tuiName || !obsName || !metaName) return exitUsage;
    const std::string tui = options.dir + "/" + *tuiName;
    const std::string obs = options.dir + "/" + *obsName;
    const std::string meta = options.dir + "/" + *metaName;
    if (tui.size() > 99 || obs.size() > 99) return exitPathTooLong;

    ::setsid();
    ::signal(SIGPIPE, SIG_IGN);
    // The lane holds sockets that carry the user's conversations: it must be
    // the user's own private folder, or nothing is created in it.
    if (!isPrivateLane(options.dir)) return exitSetupFailed;
    auto log = std::make_unique<RelayLog>(options.dir + "/relay-" + options.pane + ".log");

    // One relay per pane: the lock is held for life, so a second relay
    // started at the same moment cannot pass the meta check in between.
    const std::string lockPath = options.dir + "/relay-" + options.pane + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0) return exitSetupFailed;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) return exitDuplicate;

    if (auto text =
            tarnwick::base::readWholeFile(meta, CodexRelayProto::maxLineBytes, tarnwick::base::FinalLink::refuse))
        if (auto existing = CodexRelayProto::Meta::decode(*text); existing && CodexRelayProto::relayAlive(*existing))
            return exitDuplicate;
    const auto start = CodexRelayProto::processStart(static_cast<std::int32_t>(::getpid()));
    if (!start) return exitNoStartTime;
    const CodexRelayProto::Meta mine{static_cast<std::int32_t>(::getpid()), start->first, start->second, options.pane,
                                     CodexRelayProto::version};
    static Relay* relay = new Relay(options, tui, obs, meta, std::move(log));  // lives until the process ends
    return relay->run(mine);
}

}  // namespace tarnwick::codexrelay
