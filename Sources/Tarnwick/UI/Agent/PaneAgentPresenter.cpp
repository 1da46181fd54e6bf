/*
 * Follows the agent running in a pane's foreground and keeps the rest of the interface in step
 * with it. A foreground change sets agentInfo_, on which the timers, the transcript watcher, the
 * header icon and the rename all depend. A periodic refresh turns the agent's signals into a
 * presentation, and only a published change is passed on to tabs, sprites and webhooks. For Claude
 * an inotify watch on the transcript supplies model and effort, and a wanted session name waits
 * until it can be typed.
 */
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QGridLayout>
#include <QSocketNotifier>
#include <QTimer>

#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/GitTree/GitCheckpointStore.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/Core/Injection/AgentInjector.h"
#include "Tarnwick/Core/Notify/WebhookNotifier.h"
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"
#include "Tarnwick/UI/Accounts/PaneAccountBarController.h"
#include "Tarnwick/UI/Agent/PaneTreeSource.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"
#include "Tarnwick/UI/Terminal/Features/AgentTurn/AgentTurnFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

// The pane as the hook router sees it, sharing the pane's life so the
// router's weak references end with it; none without a presenter.
std::shared_ptr<HookRoutePane> hookRouteOf(Pane& pane) {
    auto self = pane.weak_from_this().lock();
    PaneAgentPresenter* presenter = pane.agent();
    if (!presenter || !self) return nullptr;
    // The aliasing constructor shares ownership of the pane but points at the presenter, so a
    // route held by the router keeps the pane alive only while it is held strongly.
    return std::shared_ptr<HookRoutePane>(std::move(self), presenter);
}

// One injector serves all presenters; the function-local static is built on first use and
// setInjectorForTesting swaps what the slot holds.
std::shared_ptr<AgentLineInjector>& injectorSlot() {
    static std::shared_ptr<AgentLineInjector> injector = std::make_shared<PaneLineInjector>();
    return injector;
}

}  // namespace

std::optional<std::string> PaneLineInjector::injectLine(SuggestingTerminalView& view, const std::string& line) {
    // The result is the reason for a refusal, so an empty optional means the line was accepted.
    return AgentInjector::injectLine(line, view.injectTarget()).rejected;
}

void PaneAgentPresenter::installHookRouting() {
    HookRouter::Services services;
    // The list is rebuilt from the open windows on each call, so panes opened or closed later need
    // no registration; without a window host it is empty.
    services.panes = [] {
        std::vector<std::shared_ptr<HookRoutePane>> out;
        auto* app = WindowHost::shared();
        if (!app) return out;
        for (auto* controller : app->tabHosts())
            for (const auto& session : controller->sessions())
                for (const auto& pane : session->panes)
                    if (auto route = hookRouteOf(*pane)) out.push_back(std::move(route));
        return out;
    };
    HookRouter::shared().configure(std::move(services));
}

void PaneAgentPresenter::setInjectorForTesting(std::shared_ptr<AgentLineInjector> injector) {
    // Passing null puts the real injector back.
    injectorSlot() = injector ? std::move(injector) : std::make_shared<PaneLineInjector>();
}

PaneAgentPresenter::PaneAgentPresenter(Pane& pane, SuggestingTerminalView* terminalView)
    : QObject(&pane), pane_(pane), view_(terminalView) {
    transcriptRefresh_ = new QTimer(this);
    // Single shot, so one burst of transcript writes ends in one read.
    transcriptRefresh_->setSingleShot(true);
    transcriptRefresh_->setInterval(transcriptDebounceMs);
    connect(transcriptRefresh_, &QTimer::timeout, this, [this] { refreshAgentModelFromTranscript(); });
    if (auto* v = view()) {
        // The callbacks below live in the view, which may outlast this presenter, so they hold it
        // weakly and answer "nothing" once it is gone.
        QPointer<PaneAgentPresenter> self(this);
        v->feature<AgentTurnFeature>().onAgentStateSignal = [self] {
            if (!self) return;
            self->refreshAgentPresentation();
            PaneAccountBarController::paneStateChanged(self->pane_);
        };
        v->callbacks().foregroundAgentKind = [self]() -> std::optional<AgentKind> {
            if (!self || !self->agentInfo_) return std::nullopt;
            return self->agentInfo_->kind;
        };
        v->feature<AgentTurnFeature>().isLookingAtPane = [self] { return self && self->isLooking(); };
        // Only Codex panes are known to the Codex state bridge.
        v->callbacks().paneIdentityForCodex = [self]() -> std::optional<std::string> {
            if (!self || !self->agentInfo_ || self->agentInfo_->kind != AgentKind::codex) return std::nullopt;
            return self->pane_.dragID();
        };
    }
}

