// The state bridge's thread statuses, authority, thread state, status seeds
// and retargeting, over scripted relay events and fake generations.
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "FakeBridgeWorld.h"

namespace tarnwick::test {
namespace {

using CodexStateBridgeAuthorityTest = FakeBridgeWorld;
using Authority = CodexStateBridge::Authority;
using AK = Authority::Kind;
using SK = CodexAppServer::ThreadStatus::Kind;
using TS = CodexStateBridge::ThreadState;

// Each row replays its events into a newly prepared pane and checks two answers, the thread state
// with its exact reason text and the kind of authority. They vary separately: "no terminal UI" and
// "old relay" are both unresolved, yet the first is unavailable and the second awaiting.
TEST_F(CodexStateBridgeAuthorityTest, ThreadStateReasons) {
    const std::string up = lane + "/a.sock";
    struct Case {
        const char* name;
        std::vector<Event> events;
        TS expected;
        AK authority;
    };
    // Several rows extend one sequence. A hello without a terminal UI gives unavailable, tuiOpened
    // gives noThread with awaiting, threadRequested turns noThread into unresolved, and
    // threadBound gives bound with the thread id. In the last row a thread binds and unbinds
    // before the first request, so the request finds no thread and the state is waiting for an
    // answer.
    const Case cases[] = {
        {"no hello yet", {}, {TS::Kind::unresolved, "relay 未応答"}, AK::unavailable},
        {"old relay whatever the thread",
         {{.type = K::hello, .v = 2, .connected = true, .threadId = "t1", .upstream = up, .requested = 1}},
         {TS::Kind::unresolved, "relay v2(旧版 — codex を一度終了すると更新)"},
         AK::awaiting},
        {"no terminal UI", {{.type = K::hello, .v = 3, .connected = false}}, {TS::Kind::unresolved, "TUI 未接続"},
         AK::unavailable},
        {"connected, nothing requested",
         {{.type = K::hello, .v = 3, .connected = false}, {.type = K::tuiOpened, .gen = 1, .upstream = up}},
         {TS::Kind::noThread},
         AK::awaiting},
        {"requested, no answer yet",
         {{.type = K::hello, .v = 3, .connected = false},
          {.type = K::tuiOpened, .gen = 1, .upstream = up},
          {.type = K::threadRequested}},
         {TS::Kind::unresolved, "thread 要求の応答待ち"},
         AK::awaiting},
        {"bound",
         {{.type = K::hello, .v = 3, .connected = false},
          {.type = K::tuiOpened, .gen = 1, .upstream = up},
          {.type = K::threadRequested},
          {.type = K::threadBound, .threadId = "t1"}},
         {TS::Kind::bound, "", "t1"},
         AK::awaiting},
        {"compressed connection",
         {{.type = K::hello, .v = 3, .connected = false},
          {.type = K::tuiOpened, .gen = 1, .upstream = up},
          {.type = K::threadRequested},
          {.type = K::threadBound, .threadId = "t1"},
          {.type = K::observationLost}},
         {TS::Kind::unresolved, "観測不能(圧縮接続)"},
         AK::awaiting},
        {"thread without a request",
         {{.type = K::hello, .v = 3, .connected = false},
          {.type = K::tuiOpened, .gen = 1, .upstream = up},
          {.type = K::threadBound, .threadId = "t1"},
          {.type = K::threadUnbound, .threadId = "t1"},
          {.type = K::threadRequested}},
         {TS::Kind::unresolved, "thread 要求の応答待ち"},
         AK::awaiting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expectations count on nothing being carried over from the row before, such as an
        // earlier request or thread.
        prepared();
        for (const auto& e : c.events)
            send(e);
        EXPECT_EQ(bridge->threadState(paneID), c.expected);
        EXPECT_EQ(bridge->authority(paneID).kind, c.authority);
    }
    // make() alone leaves the pane unprepared, so it has no entry and the reason is a different
    // one from that of a prepared pane still waiting for its hello.
    make();
    EXPECT_EQ(bridge->threadState(paneID), (TS{TS::Kind::unresolved, "relay なし"}));
}

// Follows one bound pane through every input its authority depends on: observer generation, home,
// thread, server generation and the terminal UI's connection. The authoritative value carries the
// server generation first and the observer generation second, then the thread and its status.
TEST_F(CodexStateBridgeAuthorityTest, AuthorityFollowsTheObserver) {
    prepared();
    boundPane("t1");
    // Emptied so that the exact comparison of the log below sees only what happens from here on.
    logs.clear();
    // An observation of an earlier observer connection is dropped.
    bridge->applyGlobalObservation(statusObservation("t1", status(SK::idle)), CodexHome{}, 0);
    // Generation 0 is behind the observer's current 1, so the status neither reaches the pane nor
    // stays in the table for later use.
    EXPECT_EQ(bridge->authority(paneID).kind, AK::awaiting);
    EXPECT_FALSE(bridge->storedStatus(CodexHome{}, "t1"));

    bridge->applyGlobalObservation(statusObservation("t1", status(SK::idle)), CodexHome{}, 1);
    EXPECT_EQ(bridge->authority(paneID), Authority::authoritative(1, 1, "t1", status(SK::idle)));
    bridge->applyGlobalObservation(statusObservation("t1", status(SK::idle)), CodexHome{}, 1);
    // Comparing the whole vector proves that the second, identical observation wrote nothing. This
    // message shows the pane's short name in upper case, while the relay messages use lower case.
    EXPECT_EQ(logs, (std::vector<std::string>{
                        "codex bridge: authority → authoritative(s1/c1 t1 idle) pane=3F2A9C1E"}))
        << "logged once";

    bridge->applyGlobalObservation(statusObservation("t1", status(SK::active, {"waitingOnApproval"})), CodexHome{},
                                   1);
    EXPECT_EQ(bridge->authority(paneID), Authority::authoritative(1, 1, "t1", status(SK::active, {"waitingOnApproval"})));
    // Another home's status of the same thread id is not this pane's.
    observerGen[other.key()] = 1;
    observerUp[other.key()] = true;
    // The generation passed matches that home's observer, so the status is not dropped as stale.
    // It still leaves the pane active, because a status belongs to a home and a thread id
    // together.
    bridge->applyGlobalObservation(statusObservation("t1", status(SK::idle)), other, 1);
    EXPECT_EQ(bridge->authority(paneID).status.kind, SK::active);

    // A new server generation shows in the value at the next recomputation.
    serverGen["default"] = 2;
    // Repeating the same status is enough to recompute: the server generation in the value goes
    // from 1 to 2 although the thread and status are unchanged.
    bridge->applyGlobalObservation(statusObservation("t1", status(SK::idle)), CodexHome{}, 1);
    EXPECT_EQ(bridge->authority(paneID), Authority::authoritative(2, 1, "t1", status(SK::idle)));

    // A closed thread loses its stored status and the pane falls back to awaiting, still with the
    // current generations 2 and 1.
    bridge->applyGlobalObservation(
        {.kind = CodexAppServer::Observation::Kind::threadClosed, .threadId = "t1"}, CodexHome{}, 1);
    EXPECT_EQ(bridge->authority(paneID), Authority::awaiting(2, 1));
    EXPECT_FALSE(bridge->storedStatus(CodexHome{}, "t1"));

    // Not observed any more: awaiting with a thread, unavailable without.
    bridge->applyGlobalObservation(statusObservation("t1", status(SK::idle)), CodexHome{}, 1);
    // Closing the UI keeps the bound thread in the entry, which is why the pane is awaiting rather
    // than unavailable.
    send({.type = K::tuiClosed, .gen = 2});
    EXPECT_EQ(bridge->authority(paneID).kind, AK::awaiting);
    send({.type = K::tuiOpened, .gen = 3, .upstream = lane + "/a.sock"});
    // The reopening just before cleared the thread, so this close leaves neither a connection nor
    // a thread.
    send({.type = K::tuiClosed, .gen = 3});
    EXPECT_EQ(bridge->authority(paneID).kind, AK::unavailable);
}

// Sets up three panes, one in the default home, one in another home and one whose home is unknown,
// makes all three authoritative, and then loses only the default home's observer.
TEST_F(CodexStateBridgeAuthorityTest, ObserverLossTouchesOnlyItsHome) {
    const char* otherPane = "AB-CD-EF12-3456";
    // Generations 4 and 6 differ from the default home's 1 and 1, so the value (6, 4) expected
    // below can only come from this pane's own home.
    observerGen[other.key()] = 4;
    observerUp[other.key()] = true;
    serverGen[other.key()] = 6;
    prepared();
    boundPane("t1");
    ASSERT_TRUE(bridge->prepareRemote(otherPane));
    // Relay events count only with the reader generation current for their pane, so it is read
    // after prepareRemote has started the reader.
    auto gen = bridge->entry(otherPane)->readerGen;
    for (const Event& e : std::vector<Event>{
             {.type = K::hello, .v = 3, .connected = false},
             {.type = K::tuiOpened, .gen = 1, .upstream = sockets[other.key()]},
             {.type = K::threadRequested},
             {.type = K::threadBound, .threadId = "t2"}})
        bridge->handleRelayEvent(otherPane, gen, e);
    // A pane whose home is unknown (connected, no upstream reported) counts
    // as the default home's.
    const char* unknownHome = "CC-DD-0000-1111";
    ASSERT_TRUE(bridge->prepareRemote(unknownHome));
    bridge->handleRelayEvent(unknownHome, bridge->entry(unknownHome)->readerGen,
                             {.type = K::hello, .v = 3, .gen = 1, .connected = true, .threadId = "t3", .requested = 1});
    // The case under test depends on this: the relay reports a connection and a thread but no
    // upstream, so the entry has no home.
    ASSERT_FALSE(bridge->entry(unknownHome)->home);
    bridge->applyGlobalObservation(statusObservation("t1", status(SK::idle)), CodexHome{}, 1);
    bridge->applyGlobalObservation(statusObservation("t2", status(SK::idle)), other, 4);
    bridge->applyGlobalObservation(statusObservation("t3", status(SK::idle)), CodexHome{}, 1);
    // These three checks matter as a starting point. A pane that never became authoritative would
    // make the checks after the loss meaningless.
    ASSERT_EQ(bridge->authority(unknownHome).kind, AK::authoritative);
    ASSERT_EQ(bridge->authority(paneID).kind, AK::authoritative);
    ASSERT_EQ(bridge->authority(otherPane), Authority::authoritative(6, 4, "t2", status(SK::idle)));

    // The new generation and the down flag are set before observerLost, because the recomputation
    // reads them: the panes end at awaiting(1, 2), with the server generation unchanged.
    observerGen["default"] = 2;
    observerUp["default"] = false;
    bridge->observerLost(CodexHome{});
    EXPECT_EQ(bridge->authority(paneID), Authority::awaiting(1, 2));
    EXPECT_EQ(bridge->authority(unknownHome), Authority::awaiting(1, 2));
    // Both default home statuses, t1 and t3, are gone, while the single status of the other home
    // stays.
    EXPECT_EQ(bridge->storedStatusCount(CodexHome{}), 0u);
    EXPECT_EQ(bridge->authority(otherPane).kind, AK::authoritative);
    EXPECT_EQ(bridge->storedStatusCount(other), 1u);
}

// A seed reads a thread's status with a request when no notification has supplied one. The test
// covers when a seed starts, when it is held back, and when its answer must be discarded.
TEST_F(CodexStateBridgeAuthorityTest, StatusSeeds) {
    prepared();
    // The awaiting → observable transition asks for a seed by itself.
    boundPane("t1");
    // The count is part of the condition because "not in flight" alone would also be true before
    // the seed has begun.
    ASSERT_TRUE(spinUntil([&] { return !bridge->seedInFlight(paneID) && threadReads == 1; }));
    EXPECT_EQ(bridge->authority(paneID), Authority::authoritative(1, 1, "t1", status(SK::idle)));
    EXPECT_EQ(logCount("codex bridge: status を thread/read で種付け t1 idle"), 1);

    // Known statuses are not asked for; within 5 s nothing is asked again.
    bridge->requestStatusSeed(paneID);
    EXPECT_EQ(threadReads, 1);
    // Removes the known status, so that only the 5 s interval is left to hold back the two
    // requests that follow.
    bridge->applyGlobalObservation({.kind = CodexAppServer::Observation::Kind::threadClosed, .threadId = "t1"},
                                   CodexHome{}, 1);
    bridge->requestStatusSeed(paneID);
    bridge->requestStatusSeed(paneID);
    EXPECT_EQ(threadReads, 1);
    // The test moves the clock by hand; 6 s is just past the interval, so the next request may ask
    // again.
    now += std::chrono::seconds(6);

    // A live notification that arrives while the seed runs wins.
    std::promise<void> release;
    // A shared future can be copied, so the lambda holds its own copy by value.
    auto gate = release.get_future().share();
    threadReadAnswer = [gate](const std::string&, const std::string& thread)
        -> base::Result<std::optional<CodexAppServerRPC::ThreadInfo>> {
        // Holds the answer back until the test releases it, which guarantees that the notification
        // below arrives while the seed is still running.
        gate.wait();
        return std::optional(CodexAppServerRPC::ThreadInfo{.id = thread, .status = ThreadStatus{.kind = SK::idle}});
    };
    bridge->requestStatusSeed(paneID);
    // The second request must not start another read: the total checked below is 2, one from
    // binding and one from this pair.
    bridge->requestStatusSeed(paneID);
    EXPECT_TRUE(bridge->seedInFlight(paneID));
    // Active differs from the idle that the seed will answer, so the stored value shows which of
    // the two won.
    bridge->applyGlobalObservation(statusObservation("t1", status(SK::active)), CodexHome{}, 1);
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return !bridge->seedInFlight(paneID); }));
    EXPECT_EQ(threadReads, 2);
    EXPECT_EQ(bridge->storedStatus(CodexHome{}, "t1")->kind, SK::active);

