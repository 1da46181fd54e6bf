// End-to-end: the real daemon in terminal-state mode, driven by a client
// that asks for checkpoints and resizes the way the application does.
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Support/KeeperHarness.h"

namespace keepertest {
namespace {

using kp::FrameType;
using ansiloom::TerminalCheckpoint;

constexpr const char* sessionID = "5e55105ta7e00001";

bool traceHas(const Received& r, const std::string& entry) {
    return std::find(r.trace.begin(), r.trace.end(), entry) != r.trace.end();
}

// The returned predicate holds its own copy of the entry, so it can be kept and called after the
// argument string is gone.
auto untilTrace(const std::string& entry) {
    return [entry](const Received& r) { return traceHas(r, entry); };
}

std::string fixture(const std::string& name) { return readFile(std::string(TARNWICK_FIXTURES_DIR) + "/" + name); }

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Version 1 in the Spawn is what separates these sessions from the byte-replay ones; tests that
// need a session without checkpoints call shellSpawn directly.
kp::Spawn stateSpawn(const std::string& script) {
    kp::Spawn s = shellSpawn(script);
    s.terminalStateVersion = 1;
    return s;
}

// A failed decode becomes nullopt, so callers assert on the result before they dereference it.
std::optional<TerminalCheckpoint> decodeState(const Received& r) {
    auto decoded = TerminalCheckpoint::decode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(r.state.data()), r.state.size()));
    if (!decoded) return std::nullopt;
    return std::move(decoded.value());
}

// The text of every row of the active screen, as a restored terminal holds it.
std::string screenText(const TerminalCheckpoint& checkpoint) {
    ansiloom::NullTerminalDelegate delegate;
    // Built with default options, not with the checkpoint's size. The restore has to run before
    // the buffer is read, because the text comes from the checkpoint alone.
    ansiloom::Terminal t(&delegate, ansiloom::TerminalOptions{});
    t.restoreCheckpoint(checkpoint, false);
    auto data = t.getBufferAsData(ansiloom::Terminal::BufferKind::active);
    return std::string(data.begin(), data.end());
}

// Returns rows first, then columns, the reverse of sendResize: after sendResize(conn, 100, 30) the
// expected pair is (30, 100). A failed ioctl gives (-1, -1), which matches no real size, so the
// comparison in the test fails.
std::pair<int, int> windowSize(int master) {
    winsize ws{};
    if (::ioctl(master, TIOCGWINSZ, &ws) != 0) return {-1, -1};
    return {ws.ws_row, ws.ws_col};
}

// Detaches and waits until the keeper has let the connection go.
bool leave(Connection& c) { return c.send(FrameType::detach) && c.waitClosed(); }

// A session whose Spawn asked for terminal-state transfer (or not).
struct StateSession {
    // Keep sessions and embryo declared above keeper. Members are initialised in declaration order
    // whatever the initialiser list says, and the initialiser of keeper uses both of them.
    TempSessions sessions;
    std::optional<Connection> embryo;
    std::optional<KeeperProcess> keeper;
    kp::Hello hello;
    tarnwick::base::UniqueFd master;
    tarnwick::base::UniqueFd child;  // a pidfd: the keeper's child, should it outlive the keeper

