// End-to-end: the real daemon, driven as the application drives it.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Support/KeeperHarness.h"
#include "TarnwickKeeperProto/MetaFile.h"
#include "TarnwickKeeperProto/PrivateSocket.h"

namespace keepertest {
namespace {

using kp::FrameType;

constexpr const char* sessionID = "0123456789abcdef";

std::string seqOutput(long from, long to) {
    std::string s;
    for (long i = from; i <= to; ++i) {
        s += std::to_string(i);
        s += '\n';
    }
    return s;
}

bool traceHas(const Received& r, const std::string& entry) {
    return std::find(r.trace.begin(), r.trace.end(), entry) != r.trace.end();
}

auto untilTrace(const std::string& entry) {
    return [entry](const Received& r) { return traceHas(r, entry); };
}

// A started session: keeper process, embryo connection and HELLO.
struct Session {
    TempSessions sessions;
    std::optional<Connection> embryo;
    std::optional<KeeperProcess> keeper;
    kp::Hello hello;
    tarnwick::base::UniqueFd master;
    tarnwick::base::UniqueFd child;  // a pidfd: the keeper's child, should it outlive the keeper

    explicit Session(const kp::Spawn& spawn, std::vector<std::string> extraArgs = {})
        : keeper(KeeperProcess::start(sessions, sessionID, spawn, embryo, std::move(extraArgs))) {
        if (!keeper) return;
        auto h = embryo->readHello();
        if (!h) return;
        hello = h->hello;
        master = std::move(h->master);
        child = holdChildOf(hello.pid, keeper->pid());
    }
    ~Session() {
        embryo.reset();
        master.reset();
        keeper.reset();  // SIGTERM, then wait
        killStray(child);
    }
    bool ok() const { return keeper && master.valid(); }
    std::string sock() const { return sessions.path(sessionID, ".sock"); }
    std::string meta() const { return sessions.path(sessionID, ".json"); }
    std::string log() const { return readFile(sessions.path(sessionID, ".log")); }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
    bool waitLog(const std::string& text, Millis timeout = 10s) const {
        return waitFor([&] { return logHas(text); }, timeout);
    }
    // Detaches `c` and waits until the keeper has let it go.
    static bool detach(Connection& c) { return c.send(FrameType::detach) && c.waitClosed(); }
};

TEST(KeeperSessionTest, ReattachResumesWithoutLossOrDuplicates) {
    const std::string script =
        "read line; echo \"got:$line\"; i=0; while [ $i -lt 40 ]; do echo \"tick $i\"; i=$((i+1)); sleep 0.02; done;"
        " echo finished; read wait";
    Session s(shellSpawn(script));
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.hello.alive);
    EXPECT_FALSE(s.hello.ringDropped);
    EXPECT_GT(s.hello.pid, 0);

