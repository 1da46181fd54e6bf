// The assisted terminal view offscreen: what replayed output may do, and the
// typed line, history and debug log over a real bash.
#include <stdlib.h>

#include <fstream>
#include <mutex>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include "BashHarness.h"
#include "Support/HeldHostLock.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/History/HistoryStore.h"
#include "Tarnwick/Core/Recording/OutputRing.h"
#include "Tarnwick/Core/TypedLine/PtySnapshot.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

constexpr int shellWaitMs = 15000;

// The view writes its debug lines only with the log on, and the log decides
// once per process: on before anything asks.
const bool debugLogOn = [] { return ::setenv("TARNWICK_DEBUG", "1", 1) == 0; }();

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Every debug line, whatever the log setting.
struct LogCapture {
    LogCapture() {
        TWDebugLog::setCaptureForTesting([this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        });
    }
    ~LogCapture() { TWDebugLog::setCaptureForTesting(nullptr); }
    int count(std::string_view text) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& l : lines) n += l.find(text) != std::string::npos;
        return n;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(AssistedViewTest, ReplayedOutputActsOnNothingAndKeysWaitForItsEnd) {
    SuggestingTerminalView view;
    view.resize(600, 300);
    int bells = 0, notes = 0, inputs = 0;
    view.callbacks().onBellReceived = [&] { ++bells; };
    view.callbacks().onOscNotification = [&](const std::string&, const std::string&) { ++notes; };
    view.callbacks().onUserInput = [&](std::span<const std::uint8_t>) { ++inputs; };
    const std::string_view acting = "\a\x1b]777;notify;Done;built\x07";

    view.beginKeeperReplay();
    EXPECT_EQ(view.ptyGeneration(), 1);
    view.dataReceived(bytesOf(acting), [] {});
    view.sendInput(bytesOf("typed during replay"));
    for (const auto& [key, text] : {std::pair(Qt::Key_L, "l"), std::pair(Qt::Key_Return, "\r")}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&view, &press);
    }
    EXPECT_EQ(view.typedLine().mirror(), "");
    EXPECT_EQ(view.outcomeRecorder().pendingCmd, std::nullopt);
    // The replay's marker trails the output: once it is parsed, so is the rest.
    bool parsed = false;
    view.dataReceived(bytesOf("replayed\r\n"), [&] { parsed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return parsed; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(bells, 0);
    EXPECT_EQ(notes, 0);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(view.userInputGeneration(), 0);
    EXPECT_EQ(view.activity().lastChunkAt, SuggestingTerminalView::Clock::time_point{});

    view.noteKeeperReplayEnded();
    EXPECT_EQ(inputs, 2);  // the two keys, now
    view.dataReceived(bytesOf(acting), [] {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return bells == 1 && notes == 1; }, 5000));
    view.sendInput(bytesOf("x"));
    EXPECT_EQ(inputs, 3);
    EXPECT_EQ(view.userInputGeneration(), 3);
    ASSERT_NE(view.outputRing(), nullptr);
    EXPECT_NE(view.outputRing()->castText().find("keeper-replay-end"), std::string::npos);
}

// A burst's chunks join runs of the output hooks (one per frame, not one per
// chunk), yet every byte reaches them once and in order, the last chunk
// included; a burst past the MiB bound runs them before its end and reuses
// their buffer, which must carry nothing over.
TEST(AssistedViewTest, OutputHooksSeeEveryByteOfABurstInFewerRuns) {
    SuggestingTerminalView view;
    view.resize(600, 300);
    std::string seen;
    int runs = 0;
    view.callbacks().onRemotePTY = [&](std::span<const std::uint8_t> bytes) {
        ++runs;
        seen.append(bytes.begin(), bytes.end());
    };
    struct Case {
        const char* name;
        int chunks;
        std::size_t padding;
    } cases[] = {{"a lone chunk", 1, 0}, {"a burst", 200, 0}, {"a burst of 3 MiB", 48, 65536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        runs = 0;
        std::string sent;
        int parsed = 0;
        for (int i = 0; i < c.chunks; ++i) {
            const std::string chunk = "chunk " + std::to_string(i) + std::string(c.padding, 'a' + i % 26) + "\r\n";
            sent += chunk;
            view.dataReceived(bytesOf(chunk), [&] { ++parsed; });
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return parsed == c.chunks && seen.size() == sent.size(); }, 15000))
            << seen.size() << " of " << sent.size();
        EXPECT_EQ(seen, sent);
        if (c.chunks == 1)
            EXPECT_EQ(runs, 1);
        else
            EXPECT_LT(runs, c.chunks);
    }
}

