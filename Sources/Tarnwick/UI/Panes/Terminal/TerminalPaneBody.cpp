/*
 * Builds a terminal view inside a pane's card and joins it to the helpers that start its shell,
 * keep its session, record it, widen it, lend it out and swap it for an editor. Events from the
 * view's program come in through a delegate and a set of callbacks, and go on from here to the
 * pane, its tab, the notifier and the recording. The callbacks stored in the view check a weak
 * pointer to the pane or its card before they touch anything. Shutdown is ordered: it settles the
 * session's fate, cancels waiting work, answers agents, detaches the delegate, and only then ends
 * session and process.
 */
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"

#include <cstdlib>

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPalette>
#include <QTimer>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/PaneCodexLink.h"
#include "Tarnwick/Core/Keeper/KeeperManager.h"
#include "Tarnwick/Core/Notify/Notifier.h"
#include "Tarnwick/Core/Panes/PaneAgentText.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Accounts/PaneAccountBarController.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Agent/ViewAgentPaneView.h"
#include "Tarnwick/UI/Controls/FrameCoalescer.h"
#include "Tarnwick/UI/Desktop/WindowChrome.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneAttention.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalAppearance.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalBehavior.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalCodeFlip.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalKeeperSession.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalLending.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalRecording.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalShellStart.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalWideMode.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/TabOfPane.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"
#include "Tarnwick/UI/WebPanes/CodeEditor.h"

