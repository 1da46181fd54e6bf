/*
 * Drives a sign-in as polling state machines on the main loop's timers: type a command once the
 * shell is ready, then look at the account's folder until a login appears. The Claude flow goes
 * from watch to first-run setup in the same tab, and the folder lock taken at the start is held
 * across both. Its tables are keyed by account name, and an entry's presence is the state, so each
 * ending must cancel its timer, drop its entry and give back the lock. The Codex flow stops at the
 * login, with neither lock nor setup.
 */
#include "Tarnwick/Core/Accounts/AccountLoginFlows.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/AccountLoginCommands.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountLocks.h"

namespace tarnwick::accounts {

namespace {

using cliproto::CLIErrorToken;

constexpr std::chrono::milliseconds firstLook{400};
constexpr std::chrono::milliseconds nextLook{150};

// Each condition guards the same keystrokes: a live terminal and shell, no replay under way, no
// program in front that would swallow the line, and nothing half typed that it would be appended
// to.
bool readyForTyping(LoginTab& tab) {
    const auto process = tab.process();
    return process && process->childfd >= 0 && process->shellPid >= 1 && !tab.keeperReplayActive() &&
           tab.isShellForeground() && tab.agentPromptLooksEmpty();
}

// One pending line. Between looks the timer's callback holds the only reference, so the attempt
// must be created through make_shared and dies by itself after the look that schedules no
// successor. Since each ending returns before rescheduling, done runs at most once.
struct TypeAttempt : std::enable_shared_from_this<TypeAttempt> {
    LoginTimers& timers;
    std::shared_ptr<LoginTab> tab;
    std::string line;
    LoginClock::time_point t0;
    std::chrono::milliseconds limit;
    std::function<void(const TypeOutcome&)> done;

    TypeAttempt(LoginTimers& t, std::shared_ptr<LoginTab> tb, std::string l, std::chrono::milliseconds lim,
                std::function<void(const TypeOutcome&)> d)
        : timers(t), tab(std::move(tb)), line(std::move(l)), t0(t.now()), limit(lim), done(std::move(d)) {}