TEST(AssistedViewTest, OutputRightAfterAKeyIsNotActivity) {
    SuggestingTerminalView view;
    auto t = SuggestingTerminalView::Clock::time_point{} + std::chrono::hours(1);
    view.setClockForTesting([&] { return t; });
    view.noteInputGuard(std::chrono::milliseconds(300));  // a key's guard
    t += std::chrono::milliseconds(200);
    view.dataReceived(bytesOf("echo"), [] {});
    EXPECT_EQ(view.activity().lastChunkAt, t);
    EXPECT_NE(view.activity().lastOutputAt, t);
    t += std::chrono::milliseconds(200);
    view.dataReceived(bytesOf("output"), [] {});
    EXPECT_EQ(view.activity().lastOutputAt, t);
}

TEST(AssistedViewTest, BashCommandsAreRecordedAndPasswordsNever) {
    ASSERT_TRUE(debugLogOn && TWDebugLog::enabled());
    LogCapture log;
    BashHarness bash;
    ASSERT_TRUE(bash.settleAtPrompt(shellWaitMs));

    bash.type("echo tw-1");
    EXPECT_EQ(bash.view->typedLine().mirror(), "echo tw-1");
    bash.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bash.screenHas("tw-1") && !bash.screenHas("echo tw-1tw"); }, shellWaitMs));
    EXPECT_TRUE(HistoryStore::shared().contains("echo tw-1"));
    EXPECT_EQ(log.count("key: Enter reset mirror=\"echo tw-1\""), 1);
    EXPECT_EQ(bash.view->typedLine().mirror(), "");

    // bash reads the password silently: no output tells the view.
    bash.type("read -s PW");
    bash.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bash.readsSecret(); }, shellWaitMs));
    bash.type("hunter2");
    bash.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bash.readsSecret(); }, shellWaitMs));
    EXPECT_FALSE(HistoryStore::shared().contains("hunter2"));
    EXPECT_EQ(log.count("hunter2"), 0);
    EXPECT_EQ(log.count("secret: ECHO off — suspend ghost/mirror/record"), 1);
    std::ifstream file(HistoryStore::shared().ownHistoryPath());
    const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved.find("hunter2"), std::string::npos);

    // The next prompt ends the turn: the next command is recorded again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bash.view->typedLine().state().secretTurn; }, shellWaitMs));
    bash.type("echo tw-2");
    bash.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return HistoryStore::shared().contains("echo tw-2"); }, shellWaitMs));
}

// Qt delivers a modifier pressed alone as a key press of its own: a chord such
// as Ctrl+Shift+PageUp at the prompt must not cost the line typed so far.
TEST(AssistedViewTest, ModifierKeysPressedAloneKeepTheTypedLine) {
    BashHarness bash;
    ASSERT_TRUE(bash.settleAtPrompt(shellWaitMs));
    bash.type("echo tw-mod");
    const std::pair<Qt::Key, Qt::KeyboardModifiers> modifiers[] = {
        {Qt::Key_Control, Qt::ControlModifier},   {Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Alt, Qt::AltModifier},           {Qt::Key_Super_L, Qt::MetaModifier},
        {Qt::Key_AltGr, Qt::GroupSwitchModifier}, {Qt::Key_CapsLock, Qt::NoModifier},
    };
    for (const auto& [key, mods] : modifiers) {
        bash.key(key, QString(), mods);
        EXPECT_EQ(bash.view->typedLine().mirror(), "echo tw-mod") << "after key " << key;
    }
    bash.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return HistoryStore::shared().contains("echo tw-mod"); }, shellWaitMs));
}

