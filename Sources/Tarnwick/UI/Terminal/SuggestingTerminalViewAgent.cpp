// The coding agent in front: the view's side of its turn signals (hooks,
// titles, progress, protocol notifications, cancel keys, error texts) and of
// the activity decision. The logic lives in AgentTurnState and
// AgentActivityMonitor; this file feeds them the view's facts.
#include <termios.h>
#include <unistd.h>

#include <QPointer>
#include <QTimer>

#include "Tarnwick/Core/Codex/CodexStateBridge.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "Tarnwick/UI/Terminal/Features/AgentReply/AgentReplyController.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

// Builds the agent's turn state and activity monitor, then feeds them what the view learns.
// initAgentState has to run first, because the signal and decision methods dereference agentTurn_
// and agentActivity_ directly. Hooks, titles and cancel keys are pushed straight into the turn
// state, while a decision is pulled: agentViewFacts gathers the facts of one moment, the monitor
// turns them into evidence, and finalAgentDecision settles it. Codex gets an extra step there,
// since its footer is read from the screen when the bridge has no authoritative status.
WallTime wallNow() { return std::chrono::system_clock::now(); }

constexpr std::size_t codexFooterRows = 12;
// Both are seconds since the last output and split the footer reading in agentViewFacts into three
// ranges.
constexpr double codexFooterRecent = 3, codexFooterLongQuiet = 90;

}  // namespace

void SuggestingTerminalView::initAgentState() {
    // The callbacks below capture this guarded pointer rather than the view: it turns null when
    // the view is destroyed, so a late call falls back to an empty answer or does nothing.
    QPointer<SuggestingTerminalView> self(this);
    agentTurn_ = std::make_unique<AgentTurnState>(AgentTurnState::Host{
        .now = wallNow,
        .onSignal =
            [self] {
                if (self && self->onAgentStateSignal) self->onAgentStateSignal();
            },
        .foregroundAgentKind = [self]() -> std::optional<AgentKind> {
            // No agent in front and no callback installed look the same to the turn state: both
            // give an empty kind.
            if (!self || !self->foregroundAgentKind) return std::nullopt;
            return self->foregroundAgentKind();
        },
        .shellIsForeground = [self] { return self && self->isShellForeground(); },
        .fastTrackAgentSuggest =
            [self] {
                if (self) self->agentReply().fastTrackAgentSuggest();
            },
        .dropHeldAgentReply = [self] { return self && self->agentReply().dropHeld(); },
        .isLooking = [self] { return self && self->isLookingAtPane && self->isLookingAtPane(); },
        .log =
            [self](std::string_view line) {
                if (self) self->gdlog(std::string(line));
            },
    });
    // Built second because it is handed a reference to the turn state made above.
    agentActivity_ = std::make_unique<AgentActivityMonitor>(
        *agentTurn_, AgentProcessQueries{
                         .foregroundGroup = [self]() -> std::optional<pid_t> {
                             // A negative descriptor means there is no terminal to ask, so the
                             // foreground group is reported as unknown.
                             if (!self || self->process().childfd() < 0) return std::nullopt;
                             return ::tcgetpgrp(self->process().childfd());
                         },
                         .shellPid = [self] { return self ? self->process().shellPid() : pid_t(0); },
                         .cpuTimeNS = procCpuTimeNS,
                         .hasForeignPgidChild = procHasForeignPgidChild,
                     });
}

void SuggestingTerminalView::noteHookEvent(const std::string& name, const std::string& agent,
                                           const std::optional<std::string>& message,
                                           const std::optional<std::string>& toolName,
                                           const std::optional<std::string>& sessionId, double at) {
    agentTurn_->noteHookEvent(name, agent, message, toolName, sessionId, wallTimeFromSeconds(at));
}

void SuggestingTerminalView::noteAgentSessionStarted(bool oneShot, std::optional<WallTime> agentStartedAt) {
    agentTurn_->noteAgentSessionStarted(oneShot, agentStartedAt);
    // Footer rows observed for the previous agent must not count as stability for the new one.
    codexIdleTracker_ = {};
    // The new agent's quiet time starts now.
    activity_.lastOutputAt = now();
}

void SuggestingTerminalView::noteAgentTitle(const std::string& title, std::optional<AgentKind> kind) {
    agentTurn_->noteAgentTitle(title, kind);
}

void SuggestingTerminalView::resetAgentSignals(bool preserveSignalHistory) {
    agentTurn_->resetAgentSignals(preserveSignalHistory);
}

void SuggestingTerminalView::noteAgentCancelRequested() { agentTurn_->noteAgentCancelRequested(); }

void SuggestingTerminalView::clearFailedTurn(const std::string& reason) { agentTurn_->clearFailedTurn(reason); }

void SuggestingTerminalView::noteAgentProtocolEvent(const std::string& body) {
    agentTurn_->noteAgentProtocolEvent(body);
}

void SuggestingTerminalView::scanForErrorSignature(std::span<const std::uint8_t> bytes) {
    agentTurn_->scanForErrorSignature(bytes);
}