PaneAgentPresenter::~PaneAgentPresenter() { stopTranscriptWatcher(); }

SuggestingTerminalView* PaneAgentPresenter::view() const { return view_; }

// tcgetpgrp gives -1 on error, and anything below 1 is turned into an empty optional, so callers
// can pass the result on as a real group.
std::optional<pid_t> PaneAgentPresenter::foregroundGroup() const {
    auto* v = view();
    if (!v || v->connection().masterFD() < 0) return std::nullopt;
    const pid_t group = ::tcgetpgrp(v->connection().masterFD());
    if (group < 1) return std::nullopt;
    return group;
}

std::optional<std::string> PaneAgentPresenter::terminalPath() const {
    auto* v = view();
    if (!v || v->connection().masterFD() < 0) return std::nullopt;
    char name[128];
    // A nonzero result covers a failed lookup as well as a name too long for the buffer; both give
    // no path.
    if (::ptsname_r(v->connection().masterFD(), name, sizeof name) != 0) return std::nullopt;
    return std::string(name);
}

// The window must be active and this pane must hold its session's focus; a visible pane beside the
// focused one does not count.
bool PaneAgentPresenter::isLooking() const {
    auto* v = view();
    if (!v || !v->window() || !v->window()->isActiveWindow()) return false;
    return pane_.session() && pane_.session()->focusedPane() == &pane_;
}

void PaneAgentPresenter::foregroundChanged(const std::optional<std::string>& name) {
    auto* v = view();
    if (!v) return;
    std::optional<AgentInfo> detected;
    const auto group = foregroundGroup();
    // The shell itself in the foreground means no agent, whatever the name says.
    if (name && group && !v->isShellForeground()) detected = AgentInfo::detect(*group, name, pane_.cwd());
    // A new process group counts as a new start even for the same kind: Claude in group 4100
    // followed by Claude in group 4200 is a second session. The presentation still holds the
    // earlier group here, because its refresh comes at the end.
    const bool started =
        detected && (!agentInfo_ || agentInfo_->kind != detected->kind || presentation_.processGroup() != group);
    const bool ended = !detected && agentInfo_;
    // Set before the calls below, which all decide from agentInfo_ whether to run, stop or redraw.
    agentInfo_ = detected;
    if (started) {
        TWDebugLog::log("agent: detected " + std::string(agentKindName(detected->kind)) + " pane=" + pane_.dragID() +
                        " model=" + detected->model.value_or("-"));
        const auto stat = ProcessInspector::statRecord(*group);
        // The start time comes from the process record, so a session found late is still dated
        // from its launch; a missing record or zero ticks passes no time.
        v->feature<AgentTurnFeature>().noteAgentSessionStarted(
            detected->oneShot, stat && stat->startTicks ? ProcessInspector::wallTime(stat->startTicks) : std::nullopt);
        // The title may have arrived before the agent was known, so it is handed over again, now
        // with the kind.
        v->feature<AgentTurnFeature>().noteAgentTitle(pane_.oscTitle().value_or(""), detected->kind);
    } else if (ended) {
        v->feature<AgentTurnFeature>().resetAgentSignals(true);
    }
    updateAgentRefreshTimer();
    updateTranscriptWatcher();
    updateAgentPresentationTimer();
    refreshAgentPresentation();
}

void PaneAgentPresenter::titleChanged(const std::string& title) {
    if (auto* v = view())
        v->feature<AgentTurnFeature>().noteAgentTitle(title,
                                                      agentInfo_ ? std::optional(agentInfo_->kind) : std::nullopt);
}