    // A seed that completes after the observer reconnected changes nothing.
    bridge->applyGlobalObservation({.kind = CodexAppServer::Observation::Kind::threadClosed, .threadId = "t1"},
                                   CodexHome{}, 1);
    now += std::chrono::seconds(6);
    // A promise can be fulfilled only once, so the second held answer needs its own.
    std::promise<void> second;
    auto gate2 = second.get_future().share();
    threadReadAnswer = [gate2](const std::string&, const std::string& thread)
        -> base::Result<std::optional<CodexAppServerRPC::ThreadInfo>> {
        gate2.wait();
        return std::optional(CodexAppServerRPC::ThreadInfo{.id = thread, .status = ThreadStatus{.kind = SK::idle}});
    };
    bridge->requestStatusSeed(paneID);
    // The seed started under observer generation 1 and finishes under 3, so its idle answer must
    // not be stored.
    observerGen["default"] = 3;
    second.set_value();
    ASSERT_TRUE(spinUntil([&] { return !bridge->seedInFlight(paneID); }));
    EXPECT_FALSE(bridge->storedStatus(CodexHome{}, "t1"));

    // No seed while the observer is down.
    now += std::chrono::seconds(6);
    // With the clock already moved past the interval, the observer being down is what prevents the
    // seed.
    observerUp["default"] = false;
    bridge->requestStatusSeed(paneID);
    EXPECT_FALSE(bridge->seedInFlight(paneID));
}

