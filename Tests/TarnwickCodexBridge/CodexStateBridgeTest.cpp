// The state bridge's pane registry and relay observation: preparing and
// releasing panes, relay events folded into the entry, reader retries and
// relay replacement, and the real reader over a unix socket.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "FakeBridgeWorld.h"

namespace tarnwick::test {
namespace {

using CodexStateBridgeTest = FakeBridgeWorld;
using AK = CodexStateBridge::Authority::Kind;

// The short name drops the hyphens, turns to lower case and keeps at most eight characters:
// "AB-CD-EF12-3456" becomes "abcdef123456" and then "abcdef12". A shorter id such as "abc" is kept
// whole. Socket and file names of the pane are built from it.
TEST_F(CodexStateBridgeTest, ShortPaneNames) {
    struct Case {
        const char* id;
        const char* pane;
    };
    const Case cases[] = {
        {"3F2A9C1E-77B0-4D2B-9E2A-0C1D2E3F4A5B", "3f2a9c1e"},
        {"AB-CD-EF12-3456", "abcdef12"},
        {"abc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CodexStateBridge::shortPaneName(c.id), c.pane);
    }
}

// Tries the same pane while the bridge is disabled, with a relay that fails to start, with
// everything working, and once more when already prepared.
TEST_F(CodexStateBridgeTest, PrepareRemote) {
    enabled = false;
    make();
    EXPECT_FALSE(bridge->prepareRemote(paneID));
    EXPECT_FALSE(bridge->entry(paneID));
    EXPECT_TRUE(calls.empty());

    // The bridge is not rebuilt here, so the setting has to be looked up on each prepareRemote
    // rather than once at construction.
    enabled = true;
    relayStarts = false;
    EXPECT_FALSE(bridge->prepareRemote(paneID));
    // A failed start must leave no entry, because an existing entry makes prepareRemote return its
    // socket without starting anything.
    EXPECT_FALSE(bridge->entry(paneID)) << "a later prepare tries again";

    relayStarts = true;
    calls.clear();
    auto socket = bridge->prepareRemote(paneID);
    ASSERT_TRUE(socket);
    EXPECT_EQ(*socket, lane + "/p-3f2a9c1e.sock");
    // The exact order is checked: server, relay, observer, and the reader last. The reader gets
    // generation 1, so the failed attempt before did not use one up.
    EXPECT_EQ(calls, (std::vector<std::string>{"ensureServer default", "ensureRelay 3f2a9c1e",
                                               "ensureObserver default", "reader o-3f2a9c1e.sock gen=1"}));
    EXPECT_EQ(logCount("codex bridge: relay 用意 pane=3f2a9c1e sock=" + *socket), 1);
    const auto* e = bridge->entry(paneID);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->pane, "3f2a9c1e");
    EXPECT_EQ(e->dir, lane);
    // Preparing alone gives no authority; until the relay's hello arrives the pane is unavailable
    // and its thread unresolved.
    EXPECT_EQ(e->authority.kind, AK::unavailable);
    EXPECT_EQ(bridge->threadState(paneID).reason, "relay 未応答");

    calls.clear();
    EXPECT_EQ(bridge->prepareRemote(paneID), socket);
    EXPECT_TRUE(calls.empty()) << "a prepared pane returns its socket without asking anyone";
}

TEST_F(CodexStateBridgeTest, PrepareFollowsAnEarlierRetarget) {
    // The file is in place before the bridge exists, as it would be after a restart that follows a
    // retarget.
    writeFile(lane + "/relay-3f2a9c1e.upstream", sockets[other.key()] + "\n");
    make();
    ASSERT_TRUE(bridge->prepareRemote(paneID));
    // The default home's server and observer are still brought up, then those of the home whose
    // socket the file names, and the reader starts only after both.
    EXPECT_EQ(calls, (std::vector<std::string>{"ensureServer default", "ensureRelay 3f2a9c1e", "ensureObserver default",
                                               "ensureServer " + other.key(), "ensureObserver " + other.key(),
                                               "reader o-3f2a9c1e.sock gen=1"}));
}

// A hello without a version counts as version 1. The thread it reports is taken over, but not as
// bound by a request, and the upstream it names is ignored in favour of the default home.
TEST_F(CodexStateBridgeTest, HelloWithoutVersionIsAnOldRelay) {
    prepared();
    send({.type = K::hello, .gen = 4, .connected = true, .threadId = "t1", .upstream = "/elsewhere/a.sock"});
    const auto* e = bridge->entry(paneID);
    EXPECT_EQ(e->relayVersion, 1);
    EXPECT_FALSE(e->boundByRequest);
    EXPECT_FALSE(e->upstream);
    EXPECT_EQ(e->home, CodexHome{});
    EXPECT_EQ(e->threadId, "t1");
    EXPECT_TRUE(e->tuiConnected);
    // An identical hello must not log again, which the comparison of the whole log below proves.
    send({.type = K::hello, .gen = 4, .connected = true, .threadId = "t1"});
    EXPECT_EQ(logs, (std::vector<std::string>{
                        "codex bridge: 旧 relay v1(現行 v3)pane=3f2a9c1e tui=true — TUI 終了まで表示は TUI 観測に依存",
                        "codex bridge: authority → awaiting(s1/c1) pane=3F2A9C1E"}));
    EXPECT_EQ(bridge->threadState(paneID).reason, "relay v1(旧版 — codex を一度終了すると更新)");
}

// A relay newer than the version the bridge speaks, 5 against 3, is killed and made anew, as its
// UI is not connected.
TEST_F(CodexStateBridgeTest, NewerRelayIsReplaced) {
    prepared();
    const auto oldGen = bridge->entry(paneID)->readerGen;
    // The generation is passed explicitly because the same old value is used again below for
    // events that arrive too late.
    bridge->handleRelayEvent(paneID, oldGen, {.type = K::hello, .v = 5, .gen = 1, .connected = false});
    EXPECT_EQ(bridge->entry(paneID)->relayVersion, 5);
    // Raising the generation is what disowns the old reader: whatever it still delivers no longer
    // matches.
    EXPECT_EQ(bridge->entry(paneID)->readerGen, oldGen + 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"kill 3f2a9c1e"}));
    EXPECT_EQ(logs.front(), "codex bridge: relay v5 > v3 — 作り直し pane=3f2a9c1e");
    // Still queued events of the disowned reader change nothing.
    bridge->handleRelayEvent(paneID, oldGen, {.type = K::tuiOpened, .gen = 2});
    bridge->readerEnded(paneID, oldGen);
    EXPECT_FALSE(bridge->entry(paneID)->tuiConnected);
    // Just one retry is waiting, so the late end of the disowned reader did not add a second.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, std::chrono::milliseconds(1000));
    calls.clear();
    runScheduled();
    // Two steps above the old generation: one from disowning the reader, one from starting its
    // successor.
    EXPECT_EQ(calls, (std::vector<std::string>{"ensureRelay 3f2a9c1e", "reader o-3f2a9c1e.sock gen=" +
                                                                           std::to_string(oldGen + 2)}));
}