// Runs from the timer, from the agent's state signal and from foreground changes. Without an agent
// the input stays empty but is still submitted, which lets the presentation settle on "no agent".
void PaneAgentPresenter::refreshAgentPresentation() {
    auto* v = view();
    PaneAgentPresentation::Input input;
    const auto now = std::chrono::system_clock::now();
    if (agentInfo_ && v) {
        input.agent = agentInfo_->kind;
        // The evidence is refreshed first because the keys read next are taken from the same
        // feature.
        v->feature<AgentTurnFeature>().refreshAgentStateEvidence(now);
        input.keys = v->feature<AgentTurnFeature>().agentPresentationKeys();
        input.processGroup = foregroundGroup();
    }
    const auto outcome = presentation_.refresh(input, now);
    if (outcome.clearFailedTurn && v) v->feature<AgentTurnFeature>().clearFailedTurn("next-turn");
    // The tree as it stood before the agent's turn, for the git tree's dots.
    if (outcome.turnCheckpoint) GitCheckpointStore::shared().captureIfNeeded(pane_.cwd(), checkpointName());
    // Most of the work below touches other windows and views, so a refresh that publishes nothing
    // stops here.
    if (!outcome.published) return;
    TWDebugLog::log("presentation: pane=" + pane_.dragID() + " activity=" + presentation_.activity() + " sprite=" +
                    presentation_.sprite().value_or("-") + " reason=" + presentation_.reason().value_or("-") +
                    " rev=" + std::to_string(presentation_.revision()));
    if (TabHost* host = pane_.session() ? TabHost::of(*pane_.session()) : nullptr)
        host->sessionMetadataChanged(*pane_.session());
    publishStandIns(outcome);
    if (auto* d = WindowHost::shared()) d->panesChanged();
    // Also the retry for a rename held back earlier, since a published change may mean the
    // approval or question is over.
    attemptSessionRename();
    updateHeaderAgentIcon();
}

void PaneAgentPresenter::publishStandIns(const PaneAgentPresentation::Outcome& outcome) {
    AgentSpriteSync::poke();
    if (auto* d = WindowHost::shared()) d->agentPresentationChanged();
    if (outcome.webhookEvent)
        if (const auto event = WebhookNotifier::eventFromRawValue(*outcome.webhookEvent))
            WebhookNotifier::shared().notify(
                *event, pane_.dragID(), pane_.displayTitle(),
                agentInfo_ ? std::optional<std::string>(agentDisplayName(agentInfo_->kind)) : std::nullopt,
                isLooking());
    pane_.updateTreeButton();
}

// A checkpoint is labelled with the agent whose turn it precedes: the pane's
// title is the agent's own and may say anything ("Ready (work)").
std::string PaneAgentPresenter::checkpointName() const {
    return agentInfo_ ? std::string(agentDisplayName(agentInfo_->kind)) : pane_.displayTitle();
}

// Both timers run while the pane has an agent: created once, dropped with it.
void PaneAgentPresenter::keepTimer(QPointer<QTimer>& timer, int intervalMs, void (PaneAgentPresenter::*tick)()) {
    // Losing the agent drops the timer through deleteLater, which leaves the deletion to the event
    // loop; clearing the pointer at once lets a later agent get a new one.
    if (!agentInfo_) {
        if (timer) timer->deleteLater();
        timer = nullptr;
        return;
    }
    // A running timer is left as it is, so a change from one agent to another does not restart its
    // interval.
    if (timer) return;
    timer = new QTimer(this);
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, tick);
    timer->start();
}

void PaneAgentPresenter::updateAgentPresentationTimer() {
    keepTimer(presentationTimer_, presentationIntervalMs, &PaneAgentPresenter::refreshAgentPresentation);
}

void PaneAgentPresenter::updateAgentRefreshTimer() {
    keepTimer(refreshTimer_, refreshIntervalMs, &PaneAgentPresenter::agentRefreshTick);
}

void PaneAgentPresenter::agentRefreshTick() {
    auto* v = view();
    if (!agentInfo_ || !v || v->connection().masterFD() < 0) return;
    std::optional<AgentInfo> detected;
    // The detection is made afresh from the current foreground group, so settings changed while
    // the agent runs are noticed without a foreground change.
    if (auto group = foregroundGroup()) detected = AgentInfo::detect(*group, pane_.foregroundProcess(), pane_.cwd());
    // Only model and effort count: the kind is the foreground callback's.
    const auto model = detected ? detected->model : std::nullopt;
    const auto effort = detected ? detected->effort : std::nullopt;
    if (model != agentInfo_->model || effort != agentInfo_->effort) {
        agentInfo_ = detected;
        pane_.nameChanged();
    }
    // Called even when model and effort are unchanged: the agent may have moved to another
    // transcript, or an earlier watch may have failed.
    updateTranscriptWatcher();
}

