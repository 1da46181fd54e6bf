/*
 * Drives terminal events from the parser side to a delegate on the main thread and compares the
 * target's trace with exact lines, so order and wording both count. Off the main thread a relay
 * journals an event in the collector, and a block on the main queue later hands the journal to the
 * target. Host tests submit bytes or user operations, then pump the main thread. While a test
 * sleeps instead of pumping, journaled events stay undelivered, and several tests rely on that to
 * build up a backlog. The collector tests call the journal, the shadow log and the family table
 * directly, without a host.
 */
#include "Ansiloom/Host/TerminalDelegateRelay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Ansiloom/Host/EventCollector.h"
#include "HostTestSupport.h"
#include "Support/CountingMainQueue.h"

using namespace ansiloom;
using namespace ansiloom::testing;
using Mode = TerminalHost::Mode;

namespace {
// Runs `work` on the host's executor in a user operation and waits until the
// main thread has received everything it journaled.
void onExecutor(MainThreadScope& mainThread, HostedTerminal& h, std::function<void(Terminal&)> work) {
    std::atomic<bool> delivered{false};
    h.host->submitUser([&] { work(*h.terminal); });
    // The fence is submitted after the work, so once its callback runs on the pumped main thread,
    // the events journaled by the work and by earlier submissions have been delivered. Callers
    // pass an empty lambda to use this as a plain barrier.
    h.host->submitReplayEndFence([&] { delivered = true; });
    // ASSERT_TRUE returns from the enclosing function on failure, so this helper has to return
    // void.
    ASSERT_TRUE(mainThread.pumpUntil([&] { return delivered.load(); }));
}
}  // namespace

TEST(TerminalHostRelay, EventsPassThroughTheRelayWithTheirValues) {
    MainThreadScope mainThread;
    Terminal terminal(nullptr, TerminalOptions{});
    // Each case pairs an event with the exact line the target records. For the cursor colour the
    // outer optional says whether it changed and the inner one holds the new value: an outer value
    // with an empty inner one is a reset, while an empty outer one leaves the colour out of the
    // line.
    const struct {
        const char* name;
        TerminalEvent event;
        std::string line;
    } cases[] = {
        {"notify", events::Notify{"t", "b"}, "notify t/b"},
        {"palette entry", events::PaletteChanged{5}, "colorChanged 5"},
        {"whole palette", events::PaletteChanged{}, "colorChanged all"},
        {"all three colours",
         events::ReportColorsChanged{Color{1, 0, 0}, Color{2, 0, 0}, std::optional<Color>(Color{3, 0, 0})},
         "fg 1, bg 2, cursorColor 3"},
        {"cursor colour reset leaves the others alone",
         events::ReportColorsChanged{std::nullopt, std::nullopt, std::optional<std::optional<Color>>(std::in_place, std::nullopt)},
         "cursorColor reset"},
        // No host: nothing to take a resize generation from.
        {"size", events::SizeChanged{100, 30, 7}, "size 100x30 gen 0"},
        {"mouse", events::MouseModeChanged{MouseMode::anyEvent}, "mouseMode 4"},
        {"prompt",
         events::Prompt{PromptEvent{.marker = {PromptMarker::Kind::commandStart, {}}, .globalRow = 9, .cursorCol = 2}},
         "prompt 1 row 9 col 2 cursorRow 0"},
        {"directory", events::DirectoryChanged{"/tmp"}, "directory /tmp"},
        {"send", events::Send{{'o', 'k'}}, "send ok"},
        {"image", events::ImageBitmap{{1, 2, 3, 4}, 1, 1}, "image 1x1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = std::make_shared<RecordingTarget>(mainThread.main);
        // The relay takes the target as a weak pointer, so the local shared pointer keeps it alive
        // through the call. A new target for each case leaves one line in the trace.
        TerminalDelegateRelay relay(target, std::make_shared<EventCollector>());
        relay.handle(terminal, TerminalEvent(c.event));
        // No pumping is needed here: handle() was called on the main thread and reached the target
        // before returning.
        EXPECT_EQ(target->trace.items(), std::vector<std::string>{c.line});
    }
}

TEST(TerminalHostRelay, TrustIsRefusedUnlessTheHostGrantsIt) {
    MainThreadScope mainThread;
    for (bool trusted : {false, true}) {
        SCOPED_TRACE(trusted);
        HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)});
        // Set before any bytes are submitted, so the title query is parsed with the answer already
        // in place.
        h.target->trusted = trusted;
        // The title report reads back text: the host's answer decides. The
        // folder report reads nothing and passes either way.
        h.host->submitBytes(bytesOf("\x1b]2;t\x07\x1b[21t\x1b]7;file://host/work\x07"));
        onExecutor(mainThread, h, [](Terminal&) {});
        std::vector<std::string> items = h.target->trace.items();
        // Setting the title raises an event of its own whatever the trust, so it is removed to
        // leave the two reports being compared.
        std::erase_if(items, [](const std::string& s) { return s.starts_with("title "); });
        // The bytes set the title to "t" and then ask for it with CSI 21 t. A granted reply is
        // OSC, the letter l, the title and ST, hence "lt" between the escapes.
        const std::vector<std::string> expected =
            trusted ? std::vector<std::string>{"send \x1b]lt\x1b\\", "directory file://host/work"}
                    : std::vector<std::string>{"directory file://host/work"};
        EXPECT_EQ(items, expected);
    }
    // A relay whose target is gone, and a delegate that says nothing, refuse.
    Terminal terminal(nullptr, TerminalOptions{});
    // An empty weak pointer locks to null, just as one does after its target has been destroyed,
    // so the relay has no one to ask and answers false.
    TerminalDelegateRelay orphan(std::weak_ptr<TerminalDelegate>(), std::make_shared<EventCollector>());
    EXPECT_FALSE(orphan.isProcessTrusted(terminal));
    NullTerminalDelegate plain;
    EXPECT_FALSE(plain.isProcessTrusted(terminal));
    EXPECT_FALSE(UICacheSnapshot{}.processTrusted);
}

