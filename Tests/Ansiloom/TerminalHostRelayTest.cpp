#include "Ansiloom/TerminalDelegateRelay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Ansiloom/EventCollector.h"
#include "HostTestSupport.h"

using namespace ansiloom;
using namespace ansiloom::testing;
using Mode = TerminalHost::Mode;

namespace {
// Runs `work` on the host's executor in a user operation and waits until the
// main thread has received everything it journaled.
void onExecutor(MainThreadScope& mainThread, HostedTerminal& h, std::function<void(Terminal&)> work) {
    std::atomic<bool> delivered{false};
    h.host->submitUser([&] { work(*h.terminal); });
    h.host->submitReplayEndFence([&] { delivered = true; });
    ASSERT_TRUE(mainThread.pumpUntil([&] { return delivered.load(); }));
}
}  // namespace

TEST(TerminalHostRelay, ApplyTurnsEachEventBackIntoItsCall) {
    MainThreadScope mainThread;
    Terminal terminal(nullptr, TerminalOptions{});
    const struct {
        const char* name;
        TerminalEvent event;
        std::vector<std::string> plain;
        std::vector<std::string> view;  // empty: same as plain
    } cases[] = {
        {"notify", events::Notify{"t", "b"}, {"notify t/b"}, {}},
        {"title", events::TitleChanged{"x"}, {"title x"}, {}},
        {"icon title", events::IconTitleChanged{"i"}, {"iconTitle i"}, {}},
        {"palette entry", events::PaletteChanged{5}, {"colorChanged 5"}, {}},
        {"whole palette", events::PaletteChanged{}, {"colorChanged all"}, {}},
        {"foreground only", events::ReportColorsChanged{Color{7, 0, 0}, std::nullopt, std::nullopt}, {"fg 7"}, {}},
        {"all three colours",
         events::ReportColorsChanged{Color{1, 0, 0}, Color{2, 0, 0}, std::optional<Color>(Color{3, 0, 0})},
         {"fg 1", "bg 2", "cursorColor 3"},
         {}},
        {"cursor colour reset leaves the others alone",
         events::ReportColorsChanged{std::nullopt, std::nullopt, std::optional<std::optional<Color>>(std::in_place, std::nullopt)},
         {"cursorColor reset"},
         {}},
        {"size", events::SizeChanged{100, 30, 7}, {"sizeChanged"}, {"applySize 100x30 gen 7"}},
        {"buffer", events::BufferActivated{true}, {"bufferActivated"}, {"updateScroller"}},
        {"mouse", events::MouseModeChanged{MouseMode::anyEvent}, {"mouseModeChanged"}, {"applyMouseMode 4"}},
        {"prompt",
         events::Prompt{PromptEvent{.marker = {PromptMarker::Kind::commandStart, {}}, .globalRow = 9, .cursorCol = 2}},
         {"promptMarker 1"},
         {"promptEvent row 9 col 2 cursorRow 0"}},
        {"directory", events::DirectoryChanged{"/tmp"}, {"directoryUpdated"}, {}},
        {"document", events::DocumentChanged{"f"}, {"documentUpdated"}, {}},
        {"hidden cursor", events::CursorVisibilityChanged{true}, {"hideCursor"}, {}},
        {"shown cursor", events::CursorVisibilityChanged{false}, {"showCursor"}, {}},
        {"sync", events::SyncOutputChanged{true}, {"sync on"}, {}},
        {"scrolled", events::Scrolled{12}, {"scrolled 12"}, {}},
        {"send", events::Send{{'o', 'k'}}, {"send ok"}, {}},
        {"bell", events::Bell{}, {"bell"}, {}},
        {"linefeed", events::Linefeed{}, {"linefeed"}, {}},
        {"selection", events::SelectionChanged{}, {"selectionChanged"}, {}},
        {"clipboard", events::ClipboardCopy{{'c'}}, {"clipboard c"}, {}},
        {"iTerm", events::ITermContent{{'z'}}, {"iTerm z"}, {}},
        {"progress", events::Progress{ProgressReport{ProgressReportState::error, 50}}, {"progress 2"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool view : {false, true}) {
            RecordingTarget target(mainThread.main);
            target.viewForms = view;
            TerminalDelegateRelay::apply(c.event, target, terminal);
            EXPECT_EQ(target.trace.items(), view && !c.view.empty() ? c.view : c.plain);
        }
    }
}

TEST(TerminalHostRelay, SliceEventsArriveOnTheMainThreadInOrder) {
    MainThreadScope mainThread;
    for (Mode mode : {Mode::offMain, Mode::inlineMain}) {
        SCOPED_TRACE(modeName(mode));
        HostedTerminal h({mode, nullptr, std::make_shared<ParseAdmission>(8)});
        std::atomic<bool> done{false};
        // Titles, a bell, then a reply and a colour report sent from the parser side.
        h.host->submitBytes(bytesOf("\x1b]2;one\x07\x1b]2;two\x07\x07\x1b]112\x07"));
        h.host->submitUser([&] {
            const std::uint8_t reply[] = {'r'};
            h.terminal->delegate()->send(*h.terminal, reply);
        });
        h.host->submitReplayEndFence([&] { done = true; });
        ASSERT_TRUE(mainThread.pumpUntil([&] { return done.load(); }));
        EXPECT_EQ(h.target->trace.items(),
                  (std::vector<std::string>{"title one", "title two", "bell", "cursorColor reset", "send r"}));
        EXPECT_EQ(h.host->collector().shadowCount(),
                  (std::map<std::string, int>{{"bell", 1}, {"title", 2}, {"reportColors", 1}, {"send", 1}}));
    }
}

TEST(TerminalHostRelay, RepliesFromTheMainThreadGoOutAtOnceAfterEarlierEvents) {
    MainThreadScope mainThread;
    HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)});
    std::atomic<bool> parsed{false};
    h.host->submitBytes(bytesOf("\x07"), [&] { parsed = true; });
    // Wait without running main-thread work, so the bell stays undelivered.
    for (int i = 0; i < 2000 && !parsed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(parsed.load());
    // A reply made on the main thread under the lock is delivered at once,
    // ahead of the bell's block.
    h.host->withTerminalState([&] {
        const std::uint8_t reply[] = {'m'};
        h.terminal->delegate()->send(*h.terminal, reply);
    });
    EXPECT_EQ(h.target->trace.items(), (std::vector<std::string>{"send m"}));
    // The bell's block may still be on its way from the executor.
    EXPECT_TRUE(mainThread.pumpUntil([&] { return h.target->trace.items().size() >= 2; }));
    EXPECT_EQ(h.target->trace.items(), (std::vector<std::string>{"send m", "bell"}));
}

