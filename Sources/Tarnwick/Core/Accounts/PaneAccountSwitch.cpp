/*
 * Moves the agent running in a pane to another account directory: it inspects the process, waits
 * until it is idle, has it exit, carries the conversation over, and types a relaunch command into
 * the same shell. select() starts preflight, whose background check lands in pending; from there
 * tick() steps through exiting, finalizing, relaunching and the waits for a prompt until done.
 * Facts captured in preflight live in pin_, and later steps stop when the pane or agent no longer
 * matches them. Background results come back through self_ and generation_, so a stale one is
 * dropped. Account locks taken in preflight guard the conversation meanwhile.
 */
#include "Tarnwick/Core/Accounts/PaneAccountSwitch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

#include <QUuid>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/AgentPrograms.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountLocks.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick {

namespace {

using Liveness = ProcessInspector::Liveness;
using State = PaneAccountSwitch::State;

std::string text(std::string_view key) {
    return L10n::shared().string(std::string("pane.account.") + std::string(key));
}

std::string textWith(std::string_view key, const std::string& value) {
    return L10n::shared().format(std::string("pane.account.") + std::string(key), {value});
}

// stat() follows symlinks, so a link to a directory counts; a missing or unreachable path gives
// false.
bool isDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Empty when the process is gone or its link may not be read. Linux appends " (deleted)" to the
// link of a removed directory, so such a result will not match the cwd recorded in the session.
std::optional<std::string> readCwd(pid_t pid) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
    if (ec) return std::nullopt;
    return target.string();
}

// The two optional levels mean different things: outer empty is "environment unreadable", inner
// empty is "variable not set". Callers give up or wait on the first and use the default directory
// on the second.
std::optional<std::optional<std::string>> readConfigDirValue(pid_t pid) {
    const auto read = ProcessInspector::environmentValue(pid, "CLAUDE_CONFIG_DIR");
    switch (read.state) {
        case ProcessInspector::EnvRead::State::value: return std::optional<std::string>(read.value);
        case ProcessInspector::EnvRead::State::absent: return std::optional<std::string>();
        case ProcessInspector::EnvRead::State::unreadable: break;
    }
    return std::nullopt;
}

// The directory a CLAUDE_CONFIG_DIR value gives: unset is the default one;
// none for a value that names no directory.
std::optional<AgentInfo::ClaudeConfigDir> configDirFrom(const std::optional<std::string>& value) {
    if (!value) return AgentInfo::ClaudeConfigDir::defaultDir();
    return AgentInfo::ClaudeConfigDir::fromEnvironmentValue(*value);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

}  // namespace

// Returns a copy in which the empty hooks are filled in and the supplied ones are kept. The
// constructor stores that copy, so the rest of the class calls hooks without testing them.
PaneAccountSwitch::System PaneAccountSwitch::System::withDefaults() const {
    System s = *this;
    if (!s.now)
        s.now = [] {
            // takeRelaunched() compares this clock with process start times from ticksToSeconds,
            // so both must count from boot. CLOCK_BOOTTIME also runs on through suspend.
            timespec ts{};
            ::clock_gettime(CLOCK_BOOTTIME, &ts);
            return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
        };
    if (!s.setTimer) s.setTimer = [](bool) {};
    // A job does its work and returns a second function that lands the result on the object. This
    // default runs both before returning, so callers must have their state in place before they
    // call background().
    if (!s.background) s.background = [](std::function<std::function<void()>()> job) { job()(); };
    if (!s.log) s.log = [](const std::string& line) { TWDebugLog::log(line); };
    if (!s.probe) s.probe = [](pid_t shell) { return PaneClaudeProbe::probe(shell); };
    if (!s.liveness)
        s.liveness = [](pid_t pid, std::optional<std::uint64_t> start) {
            return ProcessInspector::liveness(pid, start);
        };
    if (!s.startTicks) s.startTicks = Reads{}.withDefaults().startTicks;
    if (!s.ticksToSeconds)
        s.ticksToSeconds = [](std::uint64_t ticks) {
            return double(ticks) / double(ProcessInspector::ticksPerSecond());
        };
    if (!s.configDirValue) s.configDirValue = readConfigDirValue;
    if (!s.argv)
        s.argv = [](pid_t pid) -> std::optional<std::vector<std::string>> {
            auto read = ProcessInspector::argsAndEnvironment(pid);
            if (!read) return std::nullopt;
            return read->argv;
        };
    if (!s.processCwd) s.processCwd = readCwd;
    if (!s.session)
        s.session = [](pid_t pid, const AgentInfo::ClaudeConfigDir& dir) {
            return AgentInfo::claudeSessionVerified(pid, dir);
        };
    if (!s.transcript)
        s.transcript = [](const AgentInfo::ClaudeSession& session, const AgentInfo::ClaudeConfigDir& dir) {
            return AgentInfo::transcriptPath(session, dir);
        };
    if (!s.claudeExecutable) s.claudeExecutable = [] { return ClaudeAccountLogin::claudeExecutable(); };
    if (!s.isExecutable)
        s.isExecutable = [](const std::string& path) {
            // Directories usually carry execute permission too, so the regular-file test is what
            // keeps them out.
            struct stat st {};
            return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
        };
    if (!s.isDirectory) s.isDirectory = isDir;
    if (!s.isLoggedIn) s.isLoggedIn = [](const std::string& dir) { return ClaudeAccountStore::isLoggedIn(dir); };
    if (!s.accountUUID) s.accountUUID = [](const std::string& dir) { return ClaudeAccountStore::accountUUID(dir); };
    if (!s.setupInProgress) s.setupInProgress = [](const std::string&) { return false; };
    if (!s.eligibility) s.eligibility = [](pid_t shell) { return PaneAccountSwitchChecks::eligibility(shell); };
    if (!s.looksFresh) s.looksFresh = PaneAccountSwitchChecks::looksFresh;
    if (!s.sessionStatus)
        s.sessionStatus = [](pid_t pid, const std::string& dir) {
            return PaneAccountSwitchChecks::sessionStatus(pid, dir);
        };
    if (!s.sessionUsage)
        s.sessionUsage = [](const std::string& sid, const std::string& dir) {
            return PaneAccountSwitchChecks::sessionUsage(sid, dir);
        };
    if (!s.checkConversation) s.checkConversation = PaneAccountSwitch::checkConversation;
    // Dereferences pin.transcript, so it must not be called for a pin without one; runFinalize()
    // branches off earlier in that case. The source is stamped now, while the target's stamp dates
    // from preflight, which is what lets a change in the target since then be noticed.
    if (!s.place)
        s.place = [](const Pin& pin) -> std::optional<ClaudeAccountSetup::Placement> {
            return ClaudeAccountSetup::placeConversation(
                pin.session.id, pin.cwd, pin.sourceDir.path, pin.target.dir.path, *pin.transcript,
                ClaudeAccountSetup::FileStamp::of(*pin.transcript), pin.targetStampAtPreflight,
                ClaudeAccountSetup::defaultRecordsDir());
        };
    // Returns the error text, or nothing on success.
    if (!s.syncMCP)
        s.syncMCP = [](const std::string& source, const std::string& target, const std::string& cwd) {
            return ClaudeAccountSetup::syncMCPServers(source, target, cwd, false).error;
        };
    return s;
}

