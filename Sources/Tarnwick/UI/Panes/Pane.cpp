#include <cstdlib>

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Launch/LaunchEnvironment.h"
#include "Tarnwick/Core/Panes/PaneAgentText.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Accounts/PaneAccountBarController.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Desktop/WindowChrome.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Panes/PaneButtons.h"
#include "Tarnwick/UI/Panes/PaneContentRegistry.h"
#include "Tarnwick/UI/Panes/PaneDragStart.h"
#include "Tarnwick/UI/Panes/PaneGitWatch.h"
#include "Tarnwick/UI/Panes/PaneHeaderChips.h"
#include "Tarnwick/UI/Panes/PaneHeaderTexts.h"
#include "Tarnwick/UI/Panes/SidePaneOpeners.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/TabOfPane.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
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

std::string homeVariable() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

// The agent the pane's foreground runs; none for other contents.
const AgentInfo* detectedAgent(const Pane& pane) {
    const auto* agent = pane.agent();
    return agent && agent->agentInfo() ? &*agent->agentInfo() : nullptr;
}

// The shell's name: the title until a program sets one.
std::string shellTitle() {
    const std::string shell = userShell();
    const auto slash = shell.find_last_of('/');
    return slash == std::string::npos ? shell : shell.substr(slash + 1);
}

}  // namespace

std::shared_ptr<Pane> Pane::make(QPointer<Session> session, Content content) {
    std::shared_ptr<Pane> pane(new Pane(std::move(session), content));
    // The view's callbacks and the pool hold the pane only weakly or through
    // the shared pointer, so they are wired once it exists.
    pane->buildViews();
    // A kind made with its pane runs a program from the start (a terminal):
    // it joins the session pool.
    if (auto first = PaneContentRegistry::makeWithPane(content, *pane)) {
        pane->setBody(std::move(first));
        SessionPool::shared().registerPane(pane);
    }
    return pane;
}

Pane::Pane(QPointer<Session> s, Content c)
    : content_(c),
      session_(std::move(s)),
      dragID_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()) {
    // The fallback title is the shell's own name.
    title_ = shellTitle();
}

Pane::~Pane() {
    if (!isShutDown_) SessionPool::shared().unregisterPane(*this);
    // Later: the last reference may go inside a click on the card's own
    // close button.
    if (container_) {
        container_->hide();
        container_->deleteLater();
    }
}

PaneBody* Pane::body() const { return body_.get(); }

TerminalPaneBody* Pane::terminal() const { return body_ ? body_->terminal() : nullptr; }

QWidget* Pane::focusTarget() const { return body_ ? body_->focusView() : nullptr; }

PaneAgentPresenter* Pane::agent() const { return body_ ? body_->agent() : nullptr; }

void Pane::setBody(std::unique_ptr<PaneBody> newBody) {
    if (terminal()) {
        TWDebugLog::log("pane: a terminal keeps its own body, another one dropped pane=" + dragID_);
        return;
    }
    body_ = std::move(newBody);
    if (!body_ || !container_) return;
    auto* column = static_cast<QVBoxLayout*>(container_->layout());
    // The placeholder stretch below the header gives way to the body.
    if (QLayoutItem* last = column->itemAt(column->count() - 1); last && last->spacerItem())
        delete column->takeAt(column->count() - 1);
    body_->placeIn(*column);
    PaneButtons::bodyPlaced(*this);
    QPointer<Pane> weak(this);
    body_->onStateChange = [weak] {
        if (!weak) return;
        weak->nameChanged();
        PaneButtons::updateSVG(*weak);
        if (auto* delegate = WindowHost::shared()) delegate->saveWindowsSoon();
    };
    body_->setLinkOpener([weak](const QUrl& url) { WebPanes::get().openDocumentLink(weak.data(), url); });
    refreshHeader();
}

PaneContainerView* Pane::container() const { return container_; }

QWidget* Pane::headerWidget() const { return headerTitle_ ? headerTitle_->parentWidget() : nullptr; }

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
    chips_ = new PaneHeaderChips(*this, *header);
    QPointer<Pane> weak(this);
    connect(closeButton, &QToolButton::clicked, this, [weak] {
        if (weak && weak->session()) weak->session()->requestClose(*weak);
    });
    column->addWidget(header);
    // What the body puts here replaces the stretch (`setBody`).
    column->addStretch(1);
    branchQueue_ =
        std::make_unique<panes::BranchQueue>([weak](const std::string& asked, const panes::BranchResult& result) {
            if (!weak || weak->cwd() != asked) return;  // the folder changed meanwhile
            panes::noteRepositoryRoot(*weak, result.root);
            weak->branchState_ = result.state;
            if (weak->branchState_.branch && weak->branchState_.branch->empty()) weak->branchState_.branch.reset();
            weak->refreshHeader();
            TabOfPane::metadataChanged(*weak);
        });
    updateTreeButton();
    PaneButtons::updateCode(*this);
    updateZoomButton();
    refreshHeader();
}

std::string Pane::displayTitle() const {
    // A document or tree pane is named by a file or folder name, which may
    // hold whatever a program's title may.
    if (body_) return panes::sanitizedTitle(body_->title());
    return panes::agentPaneTitle({.customName = customName_,
                                  .oscTitle = oscTitle_,
                                  .foregroundProcess = foregroundProcess_,
                                  .cwd = cwd_,
                                  .title = title_},
                                 std::nullopt);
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
    const AgentInfo* agent = detectedAgent(*this);
    const std::optional<std::string> summary = agent ? agent->summary() : std::nullopt;
    std::string branch = sub.branch ? "\u2009" + *sub.branch : std::string();
    if (sub.branch)
        branch = panes::withAgentSummary(branch, summary);
    else
        folder = QString::fromStdString(panes::withAgentSummary(folder.toStdString(), summary));
    headerTexts_->setSubtitle(folder, sub.branch.has_value(), QString::fromStdString(branch));
    if (body_) body_->headerRefreshed();
    updateGitButton();
}

void Pane::nameChanged() {
    refreshHeader();
    TabOfPane::metadataChanged(*this);
}

void Pane::shutdown() {
    if (isShutDown_) return;
    isShutDown_ = true;
    if (PaneBody* own = body()) own->shutdown();
    const bool quitting = WindowHost::shared() && WindowHost::shared()->terminating();
    followPaneShutdown(*this, quitting);
    SessionPool::shared().unregisterPane(*this);
}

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
    if (PaneAgentPresenter* presenter = agent()) presenter->foregroundChanged(name);
    nameChanged();
    PaneAccountBarController::refresh(*this);
    PaneAccountBarController::paneStateChanged(*this);
}

void Pane::setProgramTitle(const std::string& newTitle) {
    if (newTitle.empty()) {
        title_ = shellTitle();
        oscTitle_.reset();
    } else {
        title_ = newTitle;
        oscTitle_ = newTitle;
    }
}

panes::Extent Pane::splitPixels() const {
    if (body_)
        if (auto own = body_->splitExtent()) return *own;
    const QWidget* card = container_;
    const panes::Extent extent =
        card ? panes::Extent{static_cast<double>(card->width()), static_cast<double>(card->height())} : panes::Extent{};
    return panes::splitPixels(false, {}, extent, headerHeight);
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

}  // namespace tarnwick
