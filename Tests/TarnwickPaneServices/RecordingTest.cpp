// Recording formats: the UTF-8 cut, the output ring's export, the recorder's
// file and the player's timing.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "Support/FixtureFiles.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/PaneFormats/CastFormat.h"
#include "Tarnwick/Core/Recording/CastPlayer.h"
#include "Tarnwick/Core/Recording/OutputRing.h"
#include "Tarnwick/Core/Recording/PaneRecorder.h"

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

// A literal arrives as a string_view made from a C string, so it ends at its first NUL byte.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// getline adds no empty entry for a final newline, so the counts checked below are counts of real
// lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

using tarnwick::test::readFile;
using tarnwick::test::TempFolder;

// A clock the test moves by hand.
struct FakeClock {
    // Shared, because the ring or recorder keeps its own copy of the function from fn(); an
    // advance() here must reach that copy too.
    std::shared_ptr<std::chrono::nanoseconds> now = std::make_shared<std::chrono::nanoseconds>(0);
    std::function<std::chrono::nanoseconds()> fn() const {
        return [now = now] { return *now; };
    }
    void advance(double seconds) { *now += std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)); }
};

}  // namespace

TEST(CastFormat, Utf8SafeCutHoldsBackOnlyIncompleteSequences) {
    // The cut is the number of leading bytes that can be decoded now; the rest waits for more
    // output. "a\xE2\x94" gives 1, as two of three bytes wait. Stray continuation bytes have no
    // lead to wait for and pass, so "\x80\x80\x80" gives 3. 0xFF is held back like a lead byte, so
    // "a\xFF" gives 1.
    struct Case {
        std::string_view name, input;
        std::size_t cut;
    } cases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"two-byte lead at end", "caf\xC3", 3},
        {"complete two-byte", "caf\xC3\xA9", 5},
        {"two of three bytes", "a\xE2\x94", 1},
        {"complete emoji", "\xF0\x9F\x98\x80", 4},
        {"three of four bytes", "x\xF0\x9F\x98", 1},
        {"lone lead", "\xC3", 0},
        {"stray continuation after ascii", "a\x80", 2},
        {"three continuations", "\x80\x80\x80", 3},
        {"invalid byte", "a\xFF", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = bytes(c.input);
        EXPECT_EQ(utf8SafeCut(b), c.cut);
    }
}

TEST(CastFormat, EventLinesEscapeSlashesAndReplaceBadBytes) {
    EXPECT_EQ(castEventLine(0.5, "o", "ls /tmp\r\n"), R"([0.5,"o","ls \/tmp\r\n"])");
    // The literal is split because a hex escape takes in all hex digits after it: "\xFFb" would be
    // read as one escape.
    EXPECT_EQ(decodeUtf8Replacing(bytes("a\xFF"
                                        "b")),
              "a\xEF\xBF\xBD"
              "b");
    // An incomplete sequence followed by text is one replacement, the text kept.
    EXPECT_EQ(decodeUtf8Replacing(bytes("\xE2\x94x")), "\xEF\xBF\xBDx");
    // Read back as JSON, the escaped slash and the ESC byte are the plain characters again, so a
    // player sees the output unchanged.
    auto parsed = nlohmann::json::parse(castEventLine(1.25, "o", "a/b\x1b[0m"));
    EXPECT_EQ(parsed[2], "a/b\x1b[0m");
    EXPECT_EQ(parsed[0], 1.25);
}

TEST(OutputRing, EvictsOldestFramesWithinBudgetButKeepsTheNewest) {
    FakeClock clock;
    OutputRing ring(10, 80, 24, clock.fn());
    ring.recordOutput(bytes("aaaa"));
    ring.recordOutput(bytes("bbbb"));
    // 4 + 4 + 4 bytes exceed the budget of 10, so "aaaa" goes and 8 bytes stay.
    ring.recordOutput(bytes("cccc"));
    EXPECT_EQ(ring.rawBytes(), bytes("bbbbcccc"));
    // 50 bytes are over the budget on their own. The older frames go, but the newest one is kept
    // whole.
    ring.recordOutput(std::vector<std::uint8_t>(50, 'z'));
    EXPECT_EQ(ring.liveFrameCount(), 1u);
    EXPECT_EQ(ring.rawBytes().size(), 50u);
}

