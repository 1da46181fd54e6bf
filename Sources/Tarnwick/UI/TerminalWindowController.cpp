#include "Tarnwick/UI/TerminalWindowController.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "Tarnwick/AppDelegate.h"
#include "Tarnwick/Core/AppSettings.h"
#include "Tarnwick/Core/Panes/TabIndexing.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"

namespace tarnwick {

using Session = TerminalWindowController::Session;
using Pane = TerminalWindowController::Pane;

// --- The window

TerminalHostWindow::TerminalHostWindow(TerminalWindowController& controller) : controller_(&controller) {}

void TerminalHostWindow::closeForGood() {
    closing_ = true;
    close();
}

void TerminalHostWindow::closeEvent(QCloseEvent* event) {
    if (closing_ || !controller_ || controller_->windowShouldClose()) {
        event->accept();
        return;
    }
    event->ignore();
}

// --- Controller

TerminalWindowController::TerminalWindowController(const std::vector<SavedTab>& restoredTabs, bool bare,
                                                   std::optional<QRect> restoredFrame) {
    window_ = new TerminalHostWindow(*this);
    window_->setAttribute(Qt::WA_DeleteOnClose);
    window_->setWindowTitle(QStringLiteral("tarnwick"));
    window_->setMinimumSize(minimumWidth, minimumHeight);
    if (restoredFrame)
        window_->setGeometry(*restoredFrame);
    else
        window_->resize(defaultWidth, defaultHeight);
    buildChrome();
    installActions();

    if (!restoredTabs.empty()) {
        const auto groups = panes::restoredGroups(restoredTabs, "Group", [] {
            return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        });
        for (std::size_t i = 0; i < restoredTabs.size(); ++i) {
            const SavedTab& saved = restoredTabs[i];
            std::optional<std::string> cwd = saved.cwd;
            if (!cwd)
                if (Session* active = activeSession())
                    if (Pane* p = active->focusedPane()) cwd = p->cwd;
            auto session = std::make_shared<Session>(this, cwd, true);
            session->group = groups[i];
            appendSession(session);
            selectSession(static_cast<int>(sessions_.size()) - 1);
            Pane* only = session->panes.size() == 1 ? session->panes.front().get() : nullptr;
            const auto placed = panes::placeRestoredName(saved.name, static_cast<int>(session->panes.size()),
                                                         only && only->customName.has_value());
            session->customName = placed.tabName;
            if (placed.paneName && only) {
                only->customName = placed.paneName;
                only->nameChanged();
            }
        }
        selectSession(panes::firstSelectableTab(groups));
    } else if (!bare) {
        addSession();
    }
}

TerminalWindowController::~TerminalWindowController() {
    shutdownAll();
    sessions_.clear();
    if (window_) {
        window_->closeForGood();
    }
}

void TerminalWindowController::buildChrome() {
    auto* central = new QWidget(window_);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    tabList_ = new QListWidget(central);
    tabList_->setFixedWidth(tabListWidth);
    tabList_->setFocusPolicy(Qt::NoFocus);
    tabList_->setWordWrap(false);
    row->addWidget(tabList_);
    contentContainer_ = new QStackedWidget(central);
    row->addWidget(contentContainer_, 1);
    window_->setCentralWidget(central);
    QPointer<TerminalWindowController> weak(this);
    connect(tabList_, &QListWidget::currentRowChanged, this, [weak](int row) {
        if (weak && !weak->reloadingList_ && row >= 0 && row != weak->activeIndex_) weak->selectSession(row);
    });
}

void TerminalWindowController::installActions() {
    struct Binding {
        std::vector<QKeySequence> keys;
        std::function<void()> run;
    };
    QPointer<TerminalWindowController> weak(this);
    auto act = [weak](auto f) {
        return [weak, f] {
            if (weak) f(*weak);
        };
    };
    std::vector<Binding> bindings = {
        {{QKeySequence(QStringLiteral("Ctrl+Shift+T"))}, act([](auto& c) { c.newTab(); })},
        {{QKeySequence(QStringLiteral("Ctrl+Shift+W"))}, act([](auto& c) { c.closePane(); })},
        // Shift turns ] into } on most layouts: both forms.
        {{QKeySequence(QStringLiteral("Ctrl+Shift+]")), QKeySequence(QStringLiteral("Ctrl+}")),
          QKeySequence(QStringLiteral("Ctrl+Shift+}"))},
         act([](auto& c) { c.nextTab(); })},
        {{QKeySequence(QStringLiteral("Ctrl+Shift+[")), QKeySequence(QStringLiteral("Ctrl+{")),
          QKeySequence(QStringLiteral("Ctrl+Shift+{"))},
         act([](auto& c) { c.prevTab(); })},
    };
    static const char* shifted = "!@#$%^&*(";
    for (int n = 1; n <= 9; ++n) {
        bindings.push_back({{QKeySequence(QStringLiteral("Ctrl+Shift+%1").arg(n)),
                             QKeySequence(QStringLiteral("Ctrl+Shift+%1").arg(QChar(shifted[n - 1]))),
                             QKeySequence(QStringLiteral("Ctrl+%1").arg(QChar(shifted[n - 1])))},
                            act([n](auto& c) { c.selectTabByNumber(n); })});
    }
    for (auto& b : bindings) {
        // One sequence per action: Qt tries the shifted and unshifted forms
        // itself, and two matches of one action would make it ambiguous.
        auto* action = new QAction(window_);
        action->setShortcut(b.keys.front());
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, b.run);
        window_->addAction(action);
        for (const auto& k : b.keys) chords_.emplace_back(k, b.run);
    }
}

