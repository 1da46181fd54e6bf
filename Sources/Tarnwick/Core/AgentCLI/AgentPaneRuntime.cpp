/*
 * Follows the commands run in one pane and answers watchers that wait for a run to end or for a
 * pattern in the output. Prompt marks and timers drive state_, whose completions reach done
 * watchers through deliver, while ingest feeds output chunks to match watchers. A watcher is
 * detached before its respond is called, so it gets at most one answer even if respond calls back
 * in here. While watchers wait, a repeating probe ends them all once the shell reads a secret or
 * the terminal cannot be examined. Nothing here locks, so calls and timer callbacks must share one
 * thread.
 */
#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

using cliproto::CLIResponse;

namespace {

CLIResponse failure(const std::string& error, const std::string& message) {
    CLIResponse r;
    r.v = 1;
    r.ok = false;
    r.error = error;
    r.message = message;
    return r;
}

// Rounds to the nearest millisecond: 1.5 gives 1500.
std::chrono::milliseconds secondsToMs(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000.0)));
}

}  // namespace

// alive_ holds a pointer to this object, and timer callbacks keep only a weak reference to it, so
// one that runs after destruction does nothing.
AgentPaneRuntime::AgentPaneRuntime(std::weak_ptr<AgentPaneView> view, RuntimeClock& clock, Redact redact)
    : view_(std::move(view)),
      clock_(clock),
      redact_(std::move(redact)),
      alive_(std::make_shared<AgentPaneRuntime*>(this)) {}

// Stops the timers but answers nobody: watchers still waiting are released without a respond call.
AgentPaneRuntime::~AgentPaneRuntime() {
    for (auto& w : watchers_) stopTimer(w->deadline);
    for (auto& [run, timer] : cDeadlineTimers_) clock_.stopTimer(timer);
    stopTimer(fgFallbackTimer_);
    stopTimer(secretProbeTimer_);
}

// A missing timeout takes the default, and both cases are then held within the limits: 1500 ms
// becomes 1.5 s unless the limits move it, and a negative value becomes the minimum.
double AgentPaneRuntime::waitSeconds(std::optional<std::int64_t> timeoutMs) {
    double seconds = timeoutMs ? static_cast<double>(*timeoutMs) / 1000.0 : defaultWaitSeconds;
    return std::clamp(seconds, minWaitSeconds, maxWaitSeconds);
}

void AgentPaneRuntime::stopTimer(std::optional<RuntimeClock::TimerID>& timer) {
    if (timer) clock_.stopTimer(*timer);
    timer.reset();
}

// Starts a run whose typed command line the terminal will echo. Watchers already waiting for a
// pattern skip to the end of that line, so they do not match the command's own text.
std::uint64_t AgentPaneRuntime::beginRun(Date now) {
    const std::uint64_t id = nextRunID_++;
    state_.apply(AgentPaneState::Event::RunInjected{id, now}, now);
    armCDeadline(id);
    echo_ = Echo{.runID = id};
    for (const auto& w : watchers_)
        if (w->matcher) w->matcher->skipToLineEnd();
    return id;
}

// A mark may be handled before the output that carried it is ingested: that
// chunk can still hold the echo, so only later ones count as after it.
void AgentPaneRuntime::echoPassesAfterMark() {
    // The first mark fixes the value. With outputSeq_ at 7 it becomes 8: chunk 8 may still hold
    // the echo, and chunk 9 is the first to end it in ingest.
    if (echo_ && !echo_->startedAfterSeq) echo_->startedAfterSeq = outputSeq_ + 1;
}

// Ends the echo without a line feed having been seen; matchers still skipping are armed here, or
// they would go on waiting for one.
void AgentPaneRuntime::endEcho() {
    echo_.reset();
    for (const auto& w : watchers_)
        if (w->matcher && w->matcher->skippingToLineEnd()) w->matcher->armed = true;
}

void AgentPaneRuntime::armCDeadline(std::uint64_t runID) {
    std::weak_ptr<AgentPaneRuntime*> alive = alive_;
    cDeadlineTimers_[runID] = clock_.startTimer(cMarkDeadline, false, [alive, runID] {
        if (auto self = alive.lock()) (*self)->cDeadlineFired(runID);
    });
}

