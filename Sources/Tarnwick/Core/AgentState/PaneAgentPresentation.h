#pragma once
// The small published summary of a pane's coding agent: which agent, its
// activity, sprite and reason keys and the foreground group they belong to.
// Adds the short "done" flash after a turn and the peer wait read from a
// Claude transcript, and publishes (a new revision) only when agent,
// activity, sprite or group changed, never for a reason alone (the reason is
// kept current without a new revision). A turn begins when the agent says
// it works (hooks, titles, progress, its app server or screen); busy from
// recent output or CPU alone is shown, but starts no turn and ends in no
// flash. Main thread; no Qt: the pane feeds it and acts on the outcome.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/AgentState/AgentActivity.h"

namespace tarnwick {

class PaneAgentPresentation {
public:
    using Time = WallTime;
    static constexpr double doneFlashSeconds = 1.2;
    static constexpr double peerWaitSeconds = 180;

    explicit PaneAgentPresentation(Time createdAt = std::chrono::system_clock::now());

    struct Input {
        std::optional<AgentKind> agent{};
        // The view's keys; only read with an agent.
        AgentPresentationKeys keys{};
        std::optional<pid_t> processGroup{};
    };

    struct Outcome {
        bool published = false;
        std::string oldActivity{};
        // The view's failed turn ends: the agent works again.
        bool clearFailedTurn = false;
        // A turn starts from rest: take a checkpoint. Also without a
        // publication (running from output, then a hook says so).
        bool turnCheckpoint = false;
        // "approval", "input", "failed" or "done" when the activity changed to it.
        std::optional<std::string> webhookEvent{};
    };

    Outcome refresh(const Input& input, Time now);

    std::optional<AgentKind> agent() const { return agent_; }
    const std::string& activity() const { return activity_; }
    const std::optional<std::string>& sprite() const { return sprite_; }
    const std::optional<std::string>& reason() const { return reason_; }
    std::int64_t revision() const { return revision_; }
    double observedAt() const { return observedAt_; }
    std::optional<pid_t> processGroup() const { return pid_; }
    const std::optional<Time>& doneFlashUntil() const { return doneFlashUntil_; }

    // From the Claude transcript (none when it shows no peer wait).
    std::optional<Time> peerWaitSince{};

private:
    std::optional<AgentKind> agent_{};
    std::string activity_ = "inactive";
    std::optional<std::string> sprite_{};
    std::optional<std::string> reason_{};
    std::int64_t revision_ = 0;
    double observedAt_ = 0;
    std::optional<pid_t> pid_{};
    std::optional<Time> doneFlashUntil_{};
    bool turnOpen_ = false;
};

// "Claude Code", "Codex CLI", "Gemini CLI".
std::string_view agentDisplayName(AgentKind kind);

}  // namespace tarnwick
