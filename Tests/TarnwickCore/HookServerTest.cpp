// The hook server end to end: the real hook tool and raw clients against a
// server on a socket in a private temporary folder.

#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/HookToolHarness.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/AgentHooks/HookProtocol.h"
#include "Tarnwick/Core/AgentHooks/HookServer.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {
namespace {

using tarnwick::base::UniqueFd;
using namespace std::chrono_literals;

// Stands in for the application's receiver: it keeps the events in order of arrival and checks the
// thread that each one is delivered on.
class RecordingSink : public HookEventSink {
public:
    void apply(const HookEvent& event) override {
        // Delivery has to happen on the application's own thread, even though the server works on
        // another. A wrong thread is reported, but the event is still stored.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        events.push_back(event);
    }
    // Has no lock, because apply runs on the same thread as the test body. New entries appear only
    // while that thread handles events.
    std::vector<HookEvent> events;
};

// Collects Qt log lines (the server logs from its own thread).
class LogCapture {
public:
    LogCapture() {
        // Set before the handler is installed, since a message may come from another thread at
        // once and the handler reaches this object through the pointer. The handler is a plain
        // function pointer and can capture nothing, so only one LogCapture can be in use at a
        // time.
        instance() = this;
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            std::lock_guard lock(instance()->mutex_);
            // Messages are stored and not passed on to the previous handler, so they do not show
            // in the test output while a capture is active.
            instance()->lines_.push_back(m.toStdString());
        });
    }
    ~LogCapture() {
        // The old handler goes back first; clearing the pointer before that would let a late
        // message dereference null.
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }
    bool contains(const std::string& text) {
        // The server's thread may be adding a line at this moment, so the search holds the same
        // lock as the handler.
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    static LogCapture*& instance() {
        static LogCapture* c = nullptr;
        return c;
    }
    QtMessageHandler previous_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The limit only bounds a failing wait; generous for a loaded machine.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before any waiting, so one that already holds returns without
    // handling events.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Events reach the sink through this thread's event loop. A plain sleep here would keep
        // them queued, and the condition could not become true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Gives an empty descriptor when the connection fails, so callers that need one test the result
// before use.
UniqueFd connectTo(const std::string& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds. The address was zeroed, so the path stays
    // terminated, and a longer path would be cut short without an error.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test program.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A peer that hung up is no failure here, as the server may drop a client while it is
        // still writing. The callers judge the outcome by what arrives or by how the connection
        // closes.
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// True when the peer closed the connection within the limit, having sent
// nothing. A close with our bytes still unread shows as a reset.
bool closedSilently(int fd, int limitMs) {
    pollfd p{fd, POLLIN, 0};
    // A hang-up wakes poll as data does, so 1 means either, and anything else means the limit
    // passed with the connection still open. The read below tells the two apart.
    if (::poll(&p, 1, limitMs) != 1) return false;
    char c;
    ssize_t n = ::recv(fd, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Builds one event line without its line feed. A padTo that is not larger than the bare line
// changes nothing; a larger one must exceed it by at least 16, the growth from the empty data
// member, or the unsigned subtraction below wraps.
std::string line(const std::string& event, const std::string& sessionId, std::size_t padTo = 0) {
    // An ordered object keeps event and agent ahead of the padding. Sorted keys would put data
    // before event, and the start of an oversized line would no longer hold both names for the
    // log.
    nlohmann::ordered_json j = {{"v", 1},           {"event", event}, {"agent", "claude"},
                                {"sessionId", sessionId}, {"ts", 1.0}};
    std::string text = j.dump();
    if (padTo > text.size()) {
        // Pad inside "data" so the line stays valid JSON of exactly padTo bytes.
        std::string shell = text.substr(0, text.size() - 1) + R"(,"data":{"p":""}})";
        // Takes off the last three characters, a quote and two braces, fills up with x and puts
        // them back. For session "max" the bare line has 66 bytes and the shell 82, so padTo - 82
        // letters give padTo bytes in all.
        text = shell.substr(0, shell.size() - 3) + std::string(padTo - shell.size(), 'x') + "\"}}";
    }
    return text;
}

// A socket file whose listener is gone, as an earlier run leaves it.
void leaveStaleSocket(const std::string& path) {
    // The descriptor closes when this function returns, but closing does not unlink the file, so a
    // socket nobody listens on stays behind.
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
}

mode_t modeOf(const std::string& path) {
    // Zeroed, so a path that cannot be examined gives mode 0, which matches none of the expected
    // modes. lstat looks at the entry itself and does not follow a link.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // Drops the file type bits, so the result can be compared directly with 0600 or 0700.
    return st.st_mode & 07777;
}

class HookServerTest : public ::testing::Test {
protected:
    // Stops the server while the sink and the folder still exist.
    void TearDown() override { server_.reset(); }
    void startServer() {
        server_ = std::make_unique<HookServer>(sink_);
        ASSERT_TRUE(server_->start(path_));
    }
    // Waits for `expected` events and for a sentinel line sent now, and
    // returns the events without the sentinel. A connection the server has
    // visibly closed, or refused at accept, is decided before the sentinel,
    // so when `expected` is 0 nothing can still be on its way.
    std::vector<HookEvent> collect(std::size_t expected) {
        // The sentinel travels over a connection of its own, so it may overtake the events that
        // the caller is waiting for.
        auto fd = connectTo(path_);
        writeAll(fd.get(), line("Sentinel", "end") + "\n");
        auto isSentinel = [](const HookEvent& e) { return e.event == "Sentinel"; };
        EXPECT_TRUE(waitUntil([&] {
            // Both conditions are needed. With one expected event, two entries must be there and
            // one of them must be the sentinel; neither the count nor the sentinel alone shows
            // that the expected event has come.
            return sink_.events.size() >= expected + 1 &&
                   std::any_of(sink_.events.begin(), sink_.events.end(), isSentinel);
        }));
        std::vector<HookEvent> events;
        // Returns everything except the sentinel, also when more came than expected, so callers
        // compare the size to catch duplicates.
        std::copy_if(sink_.events.begin(), sink_.events.end(), std::back_inserter(events),
                     [&](const HookEvent& e) { return !isSentinel(e); });
        // Emptied so that the next call in the same test, often one per table row, counts from
        // zero.
        sink_.events.clear();
        return events;
    }

    // The order of these members matters: path_ is built from folder_, and server_ comes last so
    // that it is destroyed before the sink it was given.
    test::TempFolder folder_;
    std::string path_ = folder_ / "hook.sock";
    RecordingSink sink_;
    std::unique_ptr<HookServer> server_;
};

TEST_F(HookServerTest, RecordedPayloadsThroughTheToolArriveDecoded) {
    startServer();
    for (const auto& c : test::sendingCases()) {
        SCOPED_TRACE(c.name);
        // Waits for the tool to end, so by the time collect runs the tool has finished its side of
        // the exchange.
        auto result = test::runTool(test::invocationFor(c, path_));
        EXPECT_EQ(result.exitStatus, 0);
        auto events = collect(1);
        ASSERT_EQ(events.size(), 1u);
        test::expectEventMatches(c, events.front());
    }
}

TEST_F(HookServerTest, LaunchShimLineCarriesTheCommandsPid) {
    startServer();
    // $$ is the shell's own pid, which the checks below compare with the pid that runTool reports
    // and with the ppid in the event. All three agree only if the command runs as the process that
    // was started.
    auto result = test::runTool({.args = {"run", "/bin/sh", "-c", "echo $$"},
                                 .env = {{"TARNWICK_SOCKET", path_}}});
    EXPECT_EQ(result.exitStatus, 0);
    auto events = collect(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "ShimStart");
    EXPECT_EQ(events[0].ppid, std::optional<std::int64_t>(result.pid));
    EXPECT_EQ(result.out, std::to_string(result.pid) + "\n");
}

TEST_F(HookServerTest, ConcurrentToolsAreServedWhileOtherClientsStall) {
    LogCapture log;
    startServer();
    // This client sends nothing at all, and the next one stops in the middle of the key
    // "sessionId". Both stay open while the tools run, so a server that handled one client at a
    // time would hold the tools up.
    auto silent = connectTo(path_);
    auto trickle = connectTo(path_);
    writeAll(trickle.get(), R"({"v":1,"event":"PostToolUse","agent":"codex","sess)");

    std::vector<test::RunningTool*> tools;
    // All the tools are started before any is waited for, so that their connections overlap.
    for (const auto& c : test::sendingCases()) tools.push_back(test::startTool(test::invocationFor(c, path_)));
    for (auto* t : tools) EXPECT_EQ(test::waitTool(t).exitStatus, 0);
    const auto& cases = test::sendingCases();
    // Waits on the sink itself and not through collect, because the events have to stay in place
    // for the matching below.
    ASSERT_TRUE(waitUntil([&] { return sink_.events.size() >= cases.size(); }));

    // Arrival order is free; match each case to its event by name and session.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto it = std::find_if(sink_.events.begin(), sink_.events.end(), [&](const HookEvent& e) {
            // The payload is compared as well, since name, session and agent need not be unique
            // among the cases. Parsing the expected text first makes spacing and key order
            // irrelevant.
            return e.event == c.event && e.sessionId == c.sessionId && e.agent == c.agent &&
                   e.data && HookCodableValue{*e.data} == HookCodableValue::fromJson(nlohmann::json::parse(c.data));
        });
        ASSERT_NE(it, sink_.events.end());
        test::expectEventMatches(c, *it);
        // Removed once matched, so one event cannot satisfy two cases. Whatever is left over would
        // show up in the final collect.
        sink_.events.erase(it);
    }

    // Both stalled clients are let go at the time limit; the cut line is
    // dropped, and named in the log. The rest of the line goes out only once
    // the server has logged the cut: each budget counts from its own accept,
    // so the silent client's close alone does not say the trickle's ran out.
    EXPECT_TRUE(closedSilently(silent.get(), 30000));
    ASSERT_TRUE(waitUntil([&] { return log.contains("event=PostToolUse agent=codex"); }, 30s));
    // Completes the line after the cut. If the server still joined the two halves, they would make
    // a valid event and the last check would see it.
    writeAll(trickle.get(), R"(ionId":"x","ts":1})" "\n");
    EXPECT_TRUE(closedSilently(trickle.get(), 30000));
    EXPECT_TRUE(collect(0).empty());
}