// Goes through the refusals in turn, then a successful move to another home and the way back. A
// successful call returns the new home's socket, a refused one an empty optional.
TEST_F(CodexStateBridgeAuthorityTest, Retarget) {
    prepared();
    boundPane("t1");
    calls.clear();
    // A connected UI is refused before anything else happens: no server is asked for and no file
    // is written.
    EXPECT_FALSE(bridge->retarget(paneID, other));
    EXPECT_EQ(logCount("codex bridge: retarget 拒否 — TUI 接続中 pane=3f2a9c1e"), 1);
    EXPECT_FALSE(std::filesystem::exists(lane + "/relay-3f2a9c1e.upstream"));
    EXPECT_TRUE(calls.empty());

    // Closed, but the relay reported another connection's close.
    send({.type = K::tuiClosed, .gen = 1});
    // The pane's connection has generation 2, so a close for generation 1 ends the connected state
    // without confirming that this UI has gone.
    EXPECT_FALSE(bridge->retarget(paneID, other));
    EXPECT_EQ(logCount("codex bridge: retarget 拒否 — TUI 終了を relay で確認できていない pane=3f2a9c1e"), 1);

    serversUp = false;
    // The close is still unconfirmed here, yet the logged reason is the server. The server is
    // therefore brought up before the confirmation is checked, and a failure there ends the call
    // first.
    EXPECT_FALSE(bridge->retarget(paneID, other));
    EXPECT_EQ(logCount("codex bridge: retarget 失敗 — " + other.key() + " の app-server が上がらない"), 1);
    serversUp = true;

    // The generation now matches the pane's connection, which confirms the close and lets the
    // retarget through.
    send({.type = K::tuiClosed, .gen = 2});
    ASSERT_TRUE(bridge->tuiClosedConfirmed(paneID));
    calls.clear();
    auto socket = bridge->retarget(paneID, other);
    ASSERT_TRUE(socket);
    EXPECT_EQ(*socket, sockets[other.key()]);
    EXPECT_EQ(calls, (std::vector<std::string>{"ensureServer " + other.key(), "ensureObserver " + other.key()}));
    EXPECT_EQ(readFile(lane + "/relay-3f2a9c1e.upstream"), *socket + "\n");
    EXPECT_EQ(readFile(lane + "/relay-3f2a9c1e.home"), std::string(otherHomeDir) + "\n");
    struct stat st{};
    ASSERT_EQ(::stat((lane + "/relay-3f2a9c1e.home").c_str(), &st), 0);
    // The mask keeps the special bits as well as the permission bits, so the file must be readable
    // and writable by its owner and nothing more.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const auto* e = bridge->entry(paneID);
    // What was known about the thread applied to the old home and is dropped. The requested field
    // must be unset, not merely 0, since the check on an optional tests whether it holds a value.
    EXPECT_FALSE(e->threadId);
    EXPECT_FALSE(e->requested);
    EXPECT_FALSE(e->boundByRequest);
    EXPECT_EQ(e->desiredUpstream, socket);
    EXPECT_EQ(bridge->authority(paneID).kind, AK::unavailable);
    EXPECT_EQ(logCount("codex bridge: retarget pane=3f2a9c1e → " + other.key() + " " + *socket), 1);

    // Back to the default home: its home file holds only a newline.
    EXPECT_TRUE(bridge->retarget(paneID, CodexHome{}));
    EXPECT_EQ(readFile(lane + "/relay-3f2a9c1e.home"), "\n");
    EXPECT_EQ(readFile(lane + "/relay-3f2a9c1e.upstream"), lane + "/a.sock\n");
}