TEST(TerminalHostRelay, SliceEventsArriveOnTheMainThreadInOrder) {
    MainThreadScope mainThread;
    for (Mode mode : {Mode::offMain, Mode::inlineMain}) {
        SCOPED_TRACE(modeName(mode));
        HostedTerminal h({mode, nullptr, std::make_shared<ParseAdmission>(8)});
        std::atomic<bool> done{false};
        // Titles, a bell, then a reply and a colour report sent from the parser side.
        h.host->submitBytes(bytesOf("\x1b]2;one\x07\x1b]2;two\x07\x07\x1b]112\x07"));
        // Submitted after the bytes, so the reply is expected behind the events those bytes raise,
        // in both modes.
        h.host->submitUser([&] {
            h.terminal->delegate()->handle(*h.terminal, events::Send{{'r'}});
        });
        h.host->submitReplayEndFence([&] { done = true; });
        ASSERT_TRUE(mainThread.pumpUntil([&] { return done.load(); }));
        EXPECT_EQ(h.target->trace.items(),
                  (std::vector<std::string>{"title one", "title two", "bell", "cursorColor reset", "send r"}));
        // The shadow count is kept per event family, not per trace line: two titles add up under
        // one key, and the cursor colour reset counts as "reportColors".
        EXPECT_EQ(h.host->collector().shadowCount(),
                  (std::map<std::string, int>{{"bell", 1}, {"title", 2}, {"reportColors", 1}, {"send", 1}}));
    }
}

TEST(TerminalHostRelay, RepliesFromTheMainThreadGoOutAtOnceAfterEarlierEvents) {
    MainThreadScope mainThread;
    HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)});
    std::atomic<bool> parsed{false};
    // The completion callback reports that parsing has ended, not that the bell was delivered. It
    // sets the flag without the main thread being pumped, which the sleeping loop below depends
    // on.
    h.host->submitBytes(bytesOf("\x07"), [&] { parsed = true; });
    // Wait without running main-thread work, so the bell stays undelivered.
    for (int i = 0; i < 2000 && !parsed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(parsed.load());
    // A reply made on the main thread under the lock is delivered at once,
    // ahead of the bell's block.
    h.host->withTerminalState([&] {
        h.terminal->delegate()->handle(*h.terminal, events::Send{{'m'}});
    });
    // Nothing has been pumped yet, so "send m" can only have come from the direct call, although
    // the bell was parsed first.
    EXPECT_EQ(h.target->trace.items(), (std::vector<std::string>{"send m"}));
    // The bell's block may still be on its way from the executor.
    EXPECT_TRUE(mainThread.pumpUntil([&] { return h.target->trace.items().size() >= 2; }));
    EXPECT_EQ(h.target->trace.items(), (std::vector<std::string>{"send m", "bell"}));
}

