// The application's keeper client against a fake keeper over a socket pair:
// the handshake, the frame walk, coalescing, back-pressure and the watchdog.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "Ansiloom/Host/BytePool.h"
#include "KeeperTestSupport.h"
#include "Support/ImproveEventLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace keepertest {
namespace {

using FT = kp::FrameType;

// Every refusal must leave the caller as it was: no client, the socket still open, no descriptor
// leaked and one logged reason. noHello stands for a keeper that said nothing in time or hung up,
// badHello for a message that came but cannot be accepted.
TEST(KeeperClientHandshake, RefusesBadHellosAndClosesTheirDescriptor) {
    const nlohmann::json noHello = {{"ok", false}, {"reason", "noHello"}};
    // hasFD records whether a descriptor came with the refused message, since that one then has to
    // be closed.
    const auto badHello = [](bool hasFD) {
        return nlohmann::json{{"ok", false}, {"reason", "badHello"}, {"hasFD", hasFD}};
    };
    struct Case {
        const char* name;
        std::function<void(FakeKeeper&)> keeperSends;
        // The expected payload of the single keeper.hello event.
        nlohmann::json improvement;
    };
    const Case cases[] = {
        {"silent keeper", [](FakeKeeper&) {}, noHello},
        {"no descriptor", [](FakeKeeper& k) { k.hello({.pid = 1, .alive = true}, false); }, badHello(false)},
        {"version 2", [](FakeKeeper& k) { k.hello({.v = 2, .pid = 1, .alive = true}); }, badHello(true)},
        {"child not alive", [](FakeKeeper& k) { k.hello({.pid = 1, .alive = false}); }, badHello(true)},
        {"output instead of hello", [](FakeKeeper& k) { k.send(output(3)); }, badHello(false)},
        {"undecodable hello", [](FakeKeeper& k) { k.send(frame(FT::hello, "{\"v\":")); }, badHello(false)},
        {"keeper hung up", [](FakeKeeper& k) { k.keeper.reset(); }, noHello},
    };
    // The settings' folder watch is opened once for the process, at its first read.
    tarnwick::AppSettings::debugLog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeeper k;
        tarnwick::test::ImproveEventLog improvements;
        // Counted after the settings, the socket pair and the event log are set up, so what they
        // hold open belongs to the baseline.
        const int before = openFdCount();
        // The keeper acts before the handshake begins. Its message waits in the socket, and only
        // the silent case uses up the 300 ms.
        c.keeperSends(k);
        auto client = KeeperClient::handshake(k.app, "0123456789abcdef", true, 300ms);
        EXPECT_EQ(client, nullptr);
        EXPECT_TRUE(k.app) << "the socket stays with the caller";
        // At most and not equal, because the last case closes the keeper's end after the count was
        // taken and so ends with fewer.
        EXPECT_LE(openFdCount(), before) << "a refused descriptor is closed";
        const auto events = improvements.events("keeper.hello");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["p"], c.improvement);
    }
}

TEST(KeeperClientHandshake, AcceptsHelloAndTakesSocketAndMaster) {
    FakeKeeper k;
    ASSERT_TRUE(k.hello({.terminalStateVersion = 1, .pid = 77, .alive = true, .ringDropped = true,
                         .produced = 900, .resumeApplied = 100}));
    tarnwick::test::ImproveEventLog improvements;
    auto client = KeeperClient::handshake(k.app, "0123456789abcdef", false);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(improvements.has("keeper.hello", {{"ok", true}, {"isNew", false}, {"ringDropped", true}}));
    // On success the socket moves into the client and the caller's variable is left empty, the
    // reverse of a refused hello.
    EXPECT_FALSE(k.app);
    EXPECT_EQ(client->shellPid, 77);
    EXPECT_TRUE(client->ringDropped);
    EXPECT_EQ(client->produced, 900u);
    EXPECT_EQ(client->resumeApplied, 100u);
    // State mode follows from the terminalStateVersion of 1 in the hello.
    EXPECT_TRUE(client->stateProtocol());
    EXPECT_TRUE(client->masterFD);
    // isNew comes from the caller's argument, not from the keeper's message.
    EXPECT_FALSE(client->isNew);
}