// A link planted at the temporary name must not redirect the write.
TEST_F(CodexStateBridgeAuthorityTest, RetargetNeverFollowsAPlantedTemporary) {
    prepared();
    // A hello with a generation and no connection counts as a confirmed close, so the retarget
    // gets as far as writing the file.
    send({.type = K::hello, .v = 3, .gen = 1, .connected = false});
    const std::string victim = dir.path() + "/victim";
    writeFile(victim, "keep me");
    // The bridge runs in this process, so getpid() yields the same suffix it will use and the link
    // sits at exactly that name.
    std::filesystem::create_symlink(victim, lane + "/relay-3f2a9c1e.upstream.tmp-" + std::to_string(::getpid()));
    EXPECT_FALSE(bridge->retarget(paneID, other));
    EXPECT_EQ(readFile(victim), "keep me");
    // The count also matches part of a line, so the text after the file name need not be known
    // here.
    EXPECT_EQ(logCount("codex bridge: relay-3f2a9c1e.upstream を書けず "), 1);
    EXPECT_FALSE(std::filesystem::exists(lane + "/relay-3f2a9c1e.upstream"));
}

// With a version 2 relay whose UI is closed, retarget replaces the relay within the call instead
// of scheduling it for later.
TEST_F(CodexStateBridgeAuthorityTest, RetargetRestartsAnOldRelay) {
    prepared();
    send({.type = K::hello, .v = 2, .gen = 1, .connected = false});
    const auto gen = bridge->entry(paneID)->readerGen;
    calls.clear();
    ASSERT_TRUE(bridge->retarget(paneID, other));
    // The generation was read after the hello, so the 2 counts only what retarget does: one step
    // for disowning the old reader and one for starting the new one.
    EXPECT_EQ(calls, (std::vector<std::string>{"ensureServer " + other.key(), "ensureObserver " + other.key(),
                                               "kill 3f2a9c1e", "ensureRelay 3f2a9c1e",
                                               "reader o-3f2a9c1e.sock gen=" + std::to_string(gen + 2)}));
}