std::function<void()> TerminalWindowController::shortcutAction(const QKeySequence& sequence) const {
    for (const auto& [k, run] : chords_)
        if (k.matches(sequence) == QKeySequence::ExactMatch) return run;
    return nullptr;
}

Session* TerminalWindowController::activeSession() const {
    if (activeIndex_ < 0 || activeIndex_ >= static_cast<int>(sessions_.size())) return nullptr;
    return sessions_[static_cast<std::size_t>(activeIndex_)].get();
}

void TerminalWindowController::appendSession(std::shared_ptr<Session> session) {
    contentContainer_->addWidget(session->contentView());
    for (const auto& p : session->panes)
        if (p->view())
            p->view()->windowShortcut = [weak = QPointer<TerminalWindowController>(this)](const QKeySequence& k) {
                return weak ? weak->shortcutAction(k) : std::function<void()>();
            };
    sessions_.push_back(std::move(session));
}

std::shared_ptr<Session> TerminalWindowController::addSession(std::optional<std::string> initialCwd,
                                                              std::shared_ptr<TabGroup> inGroup) {
    if (!initialCwd)
        if (Session* active = activeSession())
            if (Pane* p = active->focusedPane()) initialCwd = p->cwd;
    auto session = std::make_shared<Session>(this, initialCwd, true);
    int insertAt = static_cast<int>(sessions_.size());
    if (inGroup) {
        int last = -1;
        for (std::size_t i = 0; i < sessions_.size(); ++i)
            if (sessions_[i]->group == inGroup) last = static_cast<int>(i);
        if (last >= 0) {
            session->group = inGroup;
            insertAt = last + 1;
        }
    }
    appendSession(session);
    if (insertAt != static_cast<int>(sessions_.size()) - 1) {
        std::rotate(sessions_.begin() + insertAt, sessions_.end() - 1, sessions_.end());
        if (insertAt <= activeIndex_) ++activeIndex_;
    }
    selectSession(insertAt);
    TWDebugLog::log("tabs: addSession index=" + std::to_string(insertAt) + " cwd=" + initialCwd.value_or("nil"));
    return session;
}

void TerminalWindowController::selectSession(int index) {
    if (index < 0 || index >= static_cast<int>(sessions_.size())) return;
    Session& s = *sessions_[static_cast<std::size_t>(index)];
    if (s.group && s.group->collapsed) {
        s.group->collapsed = false;
        if (auto* d = AppDelegate::shared()) d->saveWindowsSoon();
    }
    activeIndex_ = index;
    TWDebugLog::log("tabs: select index=" + std::to_string(index));
    contentContainer_->setCurrentWidget(s.contentView());
    // Laid out at once, so a new tab's view gets its size (and its shell)
    // now rather than on a later turn of the event loop.
    if (window_ && window_->isVisible()) {
        for (QWidget* w : {window_->centralWidget(), static_cast<QWidget*>(contentContainer_), s.contentView()})
            if (w && w->layout()) w->layout()->activate();
        for (const auto& p : s.panes)
            if (p->container() && p->container()->layout()) p->container()->layout()->activate();
    }
    s.focus();
    if (window_) window_->setWindowTitle(QString::fromStdString(tabTitle(s)));
    sidebarNeedsReload();
}

std::string TerminalWindowController::tabTitle(const Session& session) {
    if (session.customName) return panes::sanitizedTitle(*session.customName);
    if (Pane* p = session.focusedPane()) return p->displayTitle();
    return "zsh";
}

void TerminalWindowController::close(Session& session) {
    auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == &session; });
    if (it == sessions_.end()) return;
    if (auto* d = AppDelegate::shared()) d->saveWindowsSoon();
    const int closedIndex = static_cast<int>(it - sessions_.begin());
    const auto outcome = panes::afterClosing(static_cast<int>(sessions_.size()), activeIndex_, closedIndex);
    std::shared_ptr<Session> keep = *it;  // alive until the canvas is gone
    keep->shutdownAll();
    contentContainer_->removeWidget(keep->contentView());
    sessions_.erase(it);
    TWDebugLog::log("tabs: close index=" + std::to_string(closedIndex) + " left=" + std::to_string(sessions_.size()));
    if (outcome.windowCloses) {
        activeIndex_ = 0;
        windowWillClose();
        return;
    }
    if (outcome.select) {
        selectSession(*outcome.select);
    } else {
        activeIndex_ = outcome.activeIndex;
        sidebarNeedsReload();
    }
}

