// The built relay in a temporary lane, between a fake terminal UI and a fake
// app-server, with an observer reading its event lines.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "Support/TempFolder.h"
#include "TarnwickCodexProto/CodexRelayProto.h"
#include "WebSocketTestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* pane = "3f2a9c1e";

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int listenAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    return fd;
}

bool sendAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until `count` bytes arrived or the peer closed or `limit` passed.
std::string readBytes(int fd, std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

struct Lane {
    tarnwick::test::TempFolder dir;
    std::string path(const std::string& name) const { return dir / name; }
    std::string tui() const { return path(std::string("p-") + pane + ".sock"); }
    std::string obs() const { return path(std::string("o-") + pane + ".sock"); }
    std::string meta() const { return path(std::string("relay-") + pane + ".json"); }
    std::string log() const { return path(std::string("relay-") + pane + ".log"); }
};

struct Relay {
    pid_t pid = -1;
    explicit Relay(const std::vector<std::string>& args) {
        pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv{const_cast<char*>(TARNWICK_CODEX_RELAY)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(TARNWICK_CODEX_RELAY, argv.data());
            ::_exit(127);
        }
    }
    static Relay start(const Lane& lane) { return Relay({"--pane", pane, "--dir", lane.dir.path()}); }
    // The exit status, or -1 when it is still running after `limit` (a
    // ceiling for an exit that is expected, generous for a loaded machine).
    int wait(std::chrono::milliseconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    ~Relay() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

struct ObserverClient {
    int fd = -1;
    std::string buffer;
    // Returns once the relay has attached it (its hello is in), so no event
    // of a connection made after this can be missed; the hello stays readable.
    explicit ObserverClient(const Lane& lane) {
        fd = connectTo(lane.obs());
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (fd >= 0 && buffer.find("hello") == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            buffer.append(buf, static_cast<std::size_t>(n));
        }
    }
    ~ObserverClient() {
        if (fd >= 0) ::close(fd);
    }
    // The next line whose text contains `needle`, or empty after `limit`.
    std::string next(std::string_view needle, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (true) {
            for (std::size_t lf; (lf = buffer.find('\n')) != std::string::npos;) {
                std::string line = buffer.substr(0, lf);
                buffer.erase(0, lf + 1);
                if (line.find(needle) != std::string::npos) return line;
            }
            if (std::chrono::steady_clock::now() > end) return {};
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return {};
            buffer.append(buf, static_cast<std::size_t>(n));
        }
    }
};

// The fake app-server: accepts one connection at a time on a.sock and
// answers the handshake with `replyHead`.
struct FakeServer {
    int listener = -1;
    int conn = -1;
    std::string replyHead{codextest::serverHandshake};
    explicit FakeServer(const Lane& lane) { listener = listenAt(lane.path("a.sock")); }
    ~FakeServer() {
        if (conn >= 0) ::close(conn);
        ::close(listener);
    }
    void acceptAndHandshake() {
        pollfd p{listener, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 5000), 0);
        conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto more = readBytes(conn, 1);
            ASSERT_FALSE(more.empty());
            head += more;
        }
        ASSERT_TRUE(sendAll(conn, replyHead));
    }
};

struct FakeTui {
    int fd = -1;
    explicit FakeTui(const Lane& lane) { fd = connectTo(lane.tui()); }
    ~FakeTui() {
        if (fd >= 0) ::close(fd);
    }
    void handshake(std::string_view head = codextest::clientHandshake) { ASSERT_TRUE(sendAll(fd, head)); }
    // A UI's first message after its upgrade: from then on it is the pane's.
    void speak() { ASSERT_TRUE(sendAll(fd, firstMessage)); }
    static inline const std::string firstMessage = codextest::maskedText(R"({"id":0,"method":"initialize"})");
};

std::string startRelayAndWait(const Lane& lane, Relay& relay) {
    if (!waitFor([&] { return fs::exists(lane.obs()) && fs::exists(lane.tui()); })) return "relay did not come up";
    return {};
}

}  // namespace