// Frames handed to the client as one batch that ends the stream.
struct WalkCase {
    const char* name;
    // Empty for byte mode, where only output is replayed; 1 for state mode, where a saved state
    // has to come before any output.
    std::optional<std::int64_t> stateVersion;
    std::vector<std::uint8_t> bytes;
    // The callbacks in the order in which they are expected, each written as text with its size or
    // code.
    std::vector<std::string> trace;
    // What the recorder answers when it is given the state; false makes the client give up.
    bool acceptState = true;
};

// The client reads frames until the first one that breaks the rules, then ends with "exited nil"
// and ignores the rest. That is why many rows add an output(5) which must not appear in the trace.
// State mode asks for state chunks, a state end and only then output or the replay end; resized is
// accepted from 2x1 to 4096x4096.
TEST(KeeperClientFrames, WalkTable) {
    // Five bytes, so one chunk is traced as "state 5" and two joined chunks as "state 10".
    const std::string st = "STATE";
    const auto chunk = frame(FT::stateChunk, st);
    const auto stateEnd = frame(FT::stateEnd);
    const auto replayEnd = frame(FT::replayEnd);
    std::vector<std::uint8_t> tooLong = frame(FT::output);
    // The length follows the type byte, lowest byte first: 0x01 + 0x10 * 65,536 = 1,048,577. No
    // payload follows, so the header alone has to be enough for the refusal.
    tooLong[1] = 0x01, tooLong[2] = 0x00, tooLong[3] = 0x10;  // 1,048,577
    std::vector<std::uint8_t> fullLength = output(1'048'576);
    // Sizes in the traces are sums over joined frames: output(2) and output(3) during a replay
    // come out as "output 5". A frame that is incomplete when the stream ends is dropped, and the
    // whole ones before it are still delivered.
    const WalkCase cases[] = {
        {"largest frame accepted", {}, join({replayEnd, fullLength}), {"replayEnd", "output 1048576", "exited nil"}},
        {"one byte more disconnects", {}, join({replayEnd, tooLong, output(5)}), {"replayEnd", "exited nil"}},
        {"unknown type byte", {}, join({replayEnd, frame(static_cast<FT>(0x08)), output(5)}), {"replayEnd", "exited nil"}},
        {"resize from the keeper", {}, join({replayEnd, frame(FT::resize, "{}"), output(5)}), {"replayEnd", "exited nil"}},
        {"spawn from the keeper", {}, join({frame(FT::spawn, "{}"), output(5)}), {"exited nil"}},
        {"hello after the handshake", {}, join({frame(FT::hello, "{}")}), {"exited nil"}},
        {"second replay end", {}, join({replayEnd, replayEnd, output(5)}), {"replayEnd", "exited nil"}},
        {"exit code", {}, join({output(4), replayEnd, record(FT::exited, kp::Exited{.code = 3}), output(5)}),
         {"output 4", "replayEnd", "exited 3"}},
        {"undecodable exit", {}, join({frame(FT::exited, "nope"), output(5)}), {"exited nil"}},
        {"end during replay delivers what came", {}, join({output(2), output(3)}), {"output 5", "exited nil"}},
        {"partial frame at the end", {}, join({replayEnd, output(2), std::vector<std::uint8_t>{0x02, 9, 0, 0, 0, 'a'}}),
         {"replayEnd", "output 2", "exited nil"}},
        {"byte mode refuses resized", {}, join({replayEnd, resized(80, 24)}), {"replayEnd", "exited nil"}},
        {"byte mode refuses state", {}, join({chunk, stateEnd}), {"exited nil"}},
        {"state before output", 1, join({chunk, chunk, stateEnd, output(3), replayEnd}),
         {"state 10", "output 3", "replayEnd", "exited nil"}},
        {"output before state", 1, join({output(3), chunk, stateEnd}), {"exited nil"}},
        {"replay end before state", 1, join({chunk, replayEnd}), {"exited nil"}},
        {"empty state", 1, join({stateEnd, output(1)}), {"exited nil"}},
        {"refused state", 1, join({chunk, stateEnd, output(1)}), {"state 5", "exited nil"}, false},
        {"chunk after state end", 1, join({chunk, stateEnd, chunk}), {"state 5", "exited nil"}},
        {"resized smallest", 1, join({chunk, stateEnd, replayEnd, resized(2, 1)}),
         {"state 5", "replayEnd", "resized 2x1", "exited nil"}},
        {"resized cols 1", 1, join({chunk, stateEnd, resized(1, 24), resized(80, 24)}), {"state 5", "exited nil"}},
        {"resized cols 4097", 1, join({chunk, stateEnd, resized(4097, 24)}), {"state 5", "exited nil"}},
        {"resized rows 0", 1, join({chunk, stateEnd, resized(80, 0)}), {"state 5", "exited nil"}},
        {"resized rows 4097", 1, join({chunk, stateEnd, resized(80, 4097)}), {"state 5", "exited nil"}},
        {"resized largest", 1, join({chunk, stateEnd, resized(4096, 4096)}), {"state 5", "resized 4096x4096", "exited nil"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeeper k;
        auto client = k.client(c.stateVersion);
        ASSERT_NE(client, nullptr);
        Recorder r;
        r.acceptState = c.acceptState;
        r.bind(*client);
        // Hands over the bytes together with the end of the stream, so a row without a valid exit
        // frame finishes with "exited nil".
        client->finishReading(c.bytes);
        // The end can wait for a later pass when other output used the frame's time.
        pumpUntil([&] { return client->closed(); });
        // The full trace is compared, so a callback too many fails as surely as a missing one.
        EXPECT_EQ(r.trace, c.trace);
        EXPECT_TRUE(client->closed());
        EXPECT_EQ(client->socketFD(), -1);
    }
}

// The limit applies to the sum of the state's chunks: 64 chunks of 1,048,576 bytes make
// 67,108,864, which is 64 MiB and still allowed. Every single frame stays within the frame limit,
// so only the sum can end the connection.
TEST(KeeperClientFrames, StateLargerThanTheLimitDisconnects) {
    FakeKeeper k;
    auto client = k.client(1);
    Recorder r;
    r.bind(*client);
    const auto chunk = frame(FT::stateChunk, std::string(1'048'576, 's'));
    // Each chunk is drained at once rather than by the pump's paced ticks,
    // which on a loaded machine take longer than any fixed wait.
    for (int i = 0; i < 64; ++i) {
        client->consume(chunk);
        client->drainFrames(KeeperClient::unlimited);
    }
    // Shows that all the chunks were really taken in, so the check after it is about the limit and
    // not about unread bytes.
    ASSERT_EQ(client->bufferedBytes(), 0u);
    EXPECT_FALSE(client->closed()) << "exactly 64 MiB is still a state";
    // A single byte more crosses the limit.
    client->consume(frame(FT::stateChunk, "s"));
    client->drainFrames(KeeperClient::unlimited);
    EXPECT_TRUE(client->closed());
    // No state entry at all: the collected part is thrown away and not delivered in pieces.
    EXPECT_EQ(r.trace, (std::vector<std::string>{"exited nil"}));
}

TEST(KeeperClientFrames, CoalescesLiveOutputUpToTheChunkLimit) {
    FakeKeeper k;
    auto client = k.client();
    Recorder r;
    r.bind(*client);
    // The replay end comes first, so everything after it counts as live output.
    std::vector<std::uint8_t> bytes = frame(FT::replayEnd);
    for (int i = 0; i < 5; ++i) {
        const auto f = output(100'000);
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    client->consume(bytes);
    client->drainFrames(KeeperClient::unlimited);
    // Joining stops once a chunk has reached 262,144 bytes. Two frames make 200,000 and are still
    // below it, the third brings 300,000 and is handed on whole, and the last two are left as
    // 200,000. Frames are not split to hit the limit exactly.
    EXPECT_EQ(r.trace, (std::vector<std::string>{"replayEnd", "output 300000", "output 200000"}));
}

// A chunk that reached the limit comes in storage of the one size kept ready
// for a burst; a small one never holds storage that large.
TEST(KeeperClientFrames, ChunksAtTheLimitShareOneStorageSizeAndSmallOnesStaySmall) {
    FakeKeeper k;
    auto client = k.client();
    std::vector<std::pair<std::size_t, std::size_t>> chunks;  // size, capacity
    // Takes the vector itself, not a view, because the capacity of the storage is what is being
    // tested.
    client->onOutputLeased = [&](std::vector<std::uint8_t> bytes, std::function<void()> done) {
        chunks.emplace_back(bytes.size(), bytes.capacity());
        done();
    };
    // 131,072 twice is exactly the 262,144 of coalesceLimit, so the first chunk closes there and
    // the 1000 bytes form one of their own.
    client->consume(join({frame(FT::replayEnd), output(131'072), output(131'072), output(1000)}));
    client->drainFrames(KeeperClient::unlimited);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].first, KeeperClient::coalesceLimit);
    // The storage holds at least a full chunk, and the next check limits it to what the pool keeps
    // for that size. Storage outside that range would not be shared from one chunk to the next.
    EXPECT_GE(chunks[0].second, KeeperClient::fullChunk);
    EXPECT_LE(chunks[0].second, ansiloom::BytePool::keptAtMost(KeeperClient::fullChunk));
    EXPECT_EQ(chunks[1].first, 1000u);
    EXPECT_LE(chunks[1].second, ansiloom::BytePool::keptAtMost(1000));
}

// Four ways to end a client: detach, close, an exit frame and a frame of unknown type. After each
// of them, more input and more commands must neither call back nor write to the socket.
TEST(KeeperClientFrames, NothingFiresOrIsWrittenAfterClosing) {
    const std::vector<std::function<void(KeeperClient&)>> closers = {
        [](KeeperClient& c) { c.detach(); },
        [](KeeperClient& c) { c.close(false); },
        [](KeeperClient& c) { c.finishReading(frame(FT::exited, R"({"code":0})")); },
        [](KeeperClient& c) { c.finishReading(frame(static_cast<FT>(0x09))); },
    };
    for (std::size_t i = 0; i < closers.size(); ++i) {
        SCOPED_TRACE(i);
        FakeKeeper k;
        // State mode, since in byte mode sendResize sends nothing anyway and its check would prove
        // little.
        auto client = k.client(1);
        Recorder r;
        r.bind(*client);
        closers[i](*client);
        // finishReading may leave the end to a later pass, so the trace is copied only after the
        // client has closed.
        pumpUntil([&] { return client->closed(); });
        const auto afterClose = r.trace;
        // In an open client these frames would form a complete state and a replay end, each with a
        // callback of its own.
        client->consume(join({frame(FT::stateChunk, "x"), frame(FT::stateEnd), frame(FT::replayEnd)}));
        client->detach();
        client->close(false);
        client->sendResize({.cols = 80, .rows = 24});
        EXPECT_EQ(r.trace, afterClose);
        // What reached the keeper: at most the one frame of the closer itself.
        const int flags = ::fcntl(k.keeper.get(), F_GETFL);
        ::fcntl(k.keeper.get(), F_SETFL, flags | O_NONBLOCK);
        std::uint8_t buf[64];
        const ssize_t n = ::read(k.keeper.get(), buf, sizeof buf);
        // The descriptor was made non-blocking, so a read with nothing waiting returns -1 and does
        // not hang. A frame without payload is just its header, so one header's worth means that
        // no second frame followed.
        EXPECT_LE(n, static_cast<ssize_t>(kp::frameHeaderSize));
    }
}

TEST(KeeperClientFrames, DetachAndKillSendTheirFrame) {
    for (bool detach : {true, false}) {
        FakeKeeper k;
        auto client = k.client();
        // The flag picks the frame: true lets go of the keeper with detach, false sends kill.
        client->close(detach);
        auto f = kp::KeeperFrameIO::readFrame(k.keeper.get());
        ASSERT_TRUE(f);
        EXPECT_EQ(f->type, detach ? FT::detach : FT::kill);
        EXPECT_TRUE(f->payload.empty());
    }
}

TEST(KeeperClientStream, ReadsFramesSplitAcrossWritesAndReportsTheEnd) {
    FakeKeeper k;
    auto client = k.client();
    Recorder r;
    r.bind(*client);
    client->startStreaming();
    // The first frame takes 8 bytes, 5 of header and 3 of payload, so the cut after 6 leaves the
    // header and one payload byte.
    const auto bytes = join({output(3), frame(FT::replayEnd), output(4)});
    // A frame cut in the middle waits, read but not handed on, for its last byte.
    k.send({bytes.begin(), bytes.begin() + 6});
    // The backlog counts bytes that were read but not yet acknowledged, so 6 means that the reader
    // has them all. The second condition only ends the wait early if something was wrongly
    // delivered.
    ASSERT_TRUE(pumpUntil([&] { return client->throttle().backlog() == 6 || !r.trace.empty(); }));
    // Handles events for 20 ms, which gives a wrong delivery the chance to show before the trace
    // is checked.
    pumpUntil([] { return false; }, 20ms);
    EXPECT_TRUE(r.trace.empty());
    k.send({bytes.begin() + 6, bytes.end()});
    ASSERT_TRUE(pumpUntil([&] { return r.trace.size() == 3; }));
    // Closing the keeper's end without an exit frame is read as the end of the stream, with no
    // exit code to report.
    k.keeper.reset();
    ASSERT_TRUE(pumpUntil([&] { return client->closed(); }));
    EXPECT_EQ(r.trace, (std::vector<std::string>{"output 3", "replayEnd", "output 4", "exited nil"}));
}

// A reader busy through a burst must not take the window thread's share of
// the processors: it runs at a lower priority than the thread that started it.
TEST(KeeperClientStream, TheReaderRunsBelowTheWindowThread) {
    FakeKeeper k;
    auto client = k.client();
    client->startStreaming();
    auto readerNiceness = []() -> std::optional<int> {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            // Threads are found by name; one that ended while the folder was being read gives no
            // line and is skipped.
            if (!std::getline(comm, name) || name != "keeper-reader") continue;
            // -1 is a valid niceness as well as the error result, so errno is cleared first and
            // decides which it was.
            errno = 0;
            // On Linux a thread id is accepted here and gives that thread's own niceness, so the
            // two threads can differ.
            const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(task.path().filename())));
            if (errno == 0) return nice;
        }
        return std::nullopt;
    };
    const int mine = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    // 19 is the highest niceness, so there would be no lower priority left for the reader to take.
    if (mine == 19) GTEST_SKIP() << "started at the lowest priority already";
    // Stays empty if no such thread is found. The message then prints -100, a value outside the
    // range of niceness.
    std::optional<int> reader;
    // The reader lowers itself once it runs.
    EXPECT_TRUE(pumpUntil([&] {
        reader = readerNiceness();
        // A larger number means a lower priority.
        return reader && *reader > mine;
    })) << "the reader's niceness "
        << reader.value_or(-100) << ", this thread's " << mine;
}