void TerminalWindowController::sessionMetadataChanged(Session& session) {
    if (activeSession() == &session && window_) window_->setWindowTitle(QString::fromStdString(tabTitle(session)));
    if (metadataReloadPending_) return;
    metadataReloadPending_ = true;
    QPointer<TerminalWindowController> weak(this);
    QTimer::singleShot(metadataCoalesceMs, this, [weak] {
        if (!weak) return;
        weak->metadataReloadPending_ = false;
        weak->refreshSidebarMetadata();
    });
}

void TerminalWindowController::refreshSidebarMetadata() { sidebarNeedsReload(); }

void TerminalWindowController::sidebarNeedsReload() {
    if (!tabList_) return;
    reloadingList_ = true;
    tabList_->clear();
    for (const auto& s : sessions_) {
        std::string text = tabTitle(*s);
        if (Pane* p = s->focusedPane()) {
            const std::string sub = p->subtitle().plain();
            if (!sub.empty()) text += "\n" + sub;
        }
        tabList_->addItem(QString::fromStdString(text));
    }
    tabList_->setCurrentRow(activeIndex_);
    reloadingList_ = false;
}

void TerminalWindowController::newTab() {
    Session* active = activeSession();
    addSession(std::nullopt, active ? active->group : nullptr);
}

void TerminalWindowController::closePane() {
    Session* active = activeSession();
    if (!active) return;
    if (Pane* p = active->focusedPane()) active->requestClose(*p);
}

void TerminalWindowController::nextTab() {
    if (auto i = panes::nextTabIndex(static_cast<int>(sessions_.size()), activeIndex_)) selectSession(*i);
}

void TerminalWindowController::prevTab() {
    if (auto i = panes::previousTabIndex(static_cast<int>(sessions_.size()), activeIndex_)) selectSession(*i);
}

void TerminalWindowController::selectTabByNumber(int number) {
    if (auto i = panes::tabIndexForNumber(static_cast<int>(sessions_.size()), number)) selectSession(*i);
}

bool TerminalWindowController::windowShouldClose() {
    // The tabs and their shells live on in the hidden window.
    if (window_) window_->hide();
    return false;
}

void TerminalWindowController::windowWillClose() {
    if (closedForGood_) return;
    closedForGood_ = true;
    shutdownAll();
    sessions_.clear();
    if (window_) window_->closeForGood();
    TWDebugLog::log("tabs: window closed");
    emit closed(this);
}

void TerminalWindowController::shutdownAll() {
    for (const auto& s : sessions_) s->shutdownAll();
}

bool TerminalWindowController::confirmClose(const Pane& pane, QWidget* parent) {
    if (!AppSettings::confirmClose() || !pane.isBusy()) return true;
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("tarnwick"));
    box.setText(QStringLiteral("Close this pane?"));
    box.setInformativeText(QStringLiteral("\u201C%1\u201D is still running in it and will be ended.")
                               .arg(QString::fromStdString(panes::sanitizedTitle(*pane.foregroundProcess))));
    QPushButton* closeButton = box.addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(closeButton);
    box.setEscapeButton(cancel);
    TWDebugLog::log("tabs: confirmClose " + *pane.foregroundProcess);
    box.exec();
    return box.clickedButton() == closeButton;
}

// --- Session

Session::Session(TerminalWindowController* c, std::optional<std::string> initialCwd, bool spawnShell)
    : controller(c) {
    canvas_ = new QWidget();
    auto* layout = new QVBoxLayout(canvas_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (spawnShell) {
        auto pane = Pane::make(this, Pane::Content::terminal);
        addPane(pane);
        pane->startShell(initialCwd);
    }
}

Session::~Session() {
    shutdownAll();
    panes.clear();
    delete canvas_.data();
}

void Session::addPane(std::shared_ptr<Pane> pane) {
    pane->session = this;
    // The split tree comes later; for now the canvas holds its panes in a column.
    canvas_->layout()->addWidget(pane->container());
    panes.push_back(std::move(pane));
}

Pane* Session::focusedPane() const {
    for (const auto& p : panes)
        if (p->view() && p->view()->hasFocus()) return p.get();
    return panes.empty() ? nullptr : panes.front().get();
}

void Session::focus() {
    if (Pane* p = focusedPane())
        if (p->view()) p->view()->setFocus();
}

void Session::requestClose(Pane& pane, bool ask) {
    QPointer<Session> self(this);
    QPointer<Pane> target(&pane);
    if (ask && !TerminalWindowController::confirmClose(pane, controller ? controller->window() : nullptr)) return;
    if (!self || !target) return;
    if (std::none_of(panes.begin(), panes.end(), [&](const auto& p) { return p.get() == target.data(); })) return;
    if (panes.size() > 1) {
        removePane(*target);
    } else if (controller) {
        controller->close(*this);
    } else {
        removePane(*target);
    }
}

void Session::removePane(Pane& pane) {
    auto it = std::find_if(panes.begin(), panes.end(), [&](const auto& p) { return p.get() == &pane; });
    if (it == panes.end()) return;
    std::shared_ptr<Pane> keep = *it;
    keep->shutdown();
    panes.erase(it);
    if (controller) controller->sessionMetadataChanged(*this);
}

void Session::shutdownAll() {
    for (const auto& p : panes) p->shutdown();
}

}  // namespace tarnwick