void PaneAgentPresenter::updateTranscriptWatcher() {
    const auto group = foregroundGroup();
    // Only Claude has a transcript to follow here; another agent, or none, closes a watch that is
    // still open.
    if (!agentInfo_ || agentInfo_->kind != AgentKind::claude || !group) {
        if (watchedTranscriptPath_) stopTranscriptWatcher();
        return;
    }
    const auto path = AgentInfo::claudeWatchPath(*group, pane_.cwd());
    if (!path) {
        if (watchedTranscriptPath_) stopTranscriptWatcher();
        return;
    }
    // The same file keeps its watch, so the repeated calls from the refresh tick cost no new
    // descriptor.
    if (path == watchedTranscriptPath_) return;
    stopTranscriptWatcher();
    // Nonblocking is what lets the read loop end once the queue is drained; close-on-exec keeps
    // the descriptor out of programs started later.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    if (::inotify_add_watch(fd, path->c_str(), IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        ::close(fd);  // tried again at the next refresh tick
        return;
    }
    transcriptFd_ = fd;
    transcriptNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(transcriptNotifier_, &QSocketNotifier::activated, this, [this] { readTranscriptEvents(); });
    // Recorded only after the watch is in place, so a failure above leaves it empty and the path
    // is not mistaken for one already watched.
    watchedTranscriptPath_ = path;
    // inotify reports only changes from now on, so what the file already holds needs this first
    // read.
    scheduleTranscriptRefresh();
}