    // Each failure returns early and leaves master invalid, which ok() reports, so a test asserts
    // ok() before it uses hello, embryo or master. The hello is read here, but the frames after it
    // stay unread on embryo for the test to receive.
    explicit StateSession(const kp::Spawn& spawn) : keeper(KeeperProcess::start(sessions, sessionID, spawn, embryo)) {
        if (!keeper) return;
        auto h = embryo->readHello();
        if (!h) return;
        hello = h->hello;
        master = std::move(h->master);
        child = holdChildOf(hello.pid, keeper->pid());
    }
    // The client side goes first: the connection and the master are closed before the keeper is
    // torn down. The child comes last, as it may outlive the keeper. A pidfd keeps naming the same
    // process even if its number is used again, so no unrelated process can be hit.
    ~StateSession() {
        embryo.reset();
        master.reset();
        keeper.reset();
        killStray(child);
    }
    bool ok() const { return keeper && master.valid(); }
    std::string sock() const { return sessions.path(sessionID, ".sock"); }
    std::string log() const { return readFile(sessions.path(sessionID, ".log")); }
    std::string file(const std::string& name) const { return sessions.root() + "/" + name; }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
    std::size_t logCount(const std::string& text) const {
        // The log is read once and searched as one snapshot, because the daemon may append to it
        // meanwhile and a position found in one reading should not be mixed with another.
        const std::string all = log();
        std::size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    bool waitLog(const std::string& text, Millis timeout = 10s) const {
        return waitFor([&] { return logHas(text); }, timeout);
    }
    // Writes to the master side, so the child reads the text as keyboard input. A short write
    // counts as failure.
    bool type(const std::string& text) const {
        return ::write(master.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    bool detachEmbryo() { return embryo->send(FrameType::detach) && embryo->waitClosed(); }

    // One terminal-state attach up to REPLAY_END.
    struct Attached {
        std::optional<Connection> conn;
        kp::Hello hello;
        tarnwick::base::UniqueFd master;
        // Filled by attachAndReceive only; attachAt returns right after the hello and leaves this
        // empty, so that the test itself can watch what follows.
        Received r;
    };
    // A terminal-state attach made once the keeper has read exactly
    // `produced` bytes, so that a sequence the child left open is open in the
    // mirror too; earlier attaches are let go again.
    Attached attachAt(std::uint64_t produced) {
        // Polls with fresh attaches, because the produced count is learnt only from a hello. On a
        // match the connection is handed over with nothing read past the hello. If the count is
        // never seen within the time limit, conn stays empty, so callers must check it.
        Attached found;
        waitFor(
            [&] {
                Attached a;
                a.conn = attachState(sock());
                if (!a.conn) return false;
                auto h = a.conn->readHello();
                if (!h) return false;
                if (h->hello.produced == produced) {
                    found.conn = std::move(a.conn);
                    found.hello = h->hello;
                    found.master = std::move(h->master);
                    return true;
                }
                // This attach came at the wrong count. It is read through to the end of its replay
                // and detached, so that the next poll does not meet a connection still being
                // served.
                receive(*a.conn, untilTrace("replayEnd"));
                leave(*a.conn);
                return false;
            },
            10s);
        return found;
    }

    Attached attachAndReceive(bool state = true) {
        Attached a;
        a.conn = state ? attachState(sock()) : attach(sock(), kp::Attach{});
        if (!a.conn) return a;
        auto h = a.conn->readHello();
        if (!h) {
            // Dropping the connection lets one check of conn cover both a refused attach and a
            // missing hello. A receive that ran out of time still returns a connection, so
            // r.timedOut needs its own check.
            a.conn.reset();
            return a;
        }
        a.hello = h->hello;
        a.master = std::move(h->master);
        a.r = receive(*a.conn, untilTrace("replayEnd"));
        return a;
    }
};

TEST(KeeperStateTest, CheckpointEqualsAFreshTerminalFedTheSameBytes) {
    for (const char* name : {"fullscreen/vim-split-edit.bin", "fullscreen/less-page.bin", "fullscreen/htop-frame.bin",
                             "terminal/editing.bin"}) {
        SCOPED_TRACE(name);
        const std::string bytes = fixture(name);
        ASSERT_FALSE(bytes.empty());
        // Raw mode switches off output processing, so newlines are not expanded to CR LF and the
        // count of produced bytes can equal the file size exactly. The final sleep keeps the
        // session alive for the attaches.
        StateSession s(stateSpawn("stty raw -echo; cat '" + std::string(TARNWICK_FIXTURES_DIR) + "/" + name +
                                  "'; exec sleep 1000"));
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(s.hello.terminalStateVersion, std::optional<std::int64_t>(1));
        ASSERT_TRUE(s.detachEmbryo());
        // The child may still be writing, and a checkpoint taken now could hold half a fixture.
        // Only when produced equals the file size does the mirror have all of it.
        ASSERT_TRUE(waitFor(
            [&] {
                auto a = s.attachAndReceive();
                bool all = a.conn && a.hello.produced == bytes.size();
                if (a.conn) leave(*a.conn);
                return all;
            },
            10s));

        auto a = s.attachAndReceive();
        ASSERT_TRUE(a.conn);
        EXPECT_EQ(a.hello.terminalStateVersion, std::optional<std::int64_t>(1));
        EXPECT_EQ(a.hello.produced, std::optional<std::uint64_t>(bytes.size()));
        ASSERT_FALSE(a.r.timedOut);
        // The whole trace is compared: the state ends before the replay ends, and nothing else is
        // recorded. Together with the empty output this shows that the client got a checkpoint and
        // no replayed bytes.
        EXPECT_EQ(a.r.trace, (std::vector<std::string>{"stateEnd", "replayEnd"}));
        EXPECT_TRUE(a.r.output.empty());
        auto received = decodeState(a.r);
        ASSERT_TRUE(received);

        ansiloom::NullTerminalDelegate delegate;
        ansiloom::TerminalOptions options;
        // These must agree with the keeper's mirror, which runs at 80x24 and keeps 10000 lines
        // when the Spawn names no scrollback. Size and scrollback are part of a checkpoint, so
        // another value here would break the equality below.
        options.cols = 80;
        options.rows = 24;
        options.scrollback = 10000;
        ansiloom::Terminal fresh(&delegate, options);
        fresh.feed(bytes);
        auto expected = fresh.makeCheckpoint();
        ASSERT_TRUE(expected);
        EXPECT_TRUE(*received == *expected);
        EXPECT_EQ(screenText(*received), screenText(*expected));
    }
}

TEST(KeeperStateTest, OneByteReplayAttachMakesEveryLaterAttachByteReplay) {
    StateSession s(stateSpawn("echo hi; exec sleep 1000"));
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.hello.terminalStateVersion, std::optional<std::int64_t>(1));
    ASSERT_TRUE(s.waitLog("spawned"));
    ASSERT_TRUE(s.detachEmbryo());
    // The terminal turns "hi\n" into "hi\r\n", hence 4 bytes. The polls ask for state on purpose:
    // a byte attach at this point would switch the session over before the first step runs.
    ASSERT_TRUE(waitFor([&] { return s.attachAndReceive().hello.produced == 4; }, 10s));

    struct Step {
        const char* name;
        bool asksState;
        bool servedState;
    };
    // The order matters, since all steps share one session. The first and third make the same
    // request and differ only in the byte client between them, which is what turns the third into
    // a byte replay.
    const Step steps[] = {
        {"state client", true, true},
        {"byte client", false, false},
        {"state client after a byte client", true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        auto a = s.attachAndReceive(step.asksState);
        ASSERT_TRUE(a.conn);
        ASSERT_FALSE(a.r.timedOut);
        EXPECT_EQ(a.hello.terminalStateVersion.has_value(), step.servedState);
        EXPECT_EQ(traceHas(a.r, "stateEnd"), step.servedState);
        // A client gets either the state or the bytes, not both, so a served state goes with empty
        // output and the other way round.
        EXPECT_EQ(a.r.output, step.servedState ? "" : "hi\r\n");
        EXPECT_EQ(!a.r.state.empty(), step.servedState);
        ASSERT_TRUE(leave(*a.conn));
    }

    // A session that never asked for it serves bytes to everyone.
    StateSession plain(shellSpawn("echo hi; exec sleep 1000"));
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain.hello.terminalStateVersion);
    ASSERT_TRUE(plain.detachEmbryo());
    // Asks for state although the Spawn did not, so the answer depends on the Spawn alone.
    auto a = plain.attachAndReceive(true);
    ASSERT_TRUE(a.conn);
    EXPECT_FALSE(a.hello.terminalStateVersion);
    EXPECT_TRUE(a.r.state.empty());
}

TEST(KeeperStateTest, PicturesDropAWaitingClientQueriesDoNot) {
    struct Case {
        const char* name;
        std::string bytes;
        bool dropped;
    };
    // The first four transmit or place a picture. The last one only asks whether the format is
    // understood and puts nothing on the screen, so a checkpoint can still describe the terminal
    // after it.
    const Case cases[] = {
        {"kitty image", "\x1b_Ga=T,f=100,i=1;iVBORw0KGgo=\x1b\\", true},
        {"kitty put", "\x1b_Ga=p,i=1\x1b\\", true},
        {"sixel image", "\x1bPq#0;2;100;0;0#0~~~~\x1b\\", true},
        {"inline image file", "\x1b]1337;File=inline=1:iVBORw0KGgo=\x07", true},
        {"kitty query", "\x1b_Ga=q,i=31,s=1,v=1,f=24;AAAA\x1b\\", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempSessions scratch;
        const std::string picture = scratch.root() + "/picture";
        // The device control string keeps the client waiting; its end comes
        // in one write with the picture.
        writeFile(picture, "\x1b\\" + c.bytes);
        // The output before the read is x, ESC, P, 1 and |, which is 5 bytes and the count
        // attachAt waits for. Echo is off so that the typed "go" adds nothing to the output. The
        // read keeps the control string open until the test has attached.
        StateSession s(stateSpawn("stty -echo; printf 'x\\033P1|'; read go; cat " + picture + "; exec sleep 1000"));
        ASSERT_TRUE(s.ok());
        ASSERT_TRUE(s.detachEmbryo());
        auto a = s.attachAt(5);
        ASSERT_TRUE(a.conn);
        auto& conn = a.conn;
        EXPECT_EQ(a.hello.terminalStateVersion, std::optional<std::int64_t>(1));
        // The hello has arrived but no frame follows it, because the mirror is in the middle of a
        // control string.
        EXPECT_FALSE(conn->next(300ms)) << "a checkpoint inside the device control string";
        ASSERT_TRUE(s.type("go\n"));
        if (c.dropped) {
            EXPECT_TRUE(conn->waitClosed());
            EXPECT_TRUE(s.waitLog("client drop: graphics require legacy restoration")) << s.log();
            // The mirror cannot show the picture, so later clients get the bytes.
            auto later = s.attachAndReceive();
            ASSERT_TRUE(later.conn);
            EXPECT_FALSE(later.hello.terminalStateVersion);
            // Output processing is still on in this session, but the picture bytes contain no
            // newline, so the replay holds them unchanged and they can be searched for whole.
            EXPECT_NE(later.r.output.find(c.bytes), std::string::npos);
        } else {
            // The connection that was waiting is still there and now gets its checkpoint; no
            // second attach is needed.
            Received r = receive(*conn, untilTrace("replayEnd"));
            ASSERT_FALSE(r.timedOut);
            EXPECT_EQ(r.trace, (std::vector<std::string>{"stateEnd", "replayEnd"}));
            auto checkpoint = decodeState(r);
            ASSERT_TRUE(checkpoint);
            EXPECT_NE(screenText(*checkpoint).find('x'), std::string::npos);
        }
    }
}

TEST(KeeperStateTest, OpenControlStringHoldsTheCheckpointAndItsResize) {
    StateSession s(stateSpawn("stty -echo; printf 'before\\033P1|'; read go; printf '\\033\\\\after'; exec sleep 1000"));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.detachEmbryo());
    // "before" is 6 bytes and the opening ESC P 1 | another 4, so the string is open in the mirror
    // once 10 bytes are read.
    auto a = s.attachAt(10);
    ASSERT_TRUE(a.conn);
    auto& conn = a.conn;
    EXPECT_EQ(a.hello.terminalStateVersion, std::optional<std::int64_t>(1));
    EXPECT_FALSE(conn->next(300ms));

    // Applied to the pseudo-terminal and the mirror, but not echoed: the
    // checkpoint carries the size.
    ASSERT_TRUE(sendResize(*conn, 100, 30, 5));
    ASSERT_TRUE(s.waitLog("ordered resize 80x24 -> 100x30 generation=5"));
    // The new size is already on the pseudo-terminal while the checkpoint is still held back, so
    // the resize does not wait for the control string to end.
    EXPECT_EQ(windowSize(a.master.get()), std::make_pair(30, 100));
    ASSERT_TRUE(s.type("go\n"));
    Received r = receive(*conn, untilTrace("replayEnd"));
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.trace, (std::vector<std::string>{"stateEnd", "replayEnd"}));
    auto checkpoint = decodeState(r);
    ASSERT_TRUE(checkpoint);
    EXPECT_EQ(checkpoint->cols, 100);
    EXPECT_EQ(checkpoint->rows, 30);
    // The two words touch: the control string between them drew nothing and did not move the
    // cursor, and the resize left the row whole.
    EXPECT_NE(screenText(*checkpoint).find("beforeafter"), std::string::npos);
}

TEST(KeeperStateTest, ControlStringThatNeverEndsDropsTheWaiterAfterABoundedWait) {
    StateSession s(stateSpawn("printf 'x\\033P1|'; exec sleep 1000"));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.detachEmbryo());
    auto a = s.attachAt(5);
    ASSERT_TRUE(a.conn);
    auto& conn = a.conn;
    EXPECT_EQ(a.hello.terminalStateVersion, std::optional<std::int64_t>(1));
    // The clock starts after the hello, so it may show a little less than the keeper's own wait.
    // The lower bound proves that the string is given time to end, the upper one that the client
    // is not kept for good.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(conn->waitClosed(6s)) << "the pane would stay frozen";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_TRUE(s.waitLog("client drop: terminal state not capturable"));