TEST(TerminalHostRelay, PromptEventCarriesTheAbsoluteRow) {
    MainThreadScope mainThread;
    TerminalOptions options;
    options.scrollback = 90;
    HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)}, options);
    h.target->viewForms = true;
    std::string feed(24 + 90 + 10, '\n');  // fill the screen, the scrollback, then trim 10 lines
    h.host->submitBytes(bytesOf(feed));
    onExecutor(mainThread, h, [](Terminal&) {});
    h.target->trace.clear();
    onExecutor(mainThread, h, [&](Terminal& t) {
        ASSERT_EQ(t.buffer().totalLinesTrimmed(), 10);
        ASSERT_EQ(t.buffer().yBase(), 90);
        t.buffer().setX(3);
        t.buffer().setY(5);
        t.delegate()->promptMarker(t, PromptMarker{PromptMarker::Kind::promptStart, {}});
    });
    EXPECT_EQ(h.target->trace.items(), (std::vector<std::string>{"promptEvent row 105 col 3 cursorRow 5"}));
}

TEST(TerminalHostRelay, BufferSwitchDropsTheSelectionBeforeJournaling) {
    MainThreadScope mainThread;
    HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)});
    h.target->viewForms = true;
    onExecutor(mainThread, h, [&](Terminal& t) {
        t.activateAltBuffer(std::nullopt);
        t.delegate()->bufferActivated(t);
    });
    EXPECT_EQ(h.target->trace.items(), (std::vector<std::string>{"dropSelection off main", "updateScroller"}));
}

TEST(TerminalHostRelay, JournalWaitsForATargetAndIsDroppedWithIt) {
    MainThreadScope mainThread;
    HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)});
    auto late = h.target;
    auto relay = h.host->makeRelay(std::weak_ptr<TerminalDelegate>());  // no target yet
    h.terminal->setDelegate(relay.get());
    onExecutor(mainThread, h, [&](Terminal& t) { t.delegate()->bell(t); });
    EXPECT_EQ(late->trace.size(), 0u);
    // A relay over the target finds the waiting journal at the next flush.
    auto withTarget = h.host->makeRelay(late);
    h.terminal->setDelegate(withTarget.get());
    onExecutor(mainThread, h, [&](Terminal& t) { t.delegate()->linefeed(t); });
    EXPECT_EQ(late->trace.items(), (std::vector<std::string>{"bell", "linefeed"}));
}

TEST(TerminalHostCollector, ShadowLogKeepsTheNewestHalfPastItsLimit) {
    EventCollector collector;
    collector.setRetainShadowEvents(true);
    for (int i = 0; i < 600; ++i) collector.recordShadow(events::Scrolled{i}, EventFamily::scrolled);
    const auto log = collector.shadowLog();
    ASSERT_EQ(log.size(), 344u);
    EXPECT_EQ(std::get<events::Scrolled>(log.front()).yDisp, 256);
    EXPECT_EQ(std::get<events::Scrolled>(log.back()).yDisp, 599);
    EXPECT_EQ(collector.shadowCount(), (std::map<std::string, int>{{"scrolled", 600}}));
}

TEST(TerminalHostCollector, FamiliesByRawValue) {
    const struct {
        int raw;
        std::optional<std::string_view> name;
    } cases[] = {{0, "cursor"}, {3, "send"}, {11, "host"}, {18, "reportColors"}, {19, std::nullopt}, {-1, std::nullopt}};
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
    struct DirectoryTarget : RecordingTarget {
        using RecordingTarget::RecordingTarget;
        void applyDirectory(Terminal&, const std::optional<std::string>& directory) override {
            trace.add("applyDirectory " + directory.value_or("none"));
        }
    };
    MainThreadScope mainThread;
    HostedTerminal h({Mode::offMain, nullptr, std::make_shared<ParseAdmission>(8)});
    auto target = std::make_shared<DirectoryTarget>(MainQueue::shared());
    h.terminal->setDelegate(h.host->makeRelay(target).get());
    h.host->submitBytes(bytesOf("\x1b]7;file://host/work/a\x07\x1b]7;file://host/work/b\x07"));
    onExecutor(mainThread, h, [](Terminal&) {});
    EXPECT_EQ(target->trace.items(),
              (std::vector<std::string>{"applyDirectory file://host/work/a", "applyDirectory file://host/work/b"}));
}