// Output the parser reads is kept without a copy, and let go once evicted:
// a burst's buffers must not outlive the budget.
TEST(OutputRing, SharedOutputIsHeldOnlyWhileWithinBudget) {
    FakeClock clock;
    OutputRing ring(10, 80, 24, clock.fn());
    auto first = std::make_shared<const std::vector<std::uint8_t>>(bytes("aaaa"));
    ring.recordOutput(first);
    ring.recordOutput(std::make_shared<const std::vector<std::uint8_t>>(bytes("bbbb")));
    // One reference here and one in the ring: the buffer itself is held, not a copy.
    EXPECT_EQ(first.use_count(), 2);
    ring.recordOutput(bytes("cccc"));
    // The third frame made 12 bytes, so the ring evicted the first and released its reference at
    // once.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(ring.rawBytes(), bytes("bbbbcccc"));
    // A null buffer is ignored: it adds no frame and evicts none.
    ring.recordOutput(OutputRing::SharedBytes{});
    EXPECT_EQ(ring.rawBytes(), bytes("bbbbcccc"));
}

// The slots are reused in a circle: many rounds past the seam, by the byte
// budget and by the slot count alike, keep the newest frames in order.
TEST(OutputRing, WrapsAroundItsSlotsKeepingTheNewestInOrder) {
    struct Case {
        std::int64_t capacity;
        std::size_t pushes;
    };
    // With 10 bytes the budget evicts first. With 1 << 20 and one-byte frames the slots run out
    // first; three rounds and 7 more frames end the writing away from the seam.
    for (const Case c : {Case{10, 1000}, Case{1 << 20, 3 * OutputRing::frameSlotsFor(1 << 20) + 7}}) {
        SCOPED_TRACE(c.capacity);
        FakeClock clock;
        OutputRing ring(c.capacity, 80, 24, clock.fn());
        ASSERT_EQ(ring.frameSlots(), OutputRing::frameSlotsFor(c.capacity));
        std::vector<std::uint8_t> sent;
        for (std::size_t i = 0; i < c.pushes; ++i) {
            // Neighbouring frames carry different letters, so frames out of order would show up in
            // the comparison.
            sent.push_back(static_cast<std::uint8_t>('a' + i % 26));
            // The span points into `sent`, whose storage may move at the next push_back, so the
            // ring has to copy the byte here.
            ring.recordOutput(std::span<const std::uint8_t>(&sent.back(), 1));
        }
        const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(c.capacity), ring.frameSlots());
        EXPECT_EQ(ring.liveFrameCount(), kept);
        EXPECT_EQ(ring.totalBytes(), static_cast<std::int64_t>(kept));
        EXPECT_EQ(ring.rawBytes(),
                  std::vector<std::uint8_t>(sent.end() - static_cast<std::ptrdiff_t>(kept), sent.end()));
        // One header line, then a line for each frame: neighbouring output frames are not merged.
        EXPECT_EQ(lines(ring.castText()).size(), kept + 1);
    }
}

// A resize pushed out by the slot count, not the bytes, still sets the size.
TEST(OutputRing, ResizeEvictedBySlotCountBecomesTheExportSize) {
    FakeClock clock;
    OutputRing ring(1 << 20, 80, 24, clock.fn());
    ring.recordResize(120, 40);
    // The resize takes a slot of its own, so as many frames as there are slots push it out.
    for (std::size_t i = 0; i < ring.frameSlots(); ++i) ring.recordOutput(bytes("x"));
    auto header = nlohmann::json::parse(lines(ring.castText())[0]);
    EXPECT_EQ(header["width"], 120);
    EXPECT_EQ(header["height"], 40);
}