PaneAccountSwitch::PaneAccountSwitch(std::function<View*()> view, std::function<std::string()> paneID, System system,
                                     CodexSystem codex)
    : view_(std::move(view)),
      paneID_(std::move(paneID)),
      sys_(system.withDefaults()),
      cx_(codex.withDefaults()),
      self_(std::make_shared<PaneAccountSwitch*>(this)),
      instanceID_(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()) {
    // Has to follow the initialisation of sys_, because now() may be one of the filled-in
    // defaults.
    stateSince_ = sys_.now();
}

// Background closures hold a weak_ptr to self_ and read the raw pointer behind it. Clearing it
// covers a closure that has already locked the cell. The pointer itself is not synchronised, so
// landings belong on the thread that owns this object.
PaneAccountSwitch::~PaneAccountSwitch() {
    *self_ = nullptr;
    stopTimer();
}

// ---- the machine

void PaneAccountSwitch::enter(State state) {
    // Entering the current state again keeps stateSince_, so the timeouts in tick() count from the
    // first entry and cannot be extended by repeated calls.
    if (state == state_) return;
    state_ = state;
    stateSince_ = sys_.now();
}

void PaneAccountSwitch::changed() {
    if (onChange) onChange();
}

void PaneAccountSwitch::logLine(const std::string& line) const {
    sys_.log("accountSwitch[" + paneID_().substr(0, 6) + "]: " + line);
}

// While a placement job is running the locks stay held, since it may still be writing the
// conversation files. placementLanded() then releases them if the result turns out to be late.
void PaneAccountSwitch::releaseLocks() {
    if (!finalizeInFlight_) ClaudeAccountLocks::release(lockOwner());
}

// Clears what belongs to one attempt. finalizeInFlight_ is left alone on purpose of the locks: a
// worker from the ended attempt may still be running, and releaseLocks() has to know.
void PaneAccountSwitch::resetOperationState() {
    pin_.reset();
    pendingNote_.reset();
    placementWarnings_.clear();
    claudeGoneAt_.reset();
    ctrlDTypedAt_.reset();
    ambiguousSince_.reset();
    promptGen_.reset();
    injectedAt_.reset();
    relaunched_.reset();
    exitInFlight_ = false;
    mcpSynced_ = false;
    codexPrecheck_ = CodexPrecheck::pending;
    codexRelaunchCheck_ = CodexPrecheck::pending;
    codexCheckFailure_.clear();
}

// The flag makes repeated starts harmless: the hook hears about changes, not about each call.
// stopTimer() mirrors this.
void PaneAccountSwitch::startTimer() {
    if (timerRunning_) return;
    timerRunning_ = true;
    sys_.setTimer(true);
}

void PaneAccountSwitch::stopTimer() {
    if (!timerRunning_) return;
    timerRunning_ = false;
    sys_.setTimer(false);
}

// A choice made during preflight or pending replaces the attempt under way, and choosing the
// account the agent already uses just withdraws it. After done or failed a new attempt starts
// directly. Once the agent is on its way out, the choice is ignored.
void PaneAccountSwitch::select(const Target& target) {
    if (state_ == State::preflight || state_ == State::pending) {
        if (pin_ && normalizedPath(target.dir.path) == normalizedPath(pin_->sourceDir.path)) {
            cancel("元アカウントを再選択");
            return;
        }
        cancel("再選択");
    }
    if (state_ == State::done || state_ == State::failed) releaseLocks();
    // Also catches a cancel() that was refused because the exit keys are in flight: the state is
    // then still pending.
    if (state_ != State::idle && state_ != State::done && state_ != State::failed) {
        logLine("進行中(" + std::string(stateName(state_)) + ")なので選択を無視");
        return;
    }
    resetOperationState();
    failure_.reset();
    target_ = target;
    kind_ = target.kind;
    // Results of an earlier preflight carry the old number and are dropped when they land.
    ++generation_;
    // State and timer come before runPreflight(), which may fail or even land its result before it
    // returns. The landing demands State::preflight, and fail() stops the timer again; starting it
    // afterwards would leave it running on a failed attempt.
    enter(State::preflight);
    logLine("preflight #" + std::to_string(generation_) + " → " + target.displayName);
    startTimer();
    runPreflight(generation_);
    changed();
}

// Has an effect in preflight and pending, where the agent is still untouched. While exit keys are
// in flight it refuses, because the agent may already be leaving.
void PaneAccountSwitch::cancel(const std::string& reason) {
    if (state_ != State::preflight && state_ != State::pending) return;
    if (exitInFlight_) {
        logLine("Ctrl-D 送信中は取消不可");
        return;
    }
    logLine("取消 (" + reason + ")");
    toIdle();
}

