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
#include "Tarnwick/Core/Accounts/CodexRelaunchCommand.h"
#include "Tarnwick/Core/Accounts/CodexRollout.h"
#include "Tarnwick/Core/Accounts/CodexSwitchChecks.h"
#include "Tarnwick/Core/Accounts/PaneAccountSwitchChecks.h"
#include "Tarnwick/Core/AgentDetect/PaneClaudeProbe.h"
#include "Tarnwick/Core/AgentDetect/PaneCodexProbe.h"
#include "Tarnwick/Core/Codex/Client/CodexHome.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"

namespace tarnwick {

class PaneAccountSwitch : public PaneAccountSwitchChecks {
public:
    // What a Codex switch freezes at preflight (the rest of `Pin` carries
    // the codex pid, its folder and the typed line).
    struct CodexPin {
        CodexHome sourceHome{};
        CodexHome targetHome{};
        std::string sourceServer{};  // the relay's upstream at preflight
        std::string relaySock{};
        std::optional<std::string> threadId{};
        std::optional<std::string> rolloutPath{};
        std::optional<CodexRollout::Stamp> targetRolloutStamp{};
        std::optional<pid_t> implPid{};
        std::optional<std::uint64_t> implStart{};  // stat ticks
        std::string realCodex{};
        std::optional<std::string> defaultRawDir{};
        CodexRelaunchCommand::Parsed parsed{};
        std::string targetServer{};
        bool operator==(const CodexPin&) const = default;
    };
    enum class CodexPrecheck { pending, running, failed, ok };
    using RolloutResolution = CodexSwitchChecks::RolloutResolution;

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
        std::optional<CodexPin> codex{};
    };

    enum class Injection { sent, userTyping, refused };