    // Meanwhile the session is served by byte replay.
    auto later = s.attachAndReceive();
    ASSERT_TRUE(later.conn);
    ASSERT_FALSE(later.r.timedOut);
    EXPECT_FALSE(later.hello.terminalStateVersion);
    // The replay is the raw output, with the unfinished control string included.
    EXPECT_EQ(later.r.output, "x\x1bP1|");
}

TEST(KeeperStateTest, TwoResizesBeforeApplyingGiveTheSecondSizeWithTheFirstsSettings) {
    StateSession s(stateSpawn("exec sleep 1000"));
    ASSERT_TRUE(s.ok());
    // The first checkpoint must be through before the resizes go out. A resize that arrives while
    // a checkpoint is pending is carried inside it and gets no RESIZED, which this test waits for.
    ASSERT_FALSE(receive(*s.embryo, untilTrace("replayEnd")).timedOut);

    kp::Size first;
    first.scrollback = 300;
    first.cursorStyle = "steadyBar";
    first.cols = 90;
    first.rows = 20;
    kp::Size second;
    second.generation = 2;
    second.cols = 100;
    second.rows = 30;
    // Returns the encoded frame instead of sending it, so that two of them can be joined into one
    // buffer.
    auto frameOf = [](const kp::Size& size) {
        auto json = kp::encodeRecord(size).value();
        return kp::KeeperFrameIO::frame(FrameType::resize,
                                        {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
    };
    auto both = frameOf(first);
    auto tail = frameOf(second);
    both.insert(both.end(), tail.begin(), tail.end());
    // One send carries both frames, which lets the keeper take in the second before it has applied
    // the first. Two separate sends could be applied one by one.
    ASSERT_TRUE(s.embryo->sendRaw(both));

    Received r = receive(*s.embryo, untilTrace("resized"));
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.resized.size(), 1u);
    // The requests are merged field by field. Generation 2 and 100x30 come from the second;
    // scrollback 300 and steadyBar come from the first, because the second names neither.
    const kp::Size& applied = r.resized[0].size;
    EXPECT_EQ(applied.generation, std::optional<std::uint64_t>(2));
    EXPECT_EQ(applied.cols, 100);
    EXPECT_EQ(applied.rows, 30);
    EXPECT_EQ(applied.scrollback, std::optional<std::int64_t>(300));
    EXPECT_EQ(applied.cursorStyle, std::optional<std::string>("steadyBar"));
    EXPECT_FALSE(s.embryo->next(300ms)) << "a second RESIZED";
    EXPECT_TRUE(s.logHas("ordered resize 80x24 -> 100x30 generation=2"));
    // The first size must not be applied even briefly, or the child would see a window of 90x20 in
    // between.
    EXPECT_FALSE(s.logHas("-> 90x20"));
    EXPECT_EQ(windowSize(s.master.get()), std::make_pair(30, 100));

    ASSERT_TRUE(leave(*s.embryo));
    // A later checkpoint shows that the merged settings reached the mirror too and were not just
    // repeated in the RESIZED reply.
    auto a = s.attachAndReceive();
    auto checkpoint = decodeState(a.r);
    ASSERT_TRUE(checkpoint);
    EXPECT_EQ(checkpoint->cols, 100);
    EXPECT_EQ(checkpoint->rows, 30);
    EXPECT_EQ(checkpoint->normal.scrollback, std::optional<std::int64_t>(300));
    EXPECT_EQ(checkpoint->strings["defaultCursorStyle"], "steadyBar");
}

TEST(KeeperStateTest, ResizeOutsideTheGridLimitsDropsTheClient) {
    StateSession s(stateSpawn("exec sleep 1000"));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.detachEmbryo());
    struct Case {
        const char* name;
        std::uint16_t cols;
        std::uint16_t rows;
        bool accepted;
    };
    // The accepted range is 2 to 4096 columns and 1 to 4096 rows; the rows of the table lie on the
    // bounds and just outside them. Each case attaches anew, because a refused request costs the
    // client its connection.
    const Case cases[] = {
        {"one column", 1, 24, false},
        {"4097 columns", 4097, 24, false},
        {"no rows", 80, 0, false},
        {"4097 rows", 80, 4097, false},
        {"the smallest grid", 2, 1, true},
        // The bounds one at a time: a full 4096 x 4096 screen is not needed to show them.
        {"the widest grid", 4096, 1, true},
        {"the tallest grid", 2, 4096, true},
    };
    // The log keeps the lines of earlier cases, so searching for the message would succeed at once
    // after the first refusal. Comparing the count proves that this case added its own line.
    std::size_t drops = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = s.attachAndReceive();
        ASSERT_TRUE(a.conn);
        ASSERT_TRUE(a.hello.terminalStateVersion);
        ASSERT_TRUE(sendResize(*a.conn, c.cols, c.rows));
        if (c.accepted) {
            Received r = receive(*a.conn, untilTrace("resized"));
            ASSERT_FALSE(r.timedOut);
            EXPECT_EQ(r.resized[0].size.cols, c.cols);
            EXPECT_EQ(r.resized[0].size.rows, c.rows);
            // A request without a generation is answered without one, while the log writes it as
            // 0.
            EXPECT_FALSE(r.resized[0].size.generation);
            EXPECT_EQ(windowSize(s.master.get()), std::make_pair(int(c.rows), int(c.cols)));
            EXPECT_TRUE(s.logHas("x" + std::to_string(c.rows) + " generation=0"));
            ASSERT_TRUE(leave(*a.conn));
        } else {
            ++drops;
            EXPECT_TRUE(a.conn->waitClosed());
            EXPECT_TRUE(waitFor([&] { return s.logCount("client drop: invalid resize") == drops; }, 5s));
        }
    }
    // An undecodable request is refused the same way.
    auto a = s.attachAndReceive();
    ASSERT_TRUE(a.conn);
    // The record has no rows, so it fails to decode. It must add exactly one more refusal to those
    // counted in the loop: four from the table make five here.
    ASSERT_TRUE(a.conn->send(FrameType::resize, "{\"cols\":80}"));
    EXPECT_TRUE(a.conn->waitClosed());
    EXPECT_TRUE(waitFor([&] { return s.logCount("client drop: invalid resize") == drops + 1; }, 5s));
}