// generation_ is not raised here: a landing also checks the state, and the next select() raises
// the number.
void PaneAccountSwitch::toIdle() {
    stopTimer();
    enter(State::idle);
    target_.reset();
    resetOperationState();
    releaseLocks();
    changed();
}

// Before the exit is requested, closing the pane is a plain cancel. Later the agent may already be
// gone, so the relaunch command is logged as the way back to the conversation.
void PaneAccountSwitch::shutdown() {
    stopTimer();
    if ((state_ == State::preflight || state_ == State::pending) && !exitInFlight_) {
        toIdle();
        return;
    }
    // Makes background landings and the exit callback of this attempt drop out. A placement still
    // running keeps its locks until placementLanded() sees the new number.
    ++generation_;
    if (state_ != State::idle)
        logLine("ペイン終了で中断 (" + std::string(stateName(state_)) + ")" +
                (pin_ ? " 復旧: " + pin_->built.display : std::string()));
    releaseLocks();
    enter(State::idle);
}

// Does one step of the machine. The timer keeps running in done, because a tick is what closes
// that state after its display time.
void PaneAccountSwitch::tick() {
    if (state_ == State::idle || state_ == State::failed) return;
    // Restores the previous value instead of false, because ticks can nest: tickPending() may
    // restart through select(), and a preflight that lands at once calls tick() again inside the
    // outer one.
    struct Stepping {
        bool& flag;
        bool outer = flag;
        ~Stepping() { flag = outer; }
    } stepping{ticking_};
    ticking_ = true;
    View* view = view_();
    if (!view) {
        fail("ペイン消失", true);
        return;
    }
    const double elapsed = sys_.now() - stateSince_;
    const bool codex = kind_ == AgentKind::codex;
    switch (state_) {
        case State::preflight:
            if (elapsed > 30) fail("確認がタイムアウト", false);
            break;
        case State::pending:
            // The Codex step is held back here while exit keys are in flight; tickPending() makes
            // that test itself.
            if (codex && !exitInFlight_) tickPendingCodex(*view, elapsed);
            if (!codex) tickPending(*view, elapsed);
            break;
        case State::exiting: tickExiting(*view, elapsed); break;
        case State::relaunching:
            // These two take the pointer, not a reference, because they handle a missing view
            // themselves; runFinalize() also calls tickRelaunching() directly with whatever
            // view_() returns.
            if (codex) return tickRelaunchingCodex(view, elapsed);
            tickRelaunching(view, elapsed);
            break;
        case State::firstRun:
        case State::loginWait:
            if (codex) return tickAwaitingPromptCodex(*view);
            tickAwaitingPrompt(*view);
            break;
        case State::done:
            if (elapsed > 6) toIdle();
            break;
        case State::idle:
        case State::finalizing:
        case State::failed: break;
    }
}

// Ends the attempt and tells the user why. keepRecover is false during preflight, where the agent
// is still running; later calls pass true so that the user gets commands for resuming by hand.
// pin_ survives until the next attempt resets it.
void PaneAccountSwitch::fail(const std::string& reason, bool keepRecover) {
    std::vector<Recovery> recover;
    if (keepRecover && pin_ && pin_->codex) {
        recover = codexRecoverCommands(*pin_);
    } else if (keepRecover && pin_) {
        // The pinned command leads to the target account, so the one for going back is built here
        // from the same arguments and the source directory. If that build is rejected, just the
        // target command is offered.
        const auto source = ClaudeRelaunchCommand::build(
            pin_->parsed, pin_->cwd, pin_->transcript ? std::optional(pin_->session.id) : std::nullopt,
            pin_->sourceDir.raw);
        if (const auto* built = std::get_if<ClaudeRelaunchCommand::Built>(&source))
            recover.push_back({text("recoverSource"), built->command, built->display});
        recover.push_back({text("recoverTarget"), pin_->built.command, pin_->built.display});
    }
    // Filled in before changed(), so a listener that reads the message finds the reason, the
    // commands and the warnings complete.
    failure_ = Failure{reason, std::move(recover), placementWarnings_};
    enter(State::failed);
    stopTimer();
    releaseLocks();
    logLine("failed — " + reason);
    changed();
}

// The relaunch itself worked and the new process ended afterwards, so this closes the switch
// without a failure and logs the command for resuming.
void PaneAccountSwitch::endedAfterRelaunch() {
    logLine("再開した claude が終了 (" + std::string(stateName(state_)) + ") — 切替を閉じる" +
            (pin_ ? " 再開: " + pin_->built.display : std::string()));
    toIdle();
}

std::string PaneAccountSwitch::messageTextRaw() const {
    const std::string name = target_ ? target_->displayName : std::string();
    switch (state_) {
        case State::idle: return {};
        case State::preflight: return text("preflight");
        case State::pending: return pendingNote_ ? *pendingNote_ : textWith("pending", name);
        case State::exiting: return text("exiting");
        case State::finalizing:
        case State::relaunching: return textWith("relaunching", name);
        case State::firstRun: return kind_ == AgentKind::codex ? text("firstRun.codex") : text("firstRun");
        case State::loginWait: return textWith("loginWait", name);
        case State::done: return textWith("done", name);
        case State::failed: return textWith("failed", failure_ ? failure_->reason : std::string());
    }
    return {};
}

// Ticks call this again and again with the same answer; the comparison keeps onChange from firing
// each time. Passing no note brings back the standard pending text.
void PaneAccountSwitch::setNote(std::optional<std::string> note) {
    if (note == pendingNote_) return;
    pendingNote_ = std::move(note);
    changed();
}

// ---- preflight

