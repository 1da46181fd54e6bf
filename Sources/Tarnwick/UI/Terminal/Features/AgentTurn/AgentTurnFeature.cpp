/*
 * Passes terminal events on to the turn state and answers what the agent in front is doing. Events
 * go straight to turn_; a question first gathers host facts in viewFacts, then hands them to
 * activity_, which is built on turn_, and finalAgentDecision settles the result. Gathering facts
 * is not a plain read: it advances the footer tracker and may fill the idle cache, so asking has
 * an effect on later answers.
 */
#include "Tarnwick/UI/Terminal/Features/AgentTurn/AgentTurnFeature.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "Ansiloom/Terminal/ProgressReport.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatureHost.h"
#include "Tarnwick/UI/Terminal/Features/AgentReply/AgentReplyController.h"

namespace tarnwick {

namespace {

WallTime wallNow() { return std::chrono::system_clock::now(); }

constexpr std::size_t codexFooterRows = 12;
constexpr double codexFooterRecent = 3, codexFooterLongQuiet = 90;

}  // namespace

// The callbacks keep using host and reply after construction, so both must outlive turn_ and
// activity_. turn_ is made first because activity_ is constructed from it.
AgentTurnFeature::AgentTurnFeature(TerminalFeatureHost& host, AgentReplyController& reply)
    : TerminalFeature(cancelRequested | lineSubmitted | outputArrived | agentProtocolEvent | progressReported |
                      agentState),
      host_(host) {
    turn_ = std::make_unique<AgentTurnState>(AgentTurnState::Host{
        .now = wallNow,
        .onSignal =
            [this] {
                // Looked up at each signal, since the pane assigns the callback after this
                // constructor has run.
                if (onAgentStateSignal) onAgentStateSignal();
            },
        .foregroundAgentKind = [this] { return host_.foregroundAgent(); },
        .shellIsForeground = [this] { return host_.shellForeground(); },
        .fastTrackAgentSuggest = [&reply] { reply.fastTrackAgentSuggest(); },
        .dropHeldAgentReply = [&reply] { return reply.dropHeld(); },
        .isLooking = [this] { return isLookingAtPane && isLookingAtPane(); },
        .log = [this](std::string_view line) { host_.log(std::string(line)); },
    });
    activity_ = std::make_unique<AgentActivityMonitor>(*turn_, AgentProcessQueries{
                                                                   .foregroundGroup = [this]() -> std::optional<pid_t> {
                                                                       const int group = host_.foregroundProcessGroup();
                                                                       // A negative group means there is none; zero is
                                                                       // passed on as a value.
                                                                       if (group < 0) return std::nullopt;
                                                                       return group;
                                                                   },
                                                                   .shellPid = [this] { return host_.shellPid(); },
                                                                   .cpuTimeNS = procCpuTimeNS,
                                                                   .hasForeignPgidChild = procHasForeignPgidChild,
                                                               });
}

AgentTurnFeature::~AgentTurnFeature() = default;

void AgentTurnFeature::noteHookEvent(const std::string& name, const std::string& agent,
                                     const std::optional<std::string>& message,
                                     const std::optional<std::string>& toolName,
                                     const std::optional<std::string>& sessionId, double at) {
    turn_->noteHookEvent(name, agent, message, toolName, sessionId, wallTimeFromSeconds(at));
}

void AgentTurnFeature::noteAgentSessionStarted(bool oneShot, std::optional<WallTime> agentStartedAt) {
    turn_->noteAgentSessionStarted(oneShot, agentStartedAt);
    // Screens observed under the previous agent must not count towards this one's idle footer.
    codexIdleTracker_ = {};
    // The new agent's quiet time starts now; its start is no output of its
    // own, so it does not read as running (a pane restored after a restart).
    detectedAt_ = host_.now();
}

void AgentTurnFeature::noteAgentTitle(const std::string& title, std::optional<AgentKind> kind) {
    turn_->noteAgentTitle(title, kind);
}

void AgentTurnFeature::resetAgentSignals(bool preserveSignalHistory) {
    turn_->resetAgentSignals(preserveSignalHistory);
}

void AgentTurnFeature::noteAgentCancelRequested() { turn_->noteAgentCancelRequested(); }

void AgentTurnFeature::clearFailedTurn(const std::string& reason) { turn_->clearFailedTurn(reason); }

void AgentTurnFeature::noteAgentProtocolEvent(const std::string& body) { turn_->noteAgentProtocolEvent(body); }

void AgentTurnFeature::scanForErrorSignature(std::span<const std::uint8_t> bytes) {
    turn_->scanForErrorSignature(bytes);
}

void AgentTurnFeature::onProgressReported(const ansiloom::ProgressReport& report) {
    // The two enums are matched by number, so their values have to stay aligned; reordering one
    // would silently change the state reported.
    noteProgress(static_cast<AgentTurnState::ProgressState>(static_cast<int>(report.state)));
}

void AgentTurnFeature::noteProgress(AgentTurnState::ProgressState state) {
    QPointer<QWidget> view(&host_.surface());
    // The surface is the timer's context object, so the report is dropped if that widget is
    // destroyed before the loop turns.
    QTimer::singleShot(0, view, [this, view, state] {
        if (view) turn_->noteProgress(state);
    });
}

void AgentTurnFeature::noteUserSubmitted() {
    turn_->userSubmittedToAgent = true;
    // Tracking starts over, so a footer that stood still before the submission does not make the
    // new turn look idle.
    codexIdleTracker_ = {};
}

AgentActivityMonitor::ViewFacts AgentTurnFeature::viewFacts(WallTime wall) {
    AgentActivityMonitor::ViewFacts f;
    f.hasRunningChild = host_.hasRunningChild();
    f.shellIsForeground = host_.shellForeground();
    f.foregroundAgentKind = host_.foregroundAgent();
    const auto steady = host_.now();
    // Steady time points have no calendar meaning, so each is turned into an age and taken off
    // wall. Output 5 s before steady, with wall at 12:00:00, becomes 11:59:55.
    const auto wallOf = [&](std::chrono::steady_clock::time_point at) {
        return wall - std::chrono::duration_cast<WallTime::duration>(steady - at);
    };
    f.lastOutputAt = wallOf(host_.lastProgramOutputAt());
    if (detectedAt_) f.agentStartedAt = wallOf(*detectedAt_);
    // Quiet time counts from the later of last output and detection: output 200 s ago and an agent
    // detected 2 s ago give 2 s. Without a detection the default time point loses to any real
    // output time.
    const auto lastOutputAt =
        std::max(host_.lastProgramOutputAt(), detectedAt_.value_or(std::chrono::steady_clock::time_point{}));
    // An authoritative status from the bridge wins; the footer on screen is read only when there
    // is none and Codex is in front.
    if (auto key = host_.codexPaneKey()) {
        auto authority = CodexStateBridge::shared().authority(*key);
        if (authority.kind == CodexStateBridge::Authority::Kind::authoritative) f.codexStatus = authority.status;
    }
    if (!f.codexStatus && f.foregroundAgentKind == AgentKind::codex) {
        ScreenLines lines;
        host_.readGrid([&](ansiloom::Terminal& terminal) { lines = GridText::visibleLines(terminal); });
        // Keeps the bottom 12 rows, so 40 visible lines lose their first 28 and text further up
        // cannot pass for the footer.
        if (lines.size() > codexFooterRows) lines.erase(lines.begin(), lines.end() - codexFooterRows);
        // Observed on every pass through this branch, even when the result goes unused below, so
        // the tracker's view of the screen has no gaps.
        const bool stable = codexIdleTracker_.observe(lines, steady);
        const double quiet = secondsBetween(wall, wallOf(lastOutputAt));
        // Under 3 s of quiet the working footer is believed as well as the tracker; from 3 to 90 s
        // only the tracker speaks, and codexFooterBusy is left untouched.
        if (quiet < codexFooterRecent) {
            f.codexFooterIdle = stable;
            f.codexFooterBusy = CodexWorkingFooter::isRunning(lines);
        } else if (quiet > codexFooterLongQuiet) {
            // After 90 s the rows are judged by their content, once per lastOutputAt; new output
            // or a newly detected agent changes that key and forces another look.
            if (!codexFooterIdleCache_ || codexFooterIdleCache_->at != lastOutputAt)
                codexFooterIdleCache_ = CodexIdleCache{lastOutputAt, CodexWorkingFooter::isIdle(lines)};
            f.codexFooterIdle = codexFooterIdleCache_->idle;
        } else {
            f.codexFooterIdle = stable;
        }
    } else {
        // Any pass without footer reading breaks the sequence, so stability has to be earned again
        // from the start.
        codexIdleTracker_ = {};
    }
    return f;
}

AgentStateEvidence AgentTurnFeature::agentStateEvidence(WallTime wall) {
    // The same wall goes into the facts and the evidence, so ages worked out in both refer to one
    // instant.
    return activity_->evidence(viewFacts(wall), wall);
}

AgentDecision AgentTurnFeature::agentStateDecision(WallTime wall) {
    return finalAgentDecision(agentStateEvidence(wall));
}

void AgentTurnFeature::refreshAgentStateEvidence(WallTime wall) { activity_->refresh(viewFacts(wall), wall); }

AgentPresentationKeys AgentTurnFeature::agentPresentationKeys() {
    return presentationKeysFor(agentStateDecision(wallNow()), turn_->failedTurnSeen);
}

bool AgentTurnFeature::codexTrustDialogVisible() {
    ScreenLines lines;
    host_.readGrid([&](ansiloom::Terminal& terminal) { lines = GridText::visibleLines(terminal); });
    // Looks at the last 20 lines: 50 lines start at index 30, while 12 lines start at 0. The size
    // test avoids wrapping the unsigned subtraction.
    const std::size_t from = lines.size() > 20 ? lines.size() - 20 : 0;
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].find("Do you trust the contents of this directory") != std::string::npos) return true;
    return false;
}

}  // namespace tarnwick
