// The Codex side of the pane's account switch: the preflight over the pane's
// relay and both app-servers, the wait for an idle thread and an empty
// composer, one Ctrl-C, the rollout's placement, pointing the relay at the
// target's app-server, and the relaunch through that relay.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountLocks.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountSetup.h"
#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/Accounts/PaneAccountSwitch.h"
#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"
#include "Tarnwick/Core/Codex/CodexAppServices.h"
#include "Tarnwick/Core/Codex/CodexObserverClient.h"
#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick {

namespace {

using Liveness = ProcessInspector::Liveness;
using State = PaneAccountSwitch::State;
using Precheck = PaneAccountSwitch::CodexPrecheck;
using RKind = CodexSwitchChecks::RolloutResolution::Kind;

std::string codexText(std::string_view key) {
    return L10n::shared().string(std::string("pane.account.") + std::string(key));
}

std::string firstOf(const std::optional<std::string>& text, std::size_t n, const std::string& none) {
    return text ? text->substr(0, n) : none;
}

// The lock key of a home: its folder normalised, and that once more.
std::string lockDir(const std::string& path) { return accounts::lockKeyDir(accounts::lockKeyDir(path)); }

// What the background part of the preflight found.
struct CodexFindings {
    std::optional<std::string> reason;
    std::optional<std::string> rolloutPath;
    std::optional<CodexRollout::Stamp> targetStamp;
};

}  // namespace

PaneAccountSwitch::CodexSystem PaneAccountSwitch::CodexSystem::withDefaults() const {
    CodexSystem s = *this;
    auto bridge = [] { return &CodexStateBridge::shared(); };
    auto dirs = [] { return std::make_shared<CodexAccountStore::Dirs>(); };
    if (!s.probe) s.probe = [](pid_t shell) { return PaneCodexProbe::probe(shell); };
    if (!s.homePath)
        s.homePath = [dirs](const CodexHome& home) {
            if (!home.rawDir) return dirs()->defaultDir();
            return expandTilde(*home.rawDir);
        };
    if (!s.eligibility)
        s.eligibility = [bridge, dirs](pid_t shell, const std::string& pane) {
            return PaneAccountSwitchChecks::eligibilityCodex(
                shell,
                [bridge, pane]() -> std::optional<std::string> {
                    const auto state = bridge()->threadState(pane);
                    if (state.kind == CodexStateBridge::ThreadState::Kind::unresolved) return state.reason;
                    return std::nullopt;
                },
                *dirs());
        };
    if (!s.home)
        s.home = [dirs](pid_t pid) -> std::optional<std::pair<CodexHome, std::optional<std::string>>> {
            auto read = ProcessInspector::argsAndEnvironment(pid);
            if (!read) return std::nullopt;
            return PaneAccountSwitchChecks::codexHome(read->environment, *dirs());
        };
    if (!s.sameDir)
        s.sameDir = [](const std::string& a, const std::string& b) { return CodexAppServerSupervisor::sameDir(a, b); };
    if (!s.executable) s.executable = [] { return CodexAppServerSupervisor::codexExecutable(LoginShellLaunchPath()); };
    if (!s.relaySocket) s.relaySocket = [bridge](const std::string& p) { return bridge()->relaySocket(p); };
    if (!s.relayHome) s.relayHome = [bridge](const std::string& p) { return bridge()->home(p); };
    if (!s.upstream) s.upstream = [bridge](const std::string& p) { return bridge()->upstream(p); };
    if (!s.threadState) s.threadState = [bridge](const std::string& p) { return bridge()->threadState(p); };
    if (!s.authority) s.authority = [bridge](const std::string& p) { return bridge()->authority(p); };
    if (!s.requestStatusSeed) s.requestStatusSeed = [bridge](const std::string& p) { bridge()->requestStatusSeed(p); };
    if (!s.otherPaneBinds)
        s.otherPaneBinds = [bridge](const std::string& t, const std::string& p) {
            return bridge()->otherPaneBinds(t, p);
        };
    if (!s.tuiConnected) s.tuiConnected = [bridge](const std::string& p) { return bridge()->tuiConnected(p); };
    if (!s.tuiClosedConfirmed)
        s.tuiClosedConfirmed = [bridge](const std::string& p) { return bridge()->tuiClosedConfirmed(p); };
    if (!s.retarget)
        s.retarget = [bridge](const std::string& p, const CodexHome& home) { return bridge()->retarget(p, home); };
    if (!s.isLoggedIn) s.isLoggedIn = [](const std::string& dir) { return CodexAccountStore::isLoggedIn(dir); };
    if (!s.ensureServer)
        s.ensureServer = [](const CodexHome& home) {
            auto socket =
                CodexAppServerSupervisor::forHome(home).ensureRunning(CodexAppServerSupervisor::defaultTimeout);
            if (socket) CodexObserverClient::forHome(home).ensureRunning();
            return socket;
        };
    if (!s.accountRead)
        s.accountRead = [](const std::string& socket) -> std::variant<std::string, bool> {
            const auto answer = CodexAppServerRPC::account(socket);
            if (!answer) return answer.error().detail;
            return answer.value().has_value();
        };
    if (!s.resolveRollout)
        s.resolveRollout = [](const std::string& server, const std::string& home, const std::string& thread) {
            return CodexSwitchChecks::resolveRollout(server, home, thread);
        };
    if (!s.targetInUse)
        s.targetInUse = [](const std::string& server, const std::string& thread) {
            return CodexSwitchChecks::targetInUse(server, thread);
        };
    if (!s.lookupRollout) s.lookupRollout = CodexRollout::lookupRollout;
    if (!s.place)
        s.place = [homePath = s.homePath](const CodexPin& c, const std::string& quarantine) {
            return CodexRollout::place(*c.rolloutPath, homePath(c.sourceHome), homePath(c.targetHome), *c.threadId,
                                       c.targetRolloutStamp, quarantine);
        };
    if (!s.defaultRawDir)
        s.defaultRawDir = []() -> std::optional<std::string> {
            const char* value = std::getenv("CODEX_HOME");
            return value ? std::optional<std::string>(value) : std::nullopt;
        };
    if (!s.later) s.later = [](double, std::function<void()> fn) { fn(); };
    return s;
}