void SuggestingTerminalView::handleProgressReport(const ansiloom::ProgressReport& report) {
    // Replayed output repeats old progress reports; letting them through would change the present
    // turn for work that is long over.
    if (keeperReplayActive_) return;
    LocalProcessTerminalView::handleProgressReport(report);
    // The two enums are matched by number, so their values have to stay in step.
    const auto state = static_cast<AgentTurnState::ProgressState>(static_cast<int>(report.state));
    QPointer<SuggestingTerminalView> self(this);
    // The turn state hears of the report on a later pass of the event loop, after this call has
    // returned. The state is captured by value because the report is only a reference to the
    // caller's object.
    QTimer::singleShot(0, this, [self, state] {
        if (self) self->agentTurn_->noteProgress(state);
    });
}

// Collects one consistent set of facts for the monitor. It is not a pure read: it also advances or
// resets the Codex idle tracker and may refill the footer cache.
AgentActivityMonitor::ViewFacts SuggestingTerminalView::agentViewFacts(WallTime wall) {
    AgentActivityMonitor::ViewFacts f;
    f.hasRunningChild = hasRunningChild();
    f.shellIsForeground = isShellForeground();
    f.foregroundAgentKind = foregroundAgentKind ? foregroundAgentKind() : std::nullopt;
    const Clock::time_point steady = now();
    // Output is stamped on the steady clock and the monitor works in wall time, so the age is
    // carried over: output 5 s ago with wall at 12:00:10 gives 12:00:05.
    f.lastOutputAt = wall - std::chrono::duration_cast<WallTime::duration>(steady - activity_.lastOutputAt);
    if (paneIdentityForCodex)
        if (auto key = paneIdentityForCodex()) {
            auto authority = CodexStateBridge::shared().authority(*key);
            // Any weaker authority leaves the status empty, which lets the footer reading below
            // take over.
            if (authority.kind == CodexStateBridge::Authority::Kind::authoritative) f.codexStatus = authority.status;
        }
    if (!f.codexStatus && f.foregroundAgentKind == AgentKind::codex) {
        ScreenLines lines = withTerminalState([&] { return GridText::visibleLines(getTerminal()); });
        // Only the bottom rows can hold the footer: of 40 visible lines the first 28 are erased
        // and 12 stay.
        if (lines.size() > codexFooterRows) lines.erase(lines.begin(), lines.end() - codexFooterRows);
        // Observed on each pass through this branch, even when the result goes unused below, so
        // the tracker sees the rows without gaps.
        const bool stable = codexIdleTracker_.observe(lines, steady);
        const double quiet = secondsBetween(wall, f.lastOutputAt);
        // Quiet for 1 s, both the idle and the busy flag are filled; for 30 s, idle alone, from
        // the tracker; for 120 s, idle comes from the footer's text. Exactly 3 or 90 s falls in
        // the middle range.
        if (quiet < codexFooterRecent) {
            f.codexFooterIdle = stable;
            f.codexFooterBusy = CodexWorkingFooter::isRunning(lines);
        } else if (quiet > codexFooterLongQuiet) {
            // The cache is keyed by the time of the last output, so a long silent pane has its
            // footer text judged once and again after new output. A new session moves that time
            // and so drops the old entry as well.
            if (!codexFooterIdleCache_ || codexFooterIdleCache_->at != activity_.lastOutputAt)
                codexFooterIdleCache_ = CodexIdleCache{activity_.lastOutputAt, CodexWorkingFooter::isIdle(lines)};
            f.codexFooterIdle = codexFooterIdleCache_->idle;
        } else {
            f.codexFooterIdle = stable;
        }
    } else {
        // With a bridge status or another program in front the run of observations is broken, so
        // the next footer reading starts afresh.
        codexIdleTracker_ = {};
    }
    return f;
}

AgentStateEvidence SuggestingTerminalView::agentStateEvidence(WallTime wall) {
    return agentActivity_->evidence(agentViewFacts(wall), wall);
}

AgentDecision SuggestingTerminalView::agentStateDecision(WallTime wall) {
    return finalAgentDecision(agentStateEvidence(wall));
}

// Gathers the same facts as agentStateEvidence, but gives them to the monitor's refresh and
// returns nothing.
void SuggestingTerminalView::refreshAgentStateEvidence(WallTime wall) {
    agentActivity_->refresh(agentViewFacts(wall), wall);
}

AgentPresentationKeys SuggestingTerminalView::agentPresentationKeys() {
    return presentationKeysFor(agentStateDecision(wallNow()), agentTurn_->failedTurnSeen);
}

bool SuggestingTerminalView::codexTrustDialogVisible() {
    const ScreenLines lines = withTerminalState([&] { return GridText::visibleLines(getTerminal()); });
    // Starts at the last 20 rows, or at the top of a shorter screen: 50 lines start at index 30,
    // 12 lines at 0. The unsigned subtraction is guarded because it would wrap around. The phrase
    // has to stand whole on one row to match.
    const std::size_t from = lines.size() > 20 ? lines.size() - 20 : 0;
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].find("Do you trust the contents of this directory") != std::string::npos) return true;
    return false;
}

}  // namespace tarnwick