TEST(RelayProcess, StartUpOutcomes) {
    {
        Relay r({"--pane", pane});
        EXPECT_EQ(r.wait(), 64);
    }
    {
        Lane lane;
        const std::string deep = lane.path(std::string(90, 'd'));
        fs::create_directory(deep);
        ::chmod(deep.c_str(), 0700);
        Relay r({"--pane", pane, "--dir", deep});
        EXPECT_EQ(r.wait(), 65);
        EXPECT_TRUE(fs::is_empty(deep));
    }
    {
        Lane lane;
        ::chmod(lane.dir.path().c_str(), 0755);  // not a private lane
        Relay r = Relay::start(lane);
        EXPECT_EQ(r.wait(), 71);
        EXPECT_TRUE(fs::is_empty(lane.dir.path()));
    }
    {
        Lane lane;
        std::ofstream(lane.tui()) << "not a socket";
        Relay r = Relay::start(lane);
        EXPECT_EQ(r.wait(), 71);
        EXPECT_FALSE(fs::exists(lane.meta()));
        std::ifstream log(lane.log());
        std::string text((std::istreambuf_iterator<char>(log)), {});
        EXPECT_NE(text.find("listen failed tui=-1 obs="), std::string::npos);
        EXPECT_TRUE(fs::exists(lane.tui()));  // another kind of file is left alone
    }
}

TEST(RelayProcess, OneRelayPerPaneAndSigterm) {
    Lane lane;
    Relay first = Relay::start(lane);
    ASSERT_EQ(startRelayAndWait(lane, first), "");
    ASSERT_TRUE(waitFor([&] { return fs::exists(lane.meta()); }));
    const auto metaBefore = fs::last_write_time(lane.meta());
    Relay second = Relay::start(lane);
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(fs::last_write_time(lane.meta()), metaBefore);
    EXPECT_EQ(first.wait(100ms), -1);  // still serving

    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(first.wait(), 0);
    EXPECT_FALSE(fs::exists(lane.tui()));
    EXPECT_FALSE(fs::exists(lane.obs()));
    EXPECT_FALSE(fs::exists(lane.meta()));
    EXPECT_TRUE(fs::exists(lane.log()));
}

TEST(RelayProcess, TwoRelaysStartedTogetherLeaveOneServing) {
    Lane lane;
    Relay a = Relay::start(lane);
    Relay b = Relay::start(lane);
    // The loser exits by itself, however long its start takes on a busy
    // machine; the winner is then still serving.
    int ea = -1, eb = -1;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (ea == -1 && eb == -1 && std::chrono::steady_clock::now() < end) {
        ea = a.wait(10ms);
        if (ea == -1) eb = b.wait(10ms);
    }
    if (ea == -1)
        ea = a.wait(500ms);
    else if (eb == -1)
        eb = b.wait(500ms);
    EXPECT_TRUE((ea == -1 && eb == 0) || (ea == 0 && eb == -1)) << ea << " " << eb;
    ObserverClient observer(lane);
    EXPECT_NE(observer.next("hello"), "");
}