// ---- preflight

void PaneAccountSwitch::runPreflightCodex(int generation) {
    View* view = view_();
    const std::optional<pid_t> shell = view ? view->shellPid() : std::nullopt;
    if (!view || !shell || *shell < 1 || !target_) return fail("シェルが無い", false);
    const std::string pane = paneID_();
    if (auto reason = cx_.eligibility(*shell, pane)) return fail(reason->description(), false);
    const auto outcome = cx_.probe(*shell);
    const auto* found = std::get_if<PaneCodexProbe::Found>(&outcome);
    if (!found) return fail("codex が動いていない", false);
    if (view->broadcastParticipating()) return fail("ブロードキャスト入力中", false);
    const auto source = cx_.home(found->pid);
    if (!source) return fail("プロセスの環境を確定できない", false);
    const CodexHome sourceHome = source->first;
    const Target target = *target_;
    const CodexHome targetHome{target.storeName ? std::optional(target.dir.raw.value_or(target.dir.path))
                                                : std::nullopt};
    const std::optional<std::string> relaunchDir =
        target.storeName ? std::optional(target.dir.raw.value_or(target.dir.path)) : std::nullopt;
    const std::string sourcePath = cx_.homePath(sourceHome);
    const std::string targetPath = cx_.homePath(targetHome);
    if (cx_.sameDir(sourcePath, targetPath)) return cancel("同じアカウント");
    const auto parsedOr = CodexRelaunchCommand::parse(found->args);
    const auto* parsed = std::get_if<CodexRelaunchCommand::Parsed>(&parsedOr);
    if (!parsed) return fail("引数", false);
    const auto realCodex = cx_.executable();
    if (!realCodex) return fail(Ineligible{Ineligible::Kind::executableMissing, ""}.description(), false);
    const auto cwd = found->pid >= 1 ? sys_.processCwd(found->pid) : std::nullopt;
    if (!cwd || !sys_.isDirectory(*cwd)) return fail("cwd が消えている", false);
    const auto relaySock = cx_.relaySocket(pane);
    const auto relayHome = cx_.relayHome(pane);
    const auto upstream = cx_.upstream(pane);
    if (!relaySock || !relayHome || !upstream) return fail("relay の接続先を確認できない", false);
    if (!cx_.sameDir(cx_.homePath(*relayHome), sourcePath))
        return fail("relay の接続先と CODEX_HOME が一致しない", false);
    const auto threadState = cx_.threadState(pane);
    std::optional<std::string> threadId;
    switch (threadState.kind) {
        case CodexStateBridge::ThreadState::Kind::unresolved:
            return fail("会話を特定できない: " + threadState.reason, false);
        case CodexStateBridge::ThreadState::Kind::bound: threadId = threadState.threadId; break;
        case CodexStateBridge::ThreadState::Kind::noThread: break;
    }
    if (!cx_.isLoggedIn(targetPath)) return fail("切替先がログインしていない", false);
    const auto targetServer = cx_.ensureServer(targetHome);
    if (!targetServer) return fail("切替先の app-server を起動できない", false);
    const auto defaultRawDir = cx_.defaultRawDir();
    const std::string conversation = threadId ? *threadId : "fresh:" + pane;
    if (!ClaudeAccountLocks::tryAcquire({{lockDir(sourcePath), conversation}}, lockOwner()))
        return fail("同じ会話が別の切替で使用中", false);

    CodexPin codex{sourceHome,   targetHome,     *upstream,
                   *relaySock,   threadId,       std::nullopt,
                   std::nullopt, found->implPid, found->implStartTicks,
                   *realCodex,   defaultRawDir,  *parsed,
                   *targetServer};
    Pin pin;
    pin.shellPid = *shell;
    pin.ptyGeneration = view->ptyGeneration();
    pin.claudePid = found->pid;
    pin.claudeStart = found->startTicks;
    pin.session.id = threadId.value_or("");
    pin.session.cwd = *cwd;
    pin.sourceDir.raw = source->second;
    pin.sourceDir.path = sourcePath;
    pin.cwd = *cwd;
    pin.parsed.argv0 = *realCodex;
    pin.target = target;
    pin.codex = codex;

    std::weak_ptr<PaneAccountSwitch*> weak = self_;
    const CodexSystem cx = cx_;
    sys_.background([weak, generation, pin, cx, sourcePath, targetPath, relaunchDir, pane,
                     conversation]() mutable -> std::function<void()> {
        CodexFindings found;
        const CodexPin& c = *pin.codex;
        const auto account = cx.accountRead(c.targetServer);
        if (const auto* error = std::get_if<std::string>(&account))
            found.reason = "切替先の app-server に聞けない: " + *error;
        else if (!std::get<bool>(account))
            found.reason = std::string("切替先がログインしていない");
        if (!found.reason && c.threadId) {
            const auto resolved = cx.resolveRollout(c.sourceServer, sourcePath, *c.threadId);
            switch (resolved.kind) {
                case RKind::unreadable: found.reason = "会話の履歴を確認できない: " + resolved.text; break;
                case RKind::invalid: found.reason = "会話の履歴が不正: " + resolved.text; break;
                case RKind::absent: break;
                case RKind::found: found.rolloutPath = resolved.text; break;
            }
        }
        if (!found.reason && found.rolloutPath) found.reason = cx.targetInUse(c.targetServer, *c.threadId);
        const std::string prefix = sourcePath + "/sessions/";
        if (!found.reason && found.rolloutPath && found.rolloutPath->starts_with(prefix)) {
            const std::string targetFile = targetPath + "/sessions/" + found.rolloutPath->substr(prefix.size());
            const auto probe = CodexRollout::Stamp::probe(targetFile);
            using PKind = CodexRollout::Stamp::Probe::Kind;
            if (probe.kind == PKind::notRegular) found.reason = std::string("切替先の rollout が通常ファイルでない");
            if (probe.kind == PKind::present) {
                found.targetStamp = probe.stamp;
                switch (ClaudeAccountSetup::compareTranscript(*found.rolloutPath, targetFile)) {
                    case ClaudeAccountSetup::Compare::identical:
                    case ClaudeAccountSetup::Compare::sourceAhead:
                    case ClaudeAccountSetup::Compare::sameFile:
                    case ClaudeAccountSetup::Compare::targetMissing: break;
                    case ClaudeAccountSetup::Compare::targetAhead:
                        found.reason = std::string("切替先で同じ会話が先へ進んでいる");
                        break;
                    case ClaudeAccountSetup::Compare::diverged:
                        found.reason = std::string("切替先に同じ id の別の会話がある");
                        break;
                    case ClaudeAccountSetup::Compare::unreadable:
                        found.reason = std::string("切替先の rollout が不正");
                        break;
                }
            }
            const auto folder = std::filesystem::path(targetFile).parent_path().string();
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            const std::string probeFile = folder + "/.tw-probe-" + std::to_string(::getpid());
            const int fd = ::open(probeFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0 && !found.reason) found.reason = std::string("切替先に履歴を置けない");
            if (fd >= 0) {
                ::close(fd);
                ::unlink(probeFile.c_str());
            }
        }
        return [weak, generation, pin = std::move(pin), found, relaunchDir, pane, targetPath]() mutable {
            auto strong = weak.lock();
            PaneAccountSwitch* self = strong ? *strong : nullptr;
            if (!self || self->generation_ != generation || self->state_ != State::preflight || !self->target_) return;
            if (found.reason) return self->fail(*found.reason, false);
            CodexPin& c = *pin.codex;
            c.rolloutPath = found.rolloutPath;
            c.targetRolloutStamp = found.targetStamp;
            pin.transcript = found.rolloutPath;
            const auto builtOr =
                CodexRelaunchCommand::build(c.parsed, pin.cwd, c.rolloutPath ? c.threadId : std::nullopt, relaunchDir,
                                            c.defaultRawDir, c.realCodex, c.relaySock);
            if (const auto* rejection = std::get_if<CodexRelaunchCommand::Rejection>(&builtOr))
                return self->fail(rejection->description(), false);
            const auto& built = std::get<CodexRelaunchCommand::Built>(builtOr);
            if (auto rejection = CodexRelaunchCommand::injectionCheck(built.command))
                return self->fail(rejection->description(), false);
            pin.built = {built.command, built.display};
            const std::string targetKey = c.rolloutPath && c.threadId ? *c.threadId : "fresh:" + pane;
            if (!ClaudeAccountLocks::tryAcquire({{lockDir(targetPath), targetKey}}, self->lockOwner()))
                return self->fail("同じ会話が別の切替で使用中", false);
            self->pin_ = std::move(pin);
            self->enter(State::pending);
            const CodexPin& p = *self->pin_->codex;
            self->logLine("pending(codex) pid=" + std::to_string(self->pin_->claudePid) +
                          " thread=" + firstOf(p.threadId, 8, "なし") + " " + p.sourceHome.key() + " → " +
                          p.targetHome.key() + (p.rolloutPath ? std::string() : " (会話なし: resume 無しで起動)"));
            self->changed();
            if (self->state_ != State::idle) self->tick();
        };
    });
}