TEST_F(CodexStateBridgeAuthorityTest, ClosedConfirmationAndOtherPanes) {
    make();
    EXPECT_FALSE(bridge->tuiClosedConfirmed(paneID));
    prepared();
    EXPECT_FALSE(bridge->tuiClosedConfirmed(paneID)) << "before hello";
    send({.type = K::hello, .v = 3, .connected = false});
    // A hello that reports no connection and no generation is enough, as there is no UI whose
    // close would have to be matched.
    EXPECT_TRUE(bridge->tuiClosedConfirmed(paneID)) << "never saw a terminal UI";
    send({.type = K::tuiOpened, .gen = 5, .upstream = lane + "/a.sock"});
    EXPECT_FALSE(bridge->tuiClosedConfirmed(paneID));
    send({.type = K::tuiClosed});
    // Without a generation the close cannot be matched to connection 5, so it stays unconfirmed
    // even though the UI is reported closed.
    EXPECT_FALSE(bridge->tuiClosedConfirmed(paneID)) << "close without a generation";

    const char* second = "AB-CD-EF12-3456";
    ASSERT_TRUE(bridge->prepareRemote(second));
    auto gen = bridge->entry(second)->readerGen;
    bridge->handleRelayEvent(second, gen, {.type = K::hello, .v = 3, .connected = true, .threadId = "t1",
                                           .upstream = lane + "/a.sock", .requested = 1});
    send({.type = K::tuiOpened, .gen = 6, .upstream = lane + "/a.sock"});
    send({.type = K::threadBound, .threadId = "t1"});
    // The pane given as the second argument is left out of the search. Both panes hold t1, so each
    // finds the other.
    EXPECT_TRUE(bridge->otherPaneBinds("t1", paneID));
    EXPECT_TRUE(bridge->otherPaneBinds("t1", second));
    bridge->handleRelayEvent(second, gen, {.type = K::tuiClosed, .gen = 1});
    EXPECT_FALSE(bridge->otherPaneBinds("t1", paneID)) << "a disconnected pane does not count";
    // The remaining connected pane holds t1, so no pane is found for t2.
    EXPECT_FALSE(bridge->otherPaneBinds("t2", second));
}