TEST(OutputRing, EvictedResizeBecomesTheExportSize) {
    FakeClock clock;
    OutputRing ring(12, 80, 24, clock.fn());
    ring.recordResize(120, 40);  // 6 bytes
    // "120x40" counts as 6 bytes, and 6 + 10 is over 12, so the resize is evicted. Without its
    // size in the header, the export would start at 80x24 with output made for 120x40.
    ring.recordOutput(bytes("0123456789"));
    auto header = nlohmann::json::parse(lines(ring.castText())[0]);
    EXPECT_EQ(header["width"], 120);
    EXPECT_EQ(header["height"], 40);
    EXPECT_EQ(header["version"], 2);
}

TEST(OutputRing, CastTextCarriesSplitCharactersAcrossFramesAndMarkers) {
    FakeClock clock;
    OutputRing ring(1 << 20, 80, 24, clock.fn());
    clock.advance(5);
    // The two bytes after "a" begin a three-byte character whose last byte comes two frames later.
    ring.recordOutput(bytes("a\xE2\x94"));
    clock.advance(1);
    ring.mark("keeper-replay-begin");
    ring.recordResize(100, 30);
    clock.advance(1);
    // This byte completes the character held since the first frame, across the marker and the
    // resize. It is exported with the time of this frame, 2, because only now is it whole.
    ring.recordOutput(
        bytes("\x80"
              "b"));
    ring.recordOutput(bytes("\xC3"));  // only an incomplete sequence: no line of its own
    const auto out = lines(ring.castText("t/1"));
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(nlohmann::json::parse(out[0])["title"], "t/1");
    // Checked in the raw line as well, since parsing hides whether the slash was escaped.
    EXPECT_NE(out[0].find(R"(t\/1)"), std::string::npos);
    EXPECT_EQ(out[1], R"([0,"o","a"])");  // times start at the oldest frame
    EXPECT_EQ(out[2], R"([1,"m","keeper-replay-begin"])");
    EXPECT_EQ(out[3], R"([1,"r","100x30"])");
    EXPECT_EQ(out[4],
              "[2,\"o\",\"\xE2\x94\x80"
              "b\"]");
    EXPECT_EQ(out[5], "[2,\"o\",\"\xEF\xBF\xBD\"]");  // leftover at the end, replaced
}

