#pragma once
// Signing extra Claude and Codex accounts in through terminal tabs: typing
// the agent's own login command once the tab's shell sits at an empty
// prompt, watching the account's folder until the login shows up, Claude's
// first-run setup in the same tab, the credential watch of refresh and
// re-login tabs, and cancelling a pending login. The tables live here, free
// of Qt and windows: the tab, the timers and the services come in through
// small interfaces so tests drive them with fakes. Main thread only.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Tarnwick/Core/Accounts/AccountRegistry.h"
#include "Tarnwick/Core/AgentDetect/PaneClaudeProbe.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "TarnwickCLIProto/CLIErrorToken.h"

namespace tarnwick::accounts {

using LoginClock = std::chrono::steady_clock;

// A tab opened for a login, held weakly: every read answers "gone" once
// the user closed the tab, its first pane or that pane's process.
class LoginTab {
public:
    virtual ~LoginTab() = default;

    struct Process {
        int childfd = -1;
        pid_t shellPid = 0;
        std::int64_t generation = 0;  // changes when the pane's shell is replaced
    };
    // The tab still has a first pane.
    virtual bool hasPane() const = 0;
    // The first pane's process with a terminal descriptor of 0 or more.
    virtual std::optional<Process> process() const = 0;
    virtual bool keeperReplayActive() const = 0;
    virtual bool isShellForeground() const = 0;
    virtual bool agentPromptLooksEmpty() = 0;
    virtual LoginClock::time_point lastUserKeyAt() const = 0;
    // Types the line and Enter through the injector; the refusal, if any.
    virtual std::optional<cliproto::CLIErrorToken> runCommand(const std::string& line) = 0;
    // The text in Claude's prompt box: "" when the box shows empty, nothing
    // when no box shows.
    virtual std::optional<std::string> claudePromptBox() = 0;
    // What the last finished command printed; nothing before one finished.
    virtual std::optional<std::string> lastCommandOutput() { return std::nullopt; }
};

// Main-loop timers and the clock they count on.
class LoginTimers {
public:
    using Id = std::uint64_t;
    virtual ~LoginTimers() = default;
    virtual LoginClock::time_point now() const = 0;
    virtual Id repeat(std::chrono::milliseconds interval, std::function<void()> step) = 0;
    virtual void once(std::chrono::milliseconds delay, std::function<void()> step) = 0;
    // An unknown or cancelled id is ignored.
    virtual void cancel(Id id) = 0;
};

// The processes of a tab's terminal.
struct LoginProcesses {
    std::function<pid_t(int childfd)> foregroundGroup;  // tcgetpgrp
    std::function<void(pid_t group)> interruptGroup;    // killpg(SIGINT)
    std::function<std::optional<std::uint64_t>(pid_t)> startTicks;
    std::function<ProcessInspector::Liveness(pid_t, std::optional<std::uint64_t>)> liveness;
    std::function<PaneClaudeProbe::Outcome(pid_t shellPid)> claudeProbe;
    // The real ones: /proc, tcgetpgrp and killpg.
    static LoginProcesses system();
};

// Waits for the tab's shell to sit at an empty prompt, then types `line`
// once: first look after 0.4 s, then every 0.15 s up to `limit`. The
// outcome comes back once: typed (no token), refused (a token) or not
// ready in time (`timedOut`). A tab without a pane ends it silently.
struct TypeOutcome {
    bool timedOut = false;
    std::optional<cliproto::CLIErrorToken> refused{};
};
void typeWhenReady(LoginTimers& timers, std::shared_ptr<LoginTab> tab, std::string line,
                   std::chrono::milliseconds limit, std::function<void(const TypeOutcome&)> done);

class ClaudeLoginFlow {
public:
    enum class SetupPhase { loginExiting, shellReady, running };
    static std::string_view phaseName(SetupPhase phase);

    static constexpr std::chrono::milliseconds typingLimit{8000};
    static constexpr std::chrono::seconds watchInterval{2};
    static constexpr std::chrono::seconds watchLimit{1200};
    static constexpr std::chrono::seconds refreshLimit{180};
    static constexpr std::chrono::seconds reloginLimit{1200};
    static constexpr std::chrono::milliseconds setupInterval{300};
    static constexpr std::chrono::seconds setupTypingLimit{120};
    static constexpr std::chrono::seconds setupStartLimit{120};
    static constexpr std::chrono::seconds setupLimit{1800};
    static constexpr std::size_t failureMessageLimit = 200;  // bytes of the login program's last line

    struct Services {
        std::function<std::optional<AgentAccount>(const std::string& name)> account;
        std::function<bool(const std::string& dir)> isLoggedIn;
        std::function<void(const std::string& name)> remove;
        std::function<std::string()> home;
        std::function<void(const std::string& line)> log;
        std::function<void(const std::string& dir)> installHooksIfConsented;
        std::function<void(const AgentAccount&)> reportDuplicate;
        std::function<void()> announce;  // the Claude list or a login state changed
        std::function<void()> forceQuotaRefresh;
        std::function<void()> postRefreshRequest;  // to the notch companion
        std::function<std::optional<double>(const std::string& dir)> credentialsModifiedAt;
        std::function<void(const std::string& name)> noteCredentialsRefreshed;
        std::function<std::string()> guidance;  // the localised setup guidance
        LoginProcesses processes;
    };