// Each connection delivers at most one event, ended by a line feed or by the end of the stream.
// Text after the first line feed is ignored, so "Extra" must not arrive. The size limit is tested
// on both sides: exactly maxLineBytes is delivered, and one byte more is dropped and logged.
TEST_F(HookServerTest, OneLinePerConnection) {
    LogCapture log;
    startServer();
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> delivered;  // the event name that must arrive
        const char* logged = nullptr;
    } cases[] = {
        {"line, LF and more text", line("Stop", "a") + "\n" + line("Extra", "b") + "\n", "Stop"},
        {"no final LF", line("Stop", "c"), "Stop"},
        {"only a LF", "\n", std::nullopt},
        {"nothing", "", std::nullopt},
        {"not JSON", "hello\n", std::nullopt},
        {"invalid UTF-8", R"({"v":1,"event":"Stop","agent":"claude","sessionId":")" "\xff\xfe" R"(","ts":1})" "\n",
         std::nullopt},
        {"another version", R"({"v":7,"event":"Stop","agent":"claude","sessionId":"v","ts":1})" "\n", "Stop"},
        {"line of the largest size", line("Stop", "max", HookServer::maxLineBytes) + "\n", "Stop"},
        {"line one byte over", line("PreToolUse", "over", HookServer::maxLineBytes + 1) + "\n", std::nullopt,
         "over 1000001 bytes dropped (event=PreToolUse agent=claude)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fd = connectTo(path_);
        ASSERT_TRUE(fd);
        writeAll(fd.get(), c.bytes);
        ::shutdown(fd.get(), SHUT_WR);
        // The shutdown above closes only the sending side. The server sees the end of the input,
        // while this side can still read and would notice any reply.
        EXPECT_TRUE(closedSilently(fd.get(), 30000)) << "the server never answers";
        // Also waits when nothing should come: the sentinel is then the only event, and an empty
        // result means that the bytes were dropped.
        auto events = collect(c.delivered ? 1 : 0);
        if (c.delivered) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].event, *c.delivered);
        } else {
            EXPECT_TRUE(events.empty());
        }
        if (c.logged) {
            // The log runs across all the cases, so the expected text has to be one that no
            // earlier case can produce.
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

// Each row prepares a folder, starts a server on the path that setUp returns and checks both the
// result and what is left on disk. An old socket is replaced only where others cannot write to the
// folder and the path does not lead through a link; a file of another kind is left alone.
TEST_F(HookServerTest, SocketPathIsPreparedSafely) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& folder)> setUp;  // gives the socket path
        bool starts;
        const char* leftBehind = nullptr;  // a file that must survive a refused start
        // Compared only when the server starts or when why is set; the other refusals leave it
        // unread.
        unsigned folderMode = 0700;        // the socket folder's mode afterwards
        const char* why = nullptr;         // in the refusal
    } cases[] = {
        {"stale socket in our private folder is replaced",
         [](const std::string& f) {
             leaveStaleSocket(f + "/hook.sock");
             return f + "/hook.sock";
         },
         true},
        {"missing folders are created",
         [](const std::string& f) { return f + "/a/b/hook.sock"; }, true},
        {"a regular file is not removed",
         [](const std::string& f) {
             // The temporary stream is closed at the end of this statement, so the file is
             // complete before the server looks at it.
             std::ofstream(f + "/hook.sock") << "keep";
             return f + "/hook.sock";
         },
         false, "hook.sock"},
        {"a stale socket in our folder that others can only enter is replaced, the folder kept as it is",
         [](const std::string& f) {
             ::mkdir((f + "/open").c_str(), 0755);
             ::chmod((f + "/open").c_str(), 0755);
             // mkdir's mode is reduced by the umask, so the chmod above is what makes the folder
             // exactly 0755.
             leaveStaleSocket(f + "/open/hook.sock");
             return f + "/open/hook.sock";
         },
         true, nullptr, 0755},
        {"a stale socket in a folder others can write to is not removed",
         [](const std::string& f) {
             ::mkdir((f + "/shared").c_str(), 0777);
             ::chmod((f + "/shared").c_str(), 0777);
             // The chmod matters here too: a usual umask would take away the write permission for
             // others that this case is about.
             leaveStaleSocket(f + "/shared/hook.sock");
             return f + "/shared/hook.sock";
         },
         false, "shared/hook.sock", 0777, "writable by others"},
        {"a stale socket behind a linked folder is not removed",
         [](const std::string& f) {
             ::mkdir((f + "/real").c_str(), 0700);
             ::symlink((f + "/real").c_str(), (f + "/link").c_str());
             // The socket is made under the real folder, but the path handed to the server goes
             // through the link. The survivor is therefore looked up under "real".
             leaveStaleSocket(f + "/real/hook.sock");
             return f + "/link/hook.sock";
         },
         false, "real/hook.sock"},
        {"a path too long for a socket address",
         [](const std::string& f) { return f + "/" + std::string(120, 'p'); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder temp;
        const std::string& folder = temp.path();
        std::string path = c.setUp(folder);
        RecordingSink sink;
        HookServer server(sink);
        // In the last case the file name alone has 120 characters, more than the 108 bytes that a
        // Linux socket address holds, so start has to report a failure and not bind a shortened
        // path.
        auto started = server.start(path);
        EXPECT_EQ(bool(started), c.starts);
        EXPECT_EQ(server.listening(), c.starts);
        if (c.why) {
            // The error may be read only after a failed start, so the test stops here if the
            // server did start.
            ASSERT_FALSE(started);
            EXPECT_NE(started.error().detail.find(c.why), std::string::npos) << started.error().detail;
            // A refusal must not repair the folder either: the mode is still 0777 afterwards.
            EXPECT_EQ(modeOf(path.substr(0, path.rfind('/'))), c.folderMode);
        }
        if (c.starts) {
            EXPECT_EQ(modeOf(path), 0600u);
            // The folder is the part of the path before the last slash. For the created folders
            // this shows that they are private to the owner, at 0700.
            EXPECT_EQ(modeOf(path.substr(0, path.rfind('/'))), c.folderMode);
            // A real client and a delivered event show that the socket on disk belongs to this
            // server and is not the stale one.
            auto fd = connectTo(path);
            writeAll(fd.get(), line("Stop", "bound") + "\n");
            EXPECT_TRUE(waitUntil([&] { return sink.events.size() == 1; }));
        }
        if (c.leftBehind) {
            EXPECT_TRUE(std::filesystem::exists(folder + "/" + c.leftBehind));
        }
    }
}

// The socket's 0600 mode keeps other users out; the credential check holds
// even when the file's mode has been widened.
TEST_F(HookServerTest, PeerOfAnotherUserIsRefused) {
    // Only root can switch to another user with setuid, so without it the case cannot be set up.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    LogCapture log;
    startServer();
    ::chmod(folder_.path().c_str(), 0711);
    ::chmod(path_.c_str(), 0666);

    // With 0711 on the folder and 0666 on the socket, the other user can reach it and connect,
    // which leaves the server's own check of the peer to refuse. The text is built before the
    // fork, so the child only has to send it.
    std::string text = line("Stop", "intruder") + "\n";
    pid_t child = ::fork();
    if (child == 0) {
        // Separate exit codes tell a failed setuid from a failed connect. _exit leaves at once,
        // without running the test program's cleanup a second time in the child.
        if (::setuid(nobody->pw_uid) != 0) ::_exit(2);
        UniqueFd fd = connectTo(path_);
        // The connection itself must succeed. The refusal comes after it, on the server's side, so
        // the child still exits with 0.
        if (!fd) ::_exit(3);
        writeAll(fd.get(), text);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ::chmod(folder_.path().c_str(), 0700);
    // The sentinel is sent by this process under the server's own user, so it is accepted and
    // shows that the server still works after the refusal.
    EXPECT_TRUE(collect(0).empty());
    EXPECT_TRUE(log.contains("refused connection from uid " + std::to_string(nobody->pw_uid)));
}

// The order of choice is an explicit, non-empty TARNWICK_SOCKET, then XDG_DATA_HOME if it is
// absolute, then .local/share under HOME. The file name changes to hook-e2e.sock only when
// TARNWICK_E2E_SECOND is exactly "1".
TEST(HookProtocol, SocketPathFollowsTheEnvironment) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> env;  // nullptr value: unset
        std::string expected;
    } cases[] = {
        {"explicit socket", {{"TARNWICK_SOCKET", "/run/x.sock"}}, "/run/x.sock"},
        {"empty socket means default", {{"TARNWICK_SOCKET", ""}, {"XDG_DATA_HOME", "/d"}}, "/d/tarnwick/hook.sock"},
        {"second test instance",
         {{"TARNWICK_SOCKET", nullptr}, {"XDG_DATA_HOME", "/d"}, {"TARNWICK_E2E_SECOND", "1"}},
         "/d/tarnwick/hook-e2e.sock"},
        {"second instance only for exactly 1",
         {{"TARNWICK_SOCKET", nullptr}, {"XDG_DATA_HOME", "/d"}, {"TARNWICK_E2E_SECOND", "true"}},
         "/d/tarnwick/hook.sock"},
        {"relative XDG_DATA_HOME is ignored",
         {{"TARNWICK_SOCKET", nullptr}, {"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}, {"TARNWICK_E2E_SECOND", nullptr}},
         "/h/.local/share/tarnwick/hook.sock"},
    };
    // Shared by all the cases, so a variable that a case does not name keeps what an earlier one
    // gave it. That is why the last case unsets TARNWICK_E2E_SECOND, which was left at "true".
    test::ScopedEnv env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer unsets the variable and "" sets it to empty, two states that the table
        // keeps apart.
        for (const auto& [k, v] : c.env) env.set(k, v ? std::optional<std::string>(v) : std::nullopt);
        EXPECT_EQ(HookProtocol::socketPath(), c.expected);
    }
}

}  // namespace
}  // namespace tarnwick