// The observer hears every connection's threads: the table keeps what panes
// are bound to and a bounded number of others; released panes leave no seed
// record behind.
TEST_F(CodexStateBridgeAuthorityTest, StatusTableStaysBounded) {
    prepared();
    boundPane("bound-thread");
    bridge->applyGlobalObservation(statusObservation("bound-thread", status(SK::idle)), CodexHome{}, 1);
    // Four times the limit makes sure that old entries have to be evicted.
    const std::size_t flood = CodexStateBridge::maxUnboundStatuses * 4;
    for (std::size_t i = 0; i < flood; ++i)
        bridge->applyGlobalObservation(statusObservation("other-" + std::to_string(i), status(SK::active)),
                                       CodexHome{}, 1);
    // The extra one is the bound thread, which does not count towards the limit. Among the others
    // the latest stays and the first is evicted.
    EXPECT_EQ(bridge->storedStatusCount(CodexHome{}), CodexStateBridge::maxUnboundStatuses + 1);
    EXPECT_TRUE(bridge->storedStatus(CodexHome{}, "bound-thread"));
    EXPECT_TRUE(bridge->storedStatus(CodexHome{}, "other-" + std::to_string(flood - 1)));
    EXPECT_FALSE(bridge->storedStatus(CodexHome{}, "other-0"));
    EXPECT_EQ(bridge->authority(paneID).kind, AK::authoritative);

    bridge->applyGlobalObservation({.kind = CodexAppServer::Observation::Kind::threadClosed, .threadId = "bound-thread"},
                                   CodexHome{}, 1);
    // Past the seed interval and with the status removed, the next request really runs and leaves
    // a record for release to clear.
    now += std::chrono::seconds(6);
    bridge->requestStatusSeed(paneID);
    ASSERT_TRUE(spinUntil([&] { return !bridge->seedInFlight(paneID); }));
    EXPECT_EQ(bridge->seedRecordCount(), 1u);
    bridge->release(paneID, false);
    EXPECT_EQ(bridge->seedRecordCount(), 0u);
}

}  // namespace
}  // namespace tarnwick::test