// ---- hand-over

std::optional<std::string> PaneAccountSwitch::pinViolationCodex(const View& view) const {
    if (!pin_ || !pin_->codex) return "pin なし";
    const CodexPin& c = *pin_->codex;
    if (auto reason = paneOrAgentViolation(view, "codex")) return reason;
    const auto home = cx_.home(pin_->claudePid);
    if (!home || !cx_.sameDir(cx_.homePath(home->first), pin_->sourceDir.path)) return "元の CODEX_HOME が変わった";
    const auto thread = cx_.threadState(paneID_());
    switch (thread.kind) {
        case CodexStateBridge::ThreadState::Kind::unresolved: return "会話を特定できない: " + thread.reason;
        case CodexStateBridge::ThreadState::Kind::bound:
            if (c.threadId != thread.threadId) return "会話が変わった";
            break;
        case CodexStateBridge::ThreadState::Kind::noThread:
            if (c.threadId) return "会話が変わった";
            break;
    }
    if (!cx_.isLoggedIn(pin_->target.dir.path)) return "切替先がログアウトした";
    if (!sys_.isDirectory(pin_->cwd)) return "cwd が消えた";
    if (view.broadcastParticipating()) return "ブロードキャスト入力が始まった";
    return std::nullopt;
}

void PaneAccountSwitch::tickPendingCodex(View& view, double elapsed) {
    if (auto reason = pinViolationCodex(view)) return cancel(*reason);
    if (elapsed > 3600) return cancel("60 分経過");
    if (!pin_ || !pin_->codex) return;
    const CodexPin& c = *pin_->codex;
    if (view.remoteLentOut()) return setNote(codexText("note.remoteLent"));
    if (!c.rolloutPath && c.threadId) {
        const auto lookup = cx_.lookupRollout(pin_->sourceDir.path, *c.threadId);
        if (lookup.kind == CodexRollout::Lookup::Kind::found) {
            return restartWithConversation();
        }
    }
    const std::string pane = paneID_();
    if (c.threadId) {
        const auto authority = cx_.authority(pane);
        switch (authority.kind) {
            case CodexStateBridge::Authority::Kind::awaiting: cx_.requestStatusSeed(pane); return setNote(std::nullopt);
            case CodexStateBridge::Authority::Kind::unavailable: return setNote(codexText("note.hooksUnverified"));
            case CodexStateBridge::Authority::Kind::authoritative:
                if (authority.status.kind != CodexAppServer::ThreadStatus::Kind::idle) return setNote(std::nullopt);
                break;
        }
    }
    if (view.approvalOrAskPending()) return setNote(std::nullopt);
    if (view.codexComposerEmpty() != true || view.treeWorkUnknownOrRunning()) return setNote(std::nullopt);
    if (c.threadId) {
        if (cx_.otherPaneBinds(*c.threadId, pane)) return cancel("同じ会話が別ペインで開いている");
        switch (codexPrecheck_) {
            case Precheck::pending: {
                codexPrecheck_ = Precheck::running;
                setNote(std::nullopt);
                std::weak_ptr<PaneAccountSwitch*> weak = self_;
                const int generation = generation_;
                auto inUse = cx_.targetInUse;
                const std::string server = c.targetServer;
                const std::string thread = *c.threadId;
                sys_.background([weak, generation, inUse, server, thread]() -> std::function<void()> {
                    auto reason = inUse(server, thread);
                    return [weak, generation, reason] {
                        auto strong = weak.lock();
                        PaneAccountSwitch* self = strong ? *strong : nullptr;
                        if (!self || self->generation_ != generation || self->state_ != State::pending) return;
                        self->codexPrecheck_ = reason ? Precheck::failed : Precheck::ok;
                        self->codexCheckFailure_ = reason.value_or("");
                        self->tick();
                    };
                });
                return;
            }
            case Precheck::running: return setNote(std::nullopt);
            case Precheck::failed: return cancel(codexCheckFailure_);
            case Precheck::ok: break;
        }
    }
    startInterruptCodex(view);
}

