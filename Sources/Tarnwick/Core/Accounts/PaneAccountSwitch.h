#pragma once
// Moves the Claude Code running in a pane to another account without losing
// its conversation: checks the launch, waits for the turn to end, exits the
// agent with two Ctrl-D, places the transcript under the target, types the
// relaunch line and verifies the new agent. One per terminal pane; main
// thread only. Everything it reads of the pane goes through `View`, of the
// system through `System` (clock, timer, background work, process and file
// reads), so tests drive it with fakes and a clock of their own.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Tarnwick/Core/Accounts/ClaudeAccountSetup.h"
#include "Tarnwick/Core/Accounts/ClaudeRelaunchCommand.h"
#include "Tarnwick/Core/Accounts/PaneAccountSwitchChecks.h"
#include "Tarnwick/Core/AgentDetect/PaneClaudeProbe.h"

namespace tarnwick {

class PaneAccountSwitch : public PaneAccountSwitchChecks {
public:
    struct Pin {
        pid_t shellPid = 0;
        int ptyGeneration = 0;
        pid_t claudePid = 0;
        std::optional<std::uint64_t> claudeStart{};  // stat ticks
        AgentInfo::ClaudeSession session{};
        AgentInfo::ClaudeConfigDir sourceDir{};
        std::string cwd{};
        ClaudeRelaunchCommand::Parsed parsed{};
        std::optional<std::string> transcript{};
        std::optional<ClaudeAccountSetup::FileStamp> targetStampAtPreflight{};
        Target target{};
        ClaudeRelaunchCommand::Built built{};
    };

    enum class Injection { sent, userTyping, refused };

    // The pane's terminal view as the switch sees it.
    class View {
    public:
        virtual ~View() = default;
        // The shell of the pane's local process while it has a terminal.
        virtual std::optional<pid_t> shellPid() const = 0;
        virtual int ptyGeneration() const = 0;
        virtual int userInputGeneration() const = 0;
        virtual bool remoteLentOut() const { return false; }
        virtual bool broadcastParticipating() const { return false; }
        virtual AgentTurnState::HookTurnState hookTurn() const = 0;
        // The agent waits for an approval or answers a question.
        virtual bool approvalOrAskPending() const = 0;
        virtual bool treeWorkUnknownOrRunning() const { return false; }
        virtual bool keeperReplayActive() const { return false; }
        virtual bool isShellForeground() const = 0;
        virtual bool shellPromptLooksEmpty() const = 0;
        // The text in Claude's prompt box; none while the box is not shown.
        virtual std::optional<std::string> claudePromptBoxContent() const = 0;
        // Two Ctrl-D into the agent's empty prompt box; `done` gets nothing
        // when both were sent, else the reason it stopped.
        virtual void exitAgent(pid_t pinned, std::function<bool()> stillValid,
                               std::function<void(std::optional<std::string> rejected)> done) = 0;
        virtual Injection runCommand(const std::string& line) = 0;
    };

    using ConversationCheck = std::variant<std::optional<ClaudeAccountSetup::FileStamp>, Ineligible>;

    // Unset members read the real system; see `withDefaults`.
    struct System {
        std::function<double()> now;             // seconds, since boot
        std::function<void(bool run)> setTimer;  // the 0.5 s step calls `tick`
        // Runs `job` off the main thread and the step it returns on it.
        std::function<void(std::function<std::function<void()>()> job)> background;
        std::function<void(const std::string&)> log;
        std::function<PaneClaudeProbe::Outcome(pid_t shell)> probe;
        std::function<ProcessInspector::Liveness(pid_t, std::optional<std::uint64_t> startTicks)> liveness;
        std::function<std::optional<std::uint64_t>(pid_t)> startTicks;
        std::function<double(std::uint64_t ticks)> ticksToSeconds;  // in `now`'s clock
        // CLAUDE_CONFIG_DIR of a process: outer none unreadable, inner none unset.
        std::function<std::optional<std::optional<std::string>>(pid_t)> configDirValue;
        std::function<std::optional<std::vector<std::string>>(pid_t)> argv;
        std::function<std::optional<std::string>(pid_t)> processCwd;
        std::function<std::optional<AgentInfo::ClaudeSession>(pid_t, const AgentInfo::ClaudeConfigDir&)> session;
        std::function<std::optional<std::string>(const AgentInfo::ClaudeSession&, const AgentInfo::ClaudeConfigDir&)>
            transcript;
        std::function<std::optional<std::string>()> claudeExecutable;
        std::function<bool(const std::string&)> isExecutable;
        std::function<bool(const std::string&)> isDirectory;
        std::function<bool(const std::string& dir)> isLoggedIn;
        std::function<std::optional<std::string>(const std::string& dir)> accountUUID;
        std::function<bool(const std::string& dir)> setupInProgress;
        std::function<std::optional<Ineligible>(pid_t shell)> eligibility;
        std::function<bool(const AgentTurnState::HookTurnState&, const std::string& sessionId)> looksFresh;
        std::function<std::optional<std::string>(pid_t, const std::string& dir)> sessionStatus;
        std::function<Usage(const std::string& sessionId, const std::string& dir)> sessionUsage;
        std::function<ConversationCheck(const std::string& sessionId, const std::string& cwd,
                                        const std::string& targetDir, const std::string& transcript)>
            checkConversation;
        std::function<std::optional<ClaudeAccountSetup::Placement>(const Pin&)> place;
        std::function<std::optional<std::string>(const std::string& source, const std::string& target,
                                                 const std::string& cwd)>
            syncMCP;
        System withDefaults() const;
    };