TEST_F(CodexStateBridgeTest, HelloOfAClosedConnection) {
    prepared();
    // A hello without a connection sets both the UI generation and the confirmed close to 7. It
    // names no upstream, and the default home's socket is filled in.
    send({.type = K::hello, .v = 3, .gen = 7, .connected = false});
    const auto* e = bridge->entry(paneID);
    EXPECT_EQ(e->closedConfirmedGen, 7);
    EXPECT_EQ(e->tuiGen, 7);
    EXPECT_EQ(e->upstream, lane + "/a.sock");
    EXPECT_EQ(e->home, CodexHome{});
    EXPECT_TRUE(bridge->tuiClosedConfirmed(paneID));
    // Connected without an upstream: the home cannot be told.
    send({.type = K::hello, .v = 3, .gen = 8, .connected = true, .requested = 0});
    // The upstream and home known from the previous hello are cleared, not kept, as they could
    // belong to a different home.
    EXPECT_FALSE(bridge->entry(paneID)->upstream);
    EXPECT_FALSE(bridge->entry(paneID)->home);
    // Another registered home's socket brings its server and observer up.
    calls.clear();
    send({.type = K::hello, .v = 3, .gen = 9, .connected = true, .upstream = sockets[other.key()], .requested = 0});
    EXPECT_EQ(bridge->entry(paneID)->home, other);
    EXPECT_EQ(calls, (std::vector<std::string>{"ensureServer " + other.key(), "ensureObserver " + other.key()}));
}