void PaneAccountSwitch::startInterruptCodex(View& view) {
    exitInFlight_ = true;
    setNote(std::nullopt);
    const int generation = generation_;
    const auto rejected = view.interruptCodex(pin_->claudePid, stillPending(true));
    exitInFlight_ = false;
    if (generation_ != generation || state_ != State::pending) return;
    if (!rejected) {
        enter(State::exiting);
        logLine("Ctrl-C を送った(codex)");
        changed();
        return;
    }
    logLine("Ctrl-C ゲート NG (" + *rejected + ") — 再評価");
    if (*rejected == "ptyGone") cancel("ptyGone");
}

// ---- finalize, retarget and relaunch

void PaneAccountSwitch::runFinalizeCodex(int generation) {
    if (!pin_ || !pin_->codex) return fail("pin なし", true);
    finalizeInFlight_ = true;
    const std::string owner = lockOwner();
    const auto since1970 =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string quarantine = ClaudeAccountSetup::defaultRecordsDir() + "/quarantine/codex-" +
                                   firstOf(pin_->codex->threadId, 8, "fresh") + "-" + std::to_string(since1970);
    const CodexPin c = *pin_->codex;
    std::weak_ptr<PaneAccountSwitch*> weak = self_;
    auto inUse = cx_.targetInUse;
    auto place = cx_.place;
    sys_.background([weak, generation, owner, quarantine, c, inUse, place]() -> std::function<void()> {
        CodexRollout::Placement placement;
        if (c.rolloutPath && c.threadId) {
            if (auto reason = inUse(c.targetServer, *c.threadId))
                placement.error = reason;
            else
                placement = place(c, quarantine);
        }
        return [weak, generation, owner, placement] {
            PaneAccountSwitch* self = placementLanded(weak, generation, owner);
            if (!self) return;
            self->placementWarnings_ = placement.warnings;
            if (placement.error)
                return self->fail(L10n::shared().format("pane.account.reason.placement", {*placement.error}), true);
            const CodexPin& pinned = *self->pin_->codex;
            if (pinned.rolloutPath && pinned.threadId && self->cx_.otherPaneBinds(*pinned.threadId, self->paneID_()))
                return self->fail("同じ会話が別ペインで開いている", true);
            self->retargetCodex(generation, pinned.targetHome, 0);
        };
    });
}