// Runs three rounds of six titles, t0 to t17, through one collector. Alternating a backlog of four
// with two single deliveries makes the journal's storage change hands repeatedly, and a stale,
// lost or repeated event would show up as a difference in the final list.
TEST(TerminalHostRelay, BlocksKeepOrderWhileTheirStorageGoesRound) {
    MainThreadScope mainThread;
    HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)});
    std::vector<std::string> expected;
    int title = 0;
    // Each round: slices parsed while the main thread is away (their events
    // join one waiting block), then one delivered at a time.
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> parsed{0};
        for (int i = 0; i < 4; ++i, ++title) {
            h.host->submitBytes(bytesOf("\x1b]2;t" + std::to_string(title) + "\x07"), [&] { ++parsed; });
            expected.push_back("title t" + std::to_string(title));
        }
        // Sleeps rather than pumps so that the four slices finish before any of their events are
        // delivered. The callbacks also hold a reference to this round's counter.
        for (int i = 0; i < 2000 && parsed < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(parsed.load(), 4);
        ASSERT_TRUE(mainThread.pumpUntil([&] { return h.target->trace.items().size() == expected.size(); }));
        for (int i = 0; i < 2; ++i, ++title) {
            std::atomic<bool> delivered{false};
            h.host->submitBytes(bytesOf("\x1b]2;t" + std::to_string(title) + "\x07"));
            h.host->submitReplayEndFence([&] { delivered = true; });
            expected.push_back("title t" + std::to_string(title));
            // Waiting for the fence on each pass keeps the two titles from sharing a block, and
            // keeps the flag alive until its callback has run.
            ASSERT_TRUE(mainThread.pumpUntil([&] { return delivered.load(); }));
        }
    }
    EXPECT_EQ(h.target->trace.items(), expected);
}

TEST(TerminalHostRelay, PromptEventCarriesTheAbsoluteRow) {
    MainThreadScope mainThread;
    TerminalOptions options;
    options.scrollback = 90;
    HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)}, options);
    std::string feed(24 + 90 + 10, '\n');  // fill the screen, the scrollback, then trim 10 lines
    h.host->submitBytes(bytesOf(feed));
    onExecutor(mainThread, h, [](Terminal&) {});
    // Discards whatever the newlines caused, so the final comparison sees the prompt alone.
    h.target->trace.clear();
    onExecutor(mainThread, h, [&](Terminal& t) {
        // These two values are the base of the expected row: 10 lines trimmed for good, plus 90
        // still held above the screen, plus cursor row 5 gives 105. Counting the trimmed lines
        // keeps a prompt's row number valid after older lines are discarded.
        ASSERT_EQ(t.buffer().totalLinesTrimmed(), 10);
        ASSERT_EQ(t.buffer().yBase(), 90);
        t.buffer().setX(3);
        t.buffer().setY(5);
        t.delegate()->handle(t, events::Prompt{t.promptEvent(PromptMarker{PromptMarker::Kind::promptStart, {}})});
    });
    EXPECT_EQ(h.target->trace.items(), (std::vector<std::string>{"prompt 0 row 105 col 3 cursorRow 5"}));
}

TEST(TerminalHostRelay, BufferSwitchDropsTheSelectionBeforeJournaling) {
    MainThreadScope mainThread;
    HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)});
    onExecutor(mainThread, h, [&](Terminal& t) {
        t.activateAltBuffer(std::nullopt);
        t.delegate()->handle(t, events::BufferActivated{true});
    });
    // The target records the selection drop as arriving off the main thread, so that call is made
    // directly from the executor, while the activation event takes the journal and arrives later.
    EXPECT_EQ(h.target->trace.items(),
              (std::vector<std::string>{"dropSelection off main", "bufferActivated alternate"}));
}

TEST(TerminalHostRelay, JournalWaitsForATargetAndIsDroppedWithIt) {
    MainThreadScope mainThread;
    HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)});
    auto late = h.target;
    auto relay = h.host->makeRelay(std::weak_ptr<TerminalDelegate>());  // no target yet
    h.terminal->setDelegate(relay.get());
    onExecutor(mainThread, h, [&](Terminal& t) { t.delegate()->handle(t, events::Bell{}); });
    // The fence inside onExecutor has already run, so the bell had its chance to be delivered and
    // is being held in the journal rather than merely being late.
    EXPECT_EQ(late->trace.size(), 0u);
    // A relay over the target finds the waiting journal at the next flush.
    auto withTarget = h.host->makeRelay(late);
    h.terminal->setDelegate(withTarget.get());
    // The journal belongs to the host's collector and not to a relay, so this event's flush also
    // carries the bell left by the first relay, oldest first.
    onExecutor(mainThread, h, [&](Terminal& t) { t.delegate()->handle(t, events::Linefeed{}); });
    EXPECT_EQ(late->trace.items(), (std::vector<std::string>{"bell", "linefeed"}));
}

TEST(TerminalHostCollector, ShadowLogKeepsTheNewestHalfPastItsLimit) {
    EventCollector collector;
    collector.setRetainShadowEvents(true);
    for (int i = 0; i < 600; ++i) collector.recordShadow(events::Scrolled{i}, EventFamily::scrolled);
    const auto log = collector.shadowLog();
    // Events 256 to 599 remain, which is 599 - 256 + 1 = 344. The oldest 256 were cut in the
    // course of the run, while the count below still covers all 600.
    ASSERT_EQ(log.size(), 344u);
    EXPECT_EQ(std::get<events::Scrolled>(log.front()).yDisp, 256);
    EXPECT_EQ(std::get<events::Scrolled>(log.back()).yDisp, 599);
    EXPECT_EQ(collector.shadowCount(), (std::map<std::string, int>{{"scrolled", 600}}));
}