// Each row replays events and then checks the entry's raw fields, which the thread state and the
// authority are worked out from.
TEST_F(CodexStateBridgeTest, RelayEventsOnTheEntry) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::optional<std::string> threadId;
        // Unset means unknown, as with a version 1 relay; 0 means that a new connection has
        // requested nothing yet; -1 marks lost observation, and a later request does not turn it
        // back into a count.
        std::optional<std::int64_t> requested;
        bool tuiConnected;
        bool boundByRequest;
    };
    const std::string up = lane + "/a.sock";
    // An unbind takes effect only if it names the bound thread. With t1 bound, one for t2 or one
    // without an id changes nothing, while one for t1 clears the thread and boundByRequest but
    // leaves requested at 1. A close ends only the connection and keeps the rest.
    const Case cases[] = {
        {"tuiOpened on v1 leaves requested unknown",
         {{.type = K::hello, .connected = false}, {.type = K::tuiOpened, .gen = 1, .upstream = up}},
         std::nullopt, std::nullopt, true, false},
        {"tuiOpened on v3 clears the thread",
         {{.type = K::hello, .v = 3, .connected = true, .threadId = "t0", .requested = 1},
          {.type = K::tuiOpened, .gen = 2, .upstream = up}},
         std::nullopt, 0, true, false},
        {"bound by request",
         {{.type = K::hello, .v = 3, .connected = false},
          {.type = K::tuiOpened, .gen = 1, .upstream = up},
          {.type = K::threadRequested},
          {.type = K::threadBound, .threadId = "t1"}},
         "t1", 1, true, true},
        {"bound on v1 is not by request",
         {{.type = K::hello, .connected = true}, {.type = K::threadBound, .threadId = "t1"}},
         "t1", std::nullopt, true, false},
        {"unbound for another thread changes nothing",
         {{.type = K::hello, .v = 3, .connected = true, .threadId = "t1", .upstream = up, .requested = 1},
          {.type = K::threadUnbound, .threadId = "t2"}},
         "t1", 1, true, true},
        {"unbound without an id changes nothing when bound",
         {{.type = K::hello, .v = 3, .connected = true, .threadId = "t1", .upstream = up, .requested = 1},
          {.type = K::threadUnbound}},
         "t1", 1, true, true},
        {"unbound for the thread",
         {{.type = K::hello, .v = 3, .connected = true, .threadId = "t1", .upstream = up, .requested = 1},
          {.type = K::threadUnbound, .threadId = "t1"}},
         std::nullopt, 1, true, false},
        {"requests after observation was lost",
         {{.type = K::hello, .v = 3, .connected = true, .upstream = up, .requested = 0},
          {.type = K::observationLost},
          {.type = K::threadRequested}},
         std::nullopt, -1, true, false},
        {"closed keeps the thread",
         {{.type = K::hello, .v = 3, .connected = true, .threadId = "t1", .upstream = up, .requested = 1},
          {.type = K::tuiClosed, .gen = 3}},
         "t1", 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows differ in relay version and connection, so each needs a pane that has not yet seen
        // a hello.
        prepared();
        for (const auto& event : c.events)
            send(event);
        const auto* e = bridge->entry(paneID);
        EXPECT_EQ(e->threadId, c.threadId);
        EXPECT_EQ(e->requested, c.requested);
        EXPECT_EQ(e->tuiConnected, c.tuiConnected);
        EXPECT_EQ(e->boundByRequest, c.boundByRequest);
    }
}

// An outdated relay is kept while its UI is connected and replaced once the UI closes.
TEST_F(CodexStateBridgeTest, OldRelayIsReplacedAfterItsUiCloses) {
    prepared();
    send({.type = K::hello, .v = 2, .gen = 1, .connected = true, .threadId = "t1"});
    EXPECT_EQ(logCount("codex bridge: 旧 relay v2(現行 v3)pane=3f2a9c1e tui=true"), 1);
    EXPECT_TRUE(calls.empty()) << "kept while its UI is open";
    const auto gen = bridge->entry(paneID)->readerGen;
    send({.type = K::tuiClosed, .gen = 1});
    EXPECT_EQ(logCount("codex bridge: relay v2 を更新 pane=3f2a9c1e(TUI 終了後)"), 1);
    // The reader is disowned together with the kill, so its end does not count as a lost
    // connection to retry.
    EXPECT_EQ(bridge->entry(paneID)->readerGen, gen + 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"kill 3f2a9c1e"}));
    ASSERT_EQ(scheduled.size(), 1u);
    // The replacement waits 500 ms here, half of what a newer relay gets.
    EXPECT_EQ(scheduled[0].first, std::chrono::milliseconds(500));
}