void PaneAccountSwitch::retargetCodex(int generation, const CodexHome& target, int tries) {
    if (generation_ != generation || state_ != State::finalizing || !pin_ || !pin_->codex) return;
    const CodexPin& c = *pin_->codex;
    const bool oldAlive = c.implPid && sys_.liveness(*c.implPid, c.implStart) != Liveness::gone;
    const std::string pane = paneID_();
    if (cx_.tuiClosedConfirmed(pane) && !oldAlive) {
        if (!cx_.retarget(pane, target)) return fail("切替先の app-server に relay を向けられない", true);
        enter(State::relaunching);
        changed();
        tickRelaunchingCodex(view_(), 0);
        return;
    }
    if (tries >= 10) return fail("relay の TUI 接続の終了を確認できない", true);
    std::weak_ptr<PaneAccountSwitch*> weak = self_;
    cx_.later(0.5, [weak, generation, target, tries] {
        auto strong = weak.lock();
        if (PaneAccountSwitch* self = strong ? *strong : nullptr) self->retargetCodex(generation, target, tries + 1);
    });
}

void PaneAccountSwitch::tickRelaunchingCodex(View* view, double elapsed) {
    const auto shell = view ? view->shellPid() : std::nullopt;
    if (!view || !pin_ || !pin_->codex || !shell) return fail("PTY 消失", true);
    if (view->ptyGeneration() != pin_->ptyGeneration || *shell != pin_->shellPid)
        return fail(codexText("reason.reconnected"), true);
    if (view->remoteLentOut()) return fail(codexText("reason.remoteLent"), true);
    const auto inputMoved = [&] { return promptGen_ && promptGen_->first != view->userInputGeneration(); };
    if (!injectedAt_) {
        if (inputMoved()) return fail(codexText("reason.userInput"), true);
        if (elapsed > 30) return fail(codexText("reason.injectRejected"), true);
        switch (codexRelaunchCheck_) {
            case Precheck::pending: {
                codexRelaunchCheck_ = Precheck::running;
                std::weak_ptr<PaneAccountSwitch*> weak = self_;
                const int generation = generation_;
                auto read = cx_.accountRead;
                const std::string server = pin_->codex->targetServer;
                sys_.background([weak, generation, read, server]() -> std::function<void()> {
                    auto answer = read(server);
                    return [weak, generation, answer] {
                        auto strong = weak.lock();
                        PaneAccountSwitch* self = strong ? *strong : nullptr;
                        if (!self || self->generation_ != generation || self->state_ != State::relaunching) return;
                        if (const auto* error = std::get_if<std::string>(&answer)) {
                            self->codexRelaunchCheck_ = Precheck::failed;
                            self->codexCheckFailure_ = "切替先の app-server に聞けない: " + *error;
                        } else if (!std::get<bool>(answer)) {
                            self->codexRelaunchCheck_ = Precheck::failed;
                            self->codexCheckFailure_ = "切替先がログインしていない";
                        } else {
                            self->codexRelaunchCheck_ = Precheck::ok;
                        }
                        self->tick();
                    };
                });
                return;
            }
            case Precheck::running: return;
            case Precheck::failed: return fail(codexCheckFailure_, true);
            case Precheck::ok: break;
        }
        return typeRelaunchLine(*view, "再起動コマンドを注入(codex)");
    }
    const auto outcome = cx_.probe(pin_->shellPid);
    if (const auto* found = relaunchedFound<PaneCodexProbe::Found>(outcome)) verifyRelaunchedCodex(*view, *found);
}