// Bytes written to the pseudo-terminal's master reach the shell as typed
// keys the view never saw.
void typeBehindTheView(BashHarness& bash, std::string_view text) {
    ASSERT_EQ(::write(bash.view->process().childfd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Keys typed the instant a kept pane reattached went down with its replay;
// they wait for the replay's end and then reach the shell in order.
TEST(AssistedViewTest, KeysTypedDuringAReplayReachTheShellAfterIt) {
    BashHarness bash;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bash.screenHas("tw$"); }, shellWaitMs));
    int inputs = 0;
    bash.view->callbacks().onUserInput = [&](std::span<const std::uint8_t>) { ++inputs; };
    for (const bool ends : {false, true}) {
        SCOPED_TRACE(ends ? "the replay ends" : "the replay is noted as ended");
        bash.view->beginKeeperReplay();
        const std::string mark = ends ? "b" : "a";
        bash.type("echo $((6*7))" + mark);
        bash.enter();
        EXPECT_EQ(inputs, 0);
        ends ? bash.view->endKeeperReplay() : bash.view->noteKeeperReplayEnded();
        EXPECT_GT(inputs, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return bash.screenHas("42" + mark); }, shellWaitMs));
        inputs = 0;
    }
}

TEST(AssistedViewTest, APasswordPromptLeftByAReplayIsKnownAtItsEnd) {
    LogCapture log;
    BashHarness bash;
    // The prompt's own output hooks run first: under load they could come
    // after the silent read began and find its prompt, as live output would.
    ASSERT_TRUE(bash.settleAtPrompt(shellWaitMs));
    bash.view->beginKeeperReplay();
    typeBehindTheView(bash, "read -s PW\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bash.readsSecret(); }, shellWaitMs));
    // Output parsed after the read began still finds no secret turn mid-replay.
    bool parsed = false;
    bash.view->dataReceived(bytesOf(""), [&] { parsed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return parsed; }, shellWaitMs));
    EXPECT_FALSE(bash.view->typedLine().state().secretTurn);

    // No output follows the replay's end: the prompt is found there and then.
    bash.view->noteKeeperReplayEnded();
    EXPECT_TRUE(bash.view->typedLine().state().secretTurn);
    EXPECT_EQ(log.count("secret: ECHO off — suspend ghost/mirror/record"), 1);
    bash.type("hunter2");
    bash.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bash.readsSecret(); }, shellWaitMs));
    EXPECT_FALSE(HistoryStore::shared().contains("hunter2"));
    EXPECT_EQ(log.count("hunter2"), 0);
}

// After a replay each foreground sample asks whether a program in front has
// bracketed paste on. While a program prints, its parser holds the terminal
// slice after slice; a sample then must not keep the window waiting for it.
TEST(AssistedViewTest, AForegroundSampleAfterAReplayDoesNotWaitForAHeldTerminal) {
    BashHarness bash;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bash.screenHas("tw$"); }, shellWaitMs));
    typeBehindTheView(bash, "sleep 30\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bash.view->hasRunningChild(); }, shellWaitMs));
    // Readline turns bracketed paste off when it hands the line over.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !bash.view->withTerminalState([&] { return bash.view->getTerminal().modes.bracketedPasteMode; });
        },
        shellWaitMs));
    bash.view->beginKeeperReplay();
    bash.view->noteKeeperReplayEnded();  // the seed is due at the next samples

    ansiloom::testing::HeldHostLock parser(bash.view->host().stateLock());
    bash.view->sampleForegroundNow();
    EXPECT_TRUE(parser.stillHeld());
    parser.release();
    bash.view->sampleForegroundNow();  // free again: the sample reads it
    typeBehindTheView(bash, "\x03");
}

// The foreground is sampled a while after output. Output that comes while a
// sample is already set brings one more after it: here the "x" comes before
// the sample that finds the second sleep, and cat, which prints nothing,
// takes the terminal only after that sample.
TEST(AssistedViewTest, AQuietProgramStartedAfterASampleIsStillSeenInFront) {
    BashHarness bash;
    ASSERT_TRUE(bash.settleAtPrompt(shellWaitMs));
    bash.type("sleep 0.2; printf x; sleep 0.15; cat");
    bash.enter();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return bash.view->foregroundWatch().lastReportedProcess() == std::optional<std::string>("cat"); }, 5000))
        << bash.view->foregroundWatch().lastReportedProcess().value_or("(the shell)");
}