// The delay grows with each reader that ends, and goes back to the start only with a hello.
TEST_F(CodexStateBridgeTest, ReaderRetriesBackOff) {
    prepared();
    std::vector<std::chrono::milliseconds> delays;
    for (int i = 0; i < 3; ++i) {
        // Each retry starts a reader with a new generation, so the current one is read again in
        // every round; an outdated one would be ignored and nothing scheduled.
        bridge->readerEnded(paneID, bridge->entry(paneID)->readerGen);
        ASSERT_EQ(scheduled.size(), 1u);
        delays.push_back(scheduled[0].first);
        runScheduled();
    }
    // Reconnecting alone does not reset the delay. No hello arrives between the rounds, so it
    // doubles from 1000 to 2000 and 4000 ms.
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000),
                                                              std::chrono::milliseconds(2000),
                                                              std::chrono::milliseconds(4000)}));
    // A relay that cannot be started is retried with a growing delay; a
    // hello resets it.
    relayStarts = false;
    bridge->readerEnded(paneID, bridge->entry(paneID)->readerGen);
    runScheduled();
    // Running the retry while the relay cannot start must leave another retry behind, otherwise
    // the pane would never recover.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, std::chrono::milliseconds(15000));
    relayStarts = true;
    runScheduled();
    send({.type = K::hello, .v = 3, .connected = false});
    // The field is in seconds, so 1.0 is the first delay of 1000 ms again.
    EXPECT_EQ(bridge->entry(paneID)->retryDelay, 1.0);
    // Reader ends of a released pane schedule nothing.
    const auto gen = bridge->entry(paneID)->readerGen;
    // Release removes the entry, which is why the generation is read before it.
    bridge->release(paneID, false);
    bridge->readerEnded(paneID, gen);
    EXPECT_TRUE(scheduled.empty());
}

// A single connected pane with the thread wins, even if disconnected ones hold it too. With none
// connected, a single disconnected one is taken. Two candidates of equal rank give no answer
// rather than a guess, and a missing or empty thread id matches nothing, even a candidate with the
// same value.
TEST_F(CodexStateBridgeTest, SelectBoundPane) {
    using C = CodexStateBridge::Candidate;
    struct Case {
        const char* name;
        std::optional<std::string> thread;
        std::vector<C> candidates;
        std::optional<std::string> pane;
    };
    const Case cases[] = {
        {"connected wins", "T", {{"A", "T", true}, {"B", "T", false}}, "A"},
        {"two disconnected", "T", {{"A", "T", false}, {"B", "T", false}}, std::nullopt},
        {"one disconnected", "T", {{"B", "T", false}, {"C", "U", true}}, "B"},
        {"two connected", "T", {{"A", "T", true}, {"B", "T", true}}, std::nullopt},
        {"empty thread", "", {{"A", "", true}}, std::nullopt},
        {"no thread", std::nullopt, {{"A", std::nullopt, true}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexStateBridge::selectBoundPane(c.thread, c.candidates), c.pane);
    }
    prepared();
    boundPane("t9");
    // The same choice through the bridge's own entries: from thread to pane, then back from pane
    // to thread.
    EXPECT_EQ(bridge->paneID("t9"), paneID);
    EXPECT_EQ(bridge->connectedThreadId(paneID), "t9");
}

TEST_F(CodexStateBridgeTest, Release) {
    make();
    // Releasing a pane that was never prepared does nothing, even with the flag that kills the
    // relay.
    bridge->release(paneID, true);
    EXPECT_TRUE(calls.empty());
    prepared();
    // Both files are put there by hand so that their removal can be seen; left behind, the
    // upstream file would steer the next prepare to the old target.
    writeFile(lane + "/relay-3f2a9c1e.upstream", "/x\n");
    writeFile(lane + "/relay-3f2a9c1e.home", "\n");
    const auto gen = bridge->entry(paneID)->readerGen;
    bridge->release(paneID, true);
    EXPECT_EQ(calls, (std::vector<std::string>{"kill 3f2a9c1e"}));
    EXPECT_FALSE(std::filesystem::exists(lane + "/relay-3f2a9c1e.upstream"));
    EXPECT_FALSE(std::filesystem::exists(lane + "/relay-3f2a9c1e.home"));
    // The generation was valid until the release, but a late hello must not bring the entry back.
    bridge->handleRelayEvent(paneID, gen, {.type = K::hello, .v = 3});
    EXPECT_FALSE(bridge->entry(paneID));
    EXPECT_EQ(bridge->authority(paneID).kind, AK::unavailable);
    EXPECT_EQ(bridge->threadState(paneID).reason, "relay なし");
}

// The real reader over a socket standing in for the relay's observer socket.
class CodexStateBridgeReaderTest : public FakeBridgeWorld {
protected:
    // Only the reader is real. The remaining services stay fake, so retries still land in the
    // scheduled list, where the test can see them.
    Bridge::Services readerServices() {
        auto s = services();
        s.startReaderThread = nullptr;  // the real reader thread
        return s;
    }
    // Accept is called only once poll reports a waiting connection, so it does not block the test.
    // The result is -1 if none arrives in time, which callers check, and the caller closes the
    // descriptor.
    int acceptOne(int listener) {
        int fd = -1;
        spinUntil([&] {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1)
                fd = ::accept(listener, nullptr, nullptr);
            return fd >= 0;
        });
        return fd;
    }
};