void PaneAccountSwitch::verifyRelaunchedCodex(View& view, const PaneCodexProbe::Found& found) {
    if (!pin_ || !pin_->codex || !relaunched_ || found.pid != relaunched_->first || view.keeperReplayActive()) return;
    const CodexPin& c = *pin_->codex;
    const auto home = cx_.home(found.pid);
    if (!home) return;
    if (!cx_.sameDir(cx_.homePath(home->first), cx_.homePath(c.targetHome)))
        return fail(codexText("reason.sessionMismatch"), true);
    if (view.codexTrustDialogVisible()) {
        if (state_ != State::firstRun) {
            enter(State::firstRun);
            changed();
        }
        return;
    }
    if (relaunched_->second && sys_.now() - sys_.ticksToSeconds(*relaunched_->second) > 120)
        return fail("再開の確認がタイムアウト", true);
    const std::string pane = paneID_();
    if (!cx_.tuiConnected(pane) || cx_.upstream(pane) != c.targetServer) return;
    const auto thread = cx_.threadState(pane);
    const bool carries = c.rolloutPath && c.threadId;
    switch (thread.kind) {
        case CodexStateBridge::ThreadState::Kind::unresolved: return;
        case CodexStateBridge::ThreadState::Kind::noThread:
            if (carries) return;
            break;
        case CodexStateBridge::ThreadState::Kind::bound:
            if (carries && thread.threadId != *c.threadId) return fail(codexText("reason.sessionMismatch"), true);
            break;
    }
    const auto authority = cx_.authority(pane);
    const bool idle = authority.kind == CodexStateBridge::Authority::Kind::authoritative &&
                      authority.status.kind == CodexAppServer::ThreadStatus::Kind::idle;
    if (!idle && !view.codexComposerVisible()) return;
    enter(State::done);
    std::string warnings;
    for (const auto& w : placementWarnings_) warnings += (warnings.empty() ? "" : ", ") + w;
    logLine("done(codex) pid=" + std::to_string(found.pid) + " → " + pin_->target.displayName +
            (warnings.empty() ? std::string() : " warn=" + warnings));
    ClaudeAccountLocks::release(lockOwner());
    changed();
}