void PaneAccountSwitch::runPreflight(int generation) {
    // The checks up to the background call run on the caller's thread, and the first one that
    // fails ends the attempt. Nothing has been done to the agent yet, so these failures carry no
    // recovery commands.
    if (kind_ == AgentKind::codex) return runPreflightCodex(generation);
    View* view = view_();
    const std::optional<pid_t> shell = view ? view->shellPid() : std::nullopt;
    if (!view || !shell || *shell < 1 || !target_) return fail("シェルが無い", false);
    if (auto reason = sys_.eligibility(*shell)) return fail(reason->description(), false);
    const auto outcome = sys_.probe(*shell);
    const auto* found = std::get_if<PaneClaudeProbe::Found>(&outcome);
    if (!found) return fail("claude が動いていない", false);
    if (view->broadcastParticipating()) return fail("ブロードキャスト入力中", false);
    // An unreadable environment must not pass for an unset variable: the default directory would
    // be assumed, and the session would be looked up under the wrong account.
    const auto rawDir = sys_.configDirValue(found->pid);
    const auto sourceDir = rawDir ? configDirFrom(*rawDir) : std::nullopt;
    if (!sourceDir) return fail("プロセスの環境を確定できない", false);
    const auto argv = sys_.argv(found->pid);
    // A missing argv is parsed as an empty list just to have a result; the !argv test below
    // refuses it whatever the parser says.
    const auto parsedOr = ClaudeRelaunchCommand::parse(argv.value_or(std::vector<std::string>{}));
    const auto* parsed = std::get_if<ClaudeRelaunchCommand::Parsed>(&parsedOr);
    if (!argv || !parsed) return fail("引数", false);
    const bool executable =
        parsed->argv0 == "claude" ? sys_.claudeExecutable().has_value() : sys_.isExecutable(parsed->argv0);
    if (!executable) return fail("claude の実行ファイルが見つからない", false);
    const auto session = sys_.session(found->pid, *sourceDir);
    if (!session) return fail("session id を確認できない", false);
    // The kernel's view of the working directory has to agree with the session record, because
    // this path selects the project folder in the target and is where the relaunch takes place.
    const auto cwd = found->pid >= 1 ? sys_.processCwd(found->pid) : std::nullopt;
    if (!cwd || normalizedPath(*cwd) != normalizedPath(session->cwd))
        return fail("claude の cwd が session と一致しない", false);
    if (!sys_.isDirectory(session->cwd)) return fail("cwd が消えている", false);
    const auto transcript = sys_.transcript(*session, *sourceDir);
    // A missing transcript is acceptable for a session that looks unused. The relaunch command is
    // then built without a session id, and nothing is carried over.
    if (!transcript && !sys_.looksFresh(view->hookTurn(), session->id)) return fail("会話の履歴が見つからない", false);
    const Target target = *target_;
    if (!sys_.isLoggedIn(target.dir.path)) return fail("切替先がログインしていない", false);
    if (sys_.setupInProgress(target.dir.path)) return fail("切替先が使用中", false);
    const auto builtOr = ClaudeRelaunchCommand::build(
        *parsed, session->cwd, transcript ? std::optional(session->id) : std::nullopt, target.dir.raw);
    if (const auto* rejection = std::get_if<ClaudeRelaunchCommand::Rejection>(&builtOr))
        return fail(rejection->description(), false);
    const auto built = std::get<ClaudeRelaunchCommand::Built>(builtOr);
    // Checked now, while the agent is alive, so that a command that cannot be typed into the shell
    // is not discovered after it has exited.
    if (auto rejection = ClaudeRelaunchCommand::injectionCheck(built.command))
        return fail(rejection->description(), false);
    // The source conversation is locked, and the same id under the target too if a transcript will
    // be placed there. Session abc moving from /a to /b takes (/a, abc) and (/b, abc); without a
    // transcript it takes just (/a, abc).
    std::vector<ClaudeAccountLocks::Key> keys{{normalizedPath(sourceDir->path), session->id}};
    if (transcript) keys.push_back({normalizedPath(target.dir.path), session->id});
    if (!ClaudeAccountLocks::tryAcquire(keys, lockOwner())) return fail("同じ会話が別の切替で使用中", false);

    // Initialised by position, so the order has to follow the declaration of Pin.
    // targetStampAtPreflight is set later, when the background check lands.
    Pin pin{*shell,       view->ptyGeneration(),
            found->pid,   found->startTicks,
            *session,     *sourceDir,
            session->cwd, *parsed,
            transcript,   std::nullopt,
            target,       built};
    std::weak_ptr<PaneAccountSwitch*> weak = self_;
    auto check = sys_.checkConversation;
    // The job works on its own copies and does not touch the object; that is left to the function
    // it returns.
    sys_.background([weak, generation, pin, check]() mutable -> std::function<void()> {
        // An empty stamp counts as a pass, so a session without a transcript goes through with no
        // check at all.
        ConversationCheck result = std::optional<ClaudeAccountSetup::FileStamp>();
        if (pin.transcript) result = check(pin.session.id, pin.cwd, pin.target.dir.path, *pin.transcript);
        return [weak, generation, pin = std::move(pin), result = std::move(result)]() mutable {
            auto strong = weak.lock();
            PaneAccountSwitch* self = strong ? *strong : nullptr;
            // The attempt may have timed out, been cancelled or been replaced meanwhile. Whatever
            // ended it has dealt with the locks, so the result is simply dropped.
            if (!self || self->generation_ != generation || self->state_ != State::preflight) return;
            if (const auto* reason = std::get_if<Ineligible>(&result)) return self->fail(reason->description(), false);
            pin.targetStampAtPreflight = std::get<std::optional<ClaudeAccountSetup::FileStamp>>(result);
            self->pin_ = std::move(pin);
            self->enter(State::pending);
            const Pin& p = *self->pin_;
            self->logLine("pending pid=" + std::to_string(p.claudePid) + " sid=" + p.session.id.substr(0, 8) + " " +
                          p.sourceDir.path + " → " + p.target.dir.path +
                          (p.transcript ? std::string() : std::string(" (会話なし: --resume 無しで起動)")));
            self->changed();
            // Evaluates the pending conditions at once, so an agent that is already idle need not
            // wait for the next timer tick. This may change the state before it returns.
            self->tick();
        };
    });
}