// On Linux, rchar in the io file grows with every byte the process reads through read calls. A
// value that stands still therefore means that the keeper has stopped reading. If the file or the
// key is missing, the result is nullopt.
std::optional<std::uint64_t> bytesRead(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return std::nullopt;
}

TEST(KeeperStateTest, ResizeWaitsWhileMasterReadsAreSuspended) {
    // With output processing off each newline stays one byte. Numbers of one to six digits take
    // 588,888 bytes up to 99,999 and 6,300,000 for the next 900,000; the last 200,001 take 8 bytes
    // each, giving 8,488,896 in all.
    constexpr int last = 1200000;  // about 8 MB of output
    StateSession s(stateSpawn("stty -opost; seq 1 " + std::to_string(last) + "; exec sleep 1000"));
    ASSERT_TRUE(s.ok());
    ASSERT_FALSE(receive(*s.embryo, untilTrace("replayEnd")).timedOut);

    // The client reads nothing: the keeper stops reading the master once it
    // has more than its high-water mark queued.
    std::uint64_t seen = 0;
    // The time of the last change. Every new count restarts it, so the wait ends only after more
    // than 700 ms without a read.
    auto steady = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor(
        [&] {
            auto n = bytesRead(s.keeper->pid()).value_or(0);
            if (n != seen) {
                seen = n;
                steady = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - steady > 700ms;
        },
        30s));
    ASSERT_TRUE(sendResize(*s.embryo, 100, 30, 3));
    ::usleep(500000);
    // Half a second after the request nothing has been applied: the log has no entry and the
    // window is still 24 rows by 80 columns.
    EXPECT_FALSE(s.logHas("ordered resize"));
    EXPECT_EQ(windowSize(s.master.get()), std::make_pair(24, 80));

    // The newline on each side makes only the complete last line match. It is a bare "\n" because
    // the child switched output processing off.
    const std::string lastLine = "\n" + std::to_string(last) + "\n";
    // Waits for both, since the last line may come before or after RESIZED. Reading here also
    // drains the queue, which lets the keeper go on with the master.
    Received r = receive(
        *s.embryo, [&](const Received& got) { return !got.resized.empty() && got.output.find(lastLine) != std::string::npos; },
        120s);
    ASSERT_FALSE(r.timedOut) << r.output.size();
    ASSERT_EQ(r.resized.size(), 1u);
    EXPECT_EQ(r.resized[0].size.generation, std::optional<std::uint64_t>(3));
    // Everything queued before the request came out first.
    EXPECT_GE(r.resized[0].outputBefore, std::size_t{6} << 20);
    EXPECT_TRUE(s.logHas("ordered resize 80x24 -> 100x30 generation=3"));
    EXPECT_EQ(windowSize(s.master.get()), std::make_pair(30, 100));
}

