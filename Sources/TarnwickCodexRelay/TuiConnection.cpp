#include "TarnwickCodexRelay/TuiConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "TarnwickCodexProto/CodexHarborQuestions.h"
#include "TarnwickCodexProto/CodexRelayProto.h"
#include "TarnwickCodexProto/WebSocketFrameScanner.h"
#include "TarnwickCodexRelay/OpeningConnections.h"
#include "TarnwickCodexRelay/RelayLog.h"
#include "TarnwickCodexRelay/RelayOptions.h"
#include "TarnwickCodexRelay/RelaySockets.h"
#include "TarnwickCodexRelay/RelayState.h"
#include "TarnwickCodexRelay/ThreadStartFolder.h"

namespace tarnwick::codexrelay {

using codexproto::CodexHarborQuestions;
using codexproto::CodexRelayProto;
using codexproto::WebSocketFrameScanner;

namespace {

using RelayClock = std::chrono::steady_clock;

constexpr auto tuiHangUpPoll = std::chrono::milliseconds(100);

std::string boundText(std::chrono::milliseconds bound) {
    const auto ms = bound.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Waits until `fd` has something to read (or hung up) or the moment `until`
// gives passes; `until` is asked again after each wait, since it may move.
// False once it passed; true at once when `until` gives none.
bool waitToRead(int fd, const std::function<std::optional<RelayClock::time_point>()>& until) {
    while (const auto by = until()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*by - RelayClock::now()).count();
        if (left <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (n > 0 || (n < 0 && errno != EINTR)) return true;  // the read tells which
    }
    return true;
}

// One direction of a connection. Observation of a chunk happens before the
// chunk is passed on, so its events are out before the other side sees it.
struct RelayPump {
    enum class End { closed, stalled };

    int from = -1;
    int to = -1;
    std::function<void(const WebSocketFrameScanner::Message&)> observe;
    std::function<bool(std::string_view)> forward;
    std::function<void()> lost;
    // The upgrade request, read already: passed on first.
    std::string request;
    // Bytes that came with the request, past its end: handled as if read.
    std::string carried;
    // Before each read: by when bytes must come, given the scanner and when
    // the wait began; none for no bound. Past it the pump ends as stalled.
    std::function<std::optional<RelayClock::time_point>(const WebSocketFrameScanner&, RelayClock::time_point)> readBy;
    // Each chunk after the request: as it is read, and once it is passed on.
    std::function<void()> arrived;
    std::function<void(const WebSocketFrameScanner&)> passed;

    End run() {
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
        if (!request.empty() && !pass(request)) return End::closed;
        while (true) {
            std::string_view bytes = carried;
            if (bytes.empty()) {
                if (readBy) {
                    const auto began = RelayClock::now();
                    if (!waitToRead(from, [&] { return readBy(scanner, began); })) return End::stalled;
                }
                const ssize_t n = ::read(from, buffer.data(), buffer.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return End::closed;
                bytes = std::string_view(buffer.data(), static_cast<std::size_t>(n));
            }
            if (arrived) arrived();
            const bool ok = pass(bytes);
            carried.clear();
            if (!ok) return End::closed;
            if (passed) passed(scanner);
        }
    }
};

// The UI's upgrade request and whatever came with it, read by `until`;
// nothing when the UI hung up, stayed silent, sent only part of it in that
// time or sent more than a request may hold.
std::optional<std::string> readUpgradeRequest(int tui, RelayClock::time_point until) {
    std::string head;
    char buffer[4096];
    while (true) {
        if (!waitToRead(tui, [until] { return std::optional(until); })) return std::nullopt;
        const ssize_t got = ::read(tui, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        head.append(buffer, static_cast<std::size_t>(got));
        if (WebSocketFrameScanner::findCRLFCRLF(std::string_view(head))) return head;
        if (head.size() > ThreadStartFolder::handshakeLimit) return std::nullopt;
    }
}

class TuiConnection {
public:
    TuiConnection(int tui, OpeningConnections::Slot opening, const TuiServing& serving)
        : tui_(tui), serving_(serving), opening_(std::move(opening)) {}
    void run();

private:
    const ConnectionBounds& bounds() const { return serving_.options.bounds; }
    void log(const std::string& message) { serving_.log.write(message); }
    // Drops a connection that never reached its pumps, logging `line`.
    void drop(const std::string& line);
    // The pane's UI from now on: its first whole message (or frame) after
    // the upgrade request, or its first bytes once its stream cannot be read.
    void open();
    bool opened();
    std::int64_t gen();
    void observationLost(CodexHarborQuestions& bridge);
    // Both directions until the connection ends; then everything is closed.
    void pumpBoth(std::string head);

    const int tui_;
    int up_ = -1;
    const TuiServing& serving_;
    std::string upstream_;
    OpeningConnections::Slot opening_;
    RelayClock::time_point requested_{};
    std::atomic<RelayClock::rep> serverBytesAt_{0};

    std::mutex lock_;
    std::int64_t gen_ = 0;    // 0 until open
    bool lostEarly_ = false;  // a scanner gave up before open
};

std::string tuiEvictedLine() {
    return "tui dropped: more than " + std::to_string(OpeningConnections::limit) +
           " UIs opening at once, the oldest goes";
}

void TuiConnection::drop(const std::string& line) {
    log(opening_.evicted() ? tuiEvictedLine() : line);
    opening_.leave();
    if (up_ >= 0) ::close(up_);
    ::close(tui_);
}

void TuiConnection::run() {
    auto head = readUpgradeRequest(tui_, RelayClock::now() + bounds().handshake);
    if (!head) return drop("tui dropped: no upgrade request within " + boundText(bounds().handshake));
    upstream_ = CodexRelayProto::readUpstream(serving_.options.dir, serving_.options.pane)
                    .value_or(CodexRelayProto::defaultUpstream(serving_.options.dir));
    up_ = connectUnix(upstream_);
    if (up_ < 0) return drop("upstream connect failed (" + upstream_ + ") — dropping tui connection");
    requested_ = RelayClock::now();
    pumpBoth(std::move(*head));
}

void TuiConnection::open() {
    std::lock_guard guard(lock_);
    if (gen_) return;
    gen_ = serving_.state.tuiOpened(upstream_);
    log("tui attach gen=" + std::to_string(gen_) + " upstream=" + upstream_);
    if (lostEarly_) serving_.state.observationLost(gen_);
    opening_.leave();
}

bool TuiConnection::opened() { return gen() != 0; }

std::int64_t TuiConnection::gen() {
    std::lock_guard guard(lock_);
    return gen_;
}

void TuiConnection::observationLost(CodexHarborQuestions& bridge) {
    std::int64_t opened = 0;
    {
        std::lock_guard guard(lock_);
        if (gen_)
            opened = gen_;
        else
            lostEarly_ = true;  // reported with the opening
    }
    if (opened) serving_.state.observationLost(opened);
    bridge.observationLost();
}

void TuiConnection::pumpBoth(std::string head) {
    serverBytesAt_ = RelayClock::now().time_since_epoch().count();
    auto bridge = std::make_shared<CodexHarborQuestions>(std::nullopt, [up = up_](std::string_view bytes) {
        return !bytes.empty() && writeAll(up, bytes.data(), bytes.size());
    });

    // The UI's folder, read while it is connected: the thread it starts is
    // the pane's, wherever the shared app-server runs.
    const auto folder = peerFolder(tui_);
    ThreadStartFolder startFolder(folder, [this, &folder](const std::string& id) {
        log("thread/start id=" + id + " cwd=" + *folder + " (UI の作業フォルダを補う)");
    });
    std::atomic<bool> stalled{false};
    const std::size_t requestEnd = *WebSocketFrameScanner::findCRLFCRLF(std::string_view(head));
    RelayPump client{
        .from = tui_,
        .to = up_,
        .observe =
            [this](const WebSocketFrameScanner::Message& m) {
                open();  // before its events: the first may ask for a thread
                serving_.state.noteClientMessage(gen(), m.text);
            },
        .forward =
            [&bridge, &startFolder](std::string_view bytes) {
                const std::string out = startFolder.feed(bytes);
                return out.empty() || bridge->forwardClient(out);
            },
        .lost = [this, &bridge] { observationLost(*bridge); },
        .request = head.substr(0, requestEnd),
        .carried = head.substr(requestEnd),
        .readBy = [this](const WebSocketFrameScanner& scanner,
                         RelayClock::time_point began) -> std::optional<RelayClock::time_point> {
            if (!opened()) {
                const RelayClock::time_point answered{RelayClock::duration(serverBytesAt_.load())};
                return std::max(requested_, answered) + bounds().firstMessage;
            }
            if (scanner.handshakeDone() && !scanner.disabled() && !scanner.canInsertMessage())
                return began + bounds().frame;
            return std::nullopt;
        },
        .arrived = {},
        // A whole frame that is no text message (a ping, the app-server's own
        // compressed frames) opens it too.
        .passed =
            [this](const WebSocketFrameScanner& scanner) {
                if (scanner.disabled() || scanner.canInsertMessage()) open();
            },
    };
    RelayPump server{
        .from = up_,
        .to = tui_,
        .observe =
            [this, &bridge](const WebSocketFrameScanner::Message& m) {
                const std::int64_t g = gen();
                serving_.state.noteServerMessage(g, m.text);
                bridge->bind(serving_.state.threadIdOf(g));
                if (m.complete) bridge->observeServer(m.text);
            },
        .forward = {},
        .lost = [this, &bridge] { observationLost(*bridge); },
        .request = {},
        .carried = {},
        .readBy = {},
        .arrived = [this] { serverBytesAt_ = RelayClock::now().time_since_epoch().count(); },
        .passed = {},
    };

    std::mutex doneLock;
    std::condition_variable doneSignal;
    int finished = 0;
    auto finish = [&] {
        std::lock_guard guard(doneLock);
        ++finished;
        doneSignal.notify_all();
    };
    auto runClient = [&] {
        if (client.run() == RelayPump::End::stalled) {
            stalled = true;
            log(gen() ? "tui dropped gen=" + std::to_string(gen()) + ": a frame left unfinished for " +
                            boundText(bounds().frame)
                      : "tui dropped: no whole message within " + boundText(bounds().firstMessage) +
                            " of its upgrade request");
            // A stalled UI may not read either: the server pump's writes to
            // it must not wait.
            ::shutdown(tui_, SHUT_RDWR);
        }
        bridge->close();
        ::shutdown(up_, SHUT_WR);
        finish();
    };
    auto runServer = [&] {
        server.run();
        bridge->close();
        ::shutdown(tui_, SHUT_WR);
        finish();
    };
    std::thread clientThread, serverThread;
    try {
        clientThread = std::thread(runClient);
        serverThread = std::thread(runServer);
    } catch (const std::system_error&) {
        log("tui dropped: no thread for its pumps");
        ::shutdown(tui_, SHUT_RDWR);
        ::shutdown(up_, SHUT_RDWR);
        if (clientThread.joinable()) clientThread.join();
        bridge->close();
        opening_.leave();
        ::close(tui_);
        ::close(up_);
        if (const std::int64_t g = gen()) serving_.state.tuiClosed(g);
        return;
    }
    {
        std::unique_lock guard(doneLock);
        // A side counts as ended once its peer hangs up, even while its pump
        // still sits in a write the other peer never takes (an upstream that
        // stopped reading): otherwise the drain below would never begin.
        while (!doneSignal.wait_for(guard, tuiHangUpPoll, [&] { return finished >= 1; }))
            if (peerHungUp(tui_) || peerHungUp(up_)) break;
        // An upstream (or UI) that keeps its side open after the other ended
        // must not hold the connection: past the drain time both are cut.
        if (!doneSignal.wait_for(guard, drainTime, [&] { return finished >= 2; })) {
            ::shutdown(tui_, SHUT_RDWR);
            ::shutdown(up_, SHUT_RDWR);
        }
    }
    clientThread.join();
    serverThread.join();
    opening_.leave();
    ::close(tui_);
    ::close(up_);
    const std::int64_t g = gen();
    if (!g) {
        if (!stalled)
            log(opening_.evicted() ? tuiEvictedLine() : "tui closed before a whole message after its upgrade");
        return;
    }
    const bool current = serving_.state.tuiClosed(g);
    log("tui detach gen=" + std::to_string(g) + (current ? "" : " (a newer UI is the pane's)"));
}

}  // namespace

void serveTui(int tui, OpeningConnections::Slot opening, const TuiServing& serving) {
    TuiConnection(tui, std::move(opening), serving).run();
}

}  // namespace tarnwick::codexrelay
