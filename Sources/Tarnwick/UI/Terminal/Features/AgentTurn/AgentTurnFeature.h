#pragma once
// The coding agent in front: the view's side of its turn signals (hooks,
// titles, progress, protocol notifications, cancel keys, error texts) and of
// the activity decision. The logic lives in AgentTurnState and
// AgentActivityMonitor; this feeds them the view's facts. Main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Tarnwick/Core/AgentState/AgentActivity.h"
#include "Tarnwick/Core/Codex/CodexWorkingFooter.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeature.h"

namespace tarnwick {

class AgentReplyController;
class TerminalFeatureHost;

class AgentTurnFeature : public TerminalFeature {
public:
    AgentTurnFeature(TerminalFeatureHost& host, AgentReplyController& reply);
    ~AgentTurnFeature() override;

    // Called after every recorded agent signal; the pane re-presents.
    std::function<void()> onAgentStateSignal;
    // Set by the pane: whether the user looks at it.
    std::function<bool()> isLookingAtPane;

    AgentTurnState& agentTurn() { return *turn_; }
    const AgentTurnState& agentTurn() const { return *turn_; }
    const AgentActivityMonitor& agentActivity() const { return *activity_; }
    bool askPending() const { return turn_->askPending; }
    // `at`: the event's own time, seconds since 1970.
    void noteHookEvent(const std::string& name, const std::string& agent, const std::optional<std::string>& message,
                       const std::optional<std::string>& toolName, const std::optional<std::string>& sessionId,
                       double at);
    void noteAgentSessionStarted(bool oneShot, std::optional<WallTime> agentStartedAt = std::nullopt);
    void noteAgentTitle(const std::string& title, std::optional<AgentKind> kind);
    void resetAgentSignals(bool preserveSignalHistory);
    void noteAgentCancelRequested();
    void clearFailedTurn(const std::string& reason);
    void noteAgentProtocolEvent(const std::string& body);
    void scanForErrorSignature(std::span<const std::uint8_t> bytes);
    // A progress report reached the view; noted on the next turn of the loop.
    void noteProgress(AgentTurnState::ProgressState state);
    // The user sent a line to the agent in front.
    void noteUserSubmitted();
    void refreshAgentStateEvidence(WallTime now);
    AgentStateEvidence agentStateEvidence(WallTime now);
    AgentDecision agentStateDecision(WallTime now);
    AgentPresentationKeys agentPresentationKeys();
    bool codexTrustDialogVisible();

    // --- The view's events and questions
    void onCancelRequested() override { noteAgentCancelRequested(); }
    void onLineSubmitted(bool, bool agentInFront) override {
        if (agentInFront) noteUserSubmitted();
    }
    void onOutputArrived(std::span<const std::uint8_t> chunk) override { scanForErrorSignature(chunk); }
    void onAgentProtocolEvent(const std::string& body) override { noteAgentProtocolEvent(body); }
    void onProgressReported(const ansiloom::ProgressReport& report) override;
    std::optional<AgentDecision> onAgentDecision() override {
        return agentStateDecision(std::chrono::system_clock::now());
    }
    const AgentTurnState* onAgentTurn() const override { return turn_.get(); }

private:
    AgentActivityMonitor::ViewFacts viewFacts(WallTime now);

    TerminalFeatureHost& host_;
    std::unique_ptr<AgentTurnState> turn_;
    std::unique_ptr<AgentActivityMonitor> activity_;
    CodexWorkingFooter::IdleTracker codexIdleTracker_;
    struct CodexIdleCache {
        std::chrono::steady_clock::time_point at;
        bool idle = false;
    };
    std::optional<CodexIdleCache> codexFooterIdleCache_;
    std::optional<std::chrono::steady_clock::time_point> detectedAt_;
};

}  // namespace tarnwick