TEST(KeeperStateTest, NoLineOfTheNewSizePrecedesResized) {
    StateSession s(stateSpawn("stty -echo; while :; do stty size; done"));
    ASSERT_TRUE(s.ok());
    // At least one line of the old size must have been printed, so that the child is known to be
    // looping before the resize is sent.
    Received before = receive(*s.embryo, [](const Received& r) { return r.output.find("24 80\r\n") != std::string::npos; });
    ASSERT_FALSE(before.timedOut);
    ASSERT_TRUE(sendResize(*s.embryo, 100, 30, 7));
    Received r = receive(*s.embryo, [](const Received& got) {
        // outputBefore is the length of the output when RESIZED arrived. The search starts there,
        // so only a line that came after it ends the wait. The child prints rows before columns,
        // so 100x30 appears as "30 100".
        return !got.resized.empty() && got.output.find("30 100\r\n", got.resized[0].outputBefore) != std::string::npos;
    });
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.resized.size(), 1u);
    EXPECT_EQ(r.resized[0].size.generation, std::optional<std::uint64_t>(7));
    // Searched without the line ending, so even an unfinished line of the new size ahead of
    // RESIZED would be caught.
    EXPECT_EQ(r.output.substr(0, r.resized[0].outputBefore).find("30 100"), std::string::npos);
    EXPECT_EQ(windowSize(s.master.get()), std::make_pair(30, 100));
}