// Reads that pile up while the window thread is busy wait for one hop and
// arrive joined, every byte in order, and the end of the stream after them.
TEST(KeeperClientStream, ReadsWaitingForTheWindowThreadArriveJoinedInOrderBeforeTheEnd) {
    FakeKeeper k;
    auto client = k.client();
    Recorder r;
    r.bind(*client);
    std::string received;
    // Replaces the recorder's own handler: the bytes are kept for comparison, and each call adds
    // one entry, so that the calls can be counted.
    client->onOutput = [&](std::span<const std::uint8_t> b) {
        received.append(b.begin(), b.end());
        r.trace.push_back("output");
    };
    client->startStreaming();
    k.send(frame(FT::replayEnd));
    // The replay end is handled first, which empties the backlog and makes the writes below live
    // output.
    ASSERT_TRUE(pumpUntil([&] { return r.trace.size() == 1; }));
    constexpr int writes = 200;
    std::string sent;
    std::int64_t framed = 0;
    // No event is handled meanwhile; each write is read on its own before
    // the next, and the end after them all.
    const auto end = std::chrono::steady_clock::now() + 30s;
    // Waits by sleeping and leaves the event loop alone, so whatever the reader hands over has to
    // pile up. One deadline covers all the waits together.
    auto readerReaches = [&](auto done) {
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100us);
        return done();
    };
    for (int i = 0; i < writes; ++i) {
        const char fill = static_cast<char>('a' + i % 26);
        const auto f = output(100 + i, fill);
        k.send(f);
        sent.append(100 + i, fill);
        framed += static_cast<std::int64_t>(f.size());
        // Each write must be read before the next one goes out. Otherwise the socket itself could
        // join them, and the test would say nothing about the client's own joining. The headers
        // count in the backlog, so write 0 adds 105 bytes.
        ASSERT_TRUE(readerReaches([&] { return client->throttle().backlog() == framed; }));
    }
    k.keeper.reset();
    // The reader has seen the end while all the output is still waiting, the very order in which
    // the end could overtake it.
    ASSERT_TRUE(readerReaches([&] { return client->throttle().eof(); }));
    ASSERT_TRUE(pumpUntil([&] { return client->closed(); }));
    // Compared inside EXPECT_TRUE, so a failure does not print both long strings.
    EXPECT_TRUE(received == sent) << "bytes lost or out of order";
    EXPECT_EQ(r.trace.back(), "exited nil");
    const auto chunks = std::count(r.trace.begin(), r.trace.end(), "output");
    // 200 separate reads have to arrive in fewer than 20 calls.
    EXPECT_LT(chunks, writes / 10) << "reads were not joined";
}

