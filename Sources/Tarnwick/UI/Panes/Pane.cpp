#include <sys/stat.h>

#include <cstdlib>

#include <QDir>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include "Ansiloom/Terminal/Terminal.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/PaneCodexLink.h"
#include "Tarnwick/Core/Keeper/KeeperManager.h"
#include "Tarnwick/Core/Launch/LaunchEnvironment.h"
#include "Tarnwick/Core/Launch/LaunchServices.h"
#include "Tarnwick/Core/Panes/DescriptorHeadroom.h"
#include "Tarnwick/Core/Panes/PaneAgentText.h"
#include "Tarnwick/Core/Panes/PaneEnvironment.h"
#include "Tarnwick/Core/Panes/ShellIntegration.h"
#include "Tarnwick/Core/Recording/OutputRing.h"
#include "Tarnwick/Core/Recording/PaneRecorder.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Accounts/PaneAccountBarController.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Controls/FrameCoalescer.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Desktop/WindowChrome.h"
#include "Tarnwick/UI/Panes/KeptSessionConnection.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneButtons.h"
#include "Tarnwick/UI/Panes/PaneCodeFlip.h"
#include "Tarnwick/UI/Panes/PaneContentRegistry.h"
#include "Tarnwick/UI/Panes/PaneDragStart.h"
#include "Tarnwick/UI/Panes/PaneGitWatch.h"
#include "Tarnwick/UI/Panes/PaneHeaderTexts.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Panes/TerminalAppearance.h"
#include "Tarnwick/UI/Panes/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/TabOfPane.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/Features/Links/LinksFeature.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"

namespace tarnwick {

namespace {

// The velmDark surface and the header drawn 6% toward the text colour.
const QColor surface(24, 24, 27);
const QColor textColour(225, 225, 230);

QColor blend(const QColor& a, const QColor& b, double f) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
                            a.blueF() + (b.blueF() - a.blueF()) * f);
}

std::optional<double> settingNumber(const char* key) {
    auto text = AppSettings::readString(key);
    if (!text) return std::nullopt;
    bool ok = false;
    const double v = QString::fromStdString(*text).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string homeVariable() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

// The agent the pane's foreground runs; none for other contents.
const AgentInfo* detectedAgent(const Pane& pane) {
    const auto* agent = pane.agent();
    return agent && agent->agentInfo() ? &*agent->agentInfo() : nullptr;
}

}  // namespace

std::pair<std::string, std::string> Pane::shellCommand() {
    const std::string shell = userShell();
    const auto slash = shell.find_last_of('/');
    return {shell, "-" + (slash == std::string::npos ? shell : shell.substr(slash + 1))};
}

std::shared_ptr<Pane> Pane::make(QPointer<Session> session, Content content) {
    std::shared_ptr<Pane> pane(new Pane(std::move(session), content));
    // The view's callbacks and the pool hold the pane only weakly or through
    // the shared pointer, so they are wired once it exists.
    pane->buildViews();
    if (content == Content::terminal) SessionPool::shared().registerPane(pane);
    return pane;
}

Pane::Pane(QPointer<Session> s, Content c)
    : content_(c),
      session_(std::move(s)),
      dragID_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()),
      terminal_(PaneContentRegistry::makeTerminal(*this)) {
    // The fallback title is the shell's own name.
    const std::string execName = shellCommand().second;
    title_ = execName.substr(1);
}

Pane::~Pane() {
    if (!isShutDown_) SessionPool::shared().unregisterPane(*this);
    if (view()) view()->processDelegate = nullptr;
    // Later: the last reference may go inside a click on the card's own
    // close button.
    if (container_) {
        container_->hide();
        container_->deleteLater();
    }
}

SuggestingTerminalView* Pane::view() const { return terminal_->view(); }

PaneBody* Pane::body() const { return isTerminal() ? terminal_.get() : body_.get(); }

KeptSessionBinding& Pane::keptSession() { return terminal_->keptSession(); }
const KeptSessionBinding& Pane::keptSession() const { return terminal_->keptSession(); }
RestoredCodexRepaint& Pane::codexRepaint() { return terminal_->codexRepaint(); }

QWidget* Pane::focusTarget() const {
    if (PaneBody* own = body()) return own->focusView();
    return view();
}