TEST(KeeperStateTest, HeadlessTerminalAnswersTheChildOnlyWhileNoClientCan) {
    struct Case {
        const char* name;
        bool stateSpawn;
        std::string query;
        std::string answer;
    };
    // In the first case nothing has been printed, so the cursor is at 1;1. The byte session has
    // nobody to answer and the file stays empty. In the last case only the checksum request is
    // answered, with 0000 instead of a value computed from the screen; the title request gets
    // nothing.
    const Case cases[] = {
        {"cursor position, terminal-state session", true, "\x1b[6n", "\x1b[1;1R"},
        {"cursor position, byte session", false, "\x1b[6n", ""},
        // Output nobody looked at must not type its own title or the screen into the shell.
        {"hostile file", true, "\x1b]2;rm -rf ~\x07\x1b[21t\x1b[1;1;1;1;1;1*y", "\x1bP1!~0000\x1b\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempSessions scratch;
        const std::string query = scratch.root() + "/query";
        const std::string answer = scratch.root() + "/answer";
        const std::string ready = scratch.root() + "/ready";
        writeFile(query, c.query);
        // "go" typed before echo is off would move the cursor a row down.
        kp::Spawn spawn =
            shellSpawn("stty -echo; : > " + ready + "; read go; stty raw -echo min 0 time 10; cat " + query +
                       "; cat > " + answer + ".part; mv " + answer + ".part " + answer + "; exec sleep 1000");
        if (c.stateSpawn) spawn.terminalStateVersion = 1;
        StateSession s(spawn);
        ASSERT_TRUE(s.ok());
        ASSERT_TRUE(s.detachEmbryo());
        ASSERT_TRUE(waitFor([&] { return exists(ready); }, 10s));
        ASSERT_TRUE(s.type("go\n"));
        ASSERT_TRUE(waitFor([&] { return exists(answer); }, 10s));
        EXPECT_EQ(readFile(answer), c.answer);
    }
}

TEST(KeeperStateTest, ScrollbackOfTheHeadlessTerminalComesFromTheSpawn) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> scrollback;
        std::int64_t lines;
    };
    // The requested value is clamped to 0 through 100000 lines, and 10000 is used when none is
    // named.
    const Case cases[] = {
        {"over the cap", 500000, 100000},
        {"negative", -1, 0},
        {"not named", std::nullopt, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kp::Spawn spawn = stateSpawn("exec sleep 1000");
        spawn.scrollback = c.scrollback;
        StateSession s(spawn);
        ASSERT_TRUE(s.ok());
        Received r = receive(*s.embryo, untilTrace("replayEnd"));
        ASSERT_FALSE(r.timedOut);
        auto checkpoint = decodeState(r);
        ASSERT_TRUE(checkpoint);
        // A checkpoint that names no scrollback counts as zero lines.
        EXPECT_EQ(checkpoint->normal.scrollback.value_or(0), c.lines);
    }
}