    // `view` answers null once the pane's view is gone.
    PaneAccountSwitch(std::function<View*()> view, std::function<std::string()> paneID, System system = {});
    ~PaneAccountSwitch();
    PaneAccountSwitch(const PaneAccountSwitch&) = delete;
    PaneAccountSwitch& operator=(const PaneAccountSwitch&) = delete;

    void select(const Target& target);
    void cancel(const std::string& reason);
    void toIdle();
    void shutdown();
    void tick();
    std::string messageTextRaw() const;

    State state() const { return state_; }
    const std::optional<Target>& target() const { return target_; }
    const std::optional<Failure>& failure() const { return failure_; }
    const std::optional<Pin>& pin() const { return pin_; }
    const std::optional<std::string>& pendingNote() const { return pendingNote_; }
    const std::vector<std::string>& placementWarnings() const { return placementWarnings_; }
    AgentKind kind() const { return kind_; }
    int generation() const { return generation_; }
    bool exitInFlight() const { return exitInFlight_; }
    std::string lockOwner() const { return "switch:" + instanceID_; }

    std::function<void()> onChange;

    // The pane's state may have changed (agent state, foreground process).
    void poke() {
        if (state_ != State::idle) tick();
    }

    // Blocking file checks of the conversation against the target folder.
    static ConversationCheck checkConversation(const std::string& sessionId, const std::string& cwd,
                                               const std::string& targetDir, const std::string& transcript);
    // The first way the pane no longer matches the pin, or none.
    std::optional<std::string> pinViolation(const View& view) const;

private:
    void enter(State state);
    void changed();
    void logLine(const std::string& text) const;
    void releaseLocks();
    void resetOperationState();
    void startTimer();
    void stopTimer();
    void fail(const std::string& reason, bool keepRecover);
    void endedAfterRelaunch();
    void setNote(std::optional<std::string> note);

    void runPreflight(int generation);
    void tickPending(View& view, double elapsed);
    void startExit(View& view);
    void tickExiting(View& view, double elapsed);
    void runFinalize(int generation);
    void tickRelaunching(View* view, double elapsed);
    void verifyRelaunched(View& view, const PaneClaudeProbe::Found& found);
    void tickAwaitingPrompt(View& view);

    std::function<View*()> view_;
    std::function<std::string()> paneID_;
    System sys_;
    std::shared_ptr<PaneAccountSwitch*> self_;  // cleared on destruction: late results check it

    State state_ = State::idle;
    std::optional<Target> target_;
    std::optional<Failure> failure_;
    std::optional<Pin> pin_;
    std::optional<std::string> pendingNote_;
    std::vector<std::string> placementWarnings_;
    std::string instanceID_;
    AgentKind kind_ = AgentKind::claude;
    double stateSince_ = 0;
    bool timerRunning_ = false;
    int generation_ = 0;
    std::optional<double> claudeGoneAt_;
    std::optional<std::pair<int, int>> promptGen_;  // input, pty
    std::optional<double> injectedAt_;
    std::optional<std::pair<pid_t, std::optional<std::uint64_t>>> relaunched_;
    bool exitInFlight_ = false;
    bool mcpSynced_ = false;
    bool finalizeInFlight_ = false;
};

}  // namespace tarnwick