void PaneAgentPresenter::readTranscriptEvents() {
    // Aligned for inotify_event because the bytes are read in place through a cast.
    alignas(inotify_event) char buffer[4096];
    bool gone = false, changed = false;
    for (;;) {
        const ssize_t n = ::read(transcriptFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        // Records vary in length: each is the fixed header plus len bytes of name. Two nameless
        // events of 16 bytes fill 32, so the loop visits offsets 0 and 16 and stops at 32.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // IN_IGNORED is the kernel's word that the watch itself has ended, so it counts as
            // gone like a delete or a move.
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) gone = true;
            if (e->mask & IN_MODIFY) changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    // Gone wins over changed: the stop clears the path, and a later refresh tick can then watch
    // whatever file stands in its place.
    if (gone)
        stopTranscriptWatcher();
    else if (changed)
        scheduleTranscriptRefresh();
}

// Starting a running timer restarts it, so each write pushes the read back until the file has been
// quiet for the whole interval.
void PaneAgentPresenter::scheduleTranscriptRefresh() { transcriptRefresh_->start(); }

void PaneAgentPresenter::refreshAgentModelFromTranscript() {
    if (!agentInfo_ || agentInfo_->kind != AgentKind::claude || !watchedTranscriptPath_) return;
    const AgentSessionState state = AgentInfo::sessionState(*watchedTranscriptPath_);
    // Assigned even when empty, so a wait that has ended is cleared as well.
    presentation_.peerWaitSince = state.peerWaitSince;
    // A transcript that names no model or effort keeps the known value; otherwise a partial read
    // would blank the label.
    const auto model = state.model ? state.model : agentInfo_->model;
    const auto effort = state.effort ? state.effort : agentInfo_->effort;
    if (model != agentInfo_->model || effort != agentInfo_->effort) {
        // The one-shot mark is carried over because the transcript state is used only for model
        // and effort.
        agentInfo_ = AgentInfo{AgentKind::claude, model, effort, agentInfo_->oneShot};
        pane_.nameChanged();
    }
}

// Can be called repeatedly, and from inside the notifier's own signal, which is why the notifier
// is disabled and deleted later. It is disabled before the descriptor closes, so it never polls a
// number that has been reused.
void PaneAgentPresenter::stopTranscriptWatcher() {
    if (transcriptRefresh_) transcriptRefresh_->stop();
    if (transcriptNotifier_) {
        transcriptNotifier_->setEnabled(false);
        transcriptNotifier_->deleteLater();
        transcriptNotifier_ = nullptr;
    }
    if (transcriptFd_ >= 0) ::close(transcriptFd_);
    transcriptFd_ = -1;
    watchedTranscriptPath_.reset();
}

// The two timers are stopped but still held, so keepTimer finds them and does not start them
// again.
void PaneAgentPresenter::shutdown() {
    stopTranscriptWatcher();
    if (presentationTimer_) presentationTimer_->stop();
    if (refreshTimer_) refreshTimer_->stop();
}

void PaneAgentPresenter::syncClaudeSessionName(const std::string& name) {
    if (name.empty() || !agentInfo_ || agentInfo_->kind != AgentKind::claude) return;
    // One slot only: a newer name replaces a waiting one.
    pendingSessionRename_ = name;
    attemptSessionRename();
}

std::optional<std::string> PaneAgentPresenter::claudeSessionName() const {
    if (!agentInfo_ || agentInfo_->kind != AgentKind::claude) return std::nullopt;
    const auto group = foregroundGroup();
    if (!group) return std::nullopt;
    auto session = AgentInfo::claudeSession(*group, std::nullopt);
    return session ? session->name : std::nullopt;
}

// Each call ends in one of three ways: the name is dropped because it cannot apply or is already
// set, kept for a later try, or typed into the agent.
void PaneAgentPresenter::attemptSessionRename() {
    if (!pendingSessionRename_) return;
    auto* v = view();
    if (!agentInfo_ || agentInfo_->kind != AgentKind::claude || !v || v->isShellForeground() ||
        v->connection().masterFD() < 0) {
        pendingSessionRename_.reset();
        return;
    }
    const auto group = foregroundGroup();
    const auto session = group ? AgentInfo::claudeSession(*group, std::nullopt) : std::nullopt;
    // Without a session record the current name cannot be compared, so the request is dropped
    // rather than kept.
    if (!session) {
        pendingSessionRename_.reset();
        TWDebugLog::log("rename: skip(セッション未登録) pane=" + pane_.dragID());
        return;
    }
    if (session->name == pendingSessionRename_) {
        pendingSessionRename_.reset();
        return;
    }
    // During an approval or a question the typed text would land in that dialog, so the name stays
    // pending.
    if (v->feature<AgentTurnFeature>().agentStateDecision(std::chrono::system_clock::now()).activity ==
            SessionActivity::approval ||
        v->feature<AgentTurnFeature>().askPending())
        return;
    const ScreenLines lines = v->withTerminalState([&] { return GridText::promptBoxLines(v->getTerminal()); });
    // Text in the prompt box is the user's draft, and the command would be appended to it. Only a
    // box that is found and filled holds the name back; no box at all lets it go on.
    if (auto box = PromptBoxDetector::probe(lines, AgentKind::claude); box && !box->isEmpty) return;
    const std::string name = *pendingSessionRename_;
    // Cleared before the injection, so a rejected line is logged and not tried again.
    pendingSessionRename_.reset();
    if (auto rejected = injectorSlot()->injectLine(*v, "/rename " + name))
        TWDebugLog::log("rename: rejected(" + *rejected + ") pane=" + pane_.dragID());
    else
        TWDebugLog::log("rename: injected \"" + name + "\" → pid=" + std::to_string(*group));
}

AgentDotSpriteView* PaneAgentPresenter::headerAgentIcon() const { return headerAgentIcon_; }

AgentSpriteState PaneAgentPresenter::spriteState() const {
    std::optional<AgentSpriteState::Time> since;
    // The observed time is in seconds as a double; 0 means nothing observed yet and leaves the
    // sprite without a start time.
    if (presentation_.observedAt() > 0)
        since = AgentSpriteState::Time(std::chrono::duration_cast<AgentSpriteState::Time::duration>(
            std::chrono::duration<double>(presentation_.observedAt())));
    return AgentSpriteState(presentation_.sprite().value_or("logo"), since);
}

void PaneAgentPresenter::updateHeaderAgentIcon() {
    const std::optional<AgentKind> wanted = agentInfo_ ? std::optional(agentInfo_->kind) : std::nullopt;
    QWidget* header = pane_.headerWidget();
    if (!header) return;
    // The same kind keeps its widget and only takes the new state, so the icon is not rebuilt at
    // each published change.
    if (headerAgentIcon_ && headerIconKind_ == wanted) {
        headerAgentIcon_->apply(spriteState());
        return;
    }
    if (!headerAgentIcon_ && !wanted) return;
    if (headerAgentIcon_) headerAgentIcon_->deleteLater();
    headerAgentIcon_ = nullptr;
    headerIconKind_ = wanted;
    auto* grid = qobject_cast<QGridLayout*>(header->layout());
    auto margins = grid ? grid->contentsMargins() : QMargins();
    if (!wanted) {
        // The left margin makes room for the icon: 28 with one, back to 22 without, while the
        // other three sides keep their values.
        if (grid) grid->setContentsMargins(22, margins.top(), margins.right(), margins.bottom());
        return;
    }
    QPointer<PaneAgentPresenter> self(this);
    // The header is the parent and may outlive this presenter, so the state callback falls back to
    // the plain logo.
    headerAgentIcon_ = new AgentDotSpriteView(
        wanted, iconSide, [self] { return self ? self->spriteState() : AgentSpriteState("logo"); }, std::nullopt,
        header);
    headerAgentIcon_->debugLabel = "hdr:" + pane_.dragID().substr(0, 8);
    headerAgentIcon_->setObjectName(QStringLiteral("headerAgentIcon"));
    headerAgentIcon_->setFixedSize(iconSide, iconSide);
    headerAgentIcon_->setToolTip(QString::fromUtf8(agentDisplayName(*wanted).data()));
    headerAgentIcon_->setAccessibleName(QStringLiteral("hdr:") + QString::fromStdString(pane_.dragID().substr(0, 8)));
    // Placed by hand, outside the grid: half the spare height plus one pixel. A 16-pixel icon in a
    // 30-pixel header would sit at y 8.
    headerAgentIcon_->move(8, (header->height() - iconSide) / 2 + 1);
    headerAgentIcon_->show();
    if (grid) grid->setContentsMargins(28, margins.top(), margins.right(), margins.bottom());
}

std::optional<std::string> PaneAgentPresenter::hookAgentName() const {
    if (!agentInfo_) return std::nullopt;
    return std::string(agentKindName(agentInfo_->kind));
}

std::optional<std::string> PaneAgentPresenter::hookCwd() const { return pane_.cwd(); }
std::optional<std::string> PaneAgentPresenter::hookPaneToken() const { return pane_.paneToken(); }
// 0 means no terminal; hookHasProcess() is the matching test for a real child.
pid_t PaneAgentPresenter::hookShellPid() const { return view() ? view()->connection().programPid() : 0; }
bool PaneAgentPresenter::hookHasProcess() const { return view() && view()->connection().programPid() > 0; }
std::string PaneAgentPresenter::hookDragID() const { return pane_.dragID(); }

PaneTreeSource* PaneAgentPresenter::treeSource() {
    // Made on first request, so panes that never feed a tree carry no source.
    if (!treeSource_) treeSource_ = new PaneTreeSource(pane_, *this);
    return treeSource_;
}

TreeSourcePane* PaneAgentPresenter::hookTreeSource() { return treeSource(); }

bool PaneAgentPresenter::hookHasLiveCohabSession(const std::string& sid) const {
    // Reads the member directly instead of calling treeSource(), so asking does not create a
    // source; without one the answer is no.
    return treeSource_ && treeSource_->hasLiveCohabSession(sid);
}

std::optional<std::string> PaneAgentPresenter::injectLine(const std::string& line) {
    auto* v = view();
    // Uses the same form as an injector refusal, so callers handle a missing terminal like any
    // other rejected line.
    if (!v) return std::string("no terminal");
    return injectorSlot()->injectLine(*v, line);
}

void PaneAgentPresenter::noteHookEvent(const std::string& name, const std::string& agent,
                                       const std::optional<std::string>& message,
                                       const std::optional<std::string>& toolName,
                                       const std::optional<std::string>& sessionId, double at) {
    if (auto* v = view()) v->feature<AgentTurnFeature>().noteHookEvent(name, agent, message, toolName, sessionId, at);
}

}  // namespace tarnwick