PaneAccountSwitch::ConversationCheck PaneAccountSwitch::checkConversation(const std::string& sessionId,
                                                                          const std::string& cwd,
                                                                          const std::string& targetDir,
                                                                          const std::string& transcript) {
    using IKind = Ineligible::Kind;
    // Runs on the worker during preflight. It checks the source file, then any copy in the target,
    // then whether the target is in use, and last whether it can be written to, so a refusal by
    // the earlier checks leaves no new folder behind.
    if (!ClaudeAccountSetup::FileStamp::of(transcript) || !ClaudeAccountSetup::transcriptLooksSane(transcript))
        return Ineligible{IKind::transcriptInvalid, ""};
    const std::string projectDir = targetDir + "/projects/" + projectKey(cwd);
    // For target /b and session abc this gives /b/projects/<key of cwd>/abc.jsonl.
    const std::string targetPath = projectDir + "/" + sessionId + ".jsonl";
    switch (ClaudeAccountSetup::compareTranscript(transcript, targetPath)) {
        // In these cases the switch may go on. The two below refuse because the target holds turns
        // that the source does not, and placing the source there would lose them.
        case ClaudeAccountSetup::Compare::identical:
        case ClaudeAccountSetup::Compare::sourceAhead:
        case ClaudeAccountSetup::Compare::sameFile:
        case ClaudeAccountSetup::Compare::targetMissing: break;
        case ClaudeAccountSetup::Compare::targetAhead:
            return Ineligible{IKind::targetDiverged, "切替先で同じ会話が先へ進んでいる"};
        case ClaudeAccountSetup::Compare::diverged:
            return Ineligible{IKind::targetDiverged, "切替先に同じ id の別の会話がある"};
        case ClaudeAccountSetup::Compare::unreadable: return Ineligible{IKind::transcriptInvalid, ""};
    }
    switch (sessionUsage(sessionId, targetDir)) {
        case Usage::inUse: return Ineligible{IKind::targetInUse, ""};
        case Usage::unknown: return Ineligible{IKind::targetUnknownUse, ""};
        case Usage::free: break;
    }
    std::error_code ec;
    std::filesystem::create_directories(projectDir, ec);
    // An error is tolerated if the directory is there after all; the probe file then decides
    // whether it is usable.
    if (ec && !isDir(projectDir)) return Ineligible{IKind::targetNotWritable, ""};
    // Creating a real file also catches cases that permission bits do not show, such as a
    // read-only mount. The process id keeps two running programs from using the same name, and
    // O_NOFOLLOW refuses a symlink placed there.
    const std::string probe = projectDir + "/.tw-probe-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Ineligible{IKind::targetNotWritable, ""};
    ::close(fd);
    ::unlink(probe.c_str());
    // Empty when the target has no copy yet. The stamp is kept in the pin and handed to the
    // placement, which happens much later.
    return ClaudeAccountSetup::FileStamp::of(targetPath);
}

// ---- hand-over

std::optional<std::string> PaneAccountSwitch::pinViolation(const View& view) const {
    // Returns the reason why the pinned facts no longer hold, or nothing. tickPending() cancels on
    // a reason, and stillPending() repeats the same test while the exit is being carried out.
    if (kind_ == AgentKind::codex) return pinViolationCodex(view);
    if (!pin_) return "pin なし";
    if (auto reason = paneOrAgentViolation(view, "claude")) return reason;
    const auto raw = sys_.configDirValue(pin_->claudePid);
    const auto dir = raw ? configDirFrom(*raw) : std::nullopt;
    // dir is empty whenever raw is, so the first half guards the dereference in the second.
    if (!dir || *raw != pin_->sourceDir.raw) return "元の設定ディレクトリが変わった";
    const auto session = sys_.session(pin_->claudePid, *dir);
    if (!session || session->id != pin_->session.id) return "元のセッションが変わった";
    if (!sys_.isLoggedIn(pin_->target.dir.path)) return "切替先がログアウトした";
    // An empty uuid in the pin means there is nothing to compare with, so the test is skipped.
    if (!pin_->target.uuid.empty() && sys_.accountUUID(pin_->target.dir.path) != pin_->target.uuid)
        return "切替先のアカウントが変わった";
    if (!sys_.isDirectory(pin_->cwd)) return "cwd が消えた";
    if (view.broadcastParticipating()) return "ブロードキャスト入力が始まった";
    return std::nullopt;
}

// Needs pin_ to be set. The start time goes along with the pid so that another process that got
// the same number is not taken for the agent. An undetermined answer counts as a violation too.
std::optional<std::string> PaneAccountSwitch::paneOrAgentViolation(const View& view, const std::string& agent) const {
    const auto shell = view.shellPid();
    if (!shell) return "PTY 消失";
    if (view.ptyGeneration() != pin_->ptyGeneration || *shell != pin_->shellPid) return "ペインが再接続された";
    const auto alive = sys_.liveness(pin_->claudePid, pin_->claudeStart);
    if (alive == Liveness::gone) return agent + " が終了した";
    if (alive == Liveness::undetermined) return agent + " の生存を確認できない";
    return std::nullopt;
}