TEST(TerminalHostCollector, AGivenBackBlockBecomesTheNextJournal) {
    EventCollector collector;
    collector.journal(events::Bell{}, EventFamily::bell);
    std::vector<TerminalEvent> spare(3, TerminalEvent{events::Linefeed{}});
    // Reserve comes before the address is read, since growing the vector may move its storage. The
    // spare capacity also lets the next event be journaled without a reallocation that would
    // change the address.
    spare.reserve(16);
    const TerminalEvent* storage = spare.data();
    const auto first = collector.takeJournal(std::move(spare));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<events::Bell>(first[0]));
    // The spare's old events are gone; only what was journaled since is taken.
    collector.journal(events::Scrolled{7}, EventFamily::scrolled);
    const auto second = collector.takeJournal();
    // An equal address shows that the spare's buffer itself became the journal and was then handed
    // out, with no copy into new storage.
    EXPECT_EQ(second.data(), storage);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(std::get<events::Scrolled>(second[0]).yDisp, 7);
}

TEST(TerminalHostCollector, FamiliesByRawValue) {
    // Raw values 0 and 19 are valid, while 20 and -1 lie just outside the range and must give an
    // empty optional rather than an invalid family.
    const struct {
        int raw;
        std::optional<std::string_view> name;
    } cases[] = {{0, "cursor"}, {3, "send"}, {11, "host"}, {18, "reportColors"}, {19, "image"}, {20, std::nullopt}, {-1, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        auto family = eventFamilyFromRaw(c.raw);
        EXPECT_EQ(family.has_value(), c.name.has_value());
        if (family) {
            EXPECT_EQ(eventFamilyName(*family), *c.name);
        }
    }
}

TEST(TerminalHostRelay, DirectoryEventsCarryTheDirectory) {
    MainThreadScope mainThread;
    HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)});
    h.target->trusted = true;
    h.host->submitBytes(bytesOf("\x1b]7;file://host/work/a\x07\x1b]7;file://host/work/b\x07"));
    onExecutor(mainThread, h, [](Terminal&) {});
    // Both reports must arrive: a later directory does not replace an earlier one still waiting in
    // the journal.
    EXPECT_EQ(h.target->trace.items(),
              (std::vector<std::string>{"directory file://host/work/a", "directory file://host/work/b"}));
}

TEST(TerminalHostRelay, SlicesParsedWhileTheMainThreadIsBusyShareOneWaitingBlock) {
    // A printing terminal used to queue one main-thread block per 16 KiB
    // slice; with many terminals the main thread fell seconds behind.
    MainThreadScope mainThread;
    // Wraps the real main queue and counts the blocks posted to it, which the trace cannot show.
    auto counting = std::make_shared<CountingMainQueue>(mainThread.main);
    HostedTerminal h({Mode::offMain, counting, std::make_shared<ParseAdmission>(8)});
    constexpr int sliceCount = 12;
    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < sliceCount; ++i) {
        const std::string title = "t" + std::to_string(i);
        // Cursor-home padding: a slice's worth of bytes that notifies nothing.
        text += "\x1b]2;" + title + "\x07";
        // The sequence is three bytes long, hence the step of 3. For a 16 KiB slice that makes
        // 5462 repeats, or 16386 bytes, so consecutive titles lie more than a slice apart and
        // cannot share one.
        for (std::size_t n = 0; n < TerminalHost::sliceBytes; n += 3) text += "\x1b[H";
        expected.push_back("title " + title);
    }
    std::atomic<bool> parsed{false};
    h.host->submitBytes(bytesOf(text), [&] { parsed = true; });
    // The main thread stays busy (nothing is pumped) while every slice ends.
    for (int i = 0; i < 4000 && !parsed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(parsed.load());
    // The first slice with events posts a block. Later slices find it still waiting and add to the
    // same journal, so twelve titles cost one post.
    EXPECT_EQ(counting->posts.load(), 1);
    ASSERT_TRUE(mainThread.pumpUntil([&] { return h.target->trace.items().size() >= expected.size(); }));
    EXPECT_EQ(h.target->trace.items(), expected);
    // Once applied, the next slice's events get a block of their own.
    h.host->submitBytes(bytesOf("\x1b]2;later\x07"));
    ASSERT_TRUE(mainThread.pumpUntil([&] { return h.target->trace.items().size() > expected.size(); }));
    EXPECT_EQ(h.target->trace.items().back(), "title later");
    // The first block has run by now, so the new title could not join it and needed a second post.
    // A count still at 1 would mean the event travelled without a block of its own.
    EXPECT_EQ(counting->posts.load(), 2);
}