namespace tarnwick {

namespace {

// Another terminal's agents mark their own notices with this title; they
// are not meant for us.
constexpr std::string_view foreignAgentNoticeTitle = "warp://cli-agent";

// getenv returns null when HOME is unset, and a std::string must not be built from null, so the
// root folder stands in.
std::string terminalLeafHome() {
    const char* home = std::getenv("HOME");
    return home ? home : "/";
}

// The setting is stored as text. "12.5" gives 12.5, while a missing entry or text that is no
// number, such as "wide", gives nullopt, which leaves the choice of inset to chrome::paneInset.
std::optional<double> terminalPaddingSetting() {
    auto text = AppSettings::readString("terminalPadding");
    if (!text) return std::nullopt;
    bool ok = false;
    const double v = QString::fromStdString(*text).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// The agent the pane's foreground runs, if one was detected.
const AgentInfo* terminalAgent(const PaneAgentPresenter* presenter) {
    return presenter && presenter->agentInfo() ? &*presenter->agentInfo() : nullptr;
}

std::optional<AgentKind> terminalAgentKind(const PaneAgentPresenter* presenter) {
    if (const AgentInfo* info = terminalAgent(presenter)) return info->kind;
    return std::nullopt;
}

// One clock serves the runtimes of every terminal pane. It is built on first use and lasts until
// the program exits, so no pane has to own it.
RuntimeClock& terminalRuntimeClock() {
    static QtRuntimeClock clock;
    return clock;
}

}  // namespace

// The view's process delegate: what the view hears of its program, handed on.
class TerminalPaneBody::ProcessEvents final : public ansiloom::view::LocalProcessTerminalViewDelegate {
public:
    // Holds a plain reference to the body that owns this object. That works because the body
    // clears the view's delegate pointer before this object is destroyed.
    explicit ProcessEvents(TerminalPaneBody& terminal) : terminal_(terminal) {}
    void sizeChanged(ansiloom::view::LocalProcessTerminalView&, int cols, int rows) override {
        terminal_.sizeChanged(cols, rows);
    }
    void setTerminalTitle(ansiloom::view::LocalProcessTerminalView&, const std::string& title) override {
        terminal_.setTerminalTitle(title);
    }
    void hostCurrentDirectoryUpdate(ansiloom::view::LocalProcessTerminalView&,
                                    const std::optional<std::string>& directory) override {
        terminal_.hostCurrentDirectoryUpdate(directory);
    }
    // The exit code is dropped here: the pane treats a clean end and a failed one alike.
    void processTerminated(ansiloom::view::LocalProcessTerminalView&, std::optional<std::int32_t>) override {
        terminal_.processTerminated();
    }

private:
    TerminalPaneBody& terminal_;
};

// The view is made first, as a child of the pane's card, because the helpers built in the body
// take it as an argument.
TerminalPaneBody::TerminalPaneBody(Pane& pane)
    : pane_(pane),
      view_(new SuggestingTerminalView(pane.container())),
      events_(std::make_unique<ProcessEvents>(*this)) {
    SuggestingTerminalView* view = view_;
    lending_ = std::make_unique<TerminalLending>(pane, view);
    wide_ = std::make_unique<TerminalWideMode>(pane, view);
    recording_ = std::make_unique<TerminalRecording>(pane, view);
    // Takes references to the recording and the lending, so both must exist by now. In the same
    // way the shell start needs the keeper, and the code flip needs wide mode and the lending. The
    // members are declared in this order too, so destruction runs backwards and each helper goes
    // before the ones it refers to.
    keeper_ = std::make_unique<TerminalKeeperSession>(pane, view, *recording_, *lending_);
    shell_ = std::make_unique<TerminalShellStart>(pane, view, *keeper_);
    codeFlip_ = std::make_unique<TerminalCodeFlip>(pane, view, *wide_, *lending_);
    keeper_->onSettingsDue = [this] { applyBehaviorSettings(); };
    view->resize(400, 300);
    TerminalAppearance::applyAll(*view);
    // Must come after the keeper is made, since applyBehaviorSettings uses it without a null test.
    applyBehaviorSettings();
    view->processDelegate = events_.get();
    // The callbacks capture `this` as a bare pointer and test this weak pane first: a living pane
    // is taken to mean a living body.
    QPointer<Pane> weak(&pane);
    view->callbacks().onForegroundProcessChanged = [weak, this](const std::optional<std::string>& name) {
        if (weak) foregroundProcessChanged(name);
    };
    agent_ = new PaneAgentPresenter(pane, view);
    wireNotices();
    followScreenColors();
    view->callbacks().onCwdChanged = [weak](const std::string& path) {
        if (weak) weak->updateCwd(path);
    };
    // A clicked file opens in a code editor pane.
    view->feature<LinksFeature>().onOpenCodeFile = [weak](const std::string& path, std::optional<int> line) {
        return weak && TabOfPane::openCodeFile(*weak, path, line);
    };
    view->feature<LinksFeature>().onOpenMarkdownFile = [weak](const std::string& path) {
        return weak && TabOfPane::openMarkdown(*weak, path);
    };
    applyRendererSetting("new pane");
    wide_->buildButton(pane.container());
}

// The view belongs to its parent widget and can outlive this body, while the delegate it points to
// is destroyed with events_. Clearing the pointer a second time after shutdown does no harm.
TerminalPaneBody::~TerminalPaneBody() {
    if (view_) view_->processDelegate = nullptr;
}

SuggestingTerminalView* TerminalPaneBody::view() const { return view_; }

// Null has two meanings here: the pane is of another kind, or its terminal's view has already been
// destroyed.
SuggestingTerminalView* TerminalPaneBody::viewOf(const Pane& pane) {
    const TerminalPaneBody* terminal = pane.terminal();
    return terminal ? terminal->view() : nullptr;
}

QWidget* TerminalPaneBody::widget() { return view_; }

QWidget* TerminalPaneBody::focusView() {
    // Falls through to the terminal view when the flip is on but has no editor yet, or when the
    // editor offers no widget to focus.
    if (codeFlip_->on())
        if (CodeEditor* flip = codeFlip_->editor())
            if (QWidget* editor = flip->focusView()) return editor;
    return view_;
}

// Only gathers the candidates; agentPaneTitle chooses among them. The agent's name stays empty
// unless an agent was detected in the foreground.
std::string TerminalPaneBody::title() const {
    std::optional<std::string> agentName;
    if (const AgentInfo* info = terminalAgent(agent_)) agentName = std::string(agentDisplayName(info->kind));
    const Pane& p = pane_;
    return panes::agentPaneTitle({.customName = p.customName(),
                                  .oscTitle = p.oscTitle(),
                                  .foregroundProcess = p.foregroundProcess(),
                                  .cwd = p.cwd(),
                                  .title = p.title()},
                                 agentName);
}

PaneAgentPresenter* TerminalPaneBody::agent() const { return agent_; }

void TerminalPaneBody::placeIn(QBoxLayout& column) {
    // The lent state is passed as a question rather than a value, so the bar can learn the current
    // answer whenever it asks.
    PaneAccountBarController::attach(
        pane_, *view_, [this] { return lending_->lentOut(); }, column);
    const int inset = chrome::paneInset(terminalPaddingSetting());
    auto* holder = new QHBoxLayout();
    holder->setContentsMargins(inset, inset, inset, inset);
    holder->addWidget(view_);
    // The stretch factor of 1 gives the terminal's holder the height left over by items in the
    // column that have no stretch.
    column.addLayout(holder, 1);
}

// Compares addresses only, so once the view is gone the weak pointer is null and the answer is
// false.
bool TerminalPaneBody::holdsFocus(const QWidget& focus, const QWidget&) const { return &focus == view_.data(); }

void TerminalPaneBody::headerRefreshed() { keeper_->codexRepaint().tryNow(); }

// Never returns nullopt: a terminal whose view is gone answers with a default Extent instead.
std::optional<panes::Extent> TerminalPaneBody::splitExtent() const {
    if (!view_) return panes::Extent{};
    return panes::Extent{static_cast<double>(view_->width()), static_cast<double>(view_->height())};
}

// The agent and wide marks are written only when they hold; otherwise the leaf keeps what the
// caller put there. The code flip saves last, so it sees a leaf whose folder has already been
// filled in.
void TerminalPaneBody::saveLeaf(panes::SavedLayout::Pane& leaf) const {
    const Pane& p = pane_;
    leaf.cwd = p.cwd();
    leaf.name = p.customName();
    leaf.keeper = keeper_->id();
    if (p.agentOwned() || p.agentRecovered()) leaf.agent = true;
    leaf.token = p.paneToken();
    leaf.origin = p.originPaneToken();
    if (wide_->on()) leaf.wide = true;
    // A shell started without a folder runs at home: saying so keeps
    // a pane that has not reported one rebuildable.
    if (!leaf.cwd && !leaf.name && !leaf.keeper) leaf.cwd = terminalLeafHome();
    codeFlip_->save(leaf);
}

void TerminalPaneBody::flush() { codeFlip_->flush(); }

void TerminalPaneBody::shutdown() {
    Pane& pane = pane_;
    // Quitting the application keeps the session even when the keeper itself would not, so that
    // closing a single pane and ending the program can have different results.
    const bool quitting = WindowHost::shared() && WindowHost::shared()->terminating();
    const bool keepSession = keeper_->keptOnShutdown() || quitting;
    // The marker is written only for a session that is really to end. When quitting, keepSession
    // is true, so no marker is written and the keeper is closed with true. A failed marker is
    // logged and the shutdown goes on.
    if (!keepSession && keeper_->id())
        if (auto recorded = KeeperClosed::record(*keeper_->id(), KeeperManager::sessionsDir()); !recorded)
            TWDebugLog::log("keeper: close marker failed id=" + *keeper_->id() + ": " + recorded.error().detail);
    // Comes before the teardown below, so that a start still waiting cannot run in a pane that is
    // being taken apart.
    shell_->cancel();
    PaneCodexLink().paneClosed(pane.dragID(), keepSession);
    // Agents waiting on the pane hear it closed.
    if (auto runtime = std::move(agentRuntime_)) {
        // agentRuntime_ is already null here, so code called back by these answers finds no
        // runtime, while the local pointer keeps the old one alive until the block ends.
        runtime->invalidateAll(AgentPaneState::Event::PaneClosed{}, "not-found");
        if (view_) view_->setAgentRuntime({});
    }
    if (agent_) agent_->shutdown();
    // Detached before the session and process are ended, so that their end does not come back
    // through processTerminated and ask the tab to handle a pane that is already closing.
    if (view_) view_->processDelegate = nullptr;
    keeper_->close(keepSession);
    if (view_ && view_->process().running()) view_->terminate();
    codeFlip_->shutdown();
}

// Reads the stored settings afresh on each call, so callers need only say that something may have
// changed. The view's part is applied here in every case; the engine's part is applied here only
// when the keeper answers false.
void TerminalPaneBody::applyBehaviorSettings() {
    if (!view_) return;
    const auto settings = panes::BehaviorSettings::stored();
    panes::applyViewBehavior(*view_, settings);
    // A keeper that holds the terminal hears the rest in a resize.
    if (!keeper_->sendBehaviorSettings(settings)) panes::applyEngineBehavior(*view_, settings);
}

// Needs both a running connection and a named foreground process, so a name left over after the
// connection ended does not count as busy.
bool TerminalPaneBody::isBusy() const {
    return view_ && view_->connection().running() && pane_.foregroundProcess().has_value();
}

// With no holder, or with four margins that already match, the layout is left untouched.
void TerminalPaneBody::applyInset(int inset) {
    // The same margins around the view or around its wide viewport.
    if (QBoxLayout* holder = wide_->holder();
        holder && holder->contentsMargins() != QMargins(inset, inset, inset, inset))
        holder->setContentsMargins(inset, inset, inset, inset);
}

// Asking again while the view is lent returns the same view and ignores the new key and `reclaim`,
// so the first loan's way back stays in force.
SuggestingTerminalView* TerminalPaneBody::lendView(const std::string& placeholderKey, std::function<void()> reclaim) {
    if (lending_->lentOut() || !view_) return view_;
    // The flip, wide mode and the held grid are undone while the view is still in its pane; only
    // then does the lending take it out.
    codeFlip_->set(false);
    wide_->suspendForLending();
    keeper_->forceReleaseRestoreGrid("lendView");
    lending_->lend(placeholderKey, std::move(reclaim));
    return view_;
}

// Undoes a loan in reverse: the view returns first, then wide mode can take hold of it again, and
// focus is set last on the final arrangement. The code flip that lendView turned off stays off.
void TerminalPaneBody::returnView() {
    if (!lending_->lentOut()) return;
    lending_->giveBack();
    wide_->resumeAfterLending();
    lending_->refocus();
}

// --- Agents

AgentPaneRuntime* TerminalPaneBody::agentRuntime() const { return agentRuntime_.get(); }

void TerminalPaneBody::agentTookOver() {
    if (!view_) return;
    // Each takeover builds a new pair, so no runs or watchers from an earlier ownership carry
    // over.
    agentView_ = std::make_shared<ViewAgentPaneView>(view_);
    agentRuntime_ = std::make_shared<AgentPaneRuntime>(agentView_, terminalRuntimeClock());
    view_->setAgentRuntime(agentRuntime_);
    view_->setAgentOwned(true);
    QPointer<Pane> weak(&pane_);
    view_->callbacks().onAgentOwnershipRevoked = [weak] {
        if (weak) weak->revokeAgentOwnership();
    };
}

// Ownership is dropped before any watcher is answered. A second call finds no runtime and so
// answers nobody twice.
void TerminalPaneBody::agentRevoked() {
    if (view_) view_->setAgentOwned(false);
    // Answering a watcher may re-enter the pane: take the runtime out first.
    if (auto runtime = std::move(agentRuntime_)) {
        // The waiting agents hear "not-owned" because the pane lives on; shutdown says "not-found"
        // because the pane itself is going.
        runtime->invalidateAll(AgentPaneState::Event::UserInputRevoked{}, "not-owned");
        if (view_) view_->setAgentRuntime({});
    }
}

// --- The view's notices: input broadcast, finished commands, notifications
// and bells.

void TerminalPaneBody::wireNotices() {
    SuggestingTerminalView* v = view_;
    QPointer<Pane> weak(&pane_);
    v->callbacks().onUserInput = [weak](std::span<const std::uint8_t> data) {
        if (weak) TabOfPane::broadcast(*weak, data);
    };
    // The line is kept until the next command replaces it, because the finish notice below brings
    // only a duration. It is empty until a first command has been entered.
    v->callbacks().onCommandExecuted = [weak, this](const std::string& line) {
        if (weak) lastTypedCommand_ = line;
    };
    v->callbacks().onCommandFinished = [weak, this](double seconds) {
        if (weak) TabOfPane::commandFinished(*weak, seconds, lastTypedCommand_);
    };
    v->callbacks().onOscNotification = [weak, this](const std::string& title, const std::string& body) {
        if (weak) handleOscNotification(title, body);
    };
    v->callbacks().onBellReceived = [weak, this] {
        if (weak) handleBell();
    };
}

// The padding round the view is the pane's card: a program that reverses
// the screen gets it in the reversed background, the card's own colour
// after. The card's colour is read when the reversal starts, not kept from
// the pane's construction: themes and the window's opacity set it later.
void TerminalPaneBody::followScreenColors() {
    QWidget* card = pane_.container();
    if (!card) return;
    struct Padding {
        QColor own;
        std::optional<QColor> applied;  // what the reversal painted, while it does
    };
    QPointer<QWidget> weakCard(card);
    // The view holds this call, so it never outlives the view.
    SuggestingTerminalView* view = view_;
    // `padding` lives inside the closure, and `mutable` lets it carry the remembered colours from
    // one call to the next.
    view_->onScreenColorsChanged = [weakCard, view, padding = Padding{}]() mutable {
        if (!weakCard) return;
        QPalette pal = weakCard->palette();
        const QColor current = pal.color(QPalette::Window);
        // Anything else that painted the card since sets its own colour.
        const bool ours = padding.applied && current == *padding.applied;
        // Say the card is dark and a reversal paints it white. On a second call during the
        // reversal the current colour equals `applied`, so dark stays remembered and comes back at
        // the end. If a theme paints blue meanwhile, the colours differ and blue becomes the one
        // to restore.
        if (!ours) padding.own = current;
        QColor fill = padding.own;
        if (view->screenReversed()) {
            fill = view->screenBackground();
            // Keeps the card's own opacity, so a translucent card stays as translucent while
            // reversed.
            fill.setAlpha(padding.own.alpha());
            padding.applied = fill;
        } else {
            padding.applied.reset();
        }
        if (current == fill) return;
        pal.setColor(QPalette::Window, fill);
        weakCard->setPalette(pal);
        weakCard->update();
    };
}

// A notice from any program is posted, but the tab is marked for attention only when an agent is
// in the foreground.
void TerminalPaneBody::handleOscNotification(const std::string& title, const std::string& body) {
    if (title == foreignAgentNoticeTitle) return;
    const auto agent = terminalAgentKind(agent_);
    attention::notifier().post(pane_.dragID(), pane_.displayTitle(), agent, title, body, attention::isLooking(view_));
    if (agent) TabOfPane::agentAttention(pane_, panes::sanitizedTitle(body));
}

// Unlike notices, bells from ordinary programs are ignored altogether: only a detected agent's
// bell is posted.
void TerminalPaneBody::handleBell() {
    const auto agent = terminalAgentKind(agent_);
    if (!agent) return;
    attention::notifier().postBell(pane_.dragID(), pane_.displayTitle(), agent, attention::isLooking(view_));
    TabOfPane::agentAttention(pane_, L10n::shared().string("agent.doneOrWaiting"));
}

// --- The view's process

void TerminalPaneBody::foregroundProcessChanged(const std::optional<std::string>& name) {
    pane_.foregroundProcessChanged(name);
    keeper_->codexRepaint().tryNow();  // detection may just have named Codex
}

void TerminalPaneBody::recordResize(int cols, int rows) { recording_->recordResize(cols, rows); }

void TerminalPaneBody::sizeChanged(int cols, int rows) {
    SuggestingTerminalView* view = view_;
    const bool replaying = view && view->keeperReplayActive();
    // Without state mode the resize is recorded here, and the keeper is told of it too unless a
    // replay is running, because a replay's sizes are not the user's. In state mode neither
    // happens here.
    const bool local = !keeper_->stateMode();
    if (!replaying && local) keeper_->localGridResized();
    // A state-mode keeper reports its resizes back; they are recorded then.
    if (local) recordResize(cols, rows);
    const std::string tail =
        " lent=" + std::string(lending_->lentOut() ? "true" : "false") + " name=" + pane_.customName().value_or("-");
    const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
    // Logs only unusual sizes: any resize during a replay, or one under 40 columns. So 35x20 is
    // logged and 80x24 normally is not. `replaying` implies a view, which is why it is used here
    // without a test.
    if (replaying)
        TWDebugLog::log("pane: replay中 resize " + size + " gridHeld=" + (view->isGridSizeHeld() ? "true" : "false") +
                        tail);
    else if (cols < 40)
        TWDebugLog::log("pane: 狭い resize " + size + tail);
}

// The pane stores the title at once, even during a replay; only the announcing of it is put off.
void TerminalPaneBody::setTerminalTitle(const std::string& newTitle) {
    pane_.setProgramTitle(newTitle);
    // Replayed titles are history: the replay's end refreshes the header.
    if (view_ && view_->keeperReplayActive()) return;
    // A program's titles reach the header, sidebar and agent state once a frame.
    auto* updates = titleUpdates_.data();
    // The coalescer is made with the first title. Its callback reads the pane's title when it
    // runs, so if "a", "b" and "c" arrive within one frame, only "c" is shown.
    if (!updates) {
        QPointer<Pane> weak(&pane_);
        updates = new FrameCoalescer(&pane_, [weak, this] {
            if (!weak) return;
            weak->refreshHeader();
            TabOfPane::metadataChanged(*weak);
            if (agent_) agent_->titleChanged(weak->oscTitle().value_or(std::string()));
        });
        titleUpdates_ = updates;
    }
    updates->request();
}

// A report that does not resolve to a folder on this host, such as one from a shell on another
// machine, is logged and the pane keeps the folder it had.
void TerminalPaneBody::hostCurrentDirectoryUpdate(const std::optional<std::string>& directory) {
    if (!directory) return;
    if (auto path = panes::localDirectoryFromReport(*directory, panes::ownHostName())) {
        // The view's features (Quick Look, links, suggestions) resolve names
        // in this folder at once, not only after the next foreground sample.
        if (view_) view_->setPaneCwd(*path);
        pane_.updateCwd(*path);
    } else
        TWDebugLog::log("pane: directory report not local, ignored");
}

void TerminalPaneBody::processTerminated() {
    TWDebugLog::log("pane: shell ended pane=" + pane_.dragID());
    // Closing deletes the view that is calling: leave its call first.
    QPointer<Pane> weak(&pane_);
    QTimer::singleShot(0, &pane_, [weak] {
        if (weak) TabOfPane::programEnded(*weak);
    });
}

}  // namespace tarnwick