TEST(RelayProcess, BindsThreadsAndPassesBytesUnchanged) {
    Lane lane;
    FakeServer server(lane);
    Relay relay = Relay::start(lane);
    ASSERT_EQ(startRelayAndWait(lane, relay), "");
    ObserverClient observer(lane);
    ASSERT_NE(observer.next("hello"), "");

    FakeTui tui(lane);
    tui.handshake();
    server.acceptAndHandshake();
    EXPECT_EQ(readBytes(tui.fd, codextest::serverHandshake.size()), codextest::serverHandshake);
    EXPECT_EQ(observer.next("tuiOpened", 300ms), "");  // not before the UI speaks

    // A thread asked without a folder gets the UI's own (this process's),
    // not the app-server's.
    const std::string request = codextest::maskedText(R"({"id":1,"method":"thread/start","params":{"cwd":null}})");
    ASSERT_TRUE(sendAll(tui.fd, request));
    EXPECT_NE(observer.next("tuiOpened"), "");
    const std::string filled =
        nlohmann::json{{"id", 1}, {"method", "thread/start"}, {"params", {{"cwd", fs::current_path().string()}}}}
            .dump();
    const std::size_t frameSize = (filled.size() <= 125 ? 2 : 4) + 4 + filled.size();
    EXPECT_EQ(codextest::unmaskSingleFrame(readBytes(server.conn, frameSize)), filled);
    EXPECT_NE(observer.next("threadRequested"), "");
    // Requests that name their folder pass byte for byte.
    const std::string named = codextest::maskedText(R"({"id":2,"method":"thread/start","params":{"cwd":"/x"}})");
    ASSERT_TRUE(sendAll(tui.fd, named));
    EXPECT_EQ(readBytes(server.conn, named.size()), named);
    // A 3 MiB response: only its prefix is read, which holds the thread.
    std::string big = R"({"id":2,"result":{"thread":{"id":"T-big","turns":[")" + std::string(3 << 20, 'x') + "\"]}}}";
    const std::string response = codextest::text(big);
    std::thread writer([&] { sendAll(server.conn, response); });
    EXPECT_EQ(readBytes(tui.fd, response.size(), 20s).size(), response.size());
    writer.join();
    EXPECT_EQ(observer.next("threadBound"), R"({"type":"threadBound","gen":1,"threadId":"T-big","method":"thread/start"})");

    // Random bytes each way, cut at random: each end gets exactly what the
    // other sent (observation may give up; the bytes still flow).
    std::mt19937 random(7);
    auto blob = [&](std::size_t size) {
        std::string s(size, '\0');
        for (auto& c : s) c = static_cast<char>(random());
        return s;
    };
    const std::string up = blob(20 << 20), down = blob(20 << 20);
    auto sendCut = [](int fd, const std::string& data, unsigned seed) {
        std::mt19937 r(seed);
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t n = std::min<std::size_t>(1 + r() % 100000, data.size() - at);
            if (!sendAll(fd, std::string_view(data).substr(at, n))) return;
            at += n;
        }
    };
    std::thread t1([&] { sendCut(tui.fd, up, 1); });
    std::thread t2([&] { sendCut(server.conn, down, 2); });
    std::string gotUp, gotDown;
    std::thread r1([&] { gotUp = readBytes(server.conn, up.size(), 60s); });
    std::thread r2([&] { gotDown = readBytes(tui.fd, down.size(), 60s); });
    t1.join();
    t2.join();
    r1.join();
    r2.join();
    EXPECT_TRUE(gotUp == up);
    EXPECT_TRUE(gotDown == down);
}

TEST(RelayProcess, AStopAsSoonAsTheMetaShowsLeavesNothingBehind) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Lane lane;
        Relay relay = Relay::start(lane);
        // Spin, not sleep: the stop must land within microseconds of the meta.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!fs::exists(lane.meta()) && std::chrono::steady_clock::now() < end) {
        }
        ASSERT_TRUE(fs::exists(lane.meta()));
        ::kill(relay.pid, SIGTERM);
        ASSERT_EQ(relay.wait(), 0);
        EXPECT_FALSE(fs::exists(lane.meta()));
        EXPECT_FALSE(fs::exists(lane.tui()));
        EXPECT_FALSE(fs::exists(lane.obs()));
    }
}