void PaneAccountSwitch::tickPending(View& view, double elapsed) {
    if (exitInFlight_) return;
    // Has to come before pinViolation(), which would see the missing agent as a violation and
    // cancel, although it left because of our own keys.
    if (leftOnOurCtrlD(view)) return takeAskedExit(view);
    if (auto reason = pinViolation(view)) return cancel(*reason);
    // Counts from entering pending; changes of the note do not restart it.
    if (elapsed > 3600) return cancel("60 分経過");
    if (!pin_) return;
    if (view.remoteLentOut()) return setNote(text("note.remoteLent"));
    const auto turn = view.hookTurn();
    // Turn times reported for another session say nothing about this one, so the switch waits and
    // shows why.
    if (turn.sessionId != pin_->session.id) return setNote(text("note.hooksUnverified"));
    if (turn.lastPromptSubmitAt) {
        // The turn is over if a stop follows the last prompt and no failed stop follows that stop.
        // Prompt at 100 and stop at 120 is over; a failure at 125 or a new prompt at 130 makes it
        // not over. Equal prompt and stop times do not count as over.
        const bool over = turn.lastStopAt && *turn.lastStopAt > *turn.lastPromptSubmitAt &&
                          !(turn.lastStopFailureAt && *turn.lastStopFailureAt > *turn.lastStopAt);
        if (!over) return setNote(std::nullopt);
    } else if (!turn.sawSessionStart) {
        // With neither a prompt nor a session start seen, the hooks have proved nothing yet, and
        // silence must not be read as idle.
        return setNote(text("note.hooksUnverified"));
    }
    if (view.approvalOrAskPending()) return setNote(std::nullopt);
    // An unavailable status differs from "idle" as well, so the switch keeps waiting.
    if (sys_.sessionStatus(pin_->claudePid, pin_->sourceDir.path) != std::optional<std::string>("idle"))
        return setNote(std::nullopt);
    if (view.treeWorkUnknownOrRunning()) return setNote(std::nullopt);
    if (pin_->transcript) {
        // Asked again because the same conversation may have been opened under the target since
        // preflight. A definite use cancels; an unknown one waits for a later tick.
        switch (sys_.sessionUsage(pin_->session.id, pin_->target.dir.path)) {
            case Usage::inUse: return cancel("切替先で同じ会話が動作中");
            case Usage::unknown: return setNote(std::nullopt);
            case Usage::free: break;
        }
    } else if (turn.lastPromptSubmitAt || sys_.transcript(pin_->session, pin_->sourceDir)) {
        // The pin was made for an empty session: its command has no session id and the target is
        // not locked. Now that a conversation exists, exiting would leave it behind.
        return restartWithConversation();
    }
    startExit(view);
}

void PaneAccountSwitch::restartWithConversation() {
    logLine("予約中に会話が始まった — 履歴を運ぶ切替としてやり直す");
    // Copied first, because cancel() clears pin_ and the target with it. The cancel also brings
    // the state to idle, from which select() starts a full preflight.
    const Target again = pin_->target;
    cancel("会話が始まった");
    select(again);
}

// Builds a test that can be called later, between the keys of the exit. It turns false once the
// attempt has ended or been replaced, or a pinned fact has changed. viewMayBeGone is the answer
// given when the pane's view no longer exists.
std::function<bool()> PaneAccountSwitch::stillPending(bool viewMayBeGone) {
    std::weak_ptr<PaneAccountSwitch*> weak = self_;
    const int generation = generation_;
    return [weak, generation, viewMayBeGone] {
        auto strong = weak.lock();
        PaneAccountSwitch* self = strong ? *strong : nullptr;
        if (!self || self->generation_ != generation || self->state_ != State::pending) return false;
        View* view = self->view_();
        if (!view) return viewMayBeGone;
        return !view->remoteLentOut() && !view->broadcastParticipating() && !self->pinViolation(*view);
    };
}

void PaneAccountSwitch::startExit(View& view) {
    // Set before anything else, so that ticks do not start a second exit and cancel() refuses
    // while the keys are being sent.
    exitInFlight_ = true;
    setNote(std::nullopt);
    const int generation = generation_;
    std::weak_ptr<PaneAccountSwitch*> weak = self_;
    auto stillValid = stillPending(false);
    auto done = [weak, generation](const ExitReport& report) {
        auto strong = weak.lock();
        PaneAccountSwitch* self = strong ? *strong : nullptr;
        if (!self) return;
        self->exitInFlight_ = false;
        if (self->generation_ != generation || self->state_ != State::pending) return;
        // Recorded even when the exit was rejected: a key that did get typed may still end the
        // agent a little later, and leftOnOurCtrlD() relies on this time to recognise that.
        if (report.typed) self->ctrlDTypedAt_ = self->sys_.now();
        if (!report.rejected) {
            self->enter(State::exiting);
            self->logLine("Ctrl-D ×2 を送った");
            self->changed();
            return;
        }
        self->logLine("Ctrl-D ゲート NG (" + *report.rejected + ") — 再評価");
        // Other rejections stay in pending, and the next tick judges again. The cancel works here
        // because exitInFlight_ was cleared above.
        if (*report.rejected == "ptyGone") self->cancel("ptyGone");
    };
    view.exitAgent(pin_->claudePid, stillValid, done);
}

// True if the agent is gone from the same shell and terminal within askedExitWindow of our key. An
// undetermined liveness is not enough.
bool PaneAccountSwitch::leftOnOurCtrlD(const View& view) const {
    if (!pin_ || !ctrlDTypedAt_ || sys_.now() - *ctrlDTypedAt_ > askedExitWindow) return false;
    const auto shell = view.shellPid();
    if (!shell || view.ptyGeneration() != pin_->ptyGeneration || *shell != pin_->shellPid) return false;
    return sys_.liveness(pin_->claudePid, pin_->claudeStart) == Liveness::gone;
}

void PaneAccountSwitch::takeAskedExit(View& view) {
    // Its hint was already up (a Ctrl-D of ours it drew late), so the first
    // key of the next try ended it: the exit we asked for, not one of its own.
    claudeGoneAt_ = sys_.now();
    enter(State::exiting);
    logLine("claude pid=" + std::to_string(pin_->claudePid) + " 消滅 (送った Ctrl-D で終了)");
    changed();
    // claudeGoneAt_ is already set, so this goes straight to the wait for the shell prompt, and
    // the elapsed time of 0 plays no part.
    tickExiting(view, 0);
}

