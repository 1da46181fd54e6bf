#pragma once
// The raw signals a coding agent leaves in its pane: hook events, title
// spinner glyphs, progress reports, agent-protocol notifications, cancel
// keys and error texts in the output. Records what each channel said and
// when; deciding what that means is AgentActivityMonitor's job. Every
// recording ends with the host's onSignal. Main thread; no Qt.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentDetect/AgentKind.h"

namespace tarnwick {

// The title agent command-line tools put on their event notifications.
inline constexpr std::string_view agentProtocolNotificationTitle = "tarnwick://agent-event";

class AgentTurnState {
public:
    using Time = WallTime;

    // The hook-level turn of one Claude session.
    struct HookTurnState {
        std::optional<std::string> sessionId{};
        bool sawSessionStart = false;
        std::optional<Time> lastPromptSubmitAt{};
        std::optional<Time> lastStopAt{};
        std::optional<Time> lastStopFailureAt{};
        std::optional<Time> lastEventAt{};
        bool operator==(const HookTurnState&) const = default;
    };

    // OSC 9;4 states.
    enum class ProgressState { remove, set, error, indeterminate, pause };

    // What the state needs of its view; empty members answer no / do nothing.
    struct Host {
        std::function<Time()> now;
        std::function<void()> onSignal;
        std::function<std::optional<AgentKind>()> foregroundAgentKind;
        std::function<bool()> shellIsForeground;
        // The reply suggestion's hooks: a Stop fast-tracks a suggestion, a
        // new turn drops a held one (true when one was held).
        std::function<void()> fastTrackAgentSuggest;
        std::function<bool()> dropHeldAgentReply;
        // The user looks at this pane (window active, pane focused).
        std::function<bool()> isLooking;
        std::function<void(std::string_view)> log;
    };

    // Output chunks and protocol bodies this large are not looked at.
    static constexpr std::size_t maxScannedBytes = 65536;
    static constexpr std::size_t maxProtocolBodyBytes = 65536;
    // Hook events this much older than the newest do not move the turn.
    static constexpr double staleHookSeconds = 5;
    // A StopFailure this long after the last signal is outside any turn.
    static constexpr double stopFailureTurnSeconds = 30;
    // Looking at a failed pane this long clears the mark.
    static constexpr double failedSeenSeconds = 3;

    explicit AgentTurnState(Host host = {});

    // --- Recorded state (read by the decision, the reply suggestion and
    // the account switch).
    bool agentIsOneShot = false;
    bool userSubmittedToAgent = false;
    std::optional<bool> progressBusy{};
    std::optional<bool> agentEventBusy{};
    bool agentStopPending = false;
    HookTurnState hookTurn{};
    std::optional<bool> titleBusy{};
    bool titleShowedBusyOnce = false;
    bool approvalPending = false;
    Time approvalPendingSince = distantPast();
    bool askPending = false;
    std::optional<std::string> hookPhase{};
    Time lastExplicitAt = distantPast();
    bool hadExplicitSignalEver = false;
    std::optional<Time> cancelRequestedAt{};
    bool failedTurnSeen = false;
    std::optional<Time> failedLookingSince{};

    // --- Channels
    void noteHookEvent(const std::string& name, const std::string& agent, const std::optional<std::string>& message,
                       const std::optional<std::string>& toolName, const std::optional<std::string>& sessionId,
                       Time at);
    // The pane's foreground became an agent (the view also starts its quiet
    // time afresh and its Codex tracker).
    void noteAgentSessionStarted(bool oneShot, std::optional<Time> agentStartedAt = std::nullopt);
    void noteAgentTitle(std::string_view title, std::optional<AgentKind> kind);
    void resetAgentSignals(bool preserveSignalHistory);
    void noteAgentProtocolEvent(std::string_view body);
    void noteProgress(ProgressState state);
    void noteAgentCancelRequested();
    void scanForErrorSignature(std::span<const std::uint8_t> bytes);
    void clearFailedTurn(const std::string& reason);
    void refreshFailedTurnVisibility(Time now);

    static bool messageMeansApproval(const std::optional<std::string>& message);
    // Verdict of a title's first character (UTF-8, at least its first code
    // point): busy, idle, or nullopt when it is no spinner glyph.
    static std::optional<bool> classifyTitleMarker(std::string_view firstCharacter, AgentKind kind);
    static std::string_view progressStateName(ProgressState state);
    // Gemini's title while its approval menu shows.
    static bool isGeminiApprovalTitle(std::string_view title);

private:
    Time now() const;
    void signal();
    void log(std::string_view line) const;
    void markExplicit();

    Host host_;
};

}  // namespace tarnwick