TEST_F(CodexStateBridgeReaderTest, EventsArriveInOrderAndBadLinesAreSkipped) {
    // The socket has to be listening before prepareRemote, as that call starts the reader that
    // connects to it.
    int listener = bindSocket(lane + "/o-3f2a9c1e.sock");
    bridge = std::make_unique<Bridge>(readerServices());
    ASSERT_TRUE(bridge->prepareRemote(paneID));
    int peer = acceptOne(listener);
    ASSERT_GE(peer, 0);
    // Between the valid events are an empty line, one that is not JSON and one of an unknown type.
    // The text stops in the middle of "threadRequested", so the reader must keep the unfinished
    // tail until more arrives.
    std::string lines = "{\"type\":\"hello\",\"v\":3,\"gen\":1,\"connected\":false}\n\nnot json\n"
                        "{\"type\":\"mystery\"}\n{\"type\":\"tuiOpened\",\"gen\":2,\"upstream\":\"" +
                        lane + "/a.sock\"}\n{\"type\":\"threadRequ";
    ASSERT_EQ(::write(peer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    std::string rest = "ested\",\"gen\":2}\n{\"type\":\"threadBound\",\"gen\":2,\"threadId\":\"t1\"}\n";
    ASSERT_EQ(::write(peer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    // threadBound is the last event sent, so once it shows, the earlier ones have been handled as
    // well.
    ASSERT_TRUE(spinUntil([&] { return bridge->threadState(paneID).kind == Bridge::ThreadState::Kind::bound; }));
    EXPECT_EQ(bridge->entry(paneID)->requested, 1);

    // A line longer than the limit without a newline ends the reader, which
    // marks the UI disconnected and retries.
    std::string flood(CodexStateBridge::maxPendingBytes + 10, 'x');
    (void)!::write(peer, flood.data(), flood.size());
    // The scheduled retry is the sign that the reader has ended; the entry is examined only after
    // that.
    ASSERT_TRUE(spinUntil([&] { return !scheduled.empty(); }));
    EXPECT_FALSE(bridge->entry(paneID)->tuiConnected);
    // The version is forgotten with the connection, so the relay has to introduce itself again
    // with a hello.
    EXPECT_FALSE(bridge->entry(paneID)->relayVersion);
    ::close(peer);
    ::close(listener);
}

// A released pane's reader must not stay behind while a relay that survives
// the application keeps its socket open.
TEST_F(CodexStateBridgeReaderTest, ReleaseShutsTheReaderDown) {
    int listener = bindSocket(lane + "/o-3f2a9c1e.sock");
    bridge = std::make_unique<Bridge>(readerServices());
    ASSERT_TRUE(bridge->prepareRemote(paneID));
    int peer = acceptOne(listener);
    ASSERT_GE(peer, 0);
    std::string hello = "{\"type\":\"hello\",\"v\":3,\"gen\":1,\"connected\":false}\n";
    (void)!::write(peer, hello.data(), hello.size());
    // Waiting until the hello is handled makes sure the reader is connected and running before the
    // release.
    ASSERT_TRUE(spinUntil([&] { return bridge->entry(paneID)->relayVersion.has_value(); }));
    // With false the relay is not killed, and the test keeps its end open, so the reader can only
    // end because the release shuts it down.
    bridge->release(paneID, false);
    // Limits the read to 5 s, so that a reader left running fails the test instead of hanging it.
    timeval limit{5, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    // A read of 0 means the other side closed the connection; running into the time limit would
    // give -1.
    EXPECT_EQ(::read(peer, &byte, 1), 0) << "the reader closed its end";
    ::close(peer);
    ::close(listener);
}

}  // namespace
}  // namespace tarnwick::test