// Without the drain the connection would never end, no tuiClosed come and
// the next UI wait unanswered.
TEST(RelayProcess, AnUpstreamLeftOpenOrNotReadingDoesNotHoldTheRelay) {
    struct Case {
        const char* name;
        std::size_t uiSends;  // bytes the UI pushes after the handshake; the server reads none
    };
    const Case cases[] = {
        {"the UI goes, the server keeps its side open", 0},
        {"the UI sends 10 MB the server never reads, then goes", 10 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lane lane;
        FakeServer server(lane);
        Relay relay = Relay::start(lane);
        ASSERT_EQ(startRelayAndWait(lane, relay), "");
        ObserverClient observer(lane);
        {
            FakeTui tui(lane);
            tui.handshake();
            server.acceptAndHandshake();
            ASSERT_EQ(readBytes(tui.fd, server.replyHead.size()), server.replyHead);
            tui.speak();
            ASSERT_NE(observer.next("tuiOpened"), "");
            // Sent until the relay's write to the server is stuck and the
            // socket to the relay is full as well.
            ::fcntl(tui.fd, F_SETFL, ::fcntl(tui.fd, F_GETFL) | O_NONBLOCK);
            const std::string block(65536, 'x');
            for (std::size_t sent = 0; sent < c.uiSends;) {
                const ssize_t n = ::send(tui.fd, block.data(), std::min(block.size(), c.uiSends - sent), MSG_NOSIGNAL);
                if (n > 0) {
                    sent += static_cast<std::size_t>(n);
                    continue;
                }
                pollfd p{tui.fd, POLLOUT, 0};
                if (::poll(&p, 1, 500) <= 0) break;
            }
        }
        EXPECT_NE(observer.next("tuiClosed", 15s), "");
        ::close(server.conn);
        server.conn = -1;
        FakeTui next(lane);
        next.handshake();
        server.acceptAndHandshake();
        EXPECT_EQ(readBytes(next.fd, server.replyHead.size()), server.replyHead);
    }
}

namespace {

// An app-server that takes every connection at once: answers each upgrade
// and keeps what each connection sent after it.
struct ManyServer {
    int listener = -1;
    std::mutex lock;
    std::vector<std::pair<int, std::string>> conns;  // descriptor, bytes after the upgrade
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit ManyServer(const Lane& lane) {
        listener = listenAt(lane.path("a.sock"));
        thread = std::thread([this] { serve(); });
    }
    ~ManyServer() {
        stop = true;
        thread.join();
        for (auto& [fd, _] : conns)
            if (fd >= 0) ::close(fd);
        ::close(listener);
    }
    void serve() {
        std::map<int, std::string> heads;
        while (!stop) {
            std::vector<pollfd> fds{{listener, POLLIN, 0}};
            {
                std::lock_guard guard(lock);
                for (auto& [fd, _] : conns)
                    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                std::lock_guard guard(lock);
                if (fd >= 0) conns.emplace_back(fd, "");
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buf[65536];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                std::lock_guard guard(lock);
                const auto conn =
                    std::find_if(conns.begin(), conns.end(), [&](auto& c) { return c.first == fds[i].fd; });
                if (n <= 0) {  // the relay let it go: so does the server (what it got stays)
                    ::close(conn->first);
                    conn->first = -1;
                    continue;
                }
                std::string& head = heads[fds[i].fd];
                auto& got = conn->second;
                if (head.find("\r\n\r\n") != std::string::npos) {
                    got.append(buf, static_cast<std::size_t>(n));
                    continue;
                }
                head.append(buf, static_cast<std::size_t>(n));
                if (const auto end = head.find("\r\n\r\n"); end != std::string::npos) {
                    sendAll(fds[i].fd, codextest::serverHandshake);
                    got = head.substr(end + 4);
                }
            }
        }
    }
    // The connection that received `bytes` after its upgrade, or -1 after a while.
    int receiving(std::string_view bytes) {
        int found = -1;
        waitFor(
            [&] {
                std::lock_guard guard(lock);
                for (auto& [fd, got] : conns)
                    if (got.find(bytes) != std::string::npos) found = fd;
                return found >= 0;
            },
            10s);
        return found;
    }
};

std::string readLog(const Lane& lane) {
    std::ifstream in(lane.log());
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::size_t occurrences(const std::string& text, std::string_view needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Whether the relay closed its end of `fd`, past what it sent (without waiting).
bool closedByRelay(int fd) {
    char buf[4096];
    while (true) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// UIs that stall at each stage, before and after their upgrade.
struct StuckUI {
    const char* name;
    std::string sends;
    const char* dropLine;  // the relay's log line when it lets it go
};
std::vector<StuckUI> stuckUIs() {
    const std::string request(codextest::clientHandshake);
    const std::string frame = codextest::maskedText(R"({"id":9,"method":"thread/list"})");
    return {
        {"silent", "", "tui dropped: no upgrade request within"},
        {"half a request", request.substr(0, request.size() / 2), "tui dropped: no upgrade request within"},
        {"silent after its upgrade", request, "tui dropped: no whole message within"},
        {"half a frame after its upgrade", request + frame.substr(0, 5), "tui dropped: no whole message within"},
        {"half a frame after its first message", request + FakeTui::firstMessage + frame.substr(0, 5),
         "a frame left unfinished for"},
    };
}

// One UI after the stuck ones: it is answered through and through.
void expectServed(const Lane& lane, ManyServer& server, ObserverClient& observer) {
    FakeTui next(lane);
    next.handshake();
    EXPECT_EQ(readBytes(next.fd, codextest::serverHandshake.size()), codextest::serverHandshake);
    const std::string hello = codextest::maskedText(R"({"id":1,"method":"thread/start","params":{"cwd":"/next"}})");
    ASSERT_TRUE(sendAll(next.fd, hello));
    const int conn = server.receiving(hello);
    ASSERT_GE(conn, 0);
    EXPECT_NE(observer.next("threadRequested"), "");
    const std::string reply = codextest::text(R"({"id":1,"result":{"thread":{"id":"T-next"}}})");
    ASSERT_TRUE(sendAll(conn, reply));
    EXPECT_EQ(readBytes(next.fd, reply.size()), reply);
    EXPECT_NE(observer.next("\"threadId\":\"T-next\""), "");
}

Relay startWithBounds(const Lane& lane, const char* ms) {
    return Relay({"--pane", pane, "--dir", lane.dir.path(), "--bounds-ms", ms});
}

// Each stuck UI connected and stalled, once the one that spoke before it
// stalled is the pane's.
std::vector<std::unique_ptr<FakeTui>> stallEach(const Lane& lane, ObserverClient& observer) {
    std::vector<std::unique_ptr<FakeTui>> stuck;
    for (const auto& ui : stuckUIs()) {
        stuck.push_back(std::make_unique<FakeTui>(lane));
        EXPECT_TRUE(sendAll(stuck.back()->fd, ui.sends)) << ui.name;
    }
    EXPECT_NE(observer.next("tuiOpened"), "");
    return stuck;
}

}  // namespace

// Served one at a time, a UI that connected and said nothing (or half of
// something) held every later one of the pane: queued silent clients kept a
// real terminal UI waiting about 5 s each, and one that finished its upgrade
// and then fell silent held the pane for good.
TEST(RelayProcess, NoUIWaitsForAnotherThatStalls) {
    Lane lane;
    ManyServer server(lane);
    // Bounds far beyond the test: whatever is served, is served beside them.
    Relay relay = startWithBounds(lane, "600000");
    ASSERT_EQ(startRelayAndWait(lane, relay), "");
    ObserverClient observer(lane);
    const auto stuck = stallEach(lane, observer);
    expectServed(lane, server, observer);
    for (std::size_t i = 0; i < stuck.size(); ++i) EXPECT_FALSE(closedByRelay(stuck[i]->fd)) << stuckUIs()[i].name;
}

TEST(RelayProcess, AStalledUIIsLetGoAndAQuietOneKept) {
    Lane lane;
    ManyServer server(lane);
    Relay relay = startWithBounds(lane, "200");
    ASSERT_EQ(startRelayAndWait(lane, relay), "");
    ObserverClient observer(lane);
    const auto cases = stuckUIs();
    const auto stuck = stallEach(lane, observer);
    // A UI that has spoken and then waits for its user, sending nothing.
    FakeTui quiet(lane);
    quiet.handshake();
    ASSERT_EQ(readBytes(quiet.fd, codextest::serverHandshake.size()), codextest::serverHandshake);
    const std::string first = codextest::maskedText(R"({"id":0,"method":"initialize","quiet":true})");
    ASSERT_TRUE(sendAll(quiet.fd, first));
    const int quietConn = server.receiving(first);
    ASSERT_GE(quietConn, 0);
    ASSERT_NE(observer.next("tuiOpened"), "");
    for (std::size_t i = 0; i < stuck.size(); ++i)
        EXPECT_TRUE(waitFor([&] { return closedByRelay(stuck[i]->fd); }, 15s)) << cases[i].name << "\n"
                                                                               << readLog(lane);
    const std::string log = readLog(lane);
    for (const char* line : {"tui dropped: no upgrade request within 200 ms",
                             "tui dropped: no whole message within 200 ms", "a frame left unfinished for 200 ms"}) {
        const auto expected = std::count_if(cases.begin(), cases.end(), [&](const StuckUI& ui) {
            return std::string_view(line).starts_with(ui.dropLine);
        });
        EXPECT_EQ(occurrences(log, line), static_cast<std::size_t>(expected)) << line << "\n" << log;
    }

    // Many bounds' time later the quiet UI is still the pane's, both ways.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(closedByRelay(quiet.fd));
    const std::string down = codextest::text(R"({"method":"turn/started"})");
    ASSERT_TRUE(sendAll(quietConn, down));
    EXPECT_EQ(readBytes(quiet.fd, down.size()), down);
    const std::string up = codextest::maskedText(R"({"id":2,"method":"turn/start"})");
    ASSERT_TRUE(sendAll(quiet.fd, up));
    EXPECT_NE(server.receiving(up), -1);
    // The stuck UI that had spoken went after the quiet one took the pane:
    // its end is not reported as the pane's UI closing.
    EXPECT_EQ(observer.next("tuiClosed", 300ms), "");
}

TEST(RelayProcess, PastTheLimitOfOpeningUIsTheOldestGo) {
    Lane lane;
    ManyServer server(lane);
    Relay relay = startWithBounds(lane, "600000");
    ASSERT_EQ(startRelayAndWait(lane, relay), "");
    ObserverClient observer(lane);
    constexpr std::size_t limit = 16, extra = 4;
    std::vector<std::unique_ptr<FakeTui>> silent;
    for (std::size_t i = 0; i < limit + extra; ++i) silent.push_back(std::make_unique<FakeTui>(lane));
    for (std::size_t i = 0; i < extra; ++i)
        EXPECT_TRUE(waitFor([&] { return closedByRelay(silent[i]->fd); }, 10s)) << i;
    // The next UI makes one more; it is served, and the oldest silent one left goes.
    expectServed(lane, server, observer);
    EXPECT_TRUE(waitFor([&] { return closedByRelay(silent[extra]->fd); }, 10s));
    for (std::size_t i = extra + 1; i < silent.size(); ++i) EXPECT_FALSE(closedByRelay(silent[i]->fd)) << i;
}

TEST(RelayProcess, CompressingHandshakeDisablesObservationOnce) {
    Lane lane;
    FakeServer server(lane);
    server.replyHead =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "x-codex-app-server-compression: zstd-stream-v1\r\n\r\n";
    Relay relay = Relay::start(lane);
    ASSERT_EQ(startRelayAndWait(lane, relay), "");
    ObserverClient observer(lane);
    FakeTui tui(lane);
    tui.handshake(
        "GET /rpc HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "x-codex-app-server-compression: zstd-stream-v1\r\n\r\n");
    server.acceptAndHandshake();
    tui.speak();
    EXPECT_NE(observer.next("observationLost"), "");
    const std::string frame = codextest::text("compressed bytes");
    ASSERT_TRUE(sendAll(server.conn, frame));
    EXPECT_EQ(readBytes(tui.fd, server.replyHead.size() + frame.size()), server.replyHead + frame);
    ObserverClient second(lane);
    EXPECT_NE(second.next("\"requested\":-1"), "");
    EXPECT_EQ(observer.next("observationLost", 300ms), "");  // reported once
}

TEST(RelayProcess, PeersOfAnotherUserAreTurnedAway) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Lane lane;
    Relay relay = Relay::start(lane);
    ASSERT_EQ(startRelayAndWait(lane, relay), "");
    ObserverClient observer(lane);
    ASSERT_NE(observer.next("hello"), "");
    const pid_t child = ::fork();
    if (child == 0) {
        // Another effective user that can still reach the private socket:
        // the relay must look at who connected, not rely on the file mode.
        if (::seteuid(65534) != 0) ::_exit(2);
        ::setfsuid(0);
        const int fd = connectTo(lane.obs());
        if (fd < 0) ::_exit(3);
        const std::string got = readBytes(fd, 1, 1s);
        ::_exit(got.empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The first observer still receives events.
    FakeServer server(lane);
    FakeTui tui(lane);
    tui.handshake();
    server.acceptAndHandshake();
    tui.speak();
    EXPECT_NE(observer.next("tuiOpened"), "");
}

// Tests delete lanes under running relays; a relay whose socket or meta file
// is gone can never be reached again, so it leaves instead of running on.
TEST(RelayProcess, ARelayWhoseLaneFilesAreGoneLeaves) {
    auto quickChecks = [](const Lane& lane) {
        return std::vector<std::string>{"--pane", pane, "--dir", lane.dir.path(), "--record-check-ms", "20"};
    };
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string anotherMeta =
        *tarnwick::codexproto::CodexRelayProto::Meta{.pid = 1, .startSec = 1, .startUsec = 0, .pane = pane}.encoded();

    struct Case {
        const char* name;
        std::function<void(const Lane&)> change;
        bool laneRemoved = false;
        std::string (Lane::*stranger)() const = nullptr;  // a file put there by someone else
        std::string strangerText{};
    };
    const Case cases[] = {
        {"lane folder removed", [](const Lane& lane) { fs::remove_all(lane.dir.path()); }, true},
        {"TUI socket removed", [](const Lane& lane) { fs::remove(lane.tui()); }},
        {"meta removed", [](const Lane& lane) { fs::remove(lane.meta()); }},
        {"TUI socket replaced by another file",
         [](const Lane& lane) {
             fs::remove(lane.tui());
             std::ofstream(lane.tui()) << "another file";
         },
         false, &Lane::tui, "another file"},
        {"TUI socket removed, the meta now another relay's",
         [&](const Lane& lane) {
             fs::remove(lane.tui());
             std::ofstream(lane.meta()) << anotherMeta;
         },
         false, &Lane::meta, anotherMeta},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lane lane;
        Relay relay(quickChecks(lane));
        ASSERT_EQ(startRelayAndWait(lane, relay), "");
        ASSERT_TRUE(waitFor([&] { return fs::exists(lane.meta()); }));
        c.change(lane);
        EXPECT_EQ(relay.wait(), 0);
        if (c.laneRemoved) {
            EXPECT_FALSE(fs::exists(lane.dir.path()));  // nothing made again; the log went too
            continue;
        }
        EXPECT_NE(read(lane.log()).find("lane files gone ("), std::string::npos) << read(lane.log());
        for (const std::string& file : {lane.tui(), lane.obs(), lane.meta()}) {
            if (c.stranger && file == (lane.*c.stranger)())
                EXPECT_EQ(read(file), c.strangerText);
            else
                EXPECT_FALSE(fs::exists(file)) << file;
        }
    }

    // A connected UI or observer still reaches the relay: it stays while
    // connected and leaves once that connection ends.
    enum class Holder { tui, observer };
    for (const Holder holder : {Holder::tui, Holder::observer}) {
        SCOPED_TRACE(holder == Holder::tui ? "held by a TUI" : "held by an observer");
        Lane lane;
        auto server = std::make_unique<FakeServer>(lane);
        Relay relay(quickChecks(lane));
        ASSERT_EQ(startRelayAndWait(lane, relay), "");
        std::unique_ptr<FakeTui> tui;
        std::unique_ptr<ObserverClient> observer;
        if (holder == Holder::tui) {
            tui = std::make_unique<FakeTui>(lane);
            tui->handshake();
            server->acceptAndHandshake();
            // Bytes back from the server: the relay is serving this UI.
            ASSERT_EQ(readBytes(tui->fd, server->replyHead.size()), server->replyHead);
        } else {
            observer = std::make_unique<ObserverClient>(lane);
            ASSERT_NE(observer->next("hello"), "");
        }
        ASSERT_TRUE(waitFor([&] { return fs::exists(lane.meta()); }));
        fs::remove(lane.meta());
        EXPECT_EQ(relay.wait(500ms), -1);  // many checks' time, still up

        tui.reset();
        observer.reset();
        server.reset();
        EXPECT_EQ(relay.wait(), 0);
        EXPECT_FALSE(fs::exists(lane.tui()));
        EXPECT_FALSE(fs::exists(lane.obs()));
    }
}