TEST(OutputRing, EmptyRingAndDump) {
    OutputRing ring(100, 80, 24);
    EXPECT_TRUE(ring.isEmpty());
    // An empty ring still exports its header line.
    EXPECT_EQ(lines(ring.castText()).size(), 1u);
    EXPECT_TRUE(ring.rawBytes().empty());

    TempFolder dir;
    ring.recordOutput(bytes("hi\xFF"));
    auto files = ring.dump(dir.path(), "tarnwick-dump-x");
    ASSERT_TRUE(files);
    EXPECT_EQ(files->cast, dir / "tarnwick-dump-x.cast");
    EXPECT_EQ(readFile(files->raw), "hi\xFF");  // raw keeps invalid bytes
    // 0xFF reads as a lead byte still waiting for its sequence: it closes
    // the export as its own replaced event.
    EXPECT_NE(readFile(files->cast).find("\"o\",\"\xEF\xBF\xBD\""), std::string::npos);
    // Pane output may hold private text, so only the owner may read or write the dump.
    EXPECT_EQ(fs::status(files->raw).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(OutputRing, DumpsNeverReplaceEachOther) {
    TempFolder dir;
    OutputRing ring(100, 80, 24);
    ring.recordOutput(bytes("one"));
    auto first = ring.dumpUnique(dir.path(), "tarnwick-dump-20261214-101010");
    ring.recordOutput(bytes("two"));
    // The same name again: the files of this dump get "-2". The first dump did not empty the ring,
    // so the second holds "one" as well as "two".
    auto second = ring.dumpUnique(dir.path(), "tarnwick-dump-20261214-101010");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->raw, dir / "tarnwick-dump-20261214-101010-2.raw");
    EXPECT_EQ(readFile(first->raw), "one");
    EXPECT_EQ(readFile(second->raw), "onetwo");
}

TEST(OutputRing, SettingClampsTheBudget) {
    EXPECT_EQ(OutputRing::capacityForSetting(std::nullopt), OutputRing::defaultCapacity);
    // 0 gives no capacity at all, which is not the same as a missing setting: that gives the
    // default.
    EXPECT_EQ(OutputRing::capacityForSetting(0), std::nullopt);
    EXPECT_EQ(OutputRing::capacityForSetting(4), 4096);
    // A huge setting is held at the maximum.
    EXPECT_EQ(OutputRing::capacityForSetting(std::int64_t(1) << 50), OutputRing::maxCapacity);
}

namespace {
// Stands in for the main thread: what the recorder posts there is only collected, and runs when
// the test calls runMain(). Call flushForTesting() first, so that the recorder's queue has
// finished posting. The fixture must outlive its recorders, as their callback holds `this`.
struct RecorderFixture {
    TempFolder dir;
    FakeClock clock;
    std::vector<std::function<void()>> mainWork;
    std::unique_ptr<PaneRecorder> make(int cols = 100, int rows = 30) {
        return PaneRecorder::create(dir.path(), cols, rows, clock.fn(),
                                    [this](std::function<void()> w) { mainWork.push_back(std::move(w)); });
    }
    void runMain() {
        // The list is moved out before it runs, so a task that posts another does not change the
        // vector being walked.
        auto work = std::move(mainWork);
        for (auto& w : work) w();
    }
};
}  // namespace

TEST(PaneRecorder, WritesHeaderEventsAndHoldsBackSplitCharacters) {
    RecorderFixture f;
    auto rec = f.make(100, 30);
    ASSERT_TRUE(rec);
    f.clock.advance(0.5);
    // Written at 0.5 as "caf"; the lead byte 0xC3 waits for its second byte.
    rec->record(bytes("caf\xC3"));
    f.clock.advance(0.5);
    // Starts with the byte that completes "é" and ends with two bytes of the next character. The
    // event gets this time, 1, and holds only what is complete.
    rec->record(bytes("\xA9 /tmp\n\xE2\x94"));
    rec->record(bytes("\x80 done\n"));
    rec->record(bytes("\xC3"));  // a lone lead: nothing written for it now
    // The resize is written at once, ahead of the byte still held back, which is why that byte
    // closes the file.
    rec->recordResize(132, 43);
    rec->stop();
    // Nothing after stop() may reach the file: neither this output nor the resize makes a line.
    rec->record(bytes("after stop"));
    rec->recordResize(1, 1);
    // Writing happens on the recorder's queue, so the file is read only after this has waited for
    // it.
    rec->flushForTesting();

    const auto out = lines(readFile(rec->path()));
    ASSERT_EQ(out.size(), 6u);
    auto header = nlohmann::json::parse(out[0]);
    EXPECT_EQ(header["version"], 2);
    EXPECT_EQ(header["width"], 100);
    EXPECT_EQ(header["height"], 30);
    EXPECT_TRUE(header["timestamp"].is_number_integer());
    EXPECT_FALSE(header.contains("title"));
    EXPECT_EQ(out[1], R"([0.5,"o","caf"])");
    EXPECT_EQ(out[2], "[1,\"o\",\"\xC3\xA9 \\/tmp\\n\"]");
    EXPECT_EQ(out[3], "[1,\"o\",\"\xE2\x94\x80 done\\n\"]");
    EXPECT_EQ(out[4], R"([1,"r","132x43"])");
    EXPECT_EQ(out[5], "[1,\"o\",\"\xEF\xBF\xBD\"]");  // the held-back lead flushed by stop
    EXPECT_EQ(fs::status(rec->path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(PaneRecorder, TwoRecordingsInOneSecondGetTwoFiles) {
    RecorderFixture f;
    // Keeps the recorders alive together, so no path can come free again before the next one is
    // made.
    std::vector<std::unique_ptr<PaneRecorder>> recs;
    for (int i = 0; i < 3; ++i) recs.push_back(f.make());
    std::set<std::string> paths;
    for (auto& r : recs) {
        ASSERT_TRUE(r);
        paths.insert(r->path());
    }
    EXPECT_EQ(paths.size(), 3u);
}

TEST(PaneRecorder, AbandonsPastThePendingLimitOnce) {
    RecorderFixture f;
    auto rec = f.make();
    std::vector<std::string> reasons;
    rec->onAbort = [&](const std::string& r) { reasons.push_back(r); };
    std::promise<void> release;
    // share() makes the future copyable, so the lambda that captures it can be stored in a
    // std::function.
    auto released = release.get_future().share();
    rec->runOnQueueForTesting([released] { released.wait(); });  // the disk "falls behind"
    // The queue is blocked, so nothing is written and the pending bytes only grow: limit - 1 here,
    // then "b" fills it exactly, then "c" goes over.
    rec->record(std::vector<std::uint8_t>(PaneRecorder::pendingLimit - 1, 'a'));
    rec->record(bytes("b"));  // exactly at the limit: accepted
    rec->record(bytes("c"));  // one past: abandoned
    // Comes after the recording was given up, and must not report a second reason.
    rec->record(bytes("d"));
    // Has to come before the flush, which would otherwise wait for a queue that waits for this.
    release.set_value();
    rec->flushForTesting();
    f.runMain();
    EXPECT_EQ(reasons, std::vector<std::string>{PaneRecorder::bufferLimitReason});
    const std::string text = readFile(rec->path());
    EXPECT_EQ(text.find('c'), std::string::npos);
    // What was accepted before the limit was passed is still written out, down to the last event.
    EXPECT_NE(text.find("\"b\"]"), std::string::npos);
}

TEST(PaneRecorder, WriteFailureAbandonsWithTheError) {
    // This Linux device opens normally but fails each write with "no space left", so the error
    // comes up while writing and not at the start.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::function<void()>> mainWork;
    PaneRecorder rec(fd, "/dev/full", 80, 24, {}, [&](std::function<void()> w) { mainWork.push_back(std::move(w)); });
    std::vector<std::string> reasons;
    rec.onAbort = [&](const std::string& r) { reasons.push_back(r); };
    rec.record(bytes("x"));
    // Flush first, then run the posted work: the failure is met on the queue, but onAbort is
    // called through the main-thread callback.
    rec.flushForTesting();
    for (auto& w : mainWork) w();
    ASSERT_EQ(reasons.size(), 1u);
    // rfind with position 0 tests for the prefix alone; the system's error text after it is left
    // open.
    EXPECT_EQ(reasons[0].rfind("書き込み失敗: ", 0), 0u);
}

namespace {
std::vector<double> eventTimes(const CastPlayer& p) {
    std::vector<double> out;
    for (const auto& e : p.events()) out.push_back(e.t);
    return out;
}
}  // namespace

// Pauses are cut to 2 seconds, the one before the first event too: 0.5, 10.5, 11.0 become 0.5,
// 2.5, 3.0, and a lone event at 7 moves to 2. A time that goes backwards counts as no pause, so 3
// then 1 gives 2 and 2. Extra fields after the text are accepted. 1e999 does not fit a double, so
// its line is skipped.
TEST(CastPlayer, CompressesPausesAndSkipsWhatIsNotOutput) {
    struct Case {
        std::string_view name, body;
        std::vector<double> times;
    } cases[] = {
        {"long pauses", "[0.5,\"o\",\"a\"]\n[10.5,\"o\",\"b\"]\n[11.0,\"o\",\"c\"]\n", {0.5, 2.5, 3.0}},
        {"late first event", "[7.0,\"o\",\"a\"]\n", {2.0}},
        {"decreasing times", "[3.0,\"o\",\"a\"]\n[1.0,\"o\",\"b\"]\n", {2.0, 2.0}},
        {"other lines skipped",
         "[1,\"r\",\"90x20\"]\n[1,\"m\",\"x\"]\n[1,\"o\"]\n[1,\"o\",5]\nnot json\n[1.5,\"o\",\"x\",\"extra\"]\n",
         {1.5}},
        {"out-of-range time skipped", "[1,\"o\",\"a\"]\n[1e999,\"o\",\"b\"]\n[1.5,\"o\",\"c\"]\n", {1, 1.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = CastPlayer::parse("{\"version\":2}\n" + std::string(c.body));
        ASSERT_TRUE(p);
        // The header names no size, so the default of 80 by 24 applies.
        EXPECT_EQ(p->cols(), 80);
        EXPECT_EQ(p->rows(), 24);
        EXPECT_EQ(eventTimes(*p), c.times);
    }
}

TEST(CastPlayer, RefusesFilesWithoutHeaderOrOutput) {
    EXPECT_FALSE(CastPlayer::parse(""));
    // The first line must be a JSON object; an event in its place is no header.
    EXPECT_FALSE(CastPlayer::parse("[1,\"o\",\"a\"]\n"));
    // A resize alone leaves nothing to play.
    EXPECT_FALSE(CastPlayer::parse("{\"width\":10}\n[1,\"r\",\"1x1\"]\n"));
    // The only output line is not valid UTF-8 and is skipped, so again no output is left.
    EXPECT_FALSE(CastPlayer::parse("{\"width\":10}\n[1,\"o\",\"\xFF\"]\n"));
    EXPECT_FALSE(CastPlayer::load("/nonexistent/file.cast"));
    auto p = CastPlayer::parse("{\"width\":132,\"height\":43}\n[0,\"o\",\"x\"]\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->cols(), 132);
    EXPECT_EQ(p->rows(), 43);
}

TEST(CastPlayer, TicksFeedDueOutputAtTheChosenSpeed) {
    // The pause from 0.51 to 3 is cut to 2 seconds, so "c" is due at 2.51.
    auto p = CastPlayer::parse("{}\n[0.5,\"o\",\"a\"]\n[0.51,\"o\",\"b\"]\n[3,\"o\",\"c\"]\n");
    ASSERT_TRUE(p);
    std::vector<std::string> feeds;
    int changes = 0;
    p->onFeed = [&](const std::string& b) { feeds.push_back(b); };
    p->onStateChanged = [&] { ++changes; };
    p->start();
    EXPECT_TRUE(p->timerActive());
    p->cycleSpeed();  // 2x
    // A tick moves 0.02 s at normal speed, 0.04 s at 2x, so 20 ticks reach 0.8. The thirteenth
    // goes from 0.48 to 0.52 and finds both events due at once.
    for (int i = 0; i < 20; ++i) p->tick();
    EXPECT_NEAR(p->position(), 0.8, 1e-9);
    EXPECT_EQ(feeds, std::vector<std::string>{"ab"});  // two events 0.01 s apart, one feed
    p->cycleSpeed();                                   // 4x
    p->togglePause();
    EXPECT_TRUE(p->paused());
    EXPECT_FALSE(p->timerActive());
    // A tick that arrives during a pause moves nothing.
    p->tick();
    EXPECT_NEAR(p->position(), 0.8, 1e-9);
    p->togglePause();
    EXPECT_EQ(p->speed(), 4);
    // At 4x a tick is 0.08 s, so the 1.71 s left need 22 ticks; the bound of 40 only keeps a
    // failure from looping forever.
    for (int i = 0; i < 40 && !p->finished(); ++i) p->tick();
    EXPECT_TRUE(p->finished());
    EXPECT_FALSE(p->timerActive());
    EXPECT_EQ(feeds.back(), "c");
    const int before = changes;
    // After the end the pause switch does nothing: the player does not become paused and no change
    // is reported.
    p->togglePause();
    EXPECT_FALSE(p->paused());
    EXPECT_EQ(changes, before);
    p->cycleSpeed();
    EXPECT_EQ(p->speed(), 1);  // 4x wraps to 1x
}

TEST(CastPlayer, TwoXAdvancesTwoSecondsInFiftyTicks) {
    // The only event is pulled from 100 to 2 seconds, just where 50 ticks of 0.04 s arrive.
    auto p = CastPlayer::parse("{}\n[100,\"o\",\"a\"]\n");
    ASSERT_TRUE(p);
    p->start();
    p->cycleSpeed();
    for (int i = 0; i < 50; ++i) p->tick();
    // Compared with a tolerance, because 0.04 has no exact binary form and the sum may be off by a
    // little.
    EXPECT_NEAR(p->position(), 2.0, 1e-9);
}