// Frames of every size in one stream: small ones cut at the ends of the
// reader's fixed batches, and frames larger than a batch (up to the largest
// allowed) that the reader grows storage for as they come.
TEST(KeeperClientStream, FramesLargerAndSmallerThanABatchArriveWholeAndInOrder) {
    FakeKeeper k;
    auto client = k.client();
    std::string received;
    client->onOutput = [&](std::span<const std::uint8_t> b) { received.append(b.begin(), b.end()); };
    client->startStreaming();
    std::vector<std::uint8_t> bytes = frame(FT::replayEnd);
    std::string sent;
    // The sizes lie around powers of two with the 5-byte header in mind: 131,067 makes a frame of
    // exactly 131,072 bytes, while a payload of 131,072 makes one of 131,077. Tiny frames between
    // large ones shift where the later ones begin.
    const std::size_t sizes[] = {3, 1'048'576, 70'000, 131'072, 300'000, 1, 131'067, 200'000, 1'048'576, 5};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        // A letter of its own for each frame, so swapped or mixed frames show in the comparison.
        const char fill = static_cast<char>('a' + i);
        const auto f = output(sizes[i], fill);
        bytes.insert(bytes.end(), f.begin(), f.end());
        sent.append(sizes[i], fill);
    }
    // Written by another thread: the socket's buffer holds far less.
    std::thread writer([&] { EXPECT_TRUE(k.send(bytes)); });
    // Events must be handled while the writer is still sending, because the output is passed on by
    // this thread. At least and not equal, so surplus bytes end the wait and fail the comparison
    // below.
    EXPECT_TRUE(pumpUntil([&] { return received.size() >= sent.size(); }));
    // Joined before the results are judged; the writer uses the keeper and the bytes, which have
    // to outlive it.
    writer.join();
    EXPECT_TRUE(received == sent) << "bytes lost or out of order: " << received.size() << " of " << sent.size();
    EXPECT_FALSE(client->closed());
}