// No start mark came in time for this run. If the state now waits for the shell to return to the
// foreground instead, polling for that begins.
void AgentPaneRuntime::cDeadlineFired(std::uint64_t runID) {
    if (auto it = cDeadlineTimers_.find(runID); it != cDeadlineTimers_.end()) {
        clock_.stopTimer(it->second);
        cDeadlineTimers_.erase(it);
    }
    state_.apply(AgentPaneState::Event::CDeadlineExpired{runID}, clock_.now());
    if (state_.activeRun && state_.activeRun->awaitingFgFallback) armFgFallback();
}

void AgentPaneRuntime::armFgFallback() {
    // One timer serves the pane, so a second request while it runs changes nothing.
    if (fgFallbackTimer_) return;
    std::weak_ptr<AgentPaneRuntime*> alive = alive_;
    fgFallbackTimer_ = clock_.startTimer(fgFallbackInterval, true, [alive] {
        if (auto self = alive.lock()) (*self)->fgFallbackTick();
    });
}

// Takes a run as ended once the shell is in the foreground and the output has been quiet for long
// enough. Until both hold, the timer keeps ticking; it stops when the run no longer waits for this
// or the view is gone.
void AgentPaneRuntime::fgFallbackTick() {
    auto view = view_.lock();
    if (!state_.activeRun || !state_.activeRun->awaitingFgFallback || !view) {
        stopTimer(fgFallbackTimer_);
        return;
    }
    if (!view->isShellForeground()) return;
    const Date now = clock_.now();
    if (now - view->lastOutputAt() < fgQuietTime) return;
    auto completions = state_.apply(AgentPaneState::Event::FgReturnedQuiet{state_.activeRun->id}, now);
    stopTimer(fgFallbackTimer_);
    // Quiet for a while: whatever the line printed has been read.
    if (!completions.empty() && echo_) endEcho();
    deliver(completions);
}

void AgentPaneRuntime::handleMark(const ansiloom::PromptMarker& marker, bool shellIsForeground) {
    std::optional<std::int64_t> exit;
    if (marker.exitCode) exit = *marker.exitCode;
    handleMark(marker.kind, exit, shellIsForeground);
}

void AgentPaneRuntime::handleMark(ansiloom::PromptMarker::Kind kind, std::optional<std::int64_t> exitCode,
                                  bool shellIsForeground) {
    using Kind = ansiloom::PromptMarker::Kind;
    const Date now = clock_.now();
    if (kind == Kind::commandExecuted) {
        std::optional<std::uint64_t> before;
        if (state_.activeRun) before = state_.activeRun->id;
        state_.apply(AgentPaneState::Event::OscC{now}, now);
        // True only if the same run is still active and the mark moved it out of its injected
        // state. Otherwise the mark did not start this run, and its deadline must keep running.
        if (before && state_.activeRun && state_.activeRun->id == *before && !state_.activeRun->isInjected()) {
            if (auto it = cDeadlineTimers_.find(*before); it != cDeadlineTimers_.end()) {
                clock_.stopTimer(it->second);
                cDeadlineTimers_.erase(it);
            }
            echoPassesAfterMark();
        }
        return;
    }
    if (kind != Kind::commandFinished) return;
    const std::int64_t given = exitCode.value_or(0);
    // A missing status counts as 0. One outside 32 bits, such as 3000000000, is passed on as 0 and
    // then cleared from the completions and the last run, so nobody is told of a false success.
    const bool fits = given >= std::numeric_limits<std::int32_t>::min() && given <= std::numeric_limits<std::int32_t>::max();
    auto completions = state_.apply(
        AgentPaneState::Event::OscD{fits ? static_cast<std::int32_t>(given) : 0, shellIsForeground}, now);
    if (!fits) {
        // The run did end by its marks, but its status cannot be told.
        for (auto& c : completions)
            if (auto* done = std::get_if<AgentPaneState::Completion::Completed>(&c)) done->exit.reset();
        if (!completions.empty() && state_.lastRun) state_.lastRun->exit.reset();
    }
    if (!completions.empty()) echoPassesAfterMark();
    deliver(completions);
}