CodeEditor* Pane::codeEditorView() const { return body_ ? body_->codeEditor() : nullptr; }

void Pane::setBody(std::unique_ptr<PaneBody> newBody) {
    if (isTerminal()) {
        TWDebugLog::log("pane: a terminal keeps its own body, another one dropped pane=" + dragID_);
        return;
    }
    body_ = std::move(newBody);
    if (!body_ || !container_) return;
    auto* column = static_cast<QVBoxLayout*>(container_->layout());
    // The placeholder stretch below the header gives way to the body.
    if (QLayoutItem* last = column->itemAt(column->count() - 1); last && last->spacerItem())
        delete column->takeAt(column->count() - 1);
    column->addWidget(body_->widget(), 1);
    QPointer<Pane> weak(this);
    body_->onStateChange = [weak] {
        if (!weak) return;
        weak->nameChanged();
        weak->updateSVGButton();
        if (auto* delegate = WindowHost::shared()) delegate->saveWindowsSoon();
    };
    body_->setLinkOpener([weak](const QUrl& url) { WebPanes::get().openDocumentLink(weak.data(), url); });
    refreshHeader();
}

PaneContainerView* Pane::container() const { return container_; }

void Pane::buildViews() {
    container_ = new PaneContainerView();
    container_->pane = this;
    // The pane wires its views to the drag module, so the views know none of it.
    attachPaneDropTarget(container_);
    QPalette pal = container_->palette();
    pal.setColor(QPalette::Window, surface);
    container_->setPalette(pal);
    auto* column = new QVBoxLayout(container_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new PaneHeaderView(container_);
    header->pane = this;
    QObject::connect(header, &PaneHeaderView::dragStarted, header, [header] { startPaneDrag(*header); });
    // A click focuses the pane; a double click zooms it, or ends the zoom.
    QObject::connect(header, &PaneHeaderView::clicked, header,
                     [this](int clicks) { TabOfPane::headerClicked(*this, clicks); });
    header->setObjectName(QStringLiteral("paneHeader"));
    header->setFixedHeight(headerHeight);
    header->setAutoFillBackground(true);
    QPalette hp = header->palette();
    hp.setColor(QPalette::Window, blend(surface, textColour, 0.06));
    header->setPalette(hp);
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(22, 0, 6, 0);

    // Title and subtitle are placed by hand (PaneHeaderTexts): in a shared
    // grid cell a narrow pane drew them over each other.
    auto* sub = new PaneHeaderSubtitle(header);

    headerTitle_ = new PlainLabel(QString::fromStdString(title_), header);
    QFont titleFont = header->font();
    titleFont.setPointSizeF(11.5);
    titleFont.setWeight(QFont::Medium);
    headerTitle_->setFont(titleFont);
    headerTitle_->setAlignment(Qt::AlignCenter);
    QPalette tp = headerTitle_->palette();
    tp.setColor(QPalette::WindowText, QColor(170, 170, 176));
    headerTitle_->setPalette(tp);

    auto* closeButton = new QToolButton(header);
    closeButton->setText(QStringLiteral("\u2715"));
    closeButton->setAutoRaise(true);
    closeButton->setFixedSize(22, 22);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setToolTip(L10n::shared().text("pane.closeTooltip"));
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setCursor(Qt::ArrowCursor);
    auto* trailing = new QHBoxLayout();
    trailing->setSpacing(4);
    PaneButtons::attach(*this, header, *trailing);
    trailing->addWidget(closeButton);
    grid->addLayout(trailing, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    headerTexts_ = new PaneHeaderTexts(*header, *headerTitle_, *sub);
    QPointer<Pane> weak(this);
    connect(closeButton, &QToolButton::clicked, this, [weak] {
        if (weak) weak->closeTapped();
    });
    column->addWidget(header);
    if (content_ == Content::terminal) PaneAccountBarController::attach(*this, *column);

    terminal_->setView(new SuggestingTerminalView(container_));
    view()->resize(400, 300);
    if (content_ == Content::terminal) {
        const int inset = chrome::paneInset(settingNumber("terminalPadding"));
        auto* holder = new QHBoxLayout();
        holder->setContentsMargins(inset, inset, inset, inset);
        holder->addWidget(view());
        column->addLayout(holder, 1);
    } else {
        view()->hide();
        column->addStretch(1);
    }

    TerminalAppearance::applyAll(*view());
    applyBehaviorSettings();
    view()->processDelegate = &terminal_->events();
    view()->onForegroundProcessChanged = [weak](const std::optional<std::string>& name) {
        if (weak) weak->foregroundProcessChanged(name);
    };
    if (content_ == Content::terminal) agentPresenter_ = new PaneAgentPresenter(*this);
    wireAttentionAndBroadcast();
    view()->onCwdChanged = [weak](const std::string& path) {
        if (weak) weak->updateCwd(path);
    };
    // A clicked file opens in a code editor pane (SidePaneOpeners.cpp).
    view()->feature<LinksFeature>().onOpenCodeFile = [weak](const std::string& path, std::optional<int> line) {
        return weak && openCodeFileFromTerminal(*weak, path, line);
    };
    view()->feature<LinksFeature>().onOpenMarkdownFile = [weak](const std::string& path) {
        return weak && TabOfPane::openMarkdown(*weak, path);
    };
    branchQueue_ =
        std::make_unique<panes::BranchQueue>([weak](const std::string& asked, const panes::BranchResult& result) {
            if (!weak || weak->cwd() != asked) return;  // the folder changed meanwhile
            panes::noteRepositoryRoot(*weak, result.root);
            weak->branchState_ = result.state;
            if (weak->branchState_.branch && weak->branchState_.branch->empty()) weak->branchState_.branch.reset();
            weak->refreshHeader();
            TabOfPane::metadataChanged(*weak);
        });
    applyRendererSetting("new pane");
    if (content_ == Content::terminal) buildWideButton(container_);
    updateTreeButton();
    updateCodeButton();
    updateZoomButton();
    refreshHeader();
}

std::string Pane::displayTitle() const {
    if (!isTerminal() && body_) return body_->title();
    std::optional<std::string> agentName;
    if (const auto* info = detectedAgent(*this)) agentName = std::string(agentDisplayName(info->kind));
    return panes::agentPaneTitle({customName_, oscTitle_, lastCommand_, foregroundProcess_, cwd_, title_}, agentName);
}

panes::TerminalSubtitle Pane::subtitle() const {
    if (body_)
        if (std::string own = body_->subtitle(); !own.empty()) return {own, std::nullopt};
    return panes::terminalSubtitle(cwd_, homeVariable(), branchState_);
}

void Pane::refreshHeader() {
    if (!headerTexts_) return;
    headerTexts_->setTitle(QString::fromStdString((agentOwned_ ? "\u2699 " : "") + displayTitle()));
    const panes::TerminalSubtitle sub = body_ && !body_->subtitleInHeader() ? panes::TerminalSubtitle{} : subtitle();
    QString folder = QString::fromStdString(sub.folder);
    if (sub.branch && !sub.folder.empty()) folder += QStringLiteral(" \u00B7 ");
    // The header, unlike the sidebar row, ends with the agent's model and
    // effort: after the branch when there is one, else after the folder.
    const AgentInfo* agent = !isTerminal() && body_ ? nullptr : detectedAgent(*this);
    const std::optional<std::string> summary = agent ? agent->summary() : std::nullopt;
    std::string branch = sub.branch ? "\u2009" + *sub.branch : std::string();
    if (sub.branch)
        branch = panes::withAgentSummary(branch, summary);
    else
        folder = QString::fromStdString(panes::withAgentSummary(folder.toStdString(), summary));
    headerTexts_->setSubtitle(folder, sub.branch.has_value(), QString::fromStdString(branch));
    scheduleRestoredCodexRepaint();
    updateGitButton();
}

void Pane::nameChanged() {
    refreshHeader();
    TabOfPane::metadataChanged(*this);
}

void Pane::startShell(std::optional<std::string> currentDirectory, std::optional<std::string> keeper) {
    if (pendingSpawn_) {
        TWDebugLog::log("tabs: startShell DROPPED (pending あり) cwd=" + currentDirectory.value_or("nil"));
        return;
    }
    // Named from now on, not from the reattach: a save before the pane is
    // first laid out (a background tab) still names the session it holds.
    if (keeper) keeperID_ = keeper;
    QPointer<Pane> weak(this);
    auto start = [weak, currentDirectory, keeper] {
        if (!weak || !weak->pendingSpawn_) return;
        weak->pendingSpawn_ = nullptr;
        if (weak->view()) weak->view()->onFirstLayoutInWindow = nullptr;
        weak->spawnShellNow(currentDirectory, keeper);
    };
    pendingSpawn_ = start;
    view()->onFirstLayoutInWindow = start;
    QTimer::singleShot(spawnFallbackMs, this, start);
}

std::vector<std::string> Pane::shellEnvironment(const std::vector<std::string>& shellAdditions) {
    panes::PaneEnvironmentInputs in;
    in.engineDefaults = ansiloom::Terminal::getEnvironmentVariables(std::string("xterm-256color"), true);
    in.shellAdditions = shellAdditions;
    in.socketEntries = panes::applicationSocketEntries();
    in.agentPaneCLI = AppSettings::agentPaneCLI();
    in.paneToken = &paneToken_;
    in.originPaneToken = originPaneToken_;
    in.cliPath = LaunchServices::installedCLIPath();
    in.builtinBrowser = AppSettings::builtinBrowser();
    in.codexAdditions = PaneCodexLink().environmentAdditions(dragID_);
    return panes::paneEnvironment(in, panes::processGetenv());
}

void Pane::spawnShellNow(std::optional<std::string> currentDirectory, std::optional<std::string> keeper) {
    TWDebugLog::log("tabs: spawn cwd=" + currentDirectory.value_or("nil→home"));
    // A folder that went away since it was saved or reported starts at home.
    std::string dir = currentDirectory.value_or(homeVariable());
    if (!isDirectory(dir)) dir = homeVariable();
    if (!keeper) {
        keptSession().restoreGridHold = false;
        return startLocalOrNewSession(dir);
    }
    // A restore never blocks the main thread on a hung keeper: the HELLO wait
    // runs in the background under a deadline shared by every restored pane.
    QPointer<Pane> weak(this);
    const std::string id = *keeper;
    KeeperManager::shared().attachSessionAsync(
        id, KeeperManager::restoreHelloWait(), [weak, id, dir](std::shared_ptr<KeeperClient> client, bool) {
            if (!weak || weak->isShutDown_) {
                if (client) client->detach();
                return;
            }
            if (client) {
                TWDebugLog::log("tabs: reattach id=" + id);
                PaneCodexLink().follow(weak->dragID_);  // its relay outlived the last run
                return weak->adopt(std::move(client), false);
            }
            // The session is gone: the pane no longer names it.
            if (weak->keeperID_ == id) weak->keeperID_.reset();
            weak->keptSession().restoreGridHold = false;
            weak->startLocalOrNewSession(dir);
        });
}

void Pane::spawnLocal(const std::string& dir) {
    const std::string shell = shellCommand().first;
    if (auto shortage = panes::descriptorShortage(panes::currentDescriptorUse())) return startFailed(shell, *shortage);
    const auto launch = panes::ShellIntegration::launch(shell);
    auto started = view()->startProcess(shell, launch.args, shellEnvironment(launch.environment), launch.argv0,
                                        dir.empty() ? std::nullopt : std::optional<std::string>(dir));
    if (!started) return startFailed(shell, started.error().detail);
    startError_.reset();
    TWDebugLog::log("pane: shell " + shell + " pane=" + dragID_);
    view()->processStarted();
}

void Pane::startCommand(const std::string& exe, const std::vector<std::string>& argv, std::optional<std::string> cwd) {
    if (!view() || argv.empty()) return;
    pendingSpawn_ = nullptr;
    view()->onFirstLayoutInWindow = nullptr;
    const auto env = panes::commandEnvironment(
        ansiloom::Terminal::getEnvironmentVariables(std::string("xterm-256color"), true), panes::processGetenv());
    const std::vector<std::string> args(argv.begin() + 1, argv.end());
    auto started = view()->startProcess(exe, args, env, argv.front(), cwd.value_or(QDir::homePath().toStdString()));
    if (!started) return startFailed(exe, started.error().detail);
    startError_.reset();
    TWDebugLog::log("pane: command " + exe + " pane=" + dragID_);
    view()->processStarted();
}

void Pane::startFailed(const std::string& program, const std::string& reason) {
    // Without this the pane stays blank and nothing says why (descriptors
    // exhausted, no pseudo-terminal left).
    startError_ = reason;
    TWDebugLog::log("pane: start failed " + program + " pane=" + dragID_ + ": " + reason);
    if (view()) view()->feed("\x1b[31mtarnwick: " + program + " could not start: " + reason + "\x1b[0m\r\n");
    refreshHeader();
}

void Pane::shutdown() {
    if (isShutDown_) return;
    isShutDown_ = true;
    if (PaneBody* own = body()) own->shutdown();
    shutdownFlipEditor(*this);
    dropAgentRuntime();
    if (agentPresenter_) agentPresenter_->shutdown();
    const bool quitting = WindowHost::shared() && WindowHost::shared()->terminating();
    const bool keepSession = keptSession().detachOnShutdown || quitting;
    followPaneShutdown(*this, quitting);
    if (!keepSession && keeperID_)
        if (auto recorded = KeeperClosed::record(*keeperID_, KeeperManager::sessionsDir()); !recorded)
            TWDebugLog::log("keeper: close marker failed id=" + *keeperID_ + ": " + recorded.error().detail);
    pendingSpawn_ = nullptr;
    PaneCodexLink().paneClosed(dragID_, keepSession);
    SessionPool::shared().unregisterPane(*this);
    if (view()) {
        view()->onFirstLayoutInWindow = nullptr;
        view()->processDelegate = nullptr;
    }
    if (const auto client = keeperClient(); client && !client->closed()) {
        client->close(keepSession);
    } else if (!keepSession && keeperID_) {
        // No connection to carry KILL (a broken stream): the shell must not
        // live on unseen.
        KeeperManager::shared().killSession(*keeperID_);
    }
    if (auto& kept = keptSession().connection) {
        kept->dropClient();
        kept->releaseMaster();
    }
    if (view() && view()->process().running()) view()->terminate();
}

bool Pane::isBusy() const { return view() && view()->connection().running() && foregroundProcess_.has_value(); }

void Pane::updateCwd(const std::string& path) {
    if (cwd_ == path) return;
    cwd_ = path;
    branchState_ = {};
    refreshHeader();
    TabOfPane::metadataChanged(*this);
    refreshBranch();
    if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
}

void Pane::refreshBranch() {
    if (cwd_) branchQueue_->request(*cwd_);
}

void Pane::foregroundProcessChanged(const std::optional<std::string>& name) {
    foregroundProcess_ = name;
    if (!name) {
        oscTitle_.reset();
        refreshBranch();
    }
    // Detection first: the agent names an untitled pane and ends its header.
    if (agentPresenter_) agentPresenter_->foregroundChanged(name);
    nameChanged();
    PaneAccountBarController::refresh(*this);
    PaneAccountBarController::paneStateChanged(*this);
    scheduleRestoredCodexRepaint();  // detection may just have named Codex
}

std::shared_ptr<HookRoutePane> Pane::hookRoute() {
    auto self = weak_from_this().lock();
    if (!agentPresenter_ || !self) return nullptr;
    // Shares the pane's life: the router's weak references end with it.
    return std::shared_ptr<HookRoutePane>(std::move(self), agentPresenter_);
}

void Pane::commandExecuted(const std::string& line) {
    lastCommand_ = line;
    nameChanged();
    if (line.rfind("git ", 0) == 0) {
        QPointer<Pane> weak(this);
        QTimer::singleShot(500, this, [weak] {
            if (weak) weak->refreshBranch();
        });
    }
}

void Pane::recordResize(int cols, int rows) {
    if (!view()) return;
    if (view()->paneRecorder) view()->paneRecorder->recordResize(cols, rows);
    if (OutputRing* ring = view()->outputRing()) ring->recordResize(cols, rows);
}

void Pane::sizeChanged(int cols, int rows) {
    const bool replaying = view() && view()->keeperReplayActive();
    const std::shared_ptr<KeeperClient> client = keeperClient();
    const bool local = !client || !client->stateProtocol();
    // A checkpoint of another geometry cannot be combined with later output.
    if (!replaying && local && keeperID_) {
        KeeperCheckpointStore::invalidateGeometry(*keeperID_);
        keptSession().lastCheckpointSequence.reset();
    }
    // A state-mode keeper reports its resizes back; they are recorded then.
    if (local) recordResize(cols, rows);
    const std::string tail =
        " lent=" + std::string(viewLentOut_ ? "true" : "false") + " name=" + customName_.value_or("-");
    const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
    if (replaying)
        TWDebugLog::log("pane: replay中 resize " + size + " gridHeld=" + (view()->isGridSizeHeld() ? "true" : "false") +
                        tail);
    else if (cols < 40)
        TWDebugLog::log("pane: 狭い resize " + size + tail);
}

void Pane::setTerminalTitle(const std::string& newTitle) {
    if (newTitle.empty()) {
        title_ = shellCommand().second.substr(1);
        oscTitle_.reset();
    } else {
        title_ = newTitle;
        oscTitle_ = newTitle;
    }
    // Replayed titles are history: the replay's end refreshes the header.
    if (view() && view()->keeperReplayActive()) return;
    // A program's titles reach the header, sidebar and agent state once a frame.
    auto* updates = findChild<FrameCoalescer*>(QString(), Qt::FindDirectChildrenOnly);
    if (!updates)
        updates = new FrameCoalescer(this, [this] {
            refreshHeader();
            TabOfPane::metadataChanged(*this);
            if (agentPresenter_) agentPresenter_->titleChanged(oscTitle_.value_or(std::string()));
        });
    updates->request();
}

void Pane::hostCurrentDirectoryUpdate(const std::optional<std::string>& directory) {
    if (!directory) return;
    if (auto path = panes::localDirectoryFromReport(*directory, panes::ownHostName())) {
        // The view's features (Quick Look, links, suggestions) resolve names
        // in this folder at once, not only after the next foreground sample.
        if (view()) view()->paneCwd = *path;
        updateCwd(*path);
    } else
        TWDebugLog::log("pane: directory report not local, ignored");
}

void Pane::processTerminated(std::optional<std::int32_t>) {
    TWDebugLog::log("pane: shell ended pane=" + dragID_);
    // Closing deletes the view that is calling: leave its call first.
    QPointer<Pane> weak(this);
    QTimer::singleShot(0, this, [weak] {
        if (weak) TabOfPane::programEnded(*weak);
    });
}

void Pane::applyFocusStyle(bool focused, const TerminalTheme& theme) {
    if (!headerTitle_) return;
    if (auto* header = qobject_cast<QWidget*>(headerTitle_->parent())) {
        QPalette hp = header->palette();
        const QColor tint = QColor::fromRgb(chrome::headerBackground(theme, focused));
        if (hp.color(QPalette::Window) != tint) {
            hp.setColor(QPalette::Window, tint);
            header->setPalette(hp);
        }
    }
    QColor text = QColor::fromRgb(theme.foreground);
    text.setAlphaF(focused ? 0.9f : 0.55f);
    QPalette tp = headerTitle_->palette();
    if (tp.color(QPalette::WindowText) != text) {
        tp.setColor(QPalette::WindowText, text);
        headerTitle_->setPalette(tp);
    }
    // The close glyph in the theme's text colour: the application's light
    // grey vanished on a light header.
    if (auto* header = qobject_cast<QWidget*>(headerTitle_->parent()))
        if (auto* close = header->findChild<QToolButton*>(QStringLiteral("closeButton"))) {
            QColor glyph = QColor::fromRgb(theme.foreground);
            glyph.setAlphaF(0.6f);
            QPalette cp = close->palette();
            if (cp.color(QPalette::ButtonText) != glyph) {
                cp.setColor(QPalette::ButtonText, glyph);
                close->setPalette(cp);
            }
        }
}

void Pane::applyTerminalInset(int inset) {
    // The same margins around the view or around its wide viewport.
    if (QBoxLayout* holder = terminalHolder();
        holder && holder->contentsMargins() != QMargins(inset, inset, inset, inset))
        holder->setContentsMargins(inset, inset, inset, inset);
}

}  // namespace tarnwick