    void poll() {
        if (!tab->hasPane()) return;  // closed: nothing to type into, nothing to say
        if (readyForTyping(*tab)) {
            done({.refused = tab->runCommand(line)});
            return;
        }
        // Checked after readiness, so a tab that becomes ready on the last look still gets its
        // line. The clock starts at construction: with a 5000 ms limit and punctual timers the
        // looks fall at 400, 550 and so on, and the one at 5050 ms gives up.
        if (timers.now() - t0 > limit) {
            done({.timedOut = true});
            return;
        }
        timers.once(nextLook, [self = shared_from_this()] { self->poll(); });
    }
};

std::string tokenText(CLIErrorToken token) { return std::string(cliproto::rawValue(token)); }

bool digitsOnly(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

LoginProcesses LoginProcesses::system() {
    // A negative descriptor answers -1, the same value tcgetpgrp gives on failure, so callers need
    // one test for both.
    return {.foregroundGroup = [](int fd) { return fd < 0 ? pid_t{-1} : ::tcgetpgrp(fd); },
            .interruptGroup = [](pid_t group) { ::killpg(group, SIGINT); },
            .startTicks = [](pid_t pid) -> std::optional<std::uint64_t> {
                auto stat = ProcessInspector::statRecord(pid);
                // A start time below 1 is treated as unknown rather than used to identify a
                // process.
                if (!stat || stat->startTicks < 1) return std::nullopt;
                return stat->startTicks;
            },
            .liveness = [](pid_t pid,
                           std::optional<std::uint64_t> start) { return ProcessInspector::liveness(pid, start); },
            .claudeProbe = [](pid_t shellPid) { return PaneClaudeProbe::probe(shellPid); }};
}

void typeWhenReady(LoginTimers& timers, std::shared_ptr<LoginTab> tab, std::string line,
                   std::chrono::milliseconds limit, std::function<void(const TypeOutcome&)> done) {
    auto attempt = std::make_shared<TypeAttempt>(timers, std::move(tab), std::move(line), limit, std::move(done));
    timers.once(firstLook, [attempt] { attempt->poll(); });
}

bool interruptForeground(const LoginTab& tab, const LoginProcesses& processes) {
    const auto process = tab.process();
    if (!process || process->childfd < 0) return false;
    const pid_t group = processes.foregroundGroup(process->childfd);
    // An idle shell is its own foreground group, so there is nothing to interrupt. Zero and
    // negative values must stop here too, because killpg with group 0 would signal this program's
    // own process group.
    if (group <= 0 || group == process->shellPid) return false;
    processes.interruptGroup(group);
    return true;
}

// All three tests must hold because the folder tree is removed on a true answer. With home /home/u
// and prefix .claude-, account 2 qualifies at /home/u/.claude-2, while an account named work, or
// account 2 at some other path, keeps its folder. The path is compared as text, so a trailing
// slash also means no.
bool deletableOnCancel(const AgentAccount& account, const std::string& home, std::string_view prefix, bool loggedIn) {
    return !loggedIn && digitsOnly(account.name) && account.dir == home + "/" + std::string(prefix) + account.name;
}

// ---- Claude ----

std::string_view ClaudeLoginFlow::phaseName(SetupPhase phase) {
    switch (phase) {
        case SetupPhase::loginExiting: return "loginExiting";
        case SetupPhase::shellReady: return "shellReady";
        case SetupPhase::running: return "running";
    }
    // Reached when the value is none of the enumerators; the switch has no default, which lets
    // compilers warn about a newly added phase.
    return "running";
}

ClaudeLoginFlow::ClaudeLoginFlow(LoginTimers& timers, Services services)
    : timers_(timers), services_(std::move(services)) {}

// The repeating callbacks capture this, so they have to be cancelled before the tables go away.
ClaudeLoginFlow::~ClaudeLoginFlow() {
    for (const auto& [_, w] : watchers_) timers_.cancel(w.timer);
    for (const auto& [_, id] : refreshWatchers_) timers_.cancel(id);
    for (const auto& [_, s] : setups_) timers_.cancel(s.timer);
}

// Log is the one service here that may be left empty; the others are called without a test and
// must be set.
void ClaudeLoginFlow::log(const std::string& line) const {
    if (services_.log) services_.log(line);
}

void ClaudeLoginFlow::startLoginPane(const AgentAccount& account, std::shared_ptr<LoginTab> tab) {
    // A refused lock does not stop the login; it only keeps the first-run
    // setup from running beside whoever holds the folder.
    const bool ok = ClaudeAccountLocks::tryAcquire({{lockKeyDir(account.dir), std::nullopt}}, "login:" + account.name);
    // The result is stored even when the lock was refused: beginFirstRunSetup reads false as "do
    // not start a setup", and releaseLoginLock then knows there is nothing to give back.
    loginLocked_[account.name] = ok;
    const bool hadFailed = failures_.erase(account.name) > 0;
    openPane(claudeLoginCommand(account.dir), "login", account, tab);
    loginSessions_[account.name] = std::move(tab);
    watch(account);
    // A retry says it waits at once, not at the next unrelated redraw.
    if (hadFailed) services_.announce();
}

void ClaudeLoginFlow::startRefreshPane(const AgentAccount& account, std::shared_ptr<LoginTab> tab) {
    openPane(claudeRunCommand(account.dir), "refresh", account, std::move(tab));
    watchCredentialsChange(account, refreshLimit);
}

void ClaudeLoginFlow::startReloginPane(const AgentAccount& account, std::shared_ptr<LoginTab> tab) {
    openPane(claudeLoginCommand(account.dir), "login", account, std::move(tab));
    watchCredentialsChange(account, reloginLimit);
}

// Shared by login, refresh and re-login tabs. When typing fails, the log carries the whole command
// so that the user can run it by hand.
void ClaudeLoginFlow::openPane(const std::string& command, const std::string& label, const AgentAccount& account,
                               std::shared_ptr<LoginTab> tab) {
    const std::string name = account.name;
    typeWhenReady(timers_, std::move(tab), command, typingLimit, [this, command, label, name](const TypeOutcome& o) {
        if (o.timedOut)
            log("claudeAccounts: " + label + " 注入待ちタイムアウト — 手動実行: " + command);
        else if (o.refused)
            log("claudeAccounts: " + label + " 注入拒否 " + tokenText(*o.refused) + " — 手動実行: " + command);
        else
            log("claudeAccounts: " + label + " 注入 " + name);
        // Marks the moment from which finishedWithoutLogin may judge the tab. The entries are
        // looked up afresh because the login may have been cancelled while the line was waiting to
        // be typed, and both tables must still know the name.
        const auto it = watchers_.find(name);
        const auto tab = loginSessions_.find(name);
        if (it != watchers_.end() && tab != loginSessions_.end() && !o.timedOut && !o.refused) {
            it->second.typed = true;
            // Keeps the output of whatever ran before, so that it is not taken for the login's
            // own.
            it->second.outputBefore = tab->second->lastCommandOutput();
        }
    });
}

void ClaudeLoginFlow::watch(const AgentAccount& account) {
    // A second login for the same name replaces the first watch; without the cancel the old timer
    // would keep ticking with no entry holding its id.
    if (auto it = watchers_.find(account.name); it != watchers_.end()) timers_.cancel(it->second.timer);
    Watch w{.started = timers_.now()};
    w.timer = timers_.repeat(watchInterval, [this, account] { tick(account); });
    watchers_[account.name] = w;
}

// One look at a pending login, with the order of tests mattering: a removed account first, then
// success, then failure, then the time limit. A login that worked also leaves a finished command
// behind, so testing failure first would report it as failed.
void ClaudeLoginFlow::tick(const AgentAccount& account) {
    const std::string& name = account.name;
    if (!services_.account(name)) {
        stopWatch(name, false);
        releaseLoginLock(name);
        return;
    }
    if (services_.isLoggedIn(account.dir)) {
        // Keeps the tab, because beginFirstRunSetup types into it. The lock is kept as well and
        // passes to the setup, which releases it on each of its endings.
        stopWatch(name, true);
        log("claudeAccounts: ログイン完了 " + name);
        services_.installHooksIfConsented(account.dir);
        services_.reportDuplicate(account);
        services_.announce();
        services_.forceQuotaRefresh();
        services_.postRefreshRequest();
        beginFirstRunSetup(account);
        return;
    }
    if (auto failure = finishedWithoutLogin(name)) {
        stopWatch(name, false);
        releaseLoginLock(name);
        log("claudeAccounts: ログイン失敗 " + name + " — " + *failure);
        // Stored before announce, so that a listener asking loginFailure at once already gets the
        // message, and after stopWatch, so that pendingLogin is already false.
        failures_[name] = *failure;
        services_.announce();
        return;
    }
    const auto it = watchers_.find(name);
    if (it != watchers_.end() && timers_.now() - it->second.started > watchLimit) {
        stopWatch(name, false);
        releaseLoginLock(name);
        log("claudeAccounts: ログイン待ちを打ち切り " + name);
    }
}

// Nothing means "cannot tell yet", while an empty string means the command finished and printed no
// visible text; tick treats the latter as a failure too.
std::optional<std::string> ClaudeLoginFlow::finishedWithoutLogin(const std::string& name) const {
    const auto watch = watchers_.find(name);
    const auto tab = loginSessions_.find(name);
    if (watch == watchers_.end() || !watch->second.typed || tab == loginSessions_.end()) return std::nullopt;
    // Back at the shell, and the login a command that has finished.
    if (!tab->second->hasPane() || !tab->second->isShellForeground()) return std::nullopt;
    const auto output = tab->second->lastCommandOutput();
    if (!output || output == watch->second.outputBefore) return std::nullopt;
    std::string last;
    // Walks the lines backwards until one has text left after trimming. For "bad code\n\n" end
    // goes from 10 to 9 to 8, both steps yielding empty lines, and the third takes characters 0 to
    // 7, "bad code". Setting end to 0 at the first line stops the loop when the whole output is
    // blank.
    std::size_t end = output->size();
    while (last.empty() && end > 0) {
        const std::size_t start = output->rfind('\n', end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        last = output->substr(from, end - from);
        const auto first = last.find_first_not_of(" \t\r");
        last = first == std::string::npos ? "" : last.substr(first, last.find_last_not_of(" \t\r") - first + 1);
        end = start == std::string::npos ? 0 : start;
    }
    if (last.size() > failureMessageLimit) {
        // Cuts on a UTF-8 character boundary. If the byte at the cut is a continuation byte, the
        // cut moves back to that character's first byte: a three-byte character at 199 to 201
        // gives a cut at 199, dropping it whole.
        std::size_t cut = failureMessageLimit;
        while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80) --cut;
        last.resize(cut);
    }
    return last;
}

std::optional<std::string> ClaudeLoginFlow::loginFailure(const std::string& name) const {
    const auto it = failures_.find(name);
    return it == failures_.end() ? std::nullopt : std::optional(it->second);
}

// With keepSession the tab stays in loginSessions_ for a caller that still needs it, and that
// caller must erase it later.
void ClaudeLoginFlow::stopWatch(const std::string& name, bool keepSession) {
    if (auto it = watchers_.find(name); it != watchers_.end()) {
        timers_.cancel(it->second.timer);
        watchers_.erase(it);
    }
    if (!keepSession) loginSessions_.erase(name);
}

// Compares modification times instead of asking isLoggedIn, since an account being renewed may
// already count as signed in. The first reading is taken when the pane is started, before the
// command is typed.
void ClaudeLoginFlow::watchCredentialsChange(const AgentAccount& account, std::chrono::seconds timeout) {
    const auto before = services_.credentialsModifiedAt(account.dir);
    const auto t0 = timers_.now();
    stopRefreshWatch(account.name);
    const std::string name = account.name;
    const std::string dir = account.dir;
    refreshWatchers_[name] = timers_.repeat(watchInterval, [this, before, t0, timeout, name, dir] {
        const auto current = services_.credentialsModifiedAt(dir);
        // Any difference counts, including a file that appears or vanishes, since the value is
        // then present on one side and absent on the other.
        if (current != before) {
            stopRefreshWatch(name);
            log("claudeAccounts: " + name + " のトークンが更新された — 取り直し");
            services_.noteCredentialsRefreshed(name);
        } else if (timers_.now() - t0 > timeout) {
            stopRefreshWatch(name);
            log("claudeAccounts: " + name + " のトークン更新待ちを打ち切り");
        }
    });
}

void ClaudeLoginFlow::stopRefreshWatch(const std::string& name) {
    if (auto it = refreshWatchers_.find(name); it != refreshWatchers_.end()) {
        timers_.cancel(it->second);
        refreshWatchers_.erase(it);
    }
}

// May be called repeatedly: the entry is erased the first time, so later calls return early. The
// owner string must match the one given to tryAcquire in startLoginPane.
void ClaudeLoginFlow::releaseLoginLock(const std::string& name) {
    const auto it = loginLocked_.find(name);
    if (it == loginLocked_.end()) return;
    if (it->second) ClaudeAccountLocks::release("login:" + name);
    loginLocked_.erase(it);
}

void ClaudeLoginFlow::cancel(const AgentAccount& account) {
    const std::string& name = account.name;
    // Ends the watch but keeps the tab, which the interrupt below still has to find.
    stopWatch(name, true);
    failures_.erase(name);
    if (auto it = loginSessions_.find(name); it != loginSessions_.end())
        interruptForeground(*it->second, services_.processes);
    loginSessions_.erase(name);
    // Does nothing unless a setup is running; if one is, it also releases the lock, and the
    // release that follows covers a login still waiting.
    endSetup(name, "キャンセル");
    releaseLoginLock(name);
    services_.remove(name);
    // The login state is read again here, so cancelling during the setup, when the account is
    // already signed in, leaves the folder in place.
    if (deletableOnCancel(account, services_.home(), ".claude-", services_.isLoggedIn(account.dir))) {
        removeTree(account.dir);  // a failure leaves the folder; nothing else to do
        log("claudeAccounts: キャンセル " + name + " — 未ログインのディレクトリを削除");
    } else {
        log("claudeAccounts: キャンセル " + name);
    }
}

std::optional<LoginTab::Process> ClaudeLoginFlow::loginProcess(const std::string& name) const {
    const auto it = loginSessions_.find(name);
    if (it == loginSessions_.end()) return std::nullopt;
    auto process = it->second->process();
    if (!process || process->childfd < 0) return std::nullopt;
    return process;
}

// Takes over the tab and the lock from a completed login. Both early exits drop them and leave the
// account signed in, just without an automatic first run.
void ClaudeLoginFlow::beginFirstRunSetup(const AgentAccount& account) {
    const std::string& name = account.name;
    const auto process = loginProcess(name);
    if (!process || process->shellPid < 1) {
        loginSessions_.erase(name);
        // Without a setup nothing else would give the folder back.
        releaseLoginLock(name);
        log("claudeAccounts: setup " + name + " — ログインペインが無いので案内だけ");
        return;
    }
    // Contains is tested first because operator[] would insert an entry for an unknown name.
    if (!loginLocked_.contains(name) || !loginLocked_[name]) {
        log("claudeAccounts: setup " + name + " — ディレクトリが使用中(ロック)。案内だけ");
        loginSessions_.erase(name);
        releaseLoginLock(name);
        return;
    }
    // Records the shell, its generation and the time of the last key press as they are now;
    // setupTick compares against them to notice a replaced shell or a user who has started typing.
    SetupState state{.acct = account,
                     .started = timers_.now(),
                     .keyAt = loginSessions_[name]->lastUserKeyAt(),
                     .generation = process->generation,
                     .shellPid = process->shellPid};
    const pid_t fg = services_.processes.foregroundGroup(process->childfd);
    // Whatever is in front of the shell now is taken to be the login program on its way out. The
    // start time is kept beside the pid because the system can reuse a pid. If the shell is
    // already in front, authPid stays empty and there is no exit to wait for.
    if (fg >= 1 && fg != process->shellPid) state.authPid = Pid{fg, services_.processes.startTicks(fg)};
    state.timer = timers_.repeat(setupInterval, [this, name] { setupTick(name); });
    setups_[name] = std::move(state);
    log("claudeAccounts: setup " + name + " — auth login の終了待ち");
}

// Moves a setup from loginExiting through shellReady to running, one look per timer step. A plain
// return means look again next time; endSetup is the way out for good.
void ClaudeLoginFlow::setupTick(const std::string& name) {
    const auto found = setups_.find(name);
    if (found == setups_.end()) return;
    // Refers into setups_, from which endSetup erases, so nothing may touch s after that call.
    SetupState& s = found->second;
    const auto process = loginProcess(name);
    if (!process) return endSetup(name, "ペイン消失");
    if (process->generation != s.generation || process->shellPid != s.shellPid) return endSetup(name, "PTY 世代変化");
    LoginTab& tab = *loginSessions_[name];
    // Counted from the start of the setup for all limits, not from the latest phase. If claude is
    // typed after 50 s, 70 s of setupStartLimit's 120 remain for its process to be found.
    const auto elapsed = timers_.now() - s.started;
    const auto& procs = services_.processes;

    if (s.phase != SetupPhase::running) {
        // A key press means the user has taken the tab over, so nothing may be typed into it any
        // more. This applies before claude runs; afterwards the user is expected to type.
        if (tab.lastUserKeyAt() != s.keyAt) return endSetup(name, "ユーザー入力");
        if (elapsed > setupTypingLimit) return endSetup(name, "タイムアウト");
        if (tab.keeperReplayActive() || !tab.isShellForeground() || !tab.agentPromptLooksEmpty()) return;
        // Having the shell in front is not enough: the recorded process must be gone as well. Any
        // other answer keeps waiting until setupTypingLimit.
        if (s.authPid && procs.liveness(s.authPid->pid, s.authPid->startTicks) != ProcessInspector::Liveness::gone)
            return;
        if (s.phase == SetupPhase::loginExiting) {
            // Changed before typing, so that a refused attempt repeated on later steps does not
            // log the end of the login again.
            s.phase = SetupPhase::shellReady;
            log("claudeAccounts: setup " + name + " — auth login 終了。claude を注入");
        }
        const auto refused = tab.runCommand(claudeRunCommand(s.acct.dir));
        if (!refused) {
            s.phase = SetupPhase::running;
            log("claudeAccounts: setup " + name + " — claude を起動。案内: " + services_.guidance());
            services_.announce();
            return;
        }
        // These refusals can pass by themselves, so the same line is tried again at the next step,
        // 0.3 s later. Any other token ends the setup.
        if (*refused == CLIErrorToken::busy || *refused == CLIErrorToken::userTyping ||
            *refused == CLIErrorToken::notAtPrompt)
            return;
        log("claudeAccounts: setup " + name + " — 注入拒否 " + tokenText(*refused));
        return endSetup(name, "注入拒否 " + tokenText(*refused));
    }

    if (elapsed > setupLimit) return endSetup(name, "セットアップ長期化");
    // Claude is looked for below the shell until found once; from then on that pid and start time
    // are followed, and setupStartLimit no longer applies.
    if (!s.setupPid) {
        const auto outcome = procs.claudeProbe(process->shellPid);
        if (const auto* f = std::get_if<PaneClaudeProbe::Found>(&outcome)) {
            s.setupPid = Pid{f->pid, f->startTicks};
        } else {
            if (elapsed > setupStartLimit) endSetup(name, "claude が起動しなかった");
            return;
        }
    }
    // Remembered once seen, because the box fills as soon as the user types and is gone when
    // claude exits. An absent box differs from an empty one: only the latter shows that claude has
    // reached its normal input screen.
    if (!s.sawPrompt) {
        const auto box = tab.claudePromptBox();
        if (box && box->empty()) {
            s.sawPrompt = true;
            services_.announce();
        }
    }
    if (procs.liveness(s.setupPid->pid, s.setupPid->startTicks) == ProcessInspector::Liveness::gone)
        endSetup(name, s.sawPrompt ? "完了" : "未完了(通常入力画面に達しないまま終了)");
}

// The common ending of a setup, whether it completed, timed out or was cancelled; the reason only
// reaches the log. State, tab and lock are dropped before announce, so listeners see the setup as
// over.
void ClaudeLoginFlow::endSetup(const std::string& name, const std::string& reason) {
    const auto it = setups_.find(name);
    if (it == setups_.end()) return;
    timers_.cancel(it->second.timer);
    setups_.erase(it);
    loginSessions_.erase(name);
    releaseLoginLock(name);
    log("claudeAccounts: setup " + name + " 終了 (" + reason + ")");
    services_.announce();
}

// Matches the folder rather than the account name, as an exact text comparison.
bool ClaudeLoginFlow::setupInProgress(const std::string& dir) const {
    return std::any_of(setups_.begin(), setups_.end(), [&](const auto& e) { return e.second.acct.dir == dir; });
}

std::optional<ClaudeLoginFlow::SetupPhase> ClaudeLoginFlow::setupPhase(const std::string& name) const {
    const auto it = setups_.find(name);
    if (it == setups_.end()) return std::nullopt;
    return it->second.phase;
}

bool ClaudeLoginFlow::setupSawPrompt(const std::string& name) const {
    const auto it = setups_.find(name);
    return it != setups_.end() && it->second.sawPrompt;
}

// ---- Codex ----

CodexLoginFlow::CodexLoginFlow(LoginTimers& timers, Services services)
    : timers_(timers), services_(std::move(services)) {}

CodexLoginFlow::~CodexLoginFlow() {
    for (const auto& [_, w] : watchers_) timers_.cancel(w.timer);
}

void CodexLoginFlow::startLoginPane(const AgentAccount& account, std::shared_ptr<LoginTab> tab) {
    // Stored at once so that cancel can interrupt the login; the copy is needed because the
    // pointer is moved into typeWhenReady below.
    loginSessions_[account.name] = tab;
    const std::string command = codexLoginCommand(account.dir);
    const std::string name = account.name;
    typeWhenReady(timers_, std::move(tab), command, typingLimit, [this, command, name](const TypeOutcome& o) {
        if (o.timedOut)
            services_.log("codexAccounts: login injection timeout: " + command);
        else if (o.refused)
            services_.log("codexAccounts: login injection rejected " + tokenText(*o.refused) + ": " + command);
        else
            services_.log("codexAccounts: login injected " + name);
    });
    watch(account);
}

void CodexLoginFlow::watch(const AgentAccount& account) {
    if (auto it = watchers_.find(account.name); it != watchers_.end()) timers_.cancel(it->second.timer);
    Watch w{.started = timers_.now()};
    w.timer = timers_.repeat(watchInterval, [this, account] { tick(account); });
    watchers_[account.name] = w;
}

// Every ending drops both the timer and the tab, as no later step uses them. A login program that
// quits early is not detected here, so the watch goes on until the account is signed in, removed
// or cancelled, or watchLimit passes.
void CodexLoginFlow::tick(const AgentAccount& account) {
    const std::string& name = account.name;
    if (!services_.account(name)) {
        stopWatchTimer(name);
        loginSessions_.erase(name);
        return;
    }
    if (services_.isLoggedIn(account.dir)) {
        stopWatchTimer(name);
        loginSessions_.erase(name);
        services_.log("codexAccounts: login completed " + name);
        services_.announce();
        services_.forceQuotaRefresh();
        return;
    }
    const auto it = watchers_.find(name);
    if (it != watchers_.end() && timers_.now() - it->second.started > watchLimit) {
        stopWatchTimer(name);
        loginSessions_.erase(name);
        services_.log("codexAccounts: login watch timed out " + name);
    }
}

void CodexLoginFlow::stopWatchTimer(const std::string& name) {
    if (auto it = watchers_.find(name); it != watchers_.end()) {
        timers_.cancel(it->second.timer);
        watchers_.erase(it);
    }
}

// The interrupt has to come before the tab is forgotten, and the folder is removed last, after the
// login program has been signalled and the account taken off the list.
void CodexLoginFlow::cancel(const AgentAccount& account) {
    const std::string& name = account.name;
    stopWatchTimer(name);
    if (auto it = loginSessions_.find(name); it != loginSessions_.end())
        interruptForeground(*it->second, services_.processes);
    loginSessions_.erase(name);
    services_.remove(name);
    if (deletableOnCancel(account, services_.home(), ".codex-", services_.isLoggedIn(account.dir)))
        removeTree(account.dir);
}

}  // namespace tarnwick::accounts