    // Typed straight into the master, echoed by the terminal and by the script.
    const std::string typed = "hello\n";
    ASSERT_EQ(::write(s.master.get(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    Received first = receive(*s.embryo, [](const Received& r) { return r.output.find("tick 3\r\n") != std::string::npos; });
    ASSERT_FALSE(first.timedOut);
    EXPECT_EQ(first.trace.front(), "replayEnd");
    // The application goes away; the child keeps writing.
    s.embryo->close();
    s.master.reset();
    ASSERT_TRUE(s.waitLog("client drop: EOF"));
    ::usleep(200000);

    auto again = attach(s.sock(), kp::Attach{.resumeFrom = first.output.size()});
    ASSERT_TRUE(again);
    auto hello = again->readHello();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->hello.resumeApplied, std::optional<std::uint64_t>(first.output.size()));
    EXPECT_TRUE(hello->master.valid());
    Received rest = receive(*again, [](const Received& r) { return r.output.find("finished\r\n") != std::string::npos; });
    ASSERT_FALSE(rest.timedOut);

    std::string expected = "hello\r\ngot:hello\r\n";
    for (int i = 0; i < 40; ++i) expected += "tick " + std::to_string(i) + "\r\n";
    expected += "finished\r\n";
    EXPECT_EQ(first.output + rest.output, expected);

    // One client at a time: a second attach is closed without a frame, and
    // the attached client does not notice.
    auto second = attach(s.sock(), kp::Attach{});
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->closedWithoutFrame());
    EXPECT_TRUE(s.waitLog("attach 拒否(先客あり)"));

    ASSERT_TRUE(again->send(FrameType::kill));
    Received end = receive(*again, untilTrace("exited 129"));
    EXPECT_FALSE(end.timedOut) << testing::PrintToString(end.trace);
    EXPECT_EQ(s.keeper->waitExit(), std::optional<int>(0));
    EXPECT_FALSE(exists(s.sock()));
    EXPECT_FALSE(exists(s.meta()));
    EXPECT_TRUE(s.logHas("KILL 受信 → SIGHUP pid=" + std::to_string(s.hello.pid)));
    EXPECT_TRUE(s.logHas("exit(0)"));
}

TEST(KeeperSessionTest, ResumePointsOutsideTheRingReplayTheWholeRing) {
    // More than the ring holds, written without output processing so the
    // bytes are exactly what seq printed.
    const std::string expected = seqOutput(1, 1000000);
    Session s(shellSpawn("stty -opost; seq 1 1000000; read x"));
    ASSERT_TRUE(s.ok());
    Received live = receive(*s.embryo, [&](const Received& r) { return r.output.size() >= expected.size(); });
    ASSERT_FALSE(live.timedOut);
    ASSERT_EQ(live.output, expected);
    ASSERT_TRUE(Session::detach(*s.embryo));

    const std::uint64_t produced = expected.size();
    constexpr std::size_t ring = 0x400000;
    const std::string wholeRing = expected.substr(expected.size() - ring);
    struct Case {
        const char* name;
        std::optional<std::uint64_t> resumeFrom;
        std::optional<std::uint64_t> applied;
        std::string replay;
    };
    const Case cases[] = {
        {"no resume point", std::nullopt, std::nullopt, wholeRing},
        {"below the ring start", 1, std::nullopt, wholeRing},
        {"past the produced count", produced + 1000, std::nullopt, wholeRing},
        {"at the produced count", produced, produced, ""},
        {"inside the ring", produced - 1000, produced - 1000, expected.substr(expected.size() - 1000)},
        {"at the ring start", produced - ring, produced - ring, wholeRing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = attach(s.sock(), kp::Attach{.resumeFrom = c.resumeFrom});
        ASSERT_TRUE(conn);
        auto hello = conn->readHello();
        ASSERT_TRUE(hello);
        EXPECT_TRUE(hello->hello.ringDropped);
        EXPECT_EQ(hello->hello.produced, std::optional<std::uint64_t>(produced));
        EXPECT_EQ(hello->hello.resumeApplied, c.applied);
        Received r = receive(*conn, untilTrace("replayEnd"));
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.output.size(), c.replay.size());
        EXPECT_TRUE(r.output == c.replay);
        ASSERT_TRUE(Session::detach(*conn));
    }
    EXPECT_TRUE(s.logHas("差分再生 resumeFrom=" + std::to_string(produced) + " start=" +
                         std::to_string(produced - ring) + " produced=" + std::to_string(produced) + " 差分=0B"));
}

std::optional<std::uint64_t> bytesWritten(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value;
    while (in >> key >> value)
        if (key == "wchar:") return value;
    return std::nullopt;
}

std::optional<long> cpuTicks(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields after the command name start at field 3; utime is 14, stime 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

TEST(KeeperSessionTest, StalledClientHoldsTheChildBackAndLosesNothing) {
    const std::string expected = seqOutput(1, 9000000);  // about 68 MiB
    ASSERT_GT(expected.size(), std::size_t{64} << 20);
    Session s(shellSpawn("stty -opost; exec seq 1 9000000"));
    ASSERT_TRUE(s.ok());
    Received replay = receive(*s.embryo, untilTrace("replayEnd"));
    ASSERT_FALSE(replay.timedOut);

    // The client reads nothing now. The child must come to a stop once the
    // keeper has about its high-water mark queued.
    std::uint64_t last = 0;
    auto steady = std::chrono::steady_clock::now();
    bool stalled = waitFor(
        [&] {
            auto w = bytesWritten(s.hello.pid).value_or(0);
            if (w != last) {
                last = w;
                steady = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - steady > 700ms;
        },
        30s);
    ASSERT_TRUE(stalled);
    ASSERT_TRUE(bytesWritten(s.hello.pid).has_value()) << "cannot read the child's I/O counters";
    EXPECT_GE(last, std::uint64_t{6} << 20);
    EXPECT_LE(last, std::uint64_t{9} << 20);
    EXPECT_FALSE(s.logHas("client drop"));

    // Waiting for a full socket must not spin: over a second of stall the
    // keeper burns next to no CPU time.
    auto before = cpuTicks(s.keeper->pid());
    ::usleep(1000000);
    auto after = cpuTicks(s.keeper->pid());
    ASSERT_TRUE(before && after);
    EXPECT_LT(*after - *before, ::sysconf(_SC_CLK_TCK) / 4);

    Received all = receive(*s.embryo, untilTrace("exited 0"), 120s);
    ASSERT_FALSE(all.timedOut) << all.output.size();
    EXPECT_EQ(all.output.size(), expected.size());
    EXPECT_TRUE(all.output == expected);
    EXPECT_EQ(s.keeper->waitExit(), std::optional<int>(0));
    EXPECT_FALSE(s.logHas("client drop"));
}

TEST(KeeperSessionTest, SignalsAfterTheChildWasCollectedReachNobody) {
    // The client does not read, so the keeper outlives its child while it
    // waits to deliver the rest; a KILL or SIGTERM then must not be sent to
    // the collected child's id, which may already belong to another process.
    const std::string expected = seqOutput(1, 400000);
    Session s(shellSpawn("stty -opost; exec seq 1 400000"));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.waitLog("child exited status=0 code=0"));

    ASSERT_TRUE(s.embryo->send(FrameType::kill));
    EXPECT_TRUE(s.waitLog("KILL received after the child exited; nothing signalled"));
    ASSERT_EQ(::kill(s.keeper->pid(), SIGTERM), 0);
    EXPECT_TRUE(s.waitLog("SIGTERM received after the child exited; nothing signalled"));
    EXPECT_FALSE(s.logHas("→ SIGHUP pid="));

    Received all = receive(*s.embryo, untilTrace("exited 0"));
    ASSERT_FALSE(all.timedOut);
    EXPECT_TRUE(all.output == expected);
    EXPECT_EQ(s.keeper->waitExit(), std::optional<int>(0));
}

TEST(KeeperSessionTest, ChildExitIsReportedWithItsCode) {
    enum class Ending { byItself, killFrame, sigterm };
    struct Case {
        const char* name;
        kp::Spawn spawn;
        Ending ending;
        int code;
        const char* logLine;
        bool waitsReady = false;
    };
    kp::Spawn missing = shellSpawn("");
    missing.exe = "/nonexistent/program";
    const Case cases[] = {
        {"exit status", shellSpawn("echo bye; exit 3"), Ending::byItself, 3, "code=3"},
        {"killed by a signal", shellSpawn("kill -KILL $$"), Ending::byItself, 137, "code=137"},
        {"program that cannot run", missing, Ending::byItself, 127, "code=127"},
        // Stopped at once, before the child may have finished starting: the
        // hang-up must still reach it.
        {"KILL frame", shellSpawn("read x"), Ending::killFrame, 129, "KILL 受信 → SIGHUP pid="},
        {"SIGTERM to the keeper", shellSpawn("read x"), Ending::sigterm, 129, "SIGTERM → SIGHUP pid="},
        // Stopped once its trap is in place (it says "ready").
        {"KILL frame to a child that ignores SIGHUP", shellSpawn("trap '' HUP; echo ready; read x"), Ending::killFrame,
         137, "SIGHUP 猶予切れ → SIGKILL", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.spawn);
        ASSERT_TRUE(s.ok());
        if (c.waitsReady) {
            Received ready =
                receive(*s.embryo, [](const Received& r) { return r.output.find("ready\r\n") != std::string::npos; });
            ASSERT_FALSE(ready.timedOut) << testing::PrintToString(ready.trace);
        }
        if (c.ending == Ending::killFrame) {
            ASSERT_TRUE(s.embryo->send(FrameType::kill));
        }
        if (c.ending == Ending::sigterm) {
            ASSERT_EQ(::kill(s.keeper->pid(), SIGTERM), 0);
        }
        const std::string exited = "exited " + std::to_string(c.code);
        Received r = receive(*s.embryo, untilTrace(exited));
        ASSERT_FALSE(r.timedOut) << testing::PrintToString(r.trace);
        EXPECT_EQ(r.trace.back(), exited);
        EXPECT_EQ(s.keeper->waitExit(), std::optional<int>(0));
        EXPECT_FALSE(exists(s.sock()));
        EXPECT_FALSE(exists(s.meta()));
        EXPECT_TRUE(s.logHas(c.logLine));
    }
}

TEST(KeeperSessionTest, BadClientFramesDropOnlyThatClient) {
    auto header = [](std::uint8_t type, std::uint32_t length) {
        return std::vector<std::uint8_t>{type, std::uint8_t(length), std::uint8_t(length >> 8),
                                         std::uint8_t(length >> 16), std::uint8_t(length >> 24)};
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"detach", header(0x11, 0), "client drop: DETACH"},
        {"unknown type byte", header(0x09, 0), "client drop: 未知フレーム"},
        {"payload over 1 MiB", header(0x14, 0x100001), "client drop: 過大フレーム"},
        {"hello from a client", header(0x01, 0), "client drop: プロトコル違反 type=hello"},
        {"spawn after start", header(0x13, 0), "client drop: プロトコル違反 type=spawn"},
        {"resize from a byte-replay client", header(0x14, 0), "client drop: invalid resize"},
    };
    Session s(shellSpawn("read x"));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(Session::detach(*s.embryo));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = attach(s.sock(), kp::Attach{});
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->readHello());
        ASSERT_FALSE(receive(*conn, untilTrace("replayEnd")).timedOut);
        ASSERT_TRUE(conn->sendRaw(c.bytes));
        EXPECT_TRUE(conn->closedWithoutFrame());
        EXPECT_TRUE(s.waitLog(c.reason));
    }
    // The session goes on: a fresh attach is served.
    auto last = attach(s.sock(), kp::Attach{});
    ASSERT_TRUE(last);
    auto hello = last->readHello();
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->hello.alive);
}