// Removing the watcher is what gives the right to answer it: false means someone else already did,
// and the caller must not respond. Pass a copy of the pointer, not the list's own element, which
// the erase would overwrite or destroy.
bool AgentPaneRuntime::detach(const WatcherPtr& watcher) {
    auto it = std::find(watchers_.begin(), watchers_.end(), watcher);
    if (it == watchers_.end()) return false;
    stopTimer(watcher->deadline);
    watchers_.erase(it);
    return true;
}

// Numbers the chunk, updates the echo, checks for a secret prompt and only then matches, so a
// chunk that arrives with such a prompt is not searched when the check finds it. With no watchers,
// only the number and the echo are kept up.
void AgentPaneRuntime::ingest(std::span<const std::uint8_t> chunk) {
    const std::uint64_t seq = ++outputSeq_;
    bool echoEnds = false;
    if (echo_) {
        if (echo_->startedAfterSeq && seq > *echo_->startedAfterSeq)
            endEcho();
        else
            // Each matcher finds the line end in this chunk itself.
            echoEnds = echo_->stripper.feed(chunk).find('\n') != std::string::npos;
    }
    if (watchers_.empty()) {
        if (echoEnds) echo_.reset();
        return;
    }
    if (checkSecretAndMaybeInvalidate(true)) return;
    const auto present = watchers_;
    std::vector<std::pair<WatcherPtr, std::string>> matched;
    for (const auto& w : present) {
        if (w->kind != Watcher::Kind::match || !w->matcher) continue;
        if (auto line = w->matcher->consume(chunk, seq)) matched.emplace_back(w, std::move(*line));
    }
    if (echoEnds) echo_.reset();
    // Answered after the scan, each only if still waiting: a respond that
    // re-enters (connection gone) may have dropped the others meanwhile.
    bool any = false;
    for (auto& [w, line] : matched) {
        if (!detach(w)) continue;
        any = true;
        CLIResponse r;
        r.v = 1;
        r.ok = true;
        r.matched = std::move(line);
        w->respond(r);
    }
    if (any) syncSecretProbe();
}

void AgentPaneRuntime::deliver(const std::vector<AgentPaneState::AnyCompletion>& completions) {
    if (completions.empty()) return;
    for (const auto& c : completions) {
        const auto* done = std::get_if<AgentPaneState::Completion::Completed>(&c);
        if (!done) continue;
        // A copy, because a respond may add or remove watchers during the loop.
        const auto present = watchers_;
        for (const auto& w : present) {
            if (w->kind != Watcher::Kind::done || w->runID != done->id) continue;
            if (!detach(w)) continue;
            CLIResponse r;
            r.v = 1;
            r.ok = true;
            r.done = true;
            if (done->exit) r.exit = *done->exit;
            r.method = done->method;
            w->respond(r);
        }
    }
    syncSecretProbe();
}

std::optional<std::uint64_t> AgentPaneRuntime::addWatcher(WatcherPtr watcher, double timeout) {
    // A full pane refuses the watcher; respond is not called, so the caller has to answer.
    if (watchers_.size() >= maxWatchersPerPane) return std::nullopt;
    watcher->id = nextWatcherID_++;
    watchers_.push_back(watcher);
    const std::uint64_t id = watcher->id;
    // Used only in the message: 2.5 waits 2500 ms but reports "2s".
    const auto whole = static_cast<std::int64_t>(timeout);
    std::weak_ptr<AgentPaneRuntime*> alive = alive_;
    // Captures the number, not the watcher, so a timeout that comes after the answer finds
    // nothing.
    watcher->deadline = clock_.startTimer(secondsToMs(timeout), false, [alive, id, whole] {
        if (auto self = alive.lock()) (*self)->fireTimeout(id, whole);
    });
    syncSecretProbe();
    return id;
}

std::optional<std::uint64_t> AgentPaneRuntime::addMatchWatcher(std::string_view pattern,
                                                               std::optional<std::uint64_t> runID,
                                                               ConnectionID connectionID, double timeout,
                                                               Respond respond) {
    auto w = std::make_shared<Watcher>();
    w->connectionID = connectionID;
    w->kind = Watcher::Kind::match;
    w->runID = runID;
    w->matcher.emplace(pattern, outputSeq_, redact_);
    // The echoed command line may still be on its way, and the pattern could match it.
    if (runID || echo_) w->matcher->skipToLineEnd();
    w->respond = std::move(respond);
    return addWatcher(std::move(w), timeout);
}

