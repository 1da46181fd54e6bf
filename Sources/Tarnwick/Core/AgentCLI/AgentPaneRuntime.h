#pragma once
// The live side of an agent-owned pane: the run the agent typed last, the
// clients waiting on the pane (watchers) and the timers that end runs and
// waits. Every watcher is answered exactly once (pattern found, run ended,
// runs invalidated, time-out) or dropped silently when its client left.
// Main thread only; `respond` may re-enter the runtime.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Terminal/PromptMarker.h"
#include "Tarnwick/Core/AgentCLI/AgentPaneState.h"
#include "Tarnwick/Core/AgentCLI/AgentPaneView.h"
#include "Tarnwick/Core/AgentCLI/AnsiStripper.h"
#include "Tarnwick/Core/AgentCLI/OutputMatcher.h"
#include "Tarnwick/Core/AgentCLI/RuntimeClock.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "TarnwickCLIProto/CLIRecords.h"

namespace tarnwick {

class AgentPaneRuntime {
public:
    using Date = RuntimeClock::Date;
    using ConnectionID = std::uint64_t;
    using Respond = std::function<void(const cliproto::CLIResponse&)>;

    static constexpr std::chrono::seconds cMarkDeadline{10};
    static constexpr std::chrono::milliseconds fgFallbackInterval{500};
    static constexpr std::chrono::milliseconds fgQuietTime{500};
    static constexpr std::chrono::seconds secretProbeInterval{1};
    static constexpr std::chrono::milliseconds secretProbeDebounce{200};
    static constexpr std::chrono::seconds secretLockTime{10};
    // Each watcher pins a client connection and a matcher window; a runaway
    // agent looping on "wait" would otherwise grow both without bound.
    static constexpr std::size_t maxWatchersPerPane = 64;
    static constexpr double minWaitSeconds = 1;
    static constexpr double maxWaitSeconds = 600;
    static constexpr double defaultWaitSeconds = 30;

    struct Watcher {
        enum class Kind { match, done };
        std::uint64_t id = 0;
        ConnectionID connectionID = 0;
        Kind kind = Kind::match;
        std::optional<std::uint64_t> runID;
        std::optional<OutputMatcher> matcher;
        Respond respond;
        std::optional<RuntimeClock::TimerID> deadline;
    };

    // What a pane's text goes through before an agent reads it.
    using Redact = std::function<std::string(std::string_view)>;

    AgentPaneRuntime(
        std::weak_ptr<AgentPaneView> view, RuntimeClock& clock,
        Redact redact = [](std::string_view text) { return Redactor::redact(text); });
    ~AgentPaneRuntime();
    AgentPaneRuntime(const AgentPaneRuntime&) = delete;
    AgentPaneRuntime& operator=(const AgentPaneRuntime&) = delete;

    // A request's timeoutMs as a watcher's waiting time in seconds.
    static double waitSeconds(std::optional<std::int64_t> timeoutMs);

    bool isIdle() const { return !state_.activeRun.has_value(); }
    const AgentPaneState& state() const { return state_; }
    std::uint64_t outputSeq() const { return outputSeq_; }
    std::size_t watcherCount() const { return watchers_.size(); }
    bool secretProbeRunning() const { return secretProbeTimer_.has_value(); }
    Date secretLockUntil{};  // the terminal view writes it too

    // Call only when idle, after the command was typed. From here until the
    // typed line's echo has passed (its line end, or a C mark), no match
    // watcher searches: the command's own text is not its output.
    std::uint64_t beginRun(Date now);
    bool echoPending() const { return echo_.has_value(); }

    // A D mark's exit code: none counts as 0; a value outside 32 bits ends
    // the run with no exit code.
    void handleMark(ansiloom::PromptMarker::Kind kind, std::optional<std::int64_t> exitCode,
                    bool shellIsForeground);
    void handleMark(const ansiloom::PromptMarker& marker, bool shellIsForeground);
    void ingest(std::span<const std::uint8_t> chunk);

    // The new watcher's id, or nothing when the pane has maxWatchersPerPane
    // already (the caller answers "watcher-limit").
    std::optional<std::uint64_t> addMatchWatcher(std::string_view pattern, std::optional<std::uint64_t> runID,
                                                 ConnectionID connectionID, double timeout, Respond respond);
    std::optional<std::uint64_t> addDoneWatcher(std::uint64_t runID, ConnectionID connectionID, double timeout,
                                                Respond respond);

    void invalidateAll(const AgentPaneState::AnyEvent& event, const std::string& error);
    void dropWatchers(ConnectionID connectionID);

private:
    using WatcherPtr = std::shared_ptr<Watcher>;

    // The echo of the active run's command line, until it has passed.
    struct Echo {
        std::uint64_t runID = 0;
        AnsiStripper stripper;
        // Set by the run's C or D mark: chunks numbered above it come after
        // the mark.
        std::optional<std::uint64_t> startedAfterSeq;
    };

    std::optional<std::uint64_t> addWatcher(WatcherPtr watcher, double timeout);
    void echoPassesAfterMark();
    void endEcho();
    void armCDeadline(std::uint64_t runID);
    void cDeadlineFired(std::uint64_t runID);
    void armFgFallback();
    void fgFallbackTick();
    void deliver(const std::vector<AgentPaneState::AnyCompletion>& completions);
    bool checkSecretAndMaybeInvalidate(bool debounced);
    void syncSecretProbe();
    void fireTimeout(std::uint64_t watcherID, std::int64_t seconds);
    // Takes the watcher out of the list and stops its deadline; false when it
    // was no longer there (already answered or dropped).
    bool detach(const WatcherPtr& watcher);
    void stopTimer(std::optional<RuntimeClock::TimerID>& timer);

    std::weak_ptr<AgentPaneView> view_;
    RuntimeClock& clock_;
    Redact redact_;
    AgentPaneState state_;
    std::uint64_t outputSeq_ = 0;
    std::optional<Echo> echo_;
    std::vector<WatcherPtr> watchers_;
    std::uint64_t nextRunID_ = 1;
    std::uint64_t nextWatcherID_ = 1;
    std::map<std::uint64_t, RuntimeClock::TimerID> cDeadlineTimers_;
    std::optional<RuntimeClock::TimerID> fgFallbackTimer_;
    std::optional<RuntimeClock::TimerID> secretProbeTimer_;
    Date lastSecretProbeAt_{};
    // Timer callbacks hold this weakly: they do nothing once the runtime is gone.
    std::shared_ptr<AgentPaneRuntime*> alive_;
};

}  // namespace tarnwick
