#include "Tarnwick/UI/TerminalWindowController.h"

#include <QAction>
#include <QApplication>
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
#include "Tarnwick/UI/PaneViews.h"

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
    connect(qApp, &QApplication::focusChanged, this, [this] { refreshRings(); });
    window_->installEventFilter(this);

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
    // Pane chords, kept together here until the key table's menu takes them
    // over; each calls the action its menu item will name.
    const std::vector<std::pair<std::vector<const char*>, void (TerminalWindowController::*)()>> paneChords = {
        {{"Ctrl+Shift+D"}, &TerminalWindowController::splitRight},
        {{"Ctrl+Shift+Alt+D"}, &TerminalWindowController::splitDown},
        {{"Ctrl+Shift+Left"}, &TerminalWindowController::focusPaneLeft},
        {{"Ctrl+Shift+Right"}, &TerminalWindowController::focusPaneRight},
        {{"Ctrl+Shift+Up"}, &TerminalWindowController::focusPaneUp},
        {{"Ctrl+Shift+Down"}, &TerminalWindowController::focusPaneDown},
        {{"Ctrl+Shift+Alt+Left"}, &TerminalWindowController::swapPaneLeft},
        {{"Ctrl+Shift+Alt+Right"}, &TerminalWindowController::swapPaneRight},
        {{"Ctrl+Shift+Alt+Up"}, &TerminalWindowController::swapPaneUp},
        {{"Ctrl+Shift+Alt+Down"}, &TerminalWindowController::swapPaneDown},
        {{"Ctrl+Shift+Return", "Ctrl+Shift+Enter"}, &TerminalWindowController::togglePaneZoom},
    };
    for (const auto& [keys, slot] : paneChords) {
        Binding b{{}, act([slot](auto& c) { (c.*slot)(); })};
        for (const char* k : keys) b.keys.emplace_back(QString::fromLatin1(k));
        bindings.push_back(std::move(b));
    }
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
    for (const auto& p : session->panes) wirePane(*p);
    sessions_.push_back(std::move(session));
}

void TerminalWindowController::wirePane(Pane& pane) {
    if (!pane.view()) return;
    pane.view()->windowShortcut = [weak = QPointer<TerminalWindowController>(this)](const QKeySequence& k) {
        return weak ? weak->shortcutAction(k) : std::function<void()>();
    };
}

bool TerminalWindowController::sidebarHidden() const { return !tabList_ || tabList_->isHidden(); }

void TerminalWindowController::refreshRings() {
    QWidget* responder = window_ ? window_->focusWidget() : nullptr;
    for (const auto& s : sessions_)
        for (const auto& p : s->panes)
            if (PaneContainerView* card = p->container())
                card->setRingFocused(responder && card->isAncestorOf(responder));
}

std::shared_ptr<Session> TerminalWindowController::addSession(std::optional<std::string> initialCwd,
                                                              std::shared_ptr<TabGroup> inGroup,
                                                              std::optional<std::string> keeper) {
    if (!initialCwd)
        if (Session* active = activeSession())
            if (Pane* p = active->focusedPane()) initialCwd = p->cwd;
    auto session = std::make_shared<Session>(this, initialCwd, true, keeper);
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
    s.repairPaneBackingLayers("select");
    sidebarNeedsReload();
}

bool TerminalWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::Resize) repairSoon("resize", false);
        if (event->type() == QEvent::WindowActivate) repairSoon("becomeKey", true);
    }
    return QObject::eventFilter(watched, event);
}

void TerminalWindowController::repairSoon(const std::string& tag, bool everyTab) {
    // Filters see the event before the window's layout does: check on the
    // next turn, once for a burst of resizes.
    if (repairPending_) return;
    repairPending_ = true;
    QPointer<TerminalWindowController> weak(this);
    QTimer::singleShot(0, this, [weak, tag, everyTab] {
        if (!weak) return;
        weak->repairPending_ = false;
        if (everyTab)
            for (const auto& s : weak->sessions_) s->repairPaneBackingLayers(tag);
        if (Session* active = weak->activeSession()) active->repairPaneBackingLayers(tag);
    });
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
    for (const auto& s : sessions_) s->reorderPanesByLayout();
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

void TerminalWindowController::splitRight() {
    if (Session* s = activeSession()) s->splitFocused(true);
}

void TerminalWindowController::splitDown() {
    if (Session* s = activeSession()) s->splitFocused(false);
}

void TerminalWindowController::focusPaneLeft() {
    if (Session* s = activeSession()) s->moveFocus(-1, 0);
}

void TerminalWindowController::focusPaneRight() {
    if (Session* s = activeSession()) s->moveFocus(1, 0);
}

void TerminalWindowController::focusPaneUp() {
    if (Session* s = activeSession()) s->moveFocus(0, 1);
}

void TerminalWindowController::focusPaneDown() {
    if (Session* s = activeSession()) s->moveFocus(0, -1);
}

void TerminalWindowController::swapPaneLeft() {
    if (Session* s = activeSession()) s->swapFocusedPane(-1, 0);
}

void TerminalWindowController::swapPaneRight() {
    if (Session* s = activeSession()) s->swapFocusedPane(1, 0);
}

void TerminalWindowController::swapPaneUp() {
    if (Session* s = activeSession()) s->swapFocusedPane(0, 1);
}

void TerminalWindowController::swapPaneDown() {
    if (Session* s = activeSession()) s->swapFocusedPane(0, -1);
}

void TerminalWindowController::togglePaneZoom() {
    Session* s = activeSession();
    if (!s) return;
    if (s->isZoomed())
        s->unzoomIfNeeded();
    else if (Pane* p = s->focusedPane())
        s->zoom(*p);
}

void TerminalWindowController::equalizePanes() {
    Session* s = activeSession();
    if (!s) return;
    for (QWidget* root : s->canvas()->treeChildren()) equalizeSplitsRecursively(root);
}

void TerminalWindowController::movePane(Pane& pane, Session& destination, std::optional<PaneDropEdge> edge,
                                        Pane* target) {
    QPointer<Session> source = pane.session;
    if (!source || target == &pane) return;
    if (source == &destination && !edge && !target) return;
    QPointer<TerminalWindowController> sourceController = source->controller ? source->controller.data() : this;
    const bool sameTab = source == &destination;
    if (!sameTab && source->panes.size() == 1 && !pane.customName && source->customName) {
        pane.customName = source->customName;
        pane.nameChanged();
    }
    std::shared_ptr<Pane> moved = source->detach(pane);
    if (!moved) return;
    if (!sameTab) {
        source->reconcileNameAfterCollapse();
        source->canvas()->layoutNow();
    }
    destination.canvas()->layoutNow();
    if (!edge || !target)
        destination.adopt(moved);
    else
        destination.insert(moved, *edge, *target);
    if (!sameTab && source->panes.empty() && sourceController) sourceController->close(*source);
    auto settle = [](Session& s) {
        for (QWidget* root : s.canvas()->treeChildren()) {
            root->setGeometry(s.canvas()->contentRect());
            adjustSplitsRecursively(root);
        }
    };
    settle(destination);
    if (!sameTab && source && !source->panes.empty()) settle(*source);
    for (std::size_t i = 0; i < sessions_.size(); ++i)
        if (sessions_[i].get() == &destination) selectSession(static_cast<int>(i));
    if (window_) destination.focusPane(pane);
    sidebarNeedsReload();
    if (sourceController && sourceController != this) sourceController->sidebarNeedsReload();
    if (auto* d = AppDelegate::shared()) d->saveWindowsSoon();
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

}  // namespace tarnwick