void PaneAccountSwitch::tickAwaitingPromptCodex(View& view) {
    if (!relaunchedStillRuns(view)) return;
    const auto outcome = cx_.probe(pin_->shellPid);
    if (const auto* found = sameRelaunched<PaneCodexProbe::Found>(outcome)) verifyRelaunchedCodex(view, *found);
}

std::vector<PaneAccountSwitch::Recovery> PaneAccountSwitch::codexRecoverCommands(const Pin& pin) const {
    if (!pin.codex) return {};
    const CodexPin& c = *pin.codex;
    const auto thread = c.rolloutPath ? c.threadId : std::nullopt;
    std::vector<Recovery> out;
    const std::pair<const char*, std::pair<std::optional<std::string>, std::string>> sides[] = {
        {"recoverSource", {c.sourceHome.rawDir, c.sourceServer}},
        {"recoverTarget", {c.targetHome.rawDir, c.targetServer}},
    };
    for (const auto& [label, side] : sides) {
        const auto built = CodexRelaunchCommand::build(c.parsed, pin.cwd, thread, side.first, c.defaultRawDir,
                                                       c.realCodex, side.second);
        if (const auto* b = std::get_if<CodexRelaunchCommand::Built>(&built))
            out.push_back({codexText(label), b->command, b->display});
    }
    return out;
}

}  // namespace tarnwick