    ClaudeLoginFlow(LoginTimers& timers, Services services);
    ~ClaudeLoginFlow();

    // `tab` is the tab just opened for the account.
    void startLoginPane(const AgentAccount& account, std::shared_ptr<LoginTab> tab);
    void startRefreshPane(const AgentAccount& account, std::shared_ptr<LoginTab> tab);
    void startReloginPane(const AgentAccount& account, std::shared_ptr<LoginTab> tab);
    void cancel(const AgentAccount& account);

    bool setupInProgress(const std::string& dir) const;
    std::optional<SetupPhase> setupPhase(const std::string& name) const;
    // The running setup has seen claude's empty prompt box (it ends complete).
    bool setupSawPrompt(const std::string& name) const;
    bool pendingLogin(const std::string& name) const { return watchers_.contains(name); }
    // The login program left without signing the account in: the last line
    // it printed (empty when it printed none). Until the next login or cancel.
    std::optional<std::string> loginFailure(const std::string& name) const;
    bool refreshWatched(const std::string& name) const { return refreshWatchers_.contains(name); }

private:
    struct Pid {
        pid_t pid = 0;
        std::optional<std::uint64_t> startTicks;
    };
    struct SetupState {
        SetupPhase phase = SetupPhase::loginExiting;
        AgentAccount acct;
        LoginClock::time_point started;
        LoginClock::time_point keyAt;
        std::int64_t generation = 0;
        pid_t shellPid = 0;
        std::optional<Pid> authPid;
        std::optional<Pid> setupPid;
        bool sawPrompt = false;
        LoginTimers::Id timer = 0;
    };
    struct Watch {
        LoginTimers::Id timer = 0;
        LoginClock::time_point started;
        bool typed = false;  // the login command went into the tab
        // What the tab's last finished command printed when it did: another
        // command's, not the login's.
        std::optional<std::string> outputBefore{};
    };

    void openPane(const std::string& command, const std::string& label, const AgentAccount& account,
                  std::shared_ptr<LoginTab> tab);
    void watch(const AgentAccount& account);
    void tick(const AgentAccount& account);
    void stopWatch(const std::string& name, bool keepSession);
    // The login command finished in its tab without a login: its last line.
    std::optional<std::string> finishedWithoutLogin(const std::string& name) const;
    void watchCredentialsChange(const AgentAccount& account, std::chrono::seconds timeout);
    void stopRefreshWatch(const std::string& name);
    void releaseLoginLock(const std::string& name);
    void beginFirstRunSetup(const AgentAccount& account);
    void setupTick(const std::string& name);
    void endSetup(const std::string& name, const std::string& reason);
    // The login tab's process, when the tab is still there.
    std::optional<LoginTab::Process> loginProcess(const std::string& name) const;
    void log(const std::string& line) const;

    LoginTimers& timers_;
    Services services_;
    std::map<std::string, Watch> watchers_;
    std::map<std::string, std::shared_ptr<LoginTab>> loginSessions_;
    std::map<std::string, bool> loginLocked_;
    std::map<std::string, LoginTimers::Id> refreshWatchers_;
    std::map<std::string, SetupState> setups_;
    std::map<std::string, std::string> failures_;
};

class CodexLoginFlow {
public:
    static constexpr std::chrono::milliseconds typingLimit{5000};
    static constexpr std::chrono::seconds watchInterval{2};
    static constexpr std::chrono::seconds watchLimit{1200};

    struct Services {
        std::function<std::optional<AgentAccount>(const std::string& name)> account;
        std::function<bool(const std::string& dir)> isLoggedIn;
        std::function<void(const std::string& name)> remove;  // announces the change
        std::function<std::string()> home;
        std::function<void(const std::string& line)> log;
        std::function<void()> announce;
        std::function<void()> forceQuotaRefresh;
        LoginProcesses processes;
    };

    CodexLoginFlow(LoginTimers& timers, Services services);
    ~CodexLoginFlow();

    void startLoginPane(const AgentAccount& account, std::shared_ptr<LoginTab> tab);
    void cancel(const AgentAccount& account);
    bool pendingLogin(const std::string& name) const { return watchers_.contains(name); }

private:
    struct Watch {
        LoginTimers::Id timer = 0;
        LoginClock::time_point started;
    };
    void watch(const AgentAccount& account);
    void tick(const AgentAccount& account);
    void stopWatchTimer(const std::string& name);

    LoginTimers& timers_;
    Services services_;
    std::map<std::string, Watch> watchers_;
    std::map<std::string, std::shared_ptr<LoginTab>> loginSessions_;
};

// Interrupts what runs in front of the tab's shell (a login still running);
// the shell itself gets no signal. True when a signal went.
bool interruptForeground(const LoginTab& tab, const LoginProcesses& processes);

// Whether cancelling may delete the folder: never signed in, named by digits
// only (an automatic name), and exactly home + prefix + name.
bool deletableOnCancel(const AgentAccount& account, const std::string& home, std::string_view prefix, bool loggedIn);

}  // namespace tarnwick::accounts