// Works in two phases: first it waits for the agent process to disappear, then for an empty shell
// prompt that can take the relaunch command.
void PaneAccountSwitch::tickExiting(View& view, double elapsed) {
    const auto shell = view.shellPid();
    if (!pin_ || !shell) return fail("PTY 消失", true);
    if (view.ptyGeneration() != pin_->ptyGeneration || *shell != pin_->shellPid)
        return fail(text("reason.reconnected"), true);
    const double now = sys_.now();
    if (!claudeGoneAt_) {
        if (sys_.liveness(pin_->claudePid, pin_->claudeStart) == Liveness::gone) {
            claudeGoneAt_ = now;
            logLine("claude pid=" + std::to_string(pin_->claudePid) + " 消滅");
            return;
        }
        // The process still exists although the shell is back in the foreground, so it was
        // suspended, not ended. The two seconds keep a short overlap during a normal exit from
        // being reported as this.
        if (view.isShellForeground() && view.shellPromptLooksEmpty() && elapsed > 2)
            return fail(text("reason.stopped"), true);
        if (elapsed > 20) return fail(text("reason.exitTimeout"), true);
        return;
    }
    if (view.isShellForeground() && view.shellPromptLooksEmpty() && !view.keeperReplayActive()) {
        // Remembers the input count at the moment the prompt was seen empty. If it moves before
        // the command is typed, the user has entered something, and our text would be mixed with
        // theirs.
        promptGen_ = std::pair(view.userInputGeneration(), view.ptyGeneration());
        enter(State::finalizing);
        changed();
        if (kind_ == AgentKind::codex) return runFinalizeCodex(generation_);
        runFinalize(generation_);
        return;
    }
    // Measured from the end of the process, not from entering the state: gone at 100 and still no
    // prompt just after 110 fails.
    if (now - *claudeGoneAt_ > 10) fail(text("reason.noShellPrompt"), true);
}

// ---- relaunch

void PaneAccountSwitch::runFinalize(int generation) {
    if (!pin_) return fail("pin なし", true);
    // There is no file to place for an unused session, so this goes on to the relaunch without a
    // background job.
    if (!pin_->transcript) {
        enter(State::relaunching);
        changed();
        tickRelaunching(view_(), 0);
        return;
    }
    // Must be set before background() is called, since the job may run and land inside that call,
    // and landing clears the flag.
    finalizeInFlight_ = true;
    using Outcome = std::variant<std::string, std::optional<ClaudeAccountSetup::Placement>>;
    const Pin pin = *pin_;
    // The worker carries its own copy of the owner, so the locks can be released even if this
    // object no longer exists when the result lands.
    const std::string owner = lockOwner();
    std::weak_ptr<PaneAccountSwitch*> weak = self_;
    auto usage = sys_.sessionUsage;
    auto place = sys_.place;
    sys_.background([weak, generation, pin, owner, usage, place]() -> std::function<void()> {
        Outcome outcome;
        // Both sides are asked again right before placement, as time has passed since pending. If
        // the source is not free, the target is not asked and stands as free, so the message
        // speaks of the source.
        const auto source = usage(pin.session.id, pin.sourceDir.path);
        const auto target = source == Usage::free ? usage(pin.session.id, pin.target.dir.path) : Usage::free;
        if (source == Usage::inUse || target == Usage::inUse)
            outcome = text("reason.inUse");
        else if (source == Usage::unknown)
            outcome = std::string("元の利用状況を確認できない");
        else if (target == Usage::unknown)
            outcome = std::string("先の利用状況を確認できない");
        else
            outcome = place(pin);
        return [weak, generation, owner, outcome = std::move(outcome)] {
            PaneAccountSwitch* self = placementLanded(weak, generation, owner);
            if (!self) return;
            if (const auto* error = std::get_if<std::string>(&outcome)) return self->fail(*error, true);
            const auto& placement = std::get<std::optional<ClaudeAccountSetup::Placement>>(outcome);
            if (!placement) return self->fail("配置結果なし", true);
            // Stored before the error is examined, because fail() copies the warnings into the
            // failure shown to the user.
            self->placementWarnings_ = placement->warnings;
            if (placement->error) return self->fail(textWith("reason.placement", *placement->error), true);
            self->enter(State::relaunching);
            self->changed();
            self->tickRelaunching(self->view_(), 0);
        };
    });
}

// Returns the object if the result is still wanted. Otherwise the attempt ended during the job,
// when releaseLocks() had to hold back, so the locks are released here. The in-flight flag is
// cleared first, so that a later fail() can release them normally.
PaneAccountSwitch* PaneAccountSwitch::placementLanded(const std::weak_ptr<PaneAccountSwitch*>& weak, int generation,
                                                      const std::string& owner) {
    auto strong = weak.lock();
    PaneAccountSwitch* self = strong ? *strong : nullptr;
    if (self) self->finalizeInFlight_ = false;
    if (self && self->generation_ == generation && self->state_ == State::finalizing) return self;
    ClaudeAccountLocks::release(owner);  // a late result: nothing else changes
    return nullptr;
}

// Before injection each tick repeats the checks and tries to type the command; afterwards it looks
// for the new process and hands it to verifyRelaunched().
void PaneAccountSwitch::tickRelaunching(View* view, double elapsed) {
    const auto shell = view ? view->shellPid() : std::nullopt;
    if (!view || !pin_ || !shell) return fail("PTY 消失", true);
    if (view->ptyGeneration() != pin_->ptyGeneration || *shell != pin_->shellPid)
        return fail(text("reason.reconnected"), true);
    if (view->remoteLentOut()) return fail(text("reason.remoteLent"), true);
    const std::string& targetDir = pin_->target.dir.path;
    const auto inputMoved = [&] { return promptGen_ && promptGen_->first != view->userInputGeneration(); };
    if (!injectedAt_) {
        if (inputMoved()) return fail(text("reason.userInput"), true);
        if (elapsed > 30) return fail(text("reason.injectRejected"), true);
        if (!sys_.isLoggedIn(targetDir)) return fail("切替先がログインしていない", true);
        if (!pin_->target.uuid.empty() && sys_.accountUUID(targetDir) != pin_->target.uuid)
            return fail("切替先のアカウントが変わった", true);
        // Stricter than in pending: an unknown use fails as well, because the command is about to
        // open this conversation.
        if (pin_->transcript && sys_.sessionUsage(pin_->session.id, targetDir) != Usage::free)
            return fail(text("reason.inUse"), true);
        if (!mcpSynced_) {
            // Set before the call, so the sync is tried once even if typing takes several ticks.
            // Its failure becomes a warning and does not stop the relaunch.
            mcpSynced_ = true;
            if (auto error = sys_.syncMCP(pin_->sourceDir.path, targetDir, pin_->cwd))
                placementWarnings_.push_back("MCP 定義の同期に失敗: " + *error);
        }
        return typeRelaunchLine(*view, "再起動コマンドを注入");
    }
    const auto outcome = sys_.probe(pin_->shellPid);
    if (const auto* found = relaunchedFound<PaneClaudeProbe::Found>(outcome)) verifyRelaunched(*view, *found);
}