TEST(KeeperSessionTest, SessionFilesArePrivate) {
    Session s(shellSpawn("read x"));
    ASSERT_TRUE(s.ok());
    struct stat folder{}, sock{}, meta{};
    ASSERT_EQ(::stat(s.sessions.dir().c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(s.sock().c_str(), &sock), 0);
    EXPECT_TRUE(S_ISSOCK(sock.st_mode));
    EXPECT_EQ(sock.st_mode & 07777, 0600u);
    ASSERT_EQ(::lstat(s.meta().c_str(), &meta), 0);
    EXPECT_EQ(meta.st_mode & 07777, 0600u);

    auto record = kp::readMetaFile(s.meta());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->v, 1);
    EXPECT_EQ(record->pid, s.hello.pid);
    EXPECT_EQ(record->keeperPid, s.keeper->pid());
    EXPECT_EQ(record->shell, "/bin/sh");
    EXPECT_EQ(record->cwd0, "/");
}

TEST(KeeperSessionTest, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    Session s(shellSpawn("read x"));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(Session::detach(*s.embryo));
    // Let the other user reach the socket at all; only the keeper's own
    // check stands in its way then.
    ASSERT_EQ(::chmod(s.sessions.root().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(s.sessions.dir().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(s.sock().c_str(), 0666), 0);

    pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        constexpr uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(10);
        auto conn = attach(s.sock(), kp::Attach{});
        if (!conn) ::_exit(11);
        ::_exit(conn->closedWithoutFrame() ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot drop privileges, 11: cannot connect, 12: was served";
    EXPECT_TRUE(s.waitLog("attach 拒否(uid 不一致)"));

    // The refusal left the session free for its own user.
    auto own = attach(s.sock(), kp::Attach{});
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->readHello());
}

TEST(KeeperSessionTest, StartUpFailures) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "@dir" is replaced by the sessions folder
        std::optional<std::vector<std::uint8_t>> embryoBytes;  // none: no descriptor 3 frames at all
        bool keepEmbryoOpen;
        int status;
        const char* logLine;  // nullptr: no log file may appear
    };
    auto spawnFrame = [](std::int64_t v) {
        kp::Spawn sp = shellSpawn("read x");
        sp.v = v;
        auto json = kp::encodeRecord(sp).value();
        return kp::KeeperFrameIO::frame(FrameType::spawn, {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
    };
    const std::string spawnFailure = "embryo: SPAWN が読めない/バージョン不一致";
    const Case cases[] = {
        {"no arguments", {}, std::nullopt, false, 64, nullptr},
        {"session without dir", {"--session", sessionID}, std::nullopt, false, 64, nullptr},
        {"dir as the last argument", {"--session", sessionID, "--dir"}, std::nullopt, false, 64, nullptr},
        {"silent parent", {"--spawn-timeout-ms", "300"}, std::vector<std::uint8_t>{}, true, 1, "embryo: no SPAWN within 300 ms"},
        {"parent closes at once", {}, std::vector<std::uint8_t>{}, false, 1, spawnFailure.c_str()},
        {"attach instead of spawn", {}, kp::KeeperFrameIO::frame(FrameType::attach, {}), true, 1, spawnFailure.c_str()},
        {"spawn of version 2", {}, spawnFrame(2), true, 1, spawnFailure.c_str()},
        {"frame over 1 MiB", {}, std::vector<std::uint8_t>{0x13, 0x01, 0x00, 0x10, 0x00}, true, 1, spawnFailure.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempSessions sessions;
        std::vector<std::string> args = c.args;
        if (c.status != 64) args.insert(args.end(), {"--session", sessionID, "--dir", sessions.dir()});
        tarnwick::base::UniqueFd app;
        auto keeper = KeeperProcess::launch(args, c.status == 64 ? nullptr : &app);
        ASSERT_TRUE(keeper);
        if (c.embryoBytes && !c.embryoBytes->empty()) {
            ASSERT_TRUE(kp::KeeperFrameIO::writeAll(app.get(), *c.embryoBytes));
        }
        if (!c.keepEmbryoOpen) app.reset();
        EXPECT_EQ(keeper->waitExit(), std::optional<int>(c.status));
        const std::string log = sessions.path(sessionID, ".log");
        if (c.logLine) {
            EXPECT_NE(readFile(log).find(c.logLine), std::string::npos) << readFile(log);
        } else {
            EXPECT_FALSE(exists(log));
        }
    }
}

// A keeper that cannot listen or cannot write its meta record (a full disk)
// ends at once: nothing would ever find the session again.
TEST(KeeperSessionTest, ListenerOrMetaFailureLeavesNoSessionBehind) {
    struct Case {
        const char* name;
        std::string subfolder;    // below the temporary root
        bool blockSocketName;     // a folder already sits where the socket goes
        bool blockMetaName;       // a folder already sits where the meta file goes
        const char* logLine;
    };
    const Case cases[] = {
        {"socket path over 103 bytes", "s/" + std::string(90, 'd'), false, false, "listener bind/listen 失敗 errno="},
        {"something else at the socket's name", "s", true, false, "listener bind/listen 失敗 errno="},
        {"meta file cannot be written", "s", false, true, "meta write failed errno="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempSessions sessions;
        const std::string dir = sessions.root() + "/" + c.subfolder;
        const std::string sock = dir + "/" + sessionID + ".sock";
        const std::string meta = dir + "/" + sessionID + ".json";
        if (c.blockSocketName || c.blockMetaName) {
            ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        }
        if (c.blockSocketName) {
            ASSERT_EQ(::mkdir(sock.c_str(), 0700), 0);
        }
        if (c.blockMetaName) {
            ASSERT_EQ(::mkdir(meta.c_str(), 0700), 0);
        }
        tarnwick::base::UniqueFd app;
        auto keeper = KeeperProcess::launch({"--session", sessionID, "--dir", dir}, &app);
        ASSERT_TRUE(keeper);
        Connection embryo(std::move(app));
        ASSERT_TRUE(embryo.sendRecord(FrameType::spawn, shellSpawn("read x")));
        EXPECT_EQ(keeper->waitExit(), std::optional<int>(1));
        const std::string log = readFile(dir + "/" + sessionID + ".log");
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        EXPECT_EQ(exists(meta), c.blockMetaName);
        EXPECT_EQ(exists(sock), c.blockSocketName);
        // The child it had started goes with it.
        if (const auto at = log.find("spawned pid="); at != std::string::npos) {
            const pid_t child = std::atoi(log.c_str() + at + 12);
            // A zombie no parent collected yet counts as gone.
            auto gone = [&] {
                const std::string stat = readFile("/proc/" + std::to_string(child) + "/stat");
                const auto paren = stat.rfind(')');
                return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
            };
            // Only a child still seen running is ended: a gone one's id may name another process by now.
            if (!waitFor(gone, 5s)) {
                ADD_FAILURE() << "child " << child << " still runs";
                ::kill(child, SIGKILL);
            }
        }
        // The embryo hears nothing: its keeper is gone.
        EXPECT_TRUE(embryo.closedWithoutFrame());
    }
}

TEST(KeeperSessionTest, SlowAttachIsRefusedOnOneDeadlineWithoutHoldingTheLoop) {
    Session s(shellSpawn("read x"));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(Session::detach(*s.embryo));
    auto json = kp::encodeRecord(kp::Attach{}).value();
    const auto frame = kp::KeeperFrameIO::frame(FrameType::attach, {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
    // A client trickling its ATTACH a byte at a time, each within 2 s of the last.
    auto slowFd = kp::connectLocalSocket(s.sock());
    ASSERT_TRUE(slowFd);
    Connection slow(std::move(slowFd.value()));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(slow.sendRaw({frame[0]}));
    // Meanwhile the loop serves another client at once.
    auto quick = attach(s.sock(), kp::Attach{});
    ASSERT_TRUE(quick);
    ASSERT_TRUE(quick->readHello(1s)) << "the loop waited for the slow client";
    ASSERT_TRUE(Session::detach(*quick));
    std::this_thread::sleep_until(start + 1500ms);
    (void)slow.sendRaw({frame[1]});
    // Refused 2 s after it was accepted, though its last byte came 0.5 s ago.
    EXPECT_TRUE(slow.closedWithoutFrame(1500ms));
    EXPECT_TRUE(s.waitLog("attach 拒否(ATTACH が読めない/バージョン不一致)"));
}

TEST(KeeperSessionTest, AttachAfterTheChildExitedStillGetsTheMasterAndTheReplay) {
    // The embryo stops reading, so the keeper still holds output when the
    // child ends and waits for it; the embryo then leaves and a new client
    // comes before the keeper has exited.
    constexpr std::size_t produced = 3'000'000;
    Session s(shellSpawn("head -c " + std::to_string(produced) + " /dev/zero; exit 5"));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.waitLog("child exited"));
    // Stopped, the keeper sees the detach and the new connection in the
    // order they were made, within one turn.
    ASSERT_EQ(::kill(s.keeper->pid(), SIGSTOP), 0);
    ASSERT_TRUE(s.embryo->send(FrameType::detach));
    auto late = attach(s.sock(), kp::Attach{});
    ASSERT_EQ(::kill(s.keeper->pid(), SIGCONT), 0);
    ASSERT_TRUE(late);
    auto hello = late->readHello();
    ASSERT_TRUE(hello) << s.log();
    EXPECT_FALSE(hello->hello.alive);
    EXPECT_TRUE(hello->master.valid()) << "a HELLO without the master is refused by the client";
    Received r = receive(*late, untilTrace("replayEnd"));
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.output.size(), produced);
    EXPECT_TRUE(late->waitClosed(15s));
    EXPECT_EQ(s.keeper->waitExit(), std::optional<int>(0));
}

bool processGone(pid_t pid) {
    return waitFor([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 10s);
}

TEST(KeeperSessionTest, ASessionWhoseFilesAreGoneEndsOnceNoClientHoldsIt) {
    // Tests and users delete data folders under running keepers; a keeper
    // left without its socket or meta file can never be attached again, so
    // it hangs up its shell and leaves instead of running on unseen.
    enum class Removed { socket, meta, folder, socketReplaced };
    struct Case {
        const char* name;
        Removed removed;
        const char* logLine;  // none: the log went with the folder
    };
    const Case cases[] = {
        {"socket", Removed::socket, "session socket gone"},
        {"meta file", Removed::meta, "session meta file gone"},
        {"the whole folder", Removed::folder, nullptr},
        {"socket replaced by another file", Removed::socketReplaced, "session socket gone"},
    };
    const std::vector<std::string> quickChecks{"--record-check-ms", "50"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(shellSpawn("read x"), quickChecks);
        ASSERT_TRUE(s.ok());
        // Attached, the session is reached through its connection: it stays.
        ASSERT_EQ(::unlink(c.removed == Removed::meta ? s.meta().c_str() : s.sock().c_str()), 0);
        if (c.removed == Removed::folder) std::filesystem::remove_all(s.sessions.dir());
        if (c.removed == Removed::socketReplaced) std::ofstream(s.sock()) << "not a socket";
        EXPECT_FALSE(s.keeper->waitExit(400ms));

        ASSERT_TRUE(Session::detach(*s.embryo));
        EXPECT_EQ(s.keeper->waitExit(), std::optional<int>(0));
        EXPECT_TRUE(processGone(s.hello.pid));
        if (c.logLine) {
            EXPECT_TRUE(s.logHas(c.logLine)) << s.log();
            EXPECT_TRUE(s.logHas("record gone → SIGHUP pid=")) << s.log();
        }
        // What another session put at its path is left alone.
        if (c.removed == Removed::socketReplaced) {
            EXPECT_EQ(readFile(s.sock()), "not a socket");
            EXPECT_TRUE(exists(s.meta()));
        } else {
            EXPECT_FALSE(exists(s.sock()));
            EXPECT_FALSE(exists(s.meta()));
        }
    }
}

TEST(KeeperSessionTest, SessionsFolderIsNarrowedOnlyWhenTheKeeperMadeIt) {
    struct Case {
        const char* name;
        std::optional<mode_t> existing;  // none: the keeper creates the folder
        bool runs;
        mode_t modeAfter;
    };
    const Case cases[] = {
        {"created by the keeper", std::nullopt, true, 0700},
        {"existing and readable by others, like a home folder", 0755, true, 0755},
        {"existing and writable by others", 0777, false, 0777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempSessions sessions;
        if (c.existing) {
            ASSERT_EQ(::mkdir(sessions.dir().c_str(), 0700), 0);
            ASSERT_EQ(::chmod(sessions.dir().c_str(), *c.existing), 0);
        }
        std::optional<Connection> embryo;
        auto keeper = KeeperProcess::start(sessions, sessionID, shellSpawn("exit 0"), embryo);
        ASSERT_TRUE(keeper);
        if (c.runs) {
            EXPECT_TRUE(embryo->readHello());
        } else {
            EXPECT_TRUE(embryo->closedWithoutFrame());
        }
        EXPECT_EQ(keeper->waitExit(), std::optional<int>(c.runs ? 0 : 1));
        struct stat st{};
        ASSERT_EQ(::stat(sessions.dir().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.modeAfter);
        // Nothing is written into a folder that was refused.
        EXPECT_EQ(exists(sessions.path(sessionID, ".log")), c.runs);
    }
}

}  // namespace
}  // namespace keepertest