TEST(AssistedViewTest, FiveMismatchesWithTheGridTurnTheGhostOffButRecordingGoesOn) {
    LogCapture log;
    BashHarness bash;
    ASSERT_TRUE(bash.settleAtPrompt(shellWaitMs));
    bash.type("echo tw-m");
    ASSERT_EQ(bash.view->typedLine().mirror(), "echo tw-m");
    // The view writes on its own thread: the line first, then the bytes behind it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bash.screenHas("tw$ echo tw-m"); }, shellWaitMs));
    // Each round: a character the mirror missed is a mismatch (the mirror
    // goes untracked), the next output rebuilds the mirror from the grid.
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(bash.view->typedLine().state().ghostDisabledForSession);
        typeBehindTheView(bash, "x");
        const std::string mismatch = "verify: mismatch #" + std::to_string(round) + " ";
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(mismatch) == 1; }, shellWaitMs));
        EXPECT_EQ(bash.view->typedLine().mirror(), std::nullopt);
        typeBehindTheView(bash, "y");
        ASSERT_TRUE(QTest::qWaitFor([&] { return bash.view->typedLine().mirror().has_value(); }, shellWaitMs));
    }
    EXPECT_TRUE(bash.view->typedLine().state().ghostDisabledForSession);
    EXPECT_EQ(log.count("verify: ghost disabled for session"), 1);
    EXPECT_EQ(bash.view->typedLine().mirror(), "echo tw-mxyxyxyxyxy");
    bash.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return HistoryStore::shared().contains("echo tw-mxyxyxyxyxy"); }, shellWaitMs));
}

// The grid holds a wide character's second half and a cluster's index: read
// as text they must agree with the typed line, or the ghost goes away.
TEST(AssistedViewTest, WideCharactersAndClustersAtThePromptAgreeWithTheGrid) {
    LogCapture log;
    BashHarness bash;
    ASSERT_TRUE(bash.settleAtPrompt(shellWaitMs));
    const int verifiesBefore = bash.view->typedLine().verifiesRun();
    bash.type("echo ");
    for (const char* text : {"你", "好", " ", "👍🏽", " ", "x"}) bash.key(0, QString::fromUtf8(text));
    const std::string typed = "echo 你好 👍🏽 x";
    ASSERT_EQ(bash.view->typedLine().mirror(), typed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bash.screenHas("tw$ echo 你好"); }, shellWaitMs));
    // Past the check that follows the echo once output settles.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return bash.view->typedLine().verifiesRun() > verifiesBefore && !bash.view->typedLine().verifyPending();
        },
        shellWaitMs));
    EXPECT_EQ(log.count("verify: mismatch"), 0);
    EXPECT_EQ(bash.view->typedLine().mirror(), typed);
    bash.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return HistoryStore::shared().contains(typed); }, shellWaitMs));
}

TEST(AssistedViewTest, OneKeyMonitorFollowsTheViewIntoAnotherWindow) {
    QWidget other;  // outlives the harness, which ends the shell of the view it now holds
    BashHarness bash;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bash.screenHas("tw$"); }, shellWaitMs));
    auto* layout = new QVBoxLayout(&other);
    layout->addWidget(bash.view);
    other.resize(700, 300);
    other.show();
    bash.view->setFocus();
    EXPECT_TRUE(bash.view->hasKeyMonitor());
    // A second monitor would take the Backspace twice.
    bash.type("echo tw-kmx");
    bash.key(Qt::Key_Backspace, "\x7f");
    EXPECT_EQ(bash.view->typedLine().mirror(), "echo tw-km");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bash.screenHas("tw$ echo tw-km"); }, shellWaitMs));
    bash.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return HistoryStore::shared().contains("echo tw-km"); }, shellWaitMs));
}

}  // namespace
}  // namespace tarnwick
