#pragma once
// A view whose foreground job stands in for a coding agent: bash runs a
// silent `sleep` in front (the shell is out of front, a child runs), the
// agent's screens are fed to the view as output, the agent's kind is the
// test's, the reply service answers when the test says so, and the reply's
// and chips' timers run on a clock the test steps: no test waits for time.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QInputMethodEvent>
#include <QTest>

#include "BashHarness.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Terminal/Features/AgentReply/AgentReplyController.h"
#include "Tarnwick/UI/Terminal/Features/AgentTurn/AgentTurnFeature.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"

#include <gtest/gtest.h>

namespace tarnwick {

// Timers on a clock the test steps.
struct SteppedClock {
    using Clock = SuggestingTerminalView::Clock;
    struct Timer {
        Clock::time_point due;
        long long order;
        std::function<void()> work;
    };

    static Clock::duration toDuration(double seconds) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    void schedule(double seconds, std::function<void()> work) {
        timers.push_back({now + toDuration(seconds), nextTimer++, std::move(work)});
    }
    // Steps the clock, running every timer that falls due on the way.
    void advance(double seconds) {
        const Clock::time_point until = now + toDuration(seconds);
        for (;;) {
            auto next = std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == timers.end() || next->due > until) break;
            now = std::max(now, next->due);
            std::function<void()> work = std::move(next->work);
            timers.erase(next);
            work();
        }
        now = until;
    }

    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    std::vector<Timer> timers;
    long long nextTimer = 0;
};

struct AgentReplyHarness : SteppedClock, BashHarness {
    using Done = std::function<void(std::optional<std::string>)>;
    static constexpr int shellWaitMs = 15000;

    explicit AgentReplyHarness(AgentKind agentKind = AgentKind::claude)
        : BashHarness([this](SuggestingTerminalView& v) {
              v.feature<AgentReplyController>().after = [this](double seconds, std::function<void()> work) {
                  schedule(seconds, std::move(work));
              };
          }),
          kind(agentKind) {
        AppSettings::writeBool("cloudSuggest", true);
        TWDebugLog::setCaptureForTesting([this](std::string_view line) {
            std::lock_guard lock(logMutex);
            logLines.emplace_back(line);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return screenHas("tw$"); }, shellWaitMs));
        // No echo: the screen shows only what the test feeds. The echoed
        // word (quoted apart in the typed line) says that stty is done.
        type("stty -echo; echo tw-re''ady; sleep 600");
        enter();
        EXPECT_TRUE(QTest::qWaitFor([&] { return screenHas("tw-ready") && view->hasRunningChild(); }, shellWaitMs));

        view->setClockForTesting([this] { return now; });
        AgentReplyController& reply = view->feature<AgentReplyController>();
        reply.service = [this](const std::string& tail, AgentKind, Done done) {
            requests.push_back(tail);
            answer = std::move(done);
        };
        reply.count = [this](const std::string& counter) { counted.push_back(counter); };
        view->callbacks().foregroundAgentKind = [this]() -> std::optional<AgentKind> { return kind; };
        // The turn has ended: the agent waits for input.
        view->feature<AgentTurnFeature>().agentTurn().agentEventBusy = false;
        // A blank screen, and the checks the shell's output armed run:
        // nothing is pending.
        show("");
        advance(3);
        requests.clear();
        counted.clear();
        std::lock_guard lock(logMutex);
        logLines.clear();
    }
    ~AgentReplyHarness() {
        TWDebugLog::setCaptureForTesting(nullptr);
        AppSettings::remove("cloudSuggest");
        AppSettings::remove("agentReply");
    }

    // Output as the agent would print it, taken through the whole output
    // path (the parse runs off the main thread; its hooks set lastOutputAt).
    void feed(const std::string& bytes) {
        view->setLastOutputAt({});
        view->dataReceived({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, [] {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->lastOutputAt() != decltype(view->lastOutputAt()){}; }, 5000));
    }
    // A whole screen, drawn from the top.
    void show(const std::string& screen) { feed("\x1b[H\x1b[2J" + screen); }

    // An input method composing (or, with no text, done composing).
    void compose(const QString& preedit) {
        QInputMethodEvent event(preedit, {});
        QApplication::sendEvent(view, &event);
    }

    int logged(std::string_view text) {
        std::lock_guard lock(logMutex);
        return static_cast<int>(std::count_if(logLines.begin(), logLines.end(),
                                              [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    std::string ghost() const {
        return view->feature<GhostFeature>().ghostSource == GhostSource::agentReply
                   ? view->feature<GhostFeature>().ghostText.value_or("")
                   : "";
    }

    std::optional<AgentKind> kind;
    std::vector<std::string> requests;
    Done answer;
    std::vector<std::string> counted;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

}  // namespace tarnwick