// Add it before the run ends: completions are not kept for later watchers, so one added afterwards
// can only time out or be invalidated.
std::optional<std::uint64_t> AgentPaneRuntime::addDoneWatcher(std::uint64_t runID, ConnectionID connectionID,
                                                              double timeout, Respond respond) {
    auto w = std::make_shared<Watcher>();
    w->connectionID = connectionID;
    w->kind = Watcher::Kind::done;
    w->runID = runID;
    w->respond = std::move(respond);
    return addWatcher(std::move(w), timeout);
}

void AgentPaneRuntime::fireTimeout(std::uint64_t watcherID, std::int64_t seconds) {
    auto it = std::find_if(watchers_.begin(), watchers_.end(), [&](const WatcherPtr& w) { return w->id == watcherID; });
    if (it == watchers_.end()) return;
    // Keeps the watcher alive for respond, since detach removes it from the list.
    WatcherPtr w = *it;
    detach(w);
    w->respond(failure("timeout", "no result within " + std::to_string(seconds) + "s"));
    syncSecretProbe();
}

// Keeps the probe timer running exactly while watchers exist, so call it after each change to the
// list.
void AgentPaneRuntime::syncSecretProbe() {
    if (watchers_.empty()) {
        stopTimer(secretProbeTimer_);
        return;
    }
    if (secretProbeTimer_) return;
    std::weak_ptr<AgentPaneRuntime*> alive = alive_;
    secretProbeTimer_ = clock_.startTimer(secretProbeInterval, true, [alive] {
        auto self = alive.lock();
        if (!self) return;
        if (!(*self)->watchers_.empty())
            (*self)->checkSecretAndMaybeInvalidate(false);
        else
            (*self)->syncSecretProbe();
    });
}

// Returns true when all watchers were ended. Debounced calls, made for output, return false
// without probing if the last one was too recent; the timer's calls always probe.
bool AgentPaneRuntime::checkSecretAndMaybeInvalidate(bool debounced) {
    const Date now = clock_.now();
    if (debounced) {
        if (now - lastSecretProbeAt_ <= secretProbeDebounce) return false;
        lastSecretProbeAt_ = now;
    }
    auto view = view_.lock();
    const int fd = view ? view->childDescriptor() : -1;
    // With the view or its descriptor gone, a secret prompt could not be noticed, so waiting ends
    // here too.
    if (fd < 0) {
        invalidateAll(AgentPaneState::Event::SecretRose{}, "pty-state-unknown");
        return true;
    }
    const PtySnapshot snapshot = view->probePty(fd);
    if (snapshot.readsSecret() && view->isShellForeground()) {
        // Set before the watchers are answered, so code entered from their respond already sees
        // the lock.
        secretLockUntil = now + secretLockTime;
        invalidateAll(AgentPaneState::Event::SecretRose{}, "secret-input");
        return true;
    }
    return false;
}

// Ends every wait with one error, used as both token and message, then stops the timers that could
// still complete a run.
void AgentPaneRuntime::invalidateAll(const AgentPaneState::AnyEvent& event, const std::string& error) {
    state_.apply(event, clock_.now());
    if (!state_.activeRun) echo_.reset();
    const auto present = watchers_;
    for (const auto& w : present) {
        if (!detach(w)) continue;
        w->respond(failure(error, error));
    }
    for (auto& [run, timer] : cDeadlineTimers_) clock_.stopTimer(timer);
    cDeadlineTimers_.clear();
    stopTimer(fgFallbackTimer_);
    syncSecretProbe();
}

// For a connection that is gone: its watchers are removed without an answer, and those of other
// connections stay.
void AgentPaneRuntime::dropWatchers(ConnectionID connectionID) {
    const auto present = watchers_;
    for (const auto& w : present)
        if (w->connectionID == connectionID) detach(w);
    syncSecretProbe();
}

}  // namespace tarnwick