// Decides whether the new process is the agent we asked for and ready for use. A silent return
// means "not known yet", and a later tick asks again; a definite mismatch fails.
void PaneAccountSwitch::verifyRelaunched(View& view, const PaneClaudeProbe::Found& found) {
    if (!pin_ || !relaunched_ || found.pid != relaunched_->first || view.keeperReplayActive()) return;
    const auto raw = sys_.configDirValue(found.pid);
    const auto dir = raw ? configDirFrom(*raw) : std::nullopt;
    if (!dir) return;
    // The new process works with another directory than the chosen one, so the switch did not take
    // effect.
    if (*raw != pin_->target.dir.raw) return fail(text("reason.sessionMismatch"), true);
    const auto session = sys_.session(found.pid, pin_->target.dir);
    // A session that is not known yet is no mismatch. Without a transcript the relaunched agent
    // starts a new session, so its id is not compared.
    if (session && pin_->transcript && session->id != pin_->session.id)
        return fail(text("reason.sessionMismatch"), true);
    const auto box = view.claudePromptBoxContent();
    // Either sign is enough: an empty prompt box on the screen, or one of the listed session
    // statuses. The second covers a box that cannot be read or already holds text.
    bool ready = box && box->empty();
    if (!ready) {
        const auto status = sys_.sessionStatus(found.pid, pin_->target.dir.path);
        ready = status == "idle" || status == "busy" || status == "shell";
    }
    if (!session || !ready) {
        // The choice is made anew on each tick, so logging in moves loginWait on to firstRun.
        // Neither wait has a time limit here, as both depend on the user.
        const State waiting = sys_.isLoggedIn(pin_->target.dir.path) ? State::firstRun : State::loginWait;
        if (state_ != waiting) {
            enter(waiting);
            changed();
        }
        return;
    }
    enter(State::done);
    logLine("done pid=" + std::to_string(found.pid) + " → " + pin_->target.displayName +
            (placementWarnings_.empty() ? std::string() : " warn=" + joined(placementWarnings_)));
    // Released now, so that the conversation is not blocked while the done message is still on
    // display.
    ClaudeAccountLocks::release(lockOwner());
    changed();
}

// Just a sent command sets injectedAt_. Otherwise the next tick comes back here after repeating
// its checks, until tickRelaunching() gives up after 30 seconds.
void PaneAccountSwitch::typeRelaunchLine(View& view, const std::string& logText) {
    switch (view.runCommand(pin_->built.command)) {
        case Injection::sent:
            injectedAt_ = sys_.now();
            logLine(logText);
            break;
        case Injection::userTyping:
            // An unchanged count means that the input seen at the empty prompt still stands, so
            // this is worth another try instead of a failure.
            if (promptGen_ && promptGen_->first != view.userInputGeneration())
                return fail(text("reason.userInput"), true);
            return;
        case Injection::refused: return;
    }
}

void PaneAccountSwitch::failSessionMismatch() { fail(text("reason.sessionMismatch"), true); }

// The first call starts the clock, and later calls answer true once ambiguousSettle has passed, so
// a short-lived ambiguity can clear up by itself.
bool PaneAccountSwitch::ambiguityHeld() {
    const double now = sys_.now();
    if (!ambiguousSince_) ambiguousSince_ = now;
    return now - *ambiguousSince_ >= ambiguousSettle;
}

// Needs injectedAt_, so it may be called just after the command was sent.
void PaneAccountSwitch::failIfNoLaunch() {
    if (sys_.now() - *injectedAt_ > 20) fail(text("reason.noLaunch"), true);
}

bool PaneAccountSwitch::takeRelaunched(pid_t pid, std::optional<std::uint64_t> startTicks) {
    const auto ticks = startTicks ? startTicks : sys_.startTicks(pid);
    // Tells the new process from the old one by its start time, with one second of tolerance. For
    // a command typed at 500, a start at 480 is below 499 and rejected, while 499.5 is accepted.
    // Without a known start time the process is accepted.
    if (ticks && sys_.ticksToSeconds(*ticks) < *injectedAt_ - 1) return false;  // the old agent still listed
    // The first accepted process stays the chosen one; a different pid accepted later does not
    // replace it, and verifyRelaunched() ignores that pid.
    if (!relaunched_) relaunched_ = std::pair(pid, ticks);
    return true;
}

// False means "stop this tick", not necessarily an ended process: an undetermined liveness just
// waits for the next one. In the other cases the attempt has been closed already.
bool PaneAccountSwitch::relaunchedStillRuns(View& view) {
    const auto shell = view.shellPid();
    if (!pin_ || !relaunched_ || !shell) {
        fail("pin なし", true);
        return false;
    }
    if (view.ptyGeneration() != pin_->ptyGeneration || *shell != pin_->shellPid) {
        fail(text("reason.reconnected"), true);
        return false;
    }
    switch (sys_.liveness(relaunched_->first, relaunched_->second)) {
        // Goes back to idle, which clears pin_, so callers must return without touching it.
        case Liveness::gone: endedAfterRelaunch(); return false;
        case Liveness::undetermined: return false;
        case Liveness::alive: break;
    }
    return true;
}

// Serves both waits. The probe is repeated each tick, and verifyRelaunched() then moves between
// firstRun, loginWait and done.
void PaneAccountSwitch::tickAwaitingPrompt(View& view) {
    if (!relaunchedStillRuns(view)) return;
    const auto outcome = sys_.probe(pin_->shellPid);
    if (const auto* found = sameRelaunched<PaneClaudeProbe::Found>(outcome)) verifyRelaunched(view, *found);
}

}  // namespace tarnwick