// Standard output of a shell command, and its exit status.
std::pair<std::string, int> commandOutput(const std::string& command) {
    std::string out;
    // Only standard output is captured. It is read to the end before pclose, whose wait status is
    // 0 for a command that succeeded; -1 means that the command could not be started.
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {out, -1};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return {out, ::pclose(p)};
}

// What `ansiloom-dump --restore FILE --show screen` prints for a checkpoint.
std::string dumpScreen(const std::string& state, const std::string& path) {
    writeFile(path, state);
    // The dump's exit status is dropped. A dump that failed shows up as missing rows, which the
    // callers check.
    return commandOutput(std::string(ANSILOOM_DUMP_PATH) + " --restore '" + path + "' --show screen < /dev/null").first;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The screen rows of a dump, without the header line and the row markers.
std::vector<std::string> dumpRows(const std::string& dump) {
    std::vector<std::string> rows;
    // In a row of the dump the second character is '|'. The two leading characters are cut off and
    // the rest is the row's text; lines without the marker, such as the header, are skipped.
    for (const auto& line : lines(dump))
        if (line.size() >= 2 && line[1] == '|') rows.push_back(line.substr(2));
    return rows;
}

TEST(KeeperStateTest, VimComesBackWholeAndFollowsAnOrderedResize) {
    TempSessions scratch;
    const std::string text = scratch.root() + "/notes.txt";
    writeFile(text, "alpha line\nbeta line\ngamma line\n");
    kp::Spawn spawn = stateSpawn("");
    // No vimrc, no viminfo and no swap file, so the screen depends only on the text file and on
    // the fixed environment below.
    spawn.argv = {"vim", "-u", "NONE", "-i", "NONE", "-n", text};
    spawn.exe = "/usr/bin/vim";
    spawn.env = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LC_ALL=C.UTF-8", "HOME=" + scratch.root()};
    StateSession s(spawn);
    ASSERT_TRUE(s.ok());
    s.embryo.reset();  // the application goes away at once
    ASSERT_TRUE(s.waitLog("client drop: EOF"));

    // vim asks its terminal questions at start-up; with no client attached the
    // keeper answers, and the screen is drawn without anyone watching.
    auto vimScreen = [&](int rows, const char* wantLast) {
        // Keeps the rows of the latest poll, so when the time runs out the caller's assertion can
        // print what was on the screen. The row count is compared before any row is indexed, as an
        // early dump may have fewer rows or none.
        std::vector<std::string> screen;
        waitFor(
            [&] {
                auto a = s.attachAndReceive();
                if (!a.conn || !a.hello.terminalStateVersion) return true;  // fails below
                screen = dumpRows(dumpScreen(a.r.state, scratch.root() + "/state.twcp"));
                leave(*a.conn);
                // Drawn down to the tilde above the message line.
                return static_cast<int>(screen.size()) == rows && screen[0].rfind("alpha line", 0) == 0 &&
                       screen[rows - 2].rfind("~", 0) == 0 && screen[rows - 1].find(wantLast) != std::string::npos;
            },
            15s);
        return screen;
    };
    auto screen = vimScreen(24, "notes.txt");
    ASSERT_EQ(screen.size(), 24u) << testing::PrintToString(screen);
    EXPECT_EQ(screen[0].substr(0, 10), "alpha line");
    EXPECT_EQ(screen[1].substr(0, 9), "beta line");
    EXPECT_EQ(screen[2].substr(0, 10), "gamma line");
    // Of 24 rows, the first three hold the text and the last one the message, which leaves rows 3
    // to 22 for vim's tildes.
    for (int row = 3; row < 23; ++row) EXPECT_EQ(screen[row].substr(0, 1), "~") << row;
    // The size follows from the file written above: 11 + 10 + 11 bytes with the newlines make 32.
    EXPECT_NE(screen[23].find("notes.txt\" 3 lines, 32 bytes"), std::string::npos) << screen[23];

    auto a = s.attachAndReceive();
    ASSERT_TRUE(a.conn);
    ASSERT_TRUE(a.hello.terminalStateVersion);
    ASSERT_TRUE(sendResize(*a.conn, 100, 30, 7));
    Received r = receive(*a.conn, untilTrace("resized"));
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.resized[0].size.generation, std::optional<std::uint64_t>(7));
    EXPECT_EQ(r.resized[0].size.cols, 100);
    EXPECT_EQ(r.resized[0].size.rows, 30);
    EXPECT_EQ(windowSize(a.master.get()), std::make_pair(30, 100));
    EXPECT_TRUE(s.logHas("ordered resize 80x24 -> 100x30 generation=7"));
    ASSERT_TRUE(leave(*a.conn));

    // vim redraws for its new size; the next attach sees it.
    auto resized = vimScreen(30, "");
    ASSERT_EQ(resized.size(), 30u) << testing::PrintToString(resized);
    EXPECT_EQ(resized[0].substr(0, 10), "alpha line");
    // With 30 rows the tildes reach down to row 28. The message row is left unchecked after the
    // redraw: an empty string was passed for it, and that is found in any row.
    for (int row = 3; row < 29; ++row) EXPECT_EQ(resized[row].substr(0, 1), "~") << row;
}

TEST(KeeperStateTest, DaemonLinksTheEngineWithoutQt) {
    auto [out, status] = commandOutput(std::string("ldd '") + TARNWICK_KEEPER_PATH + "'");
    EXPECT_EQ(status, 0);
    // Finding libc proves that ldd really listed the libraries; without this, empty output would
    // pass the search for Qt below.
    ASSERT_NE(out.find("libc.so"), std::string::npos) << out;
    std::string lower = out;
    // Lower-casing lets one search match any spelling. The parameter is an unsigned char because
    // tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_EQ(lower.find("qt"), std::string::npos) << out;
}

}  // namespace
}  // namespace keepertest
