// Thread tracking and observer events, driven in process with an observer
// on a socket pair.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/TempFolder.h"
#include "TarnwickCodexRelay/RelayLog.h"
#include "TarnwickCodexRelay/RelayState.h"

using namespace tarnwick::codexrelay;

namespace {

// Holds both ends of a socket pair: the test reads from `mine`, while `theirs` goes to
// RelayState::observerAttached. The destructor closes only `mine`, because the state takes over
// `theirs` and closes it when another observer replaces it.
struct Observer {
    int mine = -1, theirs = -1;
    Observer() {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        mine = fds[0];
        theirs = fds[1];
    }
    ~Observer() { ::close(mine); }
    // Everything written so far, as lines without "epoch".
    std::vector<std::string> lines() {
        // Each call consumes what it reads, so a call whose result is dropped clears the events so
        // far. The read doesn't wait: an event counts only if it was written before the state's
        // method returned.
        std::string text;
        char buf[4096];
        while (true) {
            const ssize_t n = ::recv(mine, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        std::vector<std::string> out;
        std::size_t start = 0;
        // A tail without a newline is dropped, and the next call won't see it either, since `text`
        // is local.
        for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
            std::string line = text.substr(start, lf - start);
            // Expected strings can then be exact without knowing the value:
            // {"type":"x","epoch":12,"gen":1} becomes {"type":"x","gen":1}. The cut runs through
            // the next comma, so another field has to follow "epoch".
            if (auto at = line.find("\"epoch\":"); at != std::string::npos) {
                const auto end = line.find(',', at);
                line.erase(at, end - at + 1);
            }
            out.push_back(line);
        }
        return out;
    }
};

// Member order matters: logPath needs dir, log needs logPath and state needs log. Destruction runs
// in reverse, so the log and its folder outlive the state.
struct Fixture {
    tarnwick::test::TempFolder dir;
    std::string logPath = dir / "relay.log";
    RelayLog log{logPath};
    RelayState state{"p1", log};
    Observer observer;
    // Attaching writes the hello at once, so it is the first line in every fixture's socket.
    Fixture() { state.observerAttached(observer.theirs); }
};

}  // namespace

// With no UI opened yet the generation is 0, and the hello has no "upstream" key at all.
TEST(RelayState, HelloOfAFreshRelay) {
    Fixture f;
    EXPECT_EQ(f.observer.lines(),
              std::vector<std::string>{R"({"type":"hello","v":3,"pane":"p1","gen":0,"connected":false,"requested":0})"});
}

// A client request is remembered by its id, and the server's response with that id binds the
// thread. Each case plays its messages in order, then checks the events and the thread left bound.
// An "error" wins over a "result" in the same response, and side threads produce no events, not
// even threadRequested.
TEST(RelayState, BindingRules) {
    struct Step {
        char side;  // 'c' client, 's' server
        std::string message;
    };
    struct Case {
        std::string_view name;
        std::vector<Step> steps;
        // Compared whole and in order, so an unexpected extra event fails the case too.
        std::vector<std::string> events;
        std::optional<std::string> bound;
    } cases[] = {
        {"start binds by thread object",
         {{'c', R"({"id":1,"method":"thread/start","params":{}})"}, {'s', R"({"id":1,"result":{"thread":{"id":"T1"}}})"}},
         {R"({"type":"threadRequested","gen":1,"method":"thread/start"})",
          R"({"type":"threadBound","gen":1,"threadId":"T1","method":"thread/start"})"},
         "T1"},
        {"threadId form, numeric id 5 matches \"5\"",
         {{'c', R"({"id":5,"method":"thread/resume","params":{"threadId":"T2"}})"}, {'s', R"({"id":"5","result":{"threadId":"T2"}})"}},
         {R"({"type":"threadRequested","gen":1,"method":"thread/resume"})",
          R"({"type":"threadBound","gen":1,"threadId":"T2","method":"thread/resume"})"},
         "T2"},
        {"ephemeral is a side thread",
         {{'c', R"({"id":2,"method":"thread/start","params":{"ephemeral":true}})"}, {'s', R"({"id":2,"result":{"thread":{"id":"X"}}})"}},
         {},
         std::nullopt},
        {"temporary- id is a side thread",
         {{'c', R"({"id":"temporary-1","method":"thread/resume"})"}, {'s', R"({"id":"temporary-1","result":{"threadId":"X"}})"}},
         {},
         std::nullopt},
        {"error with result fails",
         {{'c', R"({"id":3,"method":"thread/fork"})"}, {'s', R"({"id":3,"error":{"code":1},"result":{"threadId":"X"}})"}},
         {R"({"type":"threadRequested","gen":1,"method":"thread/fork"})"},
         std::nullopt},
        {"same thread again sends nothing; closed of another changes nothing; closed of bound unbinds",
         {{'c', R"({"id":1,"method":"thread/start"})"},
          {'s', R"({"id":1,"result":{"threadId":"T"}})"},
          {'c', R"({"id":2,"method":"thread/resume"})"},
          {'s', R"({"id":2,"result":{"threadId":"T"}})"},
          {'s', R"({"method":"thread/closed","params":{"threadId":"other"}})"},
          {'s', R"({"method":"thread/closed","params":{"threadId":"T"}})"}},
         {R"({"type":"threadRequested","gen":1,"method":"thread/start"})",
          R"({"type":"threadBound","gen":1,"threadId":"T","method":"thread/start"})",
          R"({"type":"threadRequested","gen":1,"method":"thread/resume"})",
          R"({"type":"threadUnbound","gen":1,"threadId":"T"})"},
         std::nullopt},
        {"unknown response id ignored", {{'s', R"({"id":9,"result":{"threadId":"X"}})"}}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case keeps pending ids and bindings apart and makes the generation 1,
        // which the expected strings spell out.
        Fixture f;
        const auto gen = f.state.tuiOpened("/lane/a.sock");
        // Drops the hello and anything tuiOpened wrote, leaving only events caused by the steps.
        f.observer.lines();
        for (const auto& s : c.steps) {
            if (s.side == 'c')
                f.state.noteClientMessage(gen, s.message);
            else
                f.state.noteServerMessage(gen, s.message);
        }
        EXPECT_EQ(f.observer.lines(), c.events);
        EXPECT_EQ(f.state.currentThreadId(), c.bound);
    }
}

TEST(RelayState, ReconnectObservationLossAndSecondObserver) {
    Fixture f;
    const auto first = f.state.tuiOpened("/lane/a.sock");
    f.state.noteClientMessage(first, R"({"id":1,"method":"thread/start"})");
    f.state.noteServerMessage(first, R"({"id":1,"result":{"threadId":"T"}})");
    EXPECT_TRUE(f.state.tuiClosed(first));
    const auto second = f.state.tuiOpened("/lane/b.sock");
    // From here the hello reports "requested":-1 instead of a count. Neither a second loss nor the
    // thread/start noted afterwards changes that.
    f.state.observationLost(second);
    f.state.observationLost(second);
    f.state.noteClientMessage(second, R"({"id":2,"method":"thread/start"})");
    // Must come before the second observer attaches: leftover bytes would make the one-byte read
    // at the end return 1 instead of 0.
    f.observer.lines();
    Observer next;
    f.state.observerAttached(next.theirs);
    EXPECT_EQ(
        next.lines(),
        std::vector<std::string>{
            R"({"type":"hello","v":3,"pane":"p1","gen":2,"connected":true,"upstream":"/lane/b.sock","requested":-1})"});
    char byte;
    EXPECT_EQ(::recv(f.observer.mine, &byte, 1, MSG_DONTWAIT), 0);  // the first observer was closed
}

// Two UIs open at once: the newer is the pane's, and nothing the older one
// sends, receives or does (ending included) reaches the state or the events.
TEST(RelayState, ASupersededConnectionChangesNothing) {
    Fixture f;
    const auto older = f.state.tuiOpened("/lane/a.sock");
    const auto newer = f.state.tuiOpened("/lane/a.sock");
    f.state.noteClientMessage(newer, R"({"id":1,"method":"thread/start"})");
    f.state.noteServerMessage(newer, R"({"id":1,"result":{"threadId":"T"}})");
    f.observer.lines();

    // Uses an id the newer connection never sent, and the thread/closed below names T, the thread
    // really bound. Only the generation passed in tells these messages from valid ones.
    f.state.noteClientMessage(older, R"({"id":2,"method":"thread/start"})");
    f.state.noteServerMessage(older, R"({"id":2,"result":{"threadId":"X"}})");
    f.state.noteServerMessage(older, R"({"method":"thread/closed","params":{"threadId":"T"}})");
    f.state.observationLost(older);
    EXPECT_FALSE(f.state.tuiClosed(older));
    EXPECT_EQ(f.observer.lines(), std::vector<std::string>{});
    EXPECT_EQ(f.state.currentThreadId(), "T");
    EXPECT_EQ(f.state.threadIdOf(newer), "T");
    EXPECT_EQ(f.state.threadIdOf(older), std::nullopt);
    EXPECT_EQ(f.state.threadIdOf(0), std::nullopt);  // a connection not yet open
    // Still 1: the older connection's thread/start isn't counted.
    EXPECT_EQ(f.state.requestedCount(), 1);

    // Closing the current connection returns true and sends a single tuiClosed, with no
    // threadUnbound for T before it.
    EXPECT_TRUE(f.state.tuiClosed(newer));
    EXPECT_EQ(f.observer.lines(), std::vector<std::string>{R"({"type":"tuiClosed","gen":2})"});
}

TEST(RelayState, PrefixOfAnOverLargeResponseBinds) {
    Fixture f;
    const auto gen = f.state.tuiOpened("/lane/a.sock");
    f.state.noteClientMessage(gen, R"({"id":7,"method":"thread/resume","params":{"threadId":"T7"}})");
    // The scanner hands over the first 64 KiB of a 3 MiB response: "id" and
    // the thread come first, the turns after them are cut.
    std::string prefix = R"({"id":7,"result":{"thread":{"id":"T7","turns":[{"text":")" + std::string(70000, 'x');
    // The cut falls inside the run of x's, so the text ends in an open string with no closing
    // brackets. Binding must work from the leading fields, without needing a complete JSON
    // document.
    prefix.resize(65536);
    f.state.noteServerMessage(gen, prefix);
    EXPECT_EQ(f.state.currentThreadId(), "T7");
}

TEST(RelayState, PendingRequestsAreBounded) {
    Fixture f;
    const auto gen = f.state.tuiOpened("/lane/a.sock");
    // None of these ids, 0 to 999, is answered inside the loop, so every request would stay
    // pending without a limit.
    for (int i = 0; i < 1000; ++i) {
        f.state.noteClientMessage(gen, R"({"id":)" + std::to_string(i) + R"(,"method":"thread/start"})");
        if (i % 100 == 0) f.observer.lines();  // keep reading, as the application does
    }
    EXPECT_EQ(f.state.pendingCount(), RelayState::maxPendingRequests);
    // At the limit the newest request must still be kept: id 999 was sent last, and its response
    // has to bind.
    f.state.noteServerMessage(gen, R"({"id":999,"result":{"threadId":"newest"}})");
    EXPECT_EQ(f.state.currentThreadId(), "newest");
}