TEST(KeeperClientStream, LeasedOutputLeavesTheBacklogOnceAcknowledged) {
    FakeKeeper k;
    auto client = k.client();
    std::vector<std::function<void()>> dones;
    std::size_t delivered = 0;
    client->onOutputLeased = [&](std::span<const std::uint8_t> b, std::function<void()> done) {
        delivered += b.size();
        // The acknowledgements are held back on purpose, so the delivered bytes stay in the
        // backlog until the loop below.
        dones.push_back(std::move(done));
    };
    client->startStreaming();
    k.send(join({frame(FT::replayEnd), output(1000), output(2000)}));
    ASSERT_TRUE(pumpUntil([&] { return delivered == 3000; }));
    // Headers are part of the backlog: two output frames give 3000 + 2 * 5 = 3010. The replay end
    // has no chunk to wait for and no longer counts.
    const std::int64_t framed = 3000 + 2 * kp::frameHeaderSize;
    EXPECT_EQ(client->throttle().backlog(), framed);
    for (auto& done : dones) {
        done();
        done();  // a second acknowledgement of the same chunk counts nothing
    }
    // Exactly 0, so the repeated calls did not push the count below zero.
    EXPECT_EQ(client->throttle().backlog(), 0);
}

// A resize sent after the replay starts a timer, which any output starts again and a resized
// answer stops. If it runs out, the client treats the stream as dead, disconnects and logs one
// event. A resize sent during the replay starts no timer.
TEST(KeeperClientStream, ResizeWatchdogDisconnectsASilentStream) {
    struct Case {
        const char* name;
        bool replayDone;
        bool steadyOutput;  // live output every 20 ms for three watchdog delays before the answer
        bool answer;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"silent after resize", true, false, false, {"state 5", "replayEnd", "exited nil"}},
        {"steady output re-arms until resized", true, true, true, {"state 5", "replayEnd", "resized 80x24"}},
        {"resize during the replay arms nothing", false, false, false, {"state 5"}},
    };
    // Long enough that a busy machine's scheduling gaps between two outputs
    // stay well inside it.
    const auto delay = 300ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeeper k;
        auto client = k.client(1);
        tarnwick::test::ImproveEventLog improvements;
        client->resizeWatchdogDelay = delay;
        Recorder r;
        r.bind(*client);
        // Output is left out of the trace, since the number of frames sent in the steady case
        // depends on timing.
        client->onOutput = nullptr;
        client->startStreaming();
        k.send(join({frame(FT::stateChunk, "STATE"), frame(FT::stateEnd)}));
        if (c.replayDone) k.send(frame(FT::replayEnd));
        // The state, and the replay end where there is one, must be handled before the resize,
        // because the client decides at that moment whether to start the timer.
        ASSERT_TRUE(pumpUntil([&] { return r.trace.size() == (c.replayDone ? 2u : 1u); }));
        client->sendResize({.cols = 80, .rows = 24});
        auto sent = kp::KeeperFrameIO::readFrame(k.keeper.get());
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->type, FT::resize);
        if (c.steadyOutput) {
            // 900 ms in all, three times the delay, so a timer that output did not restart would
            // certainly run out in between.
            const auto until = std::chrono::steady_clock::now() + 3 * delay;
            while (std::chrono::steady_clock::now() < until && !client->closed()) {
                k.send(output(1));
                pumpUntil([] { return false; }, 20ms);
            }
        }
        if (c.answer) k.send(resized(80, 24));
        // Wait for the expected end, then past one more delay for anything after it.
        pumpUntil([&] { return r.trace.size() >= c.trace.size(); });
        // Needed above all for the rows that expect no disconnect. In the last one the trace is
        // already complete, the wait above returns at once, and only these 400 ms would reveal a
        // timer that should not be running.
        pumpUntil([] { return false; }, delay + 100ms);
        EXPECT_EQ(r.trace, c.trace);
        // Whether the watchdog should have fired is read from the expected trace, so the table
        // needs no column for it.
        const bool gaveUp = c.trace.back() == "exited nil";
        EXPECT_EQ(improvements.events("keeper.resizeWatchdog").size(), gaveUp ? 1u : 0u);
        EXPECT_EQ(improvements.has("keeper.resizeWatchdog", {{"id", client->id}}), gaveUp);
    }
}