    // How an exit sequence ended: nothing rejected when both keys went.
    // `typed` once a Ctrl-D reached the agent: it may leave on that one key
    // (a hint already up), so a rejected sequence can still end it.
    struct ExitReport {
        std::optional<std::string> rejected{};
        bool typed = false;
    };
    // How long after the switch's last Ctrl-D an agent that ended counts as
    // having left on it, not on its own.
    static constexpr double askedExitWindow = 5;
    // A process starting below the pane (forked, not yet run as what it
    // becomes) looks like a second agent for a moment: while waiting for
    // the relaunched agent an ambiguity fails the switch once it held this long.
    static constexpr double ambiguousSettle = 1;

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
        // Two Ctrl-D into the agent's empty prompt box; `done` hears how far
        // it got.
        virtual void exitAgent(pid_t pinned, std::function<bool()> stillValid,
                               std::function<void(const ExitReport&)> done) = 0;
        virtual Injection runCommand(const std::string& line) = 0;
        // Codex: the composer at the bottom is empty (none: can't tell), the
        // composer shows, the folder trust dialog shows.
        virtual std::optional<bool> codexComposerEmpty() const { return std::nullopt; }
        virtual bool codexComposerVisible() const { return false; }
        virtual bool codexTrustDialogVisible() const { return false; }
        // One Ctrl-C into codex when its gate lets it go; else the reason.
        virtual std::optional<std::string> interruptCodex(pid_t pinned, const std::function<bool()>& stillValid) {
            (void)pinned, (void)stillValid;
            return std::string("ptyGone");
        }
    };

    // The Codex plumbing as the switch uses it; unset members use the
    // application's own (see `CodexSystem::withDefaults`).
    struct CodexSystem {
        using Authority = CodexStateBridge::Authority;
        std::function<PaneCodexProbe::Outcome(pid_t shell)> probe;
        std::function<std::optional<Ineligible>(pid_t shell, const std::string& paneID)> eligibility;
        // The process's Codex home and its raw CODEX_HOME value.
        std::function<std::optional<std::pair<CodexHome, std::optional<std::string>>>(pid_t)> home;
        std::function<std::string(const CodexHome&)> homePath;
        std::function<bool(const std::string&, const std::string&)> sameDir;
        std::function<std::optional<std::string>()> executable;
        std::function<std::optional<std::string>(const std::string& pane)> relaySocket;
        std::function<std::optional<CodexHome>(const std::string& pane)> relayHome;
        std::function<std::optional<std::string>(const std::string& pane)> upstream;
        std::function<CodexStateBridge::ThreadState(const std::string& pane)> threadState;
        std::function<Authority(const std::string& pane)> authority;
        std::function<void(const std::string& pane)> requestStatusSeed;
        std::function<bool(const std::string& threadId, const std::string& excludingPane)> otherPaneBinds;
        std::function<bool(const std::string& pane)> tuiConnected;
        std::function<bool(const std::string& pane)> tuiClosedConfirmed;
        std::function<std::optional<std::string>(const std::string& pane, const CodexHome&)> retarget;
        std::function<bool(const std::string& homePath)> isLoggedIn;
        // Starts the home's app-server (and observer), blocking up to 8 s.
        std::function<std::optional<std::string>(const CodexHome&)> ensureServer;
        // Blocking; an error text, or whether there is an account.
        std::function<std::variant<std::string, bool>(const std::string& socket)> accountRead;
        std::function<RolloutResolution(const std::string& server, const std::string& home, const std::string& thread)>
            resolveRollout;
        std::function<std::optional<std::string>(const std::string& server, const std::string& thread)> targetInUse;
        std::function<CodexRollout::Lookup(const std::string& home, const std::string& thread)> lookupRollout;
        std::function<CodexRollout::Placement(const CodexPin&, const std::string& quarantine)> place;
        std::function<std::optional<std::string>()> defaultRawDir;  // the app's own CODEX_HOME
        // Runs `fn` on the main thread `seconds` later.
        std::function<void(double seconds, std::function<void()> fn)> later;
        CodexSystem withDefaults() const;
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
    PaneAccountSwitch(std::function<View*()> view, std::function<std::string()> paneID, System system = {},
                      CodexSystem codex = {});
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

    // The pane's state may have changed (agent state, foreground process):
    // a running switch steps now. A signal raised by the step itself (its
    // keys into the pane) is left to the next one.
    void poke() {
        if (state_ != State::idle && !ticking_) tick();
    }

    // Blocking file checks of the conversation against the target folder.
    static ConversationCheck checkConversation(const std::string& sessionId, const std::string& cwd,
                                               const std::string& targetDir, const std::string& transcript);
    // The first way the pane no longer matches the pin, or none.
    std::optional<std::string> pinViolation(const View& view) const;
    // The pane reconnected or the pinned agent ended.
    std::optional<std::string> paneOrAgentViolation(const View& view, const std::string& agent) const;
    std::optional<std::string> pinViolationCodex(const View& view) const;
    CodexPrecheck codexPrecheck() const { return codexPrecheck_; }
    CodexPrecheck codexRelaunchCheck() const { return codexRelaunchCheck_; }
    // The two lines that resume the thread straight on each home's app-server.
    std::vector<Recovery> codexRecoverCommands(const Pin& pin) const;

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
    void restartWithConversation();
    // Whether the switch is still this pending operation with its pin intact.
    std::function<bool()> stillPending(bool viewMayBeGone);
    void startExit(View& view);
    // The pinned agent ended soon after a Ctrl-D of this switch, the pane
    // otherwise as pinned: it left because it was asked to.
    bool leftOnOurCtrlD(const View& view) const;
    void takeAskedExit(View& view);
    void tickExiting(View& view, double elapsed);
    // The switch a placement result may still act on; else its locks go.
    static PaneAccountSwitch* placementLanded(const std::weak_ptr<PaneAccountSwitch*>& weak, int generation,
                                              const std::string& owner);
    void runFinalize(int generation);
    void tickRelaunching(View* view, double elapsed);
    void verifyRelaunched(View& view, const PaneClaudeProbe::Found& found);
    void tickAwaitingPrompt(View& view);
    // Shared by both kinds' relaunch steps.
    void typeRelaunchLine(View& view, const std::string& logText);
    bool takeRelaunched(pid_t pid, std::optional<std::uint64_t> startTicks);  // false: the old agent
    bool relaunchedStillRuns(View& view);                                     // false: failed, ended or not known yet
    void failSessionMismatch();
    // While waiting on the relaunched agent: it, still the one first seen.
    template <class Found, class Outcome>
    const Found* sameRelaunched(const Outcome& outcome) {
        if (const auto* ambiguous = std::get_if<PaneProbeAmbiguous>(&outcome)) {
            if (ambiguityHeld()) fail(ambiguous->reason, true);
            return nullptr;
        }
        ambiguousSince_.reset();
        const auto* found = std::get_if<Found>(&outcome);
        if (!found) endedAfterRelaunch();
        if (found && found->pid != relaunched_->first) failSessionMismatch();
        return found && found->pid == relaunched_->first ? found : nullptr;
    }
    void failIfNoLaunch();
    // Whether the probe's ambiguity has lasted `ambiguousSettle` seconds.
    bool ambiguityHeld();
    // After typing: the agent the probe found once it is the relaunched one.
    template <class Found, class Outcome>
    const Found* relaunchedFound(const Outcome& outcome) {
        if (const auto* ambiguous = std::get_if<PaneProbeAmbiguous>(&outcome)) {
            if (ambiguityHeld()) fail(ambiguous->reason, true);
            return nullptr;
        }
        ambiguousSince_.reset();
        const auto* found = std::get_if<Found>(&outcome);
        if (!found) {
            failIfNoLaunch();
            return nullptr;
        }
        return takeRelaunched(found->pid, found->startTicks) ? found : nullptr;
    }

    void runPreflightCodex(int generation);
    void tickPendingCodex(View& view, double elapsed);
    void startInterruptCodex(View& view);
    void runFinalizeCodex(int generation);
    void retargetCodex(int generation, const CodexHome& target, int tries);
    void tickRelaunchingCodex(View* view, double elapsed);
    void verifyRelaunchedCodex(View& view, const PaneCodexProbe::Found& found);
    void tickAwaitingPromptCodex(View& view);

    std::function<View*()> view_;
    std::function<std::string()> paneID_;
    System sys_;
    CodexSystem cx_;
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
    bool ticking_ = false;
    int generation_ = 0;
    std::optional<double> claudeGoneAt_;
    std::optional<double> ambiguousSince_;
    std::optional<double> ctrlDTypedAt_;            // the last Ctrl-D this switch typed
    std::optional<std::pair<int, int>> promptGen_;  // input, pty
    std::optional<double> injectedAt_;
    std::optional<std::pair<pid_t, std::optional<std::uint64_t>>> relaunched_;
    bool exitInFlight_ = false;
    bool mcpSynced_ = false;
    bool finalizeInFlight_ = false;
    CodexPrecheck codexPrecheck_ = CodexPrecheck::pending;
    CodexPrecheck codexRelaunchCheck_ = CodexPrecheck::pending;
    std::string codexCheckFailure_;
};

}  // namespace tarnwick