TEST(KeeperClientStream, ResizeIsSentOnlyInStateModeWithinBounds) {
    struct Case {
        std::optional<std::int64_t> version;
        std::uint16_t cols, rows;
        bool sent;
    };
    // The bounds are the ones that incoming resized frames have: at least 2 columns and 1 row, at
    // most 4096 of either. The last row has valid sizes but no state version, so nothing may be
    // sent.
    const Case cases[] = {{1, 80, 24, true}, {1, 2, 1, true}, {1, 1, 24, false},
                          {1, 80, 4097, false}, {std::nullopt, 80, 24, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        FakeKeeper k;
        auto client = k.client(c.version);
        client->sendResize({.cols = c.cols, .rows = c.rows});
        const int flags = ::fcntl(k.keeper.get(), F_GETFL);
        ::fcntl(k.keeper.get(), F_SETFL, flags | O_NONBLOCK);
        std::uint8_t b;
        // The socket does not block, so a suppressed resize shows as a failed read and not as a
        // hang. One byte is enough to prove that a frame was written.
        EXPECT_EQ(::read(k.keeper.get(), &b, 1) == 1, c.sent);
    }
}

TEST(KeeperClientStream, ReplayDrainsThroughThePumpInBudgetedTicks) {
    FakeKeeper k;
    auto client = k.client();
    std::vector<std::size_t> chunks;
    client->onOutput = [&](std::span<const std::uint8_t> b) { chunks.push_back(b.size()); };
    std::vector<std::uint8_t> replay;
    for (int i = 0; i < 16; ++i) {
        const auto f = output(65'536);
        replay.insert(replay.end(), f.begin(), f.end());
    }
    // 16 frames of 65,536 bytes make 1 MiB, four times what one tick takes. consume only stores
    // them during the replay; the call to drainFrames below hands them over.
    client->consume(replay);
    // The budget is tested at frame boundaries: one tick takes 256 KiB here
    // and stops with complete frames still waiting.
    EXPECT_TRUE(client->drainFrames(tarnwick::KeeperReplayPump::tickBudget));
    // Four frames of 65,536 joined into one chunk of 262,144.
    EXPECT_EQ(chunks, (std::vector<std::size_t>{262'144}));
    // Counts payload only: the headers of those four frames are not in the number.
    EXPECT_EQ(client->replayBytes(), 262'144);
}

TEST(KeeperClientStream, ReplayTickLeavesTheOutputAfterTheReplayToTimedPasses) {
    FakeKeeper k;
    auto client = k.client();
    Recorder r;
    r.bind(*client);
    client->consume(join({output(10), frame(FT::replayEnd), output(5)}));
    // False means that the tick has no replay left to do, although five bytes of live output are
    // still waiting.
    EXPECT_FALSE(client->drainFrames(tarnwick::KeeperReplayPump::tickBudget));
    EXPECT_EQ(r.trace, (std::vector<std::string>{"output 10", "replayEnd"}));
    // The remaining output comes from the client's own scheduled pass, with no further call to
    // drainFrames.
    ASSERT_TRUE(pumpUntil([&] { return r.trace.size() == 3; }));
    EXPECT_EQ(r.trace.back(), "output 5");
}

// Live output shares the window's output time with every other terminal: a
// slow consumer gets it in passes, and every byte arrives in order, the end
// of the stream last.
TEST(KeeperClientStream, LiveOutputIsHandedOverInTimedPassesInOrder) {
    struct Case {
        const char* name;
        int frames;
        std::size_t frameBytes;
        // Spent sleeping in the callback, which uses up a pass's time as a slow terminal would.
        std::chrono::milliseconds perChunk;  // the consumer's time for each chunk
        bool endOfStream;
        std::size_t batches = 1;  // reader batches the bytes come in, cut wherever they fall
    };
    // The large rows carry 16 * 262,144 bytes, about 4 MiB, and each frame fills a chunk by
    // itself. At 3 ms a chunk that is at least 48 ms of consumer time, too much for one pass.
    const Case cases[] = {
        {"quick consumer", 8, 1'000, 0ms, false},
        {"slow consumer", 16, 262'144, 3ms, false},
        {"slow consumer, then the end", 16, 262'144, 3ms, true},
        {"batches cut inside frames", 16, 262'144, 3ms, false, 7},
        {"batches cut inside frames, then the end", 16, 262'144, 3ms, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeeper k;
        auto client = k.client();
        Recorder r;
        r.bind(*client);
        std::string received;
        client->onOutput = [&](std::span<const std::uint8_t> b) {
            received.append(b.begin(), b.end());
            r.trace.push_back("output");
            std::this_thread::sleep_for(c.perChunk);
        };
        // Ends the replay first, so the bytes below follow the rules for live output.
        client->consume(frame(FT::replayEnd));
        std::vector<std::uint8_t> bytes;
        std::string sent;
        for (int i = 0; i < c.frames; ++i) {
            const char fill = static_cast<char>('a' + i % 26);
            const auto f = output(c.frameBytes, fill);
            bytes.insert(bytes.end(), f.begin(), f.end());
            sent.append(c.frameBytes, fill);
        }
        // Batches queue behind the one being handed over; a frame cut
        // between two is joined before it goes on.
        const std::size_t batchBytes = (bytes.size() + c.batches - 1) / c.batches;
        for (std::size_t at = 0; at < bytes.size(); at += batchBytes) {
            const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + batchBytes));
            std::vector<std::uint8_t> batch(bytes.begin() + static_cast<std::ptrdiff_t>(at), end);
            // The end of the stream travels with the last batch, so it is already known while
            // earlier output is still queued and must not overtake it.
            if (c.endOfStream && end == bytes.end())
                client->finishReading(std::move(batch));
            else
                client->consume(std::move(batch));
        }
        // No event has been handled yet, so this is what was passed on directly inside the calls
        // above.
        const std::size_t firstPass = received.size();
        // The quick consumer is left out, because it may well take everything in the first pass.
        if (c.perChunk > 0ms) {
            EXPECT_LT(firstPass, sent.size()) << "one event took all of it";
        }
        ASSERT_TRUE(pumpUntil([&] { return received.size() == sent.size() && (!c.endOfStream || client->closed()); }));
        EXPECT_TRUE(received == sent) << "bytes lost or out of order";
        // Without an end of stream the last entry must still be output, which shows that the
        // client did not disconnect by itself.
        EXPECT_EQ(r.trace.back(), c.endOfStream ? "exited nil" : "output");
        // No part of a cut frame may stay behind once everything has been delivered.
        EXPECT_EQ(client->bufferedBytes(), 0u);
    }
}

}  // namespace
}  // namespace keepertest
