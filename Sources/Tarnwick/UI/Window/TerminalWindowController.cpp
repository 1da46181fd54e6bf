/*
 * Runs one terminal window: it builds the widgets, keeps the ordered tabs in sessions_ with the
 * shown one at activeIndex_, and carries shortcuts, focus, theme and closing to the tabs and their
 * panes. Showing a tab goes through selectSession, which puts its view on top, focuses it and asks
 * for a sidebar reload. Work that has to wait for Qt to finish an event is queued on a zero timer
 * with a weak pointer, and pending flags fold bursts into one run. Whoever inserts or removes a
 * tab must also correct activeIndex_. Closing by the user only hides the window; closing for good
 * shuts the tabs down first.
 */
#include "Tarnwick/UI/Window/TerminalWindowController.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneButtons.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalWideMode.h"
#include "Tarnwick/UI/Splits/Session.h"

#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QUuid>
#include <QVBoxLayout>

#include "Ansiloom/View/WindowPaintPacer.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Panes/TabIndexing.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Companion/NotchClosingHooks.h"
#include "Tarnwick/UI/Desktop/WindowChrome.h"
#include "Tarnwick/UI/Desktop/WindowTranslucency.h"
#include "Tarnwick/UI/DragDrop/SidebarDragDropInstall.h"
#include "Tarnwick/UI/Panes/PaneContentRegistry.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalAppearance.h"
#include "Tarnwick/UI/Quota/QuotaPanelView.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Splits/WindowOfTab.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TitleBar.h"

namespace tarnwick {

using Session = TerminalWindowController::Session;

// --- The window

TerminalHostWindow::TerminalHostWindow(TerminalWindowController& controller) : controller_(&controller) {}

// The flag has to be set before close(), which delivers closeEvent at once. Without it the
// controller would be asked, and windowShouldClose answers false.
void TerminalHostWindow::closeForGood() {
    closing_ = true;
    close();
}

// A close asked for by the user reaches windowShouldClose, which hides the window itself and
// refuses, so the event is ignored. Acceptance is left for closeForGood and for a window without a
// controller.
void TerminalHostWindow::closeEvent(QCloseEvent* event) {
    if (closing_ || !controller_ || controller_->windowShouldClose()) {
        event->accept();
        return;
    }
    event->ignore();
}

void TerminalHostWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The sidebar is opaque in full screen and follows its glass setting
    // outside.
    if (event->type() == QEvent::WindowStateChange && controller_ &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowFullScreen) !=
            (windowState() & Qt::WindowFullScreen))
        controller_->retheme();
    // The exchange stands last in the chain, so the pending flag is used up only by a state change
    // that really leaves the window out of full screen. Other changes leave it set for later.
    if (event->type() != QEvent::WindowStateChange || isFullScreen() || !controller_ ||
        !std::exchange(controller_->stowPendingAfterFullScreenExit, false))
        return;
    TWDebugLog::log("tabs: left full screen, hiding for the notch");
    QPointer<TerminalHostWindow> weak(this);
    // Hiding waits for the next turn, when the state change has been fully delivered.
    QTimer::singleShot(0, this, [weak] {
        if (weak) weak->hide();
    });
}

// --- Controller

TerminalWindowController::TerminalWindowController(const std::vector<SavedTab>& restoredTabs, bool bare,
                                                   std::optional<QRect> restoredFrame) {
    notchhooks::install();
    window_ = new TerminalHostWindow(*this);
    // An accepted close also deletes the window. A refused one merely hides it, and the widgets
    // stay alive with their tabs.
    window_->setAttribute(Qt::WA_DeleteOnClose);
    ansiloom::view::WindowPaintPacer::attach(*window_);
    // Decided before the native window exists: its visual cannot change later.
    translucentWindow_ = chrome::compositorRunning();
    if (translucentWindow_) window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setWindowTitle(QStringLiteral("tarnwick"));
    window_->setMinimumSize(minimumWidth, minimumHeight);
    if (restoredFrame)
        window_->setGeometry(*restoredFrame);
    else
        window_->resize(defaultWidth, defaultHeight);
    // The widgets must exist before any tab is made: appendSession puts the tab's view into
    // contentContainer_, and selectSession updates the title bar and the sidebar.
    buildChrome();
    installActions();
    startDevServerScanner();
    // Focus tracking: every focus change and (de)activation queues one
    // report; a press anywhere in the window queues the focus check.
    connect(qApp, &QApplication::focusChanged, this, [this] { queueFocusPass(); });
    window_->installEventFilter(this);
    // The filter on the application sees the events of every widget, which the press check and the
    // divider need. An event for window_ therefore comes through eventFilter twice, once for each
    // installation, so what is done there must bear repeating.
    qApp->installEventFilter(this);

    if (!restoredTabs.empty()) {
        // The result runs parallel to restoredTabs: groups[i] is handed to the tab made from entry
        // i.
        const auto groups = panes::restoredGroups(restoredTabs, "Group", [] {
            return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        });
        for (std::size_t i = 0; i < restoredTabs.size(); ++i) {
            const SavedTab& saved = restoredTabs[i];
            std::optional<std::string> cwd;
            // A saved folder is passed through trustedFolder, with "/" standing in when HOME is
            // unset. Without a saved folder the tab takes that of the active tab's focused pane,
            // which is the tab restored just before, since each one is selected as it is added.
            // The first tab has none to follow.
            if (saved.cwd) {
                const char* home = std::getenv("HOME");
                cwd = panes::trustedFolder(saved.cwd, home ? home : "/");
            } else if (Session* active = activeSession()) {
                if (Pane* p = active->focusedPane()) cwd = p->cwd();
            }
            // A saved layout builds its own panes, and the folder worked out above is then not
            // used.
            auto session = saved.layout ? std::make_shared<Session>(this, *saved.layout)
                                        : std::make_shared<Session>(this, cwd, true);
            session->group = groups[i];
            appendSession(session);
            selectSession(static_cast<int>(sessions_.size()) - 1);
            Pane* only = session->panes.size() == 1 ? session->panes.front().get() : nullptr;
            // The name can be placed only once the session exists: the choice needs the number of
            // panes the layout produced and whether a lone pane already has a name of its own.
            const auto placed = panes::placeRestoredName(saved.name, static_cast<int>(session->panes.size()),
                                                         only && only->customName().has_value());
            session->customName = placed.tabName;
            if (placed.paneName && only) {
                only->setCustomName(placed.paneName);
                only->nameChanged();
            }
        }
        // The loop leaves the last restored tab selected; this moves to the one worked out from
        // the saved tabs.
        selectSession(panes::restoredSelection(restoredTabs, groups));
    } else if (!bare) {
        addSession();
    }
    // Comes after the tabs because it computes surfaceAlpha_ and then walks every pane, so those
    // added above get the right colours and alpha.
    retheme();
}

// Tabs are shut down and released before the window goes. After windowWillClose the list is
// already empty, and the first two steps have nothing to do.
TerminalWindowController::~TerminalWindowController() {
    shutdownAll();
    sessions_.clear();
    if (window_) {
        window_->closeForGood();
    }
}

void TerminalWindowController::buildChrome() {
    rootSplit_ = new QSplitter(Qt::Horizontal, window_);
    rootSplit_->setObjectName(QStringLiteral("rootSplit"));
    rootSplit_->setHandleWidth(1);
    rootSplit_->setChildrenCollapsible(false);

    sidebar_ = new QWidget(rootSplit_);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setAutoFillBackground(true);
    auto* sidebarColumn = new QVBoxLayout(sidebar_);
    // The list starts below the title bar's height and ends 8 above the
    // bottom while the quota panel is hidden.
    sidebarColumn->setContentsMargins(0, chrome::titleBarHeight, 0, 8);
    sidebarColumn->setSpacing(0);
    tabTable_ = new SidebarListView(sidebar_);
    installSidebarDragDrop(*this, tabTable_);
    sidebarColumn->addWidget(tabTable_, 1);
    auto* quotaPanel = new QuotaPanelView(sidebar_);
    quotaPanel->onContentChange = [weakSelf = QPointer<TerminalWindowController>(this)] {
        if (weakSelf) weakSelf->applyQuotaPanel();
    };
    quotaPanel_ = quotaPanel;
    sidebarColumn->addWidget(quotaPanel_);

    rightColumn_ = new QWidget(rootSplit_);
    rightColumn_->setObjectName(QStringLiteral("rightColumn"));
    auto* column = new QVBoxLayout(rightColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    titleBar_ = new TitleBarView(rightColumn_);
    column->addWidget(titleBar_);
    contentContainer_ = new QStackedWidget(rightColumn_);
    contentContainer_->setObjectName(QStringLiteral("contentContainer"));
    contentContainer_->setAutoFillBackground(true);
    column->addWidget(contentContainer_, 1);

    // The order matters: the sidebar is index 0 and the right column index 1. The stretch factors,
    // the size lists and handle(1), the divider between the two, all count on it.
    rootSplit_->addWidget(sidebar_);
    rootSplit_->addWidget(rightColumn_);
    // A visible sidebar keeps its width when the window is resized.
    rootSplit_->setStretchFactor(0, 0);
    rootSplit_->setStretchFactor(1, 1);
    // A translucent window has no background of its own: the divider paints
    // one, or it would be a see-through seam.
    if (translucentWindow_) rootSplit_->handle(1)->setAutoFillBackground(true);
    window_->setCentralWidget(rootSplit_);
    const int width = static_cast<int>(chrome::storedSidebarWidth(chrome::settingNumber("sidebarWidth")));
    // Computed from the default width, since the window has no real size yet. The first Show event
    // sets the sizes again from the actual ones.
    rootSplit_->setSizes({width, std::max(1, defaultWidth - width)});

    QPointer<TerminalWindowController> weak(this);
    connect(rootSplit_, &QSplitter::splitterMoved, this, [weak](int position, int) {
        if (weak) weak->sidebarDividerMoved(position);
    });
    connect(titleBar_->sidebarToggle(), &QToolButton::clicked, this, [weak] {
        if (weak) weak->toggleSidebarPane();
    });
    connect(titleBar_->equalizeButton(), &QToolButton::clicked, this, [weak] {
        if (weak) weak->equalizePanes();
    });
    connect(titleBar_->findButton(), &QPushButton::clicked, this, [weak] {
        if (weak) weak->showCommandPalette();
    });
    // Activation reloads the list: it runs after the list has finished with
    // the mouse event that asked for it.
    auto activateLater = [weak](int r) {
        // An invalid index arrives here as row -1. The row is copied by value, because rows_ may
        // have been rebuilt by the time the timer fires and the same number could then mean
        // another row.
        if (!weak || r < 0 || r >= static_cast<int>(weak->rows_.size())) return;
        const sidebar::Row row = weak->rows_[static_cast<std::size_t>(r)];
        QTimer::singleShot(0, weak, [weak, row] {
            if (weak) weak->activate(row);
        });
    };
    // Needed besides the selection signal below: a click on the row that is already current
    // changes nothing in the selection model, yet must still activate it.
    connect(tabTable_, &QListView::clicked, this,
            [activateLater](const QModelIndex& index) { activateLater(index.row()); });
    connect(tabTable_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [weak, activateLater](const QModelIndex& current) {
                // Selection set by the code itself raises the same signal; the flag keeps it from
                // activating a row as if the user had chosen it.
                if (weak && !weak->programmaticSelection_) activateLater(current.row());
            });
    installRowInteractions();
    applyQuotaPanel();
    applySidebarPalette();
    applyLanguage();
}

void TerminalWindowController::applySidebarPalette() {
    const TerminalTheme& theme = ThemeStore::shared().theme();
    // The opaque sidebar colour never changes; the list's texts follow the
    // theme.
    QColor fill = theme.isLight ? QColor::fromRgb(chrome::blend(theme.background, 0x000000, 0.04))
                                : QColor::fromRgbF(0.125f, 0.125f, 0.14f);
    // The fill stays opaque unless the glass shows, which depends on the setting, on a translucent
    // window and on full screen. That is why changeEvent calls retheme when the full-screen state
    // flips.
    if (chrome::sidebarGlassShows(AppSettings::readBool("sidebarGlass", true), translucentWindow_,
                                  window_ && window_->isFullScreen()))
        fill.setAlphaF(static_cast<float>(chrome::sidebarGlassAlpha));
    QPalette sp = sidebar_->palette();
    sp.setColor(QPalette::Window, fill);
    sidebar_->setPalette(sp);
    // Writing the model's field tells the view nothing, so the viewport is asked to repaint
    // itself.
    tabTable_->sidebarModel()->lightTheme = theme.isLight;
    tabTable_->viewport()->update();
}

// Called at build time and again when the panel reports new content. The panel shows only if the
// setting is on and it has something to show; a missing panel counts as empty. The column's bottom
// margin switches with it, 0 when shown and 8 when not.
void TerminalWindowController::applyQuotaPanel() {
    auto* panel = qobject_cast<QuotaPanelView*>(quotaPanel_);
    const bool hasContent = panel && panel->hasContent();
    const bool visible = AppSettings::readBool("quotaPanel", true) && hasContent;
    if (quotaPanel_) quotaPanel_->setVisible(visible);
    if (sidebar_ && sidebar_->layout()) {
        QMargins m = sidebar_->layout()->contentsMargins();
        m.setBottom(visible ? 0 : 8);
        sidebar_->layout()->setContentsMargins(m);
    }
}

void TerminalWindowController::applyLanguage() {
    if (titleBar_)
        TitleBarControls::applyLanguage(titleBar_->sidebarToggle(), titleBar_->findButton(),
                                        titleBar_->equalizeButton());
    updateWindowTitle();
    sidebarNeedsReload();
}

// Without an active tab the title falls back to the application's name. The native title is set
// only when it differs, since this runs on every metadata change of the shown tab.
void TerminalWindowController::updateWindowTitle() {
    if (!window_) return;
    const Session* s = activeSession();
    const QString title = s ? QString::fromStdString(tabTitle(*s)) : QStringLiteral("tarnwick");
    if (window_->windowTitle() != title) window_->setWindowTitle(title);
    if (titleBar_) titleBar_->titleLabel()->setFullText(title);
}

// The alpha is worked out first because the container's fill and both applySurface methods read
// surfaceAlpha_. Everything that depends on the theme is then visited, so this can be called after
// any change of theme, opacity, padding or full-screen state.
void TerminalWindowController::retheme() {
    const TerminalTheme theme = ThemeStore::shared().theme();
    surfaceAlpha_ =
        chrome::surfaceAlpha(translucentWindow_, chrome::backgroundOpacity(chrome::settingNumber("backgroundOpacity")));
    QColor fill = QColor::fromRgb(theme.background);
    fill.setAlphaF(static_cast<float>(surfaceAlpha_));
    QPalette cp = contentContainer_->palette();
    cp.setColor(QPalette::Window, fill);
    contentContainer_->setPalette(cp);
    // The title bar stays opaque in every case.
    titleBar_->setBackground(QColor::fromRgb(chrome::headerBackground(theme)));
    titleBar_->applyTheme(theme.isLight);
    // The menu bar above it follows the theme too; a dark theme keeps the
    // application's own dark palette.
    if (QMenuBar* bar = window_->menuBar()) {
        // Left as constructed under a dark theme, this palette sets no roles of its own. Giving it
        // to the bar makes the bar inherit again, which also removes the colours of an earlier
        // light theme.
        QPalette menus;
        if (theme.isLight) {
            menus = QApplication::palette();
            // This fill hides the outer one on purpose of scope: the bar takes the header colour
            // without the window's alpha.
            const QColor fill = QColor::fromRgb(chrome::headerBackground(theme)), text(29, 29, 31);
            for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
                menus.setColor(role, role == QPalette::Base ? QColor(Qt::white) : fill);
            for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                menus.setColor(role, text);
        }
        bar->setPalette(menus);
    }
    applySidebarPalette();
    if (auto* panel = qobject_cast<QuotaPanelView*>(quotaPanel_)) panel->retheme();
    const int inset = chrome::paneInset(chrome::settingNumber("terminalPadding"));
    for (const auto& s : sessions_)
        for (const auto& p : s->panes) {
            if (TerminalPaneBody* terminal = p->terminal()) {
                if (terminal->view()) TerminalAppearance::applyTheme(*terminal->view(), theme);
                terminal->applyInset(inset);
                terminal->applyRendererSetting("settings");
                terminal->wide().updateButton();
            }
            p->updateTreeButton();
            p->updateGitButton();
            PaneButtons::updateCode(*p);
        }
    // Runs after applyTheme, because applySurface reads each view's current background colour and
    // puts the alpha on it. The other way round, a colour set by the theme could replace the
    // alpha.
    for (const auto& s : sessions_) applySurface(*s);
    // The focus style takes the theme as well, so rings and headers are drawn again here.
    // Terminals whose focus has not changed are sent no report.
    reportTerminalFocus();
    sidebarNeedsReload();
}

void TerminalWindowController::applySurface(Session& session) {
    // Translucent fills add up: the container alone carries the alpha, the
    // canvas over it draws nothing, and cards and terminals replace what is
    // under them.
    // The gaps between cards: the canvas's dark under a dark theme, the
    // title bar's tint under a light one, so that light panes do not sit in
    // black gutters.
    const TerminalTheme theme = ThemeStore::shared().theme();
    const QColor background = theme.isLight ? QColor::fromRgb(chrome::headerBackground(theme)) : CanvasView::background;
    // A canvas fills its background only when the surface is fully opaque. Below that the gaps
    // show the container, which already carries the alpha.
    if (CanvasView* canvas = session.canvas()) {
        canvas->setAutoFillBackground(surfaceAlpha_ >= 1);
        QPalette pal = canvas->palette();
        // Setting a palette sends change events to the widget and its children, so an equal colour
        // is skipped. The cards are treated the same way below.
        if (pal.color(QPalette::Window) != background) {
            pal.setColor(QPalette::Window, background);
            canvas->setPalette(pal);
        }
    }
    for (const auto& p : session.panes) applySurface(*p);
}

void TerminalWindowController::applySurface(Pane& pane) {
    if (PaneContainerView* card = pane.container()) {
        // The card, and so the terminal's padding, in the theme's background.
        QColor c = QColor::fromRgb(ThemeStore::shared().theme().background);
        c.setAlphaF(static_cast<float>(surfaceAlpha_));
        QPalette pal = card->palette();
        if (pal.color(QPalette::Window) != c) {
            pal.setColor(QPalette::Window, c);
            card->setPalette(pal);
        }
    }
    if (SuggestingTerminalView* view = TerminalPaneBody::viewOf(pane)) {
        // A GL surface covers the window's own translucency unless told.
        view->setSurfaceIsOpaque(surfaceAlpha_ >= 1);
        // Only the alpha is compared and replaced; the colour is whatever the view already has.
        QColor c = view->nativeBackgroundColor();
        if (c.alphaF() != static_cast<float>(surfaceAlpha_)) {
            c.setAlphaF(static_cast<float>(surfaceAlpha_));
            view->setNativeBackgroundColor(c);
        }
    }
}

// One table feeds two routes. Each binding becomes a QAction on the window, and its key forms also
// go into chords_, where shortcutAction finds them when a terminal view asks about a key. A
// binding added to the table gets both.
void TerminalWindowController::installActions() {
    struct Binding {
        std::vector<QKeySequence> keys;
        std::function<void()> run;
    };
    QPointer<TerminalWindowController> weak(this);
    // Wraps an action so that it does nothing once the controller is gone; the wrapped functions
    // are copied into actions and handed out to views.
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
    // Position n - 1 holds the character that Shift gives digit n on a US layout. For n = 2 the
    // forms are Ctrl+Shift+2, Ctrl+Shift+@ and Ctrl+@.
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
        // The action takes the first form in the list, so the main one has to stand first.
        action->setShortcut(b.keys.front());
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, b.run);
        window_->addAction(action);
        // Lookups in chords_ are exact, so here every form is entered. A sequence of several
        // strokes cannot be matched by one key combination and is left out.
        for (const auto& k : b.keys)
            if (k.count() == 1) chords_.emplace_back(k[0], b.run);
    }
}

// The first entry that matches wins. An empty function means that the key is no shortcut of this
// window.
std::function<void()> TerminalWindowController::shortcutAction(QKeyCombination key) const {
    for (const auto& [k, run] : chords_)
        if (k == key) return run;
    return nullptr;
}

// Gives null while there are no tabs, even though activeIndex_ may stand at 0 then; callers test
// the result rather than the index.
Session* TerminalWindowController::activeSession() const {
    if (activeIndex_ < 0 || activeIndex_ >= static_cast<int>(sessions_.size())) return nullptr;
    return sessions_[static_cast<std::size_t>(activeIndex_)].get();
}

// Adds the tab at the end without selecting it or reloading the sidebar, which is left to the
// caller. The order inside contentContainer_ need not follow sessions_, because selectSession
// picks the view by widget and not by index.
void TerminalWindowController::appendSession(std::shared_ptr<Session> session) {
    contentContainer_->addWidget(session->contentView());
    for (const auto& p : session->panes) wirePane(*p);
    applySurface(*session);
    sessions_.push_back(std::move(session));
}

void TerminalWindowController::wirePane(Pane& pane) {
    if (SuggestingTerminalView* view = TerminalPaneBody::viewOf(pane)) {
        // The window reports focus to its terminals, once per change.
        view->reportsWidgetFocus = false;
        // Returns an empty function both for a key that is no shortcut and after the controller
        // has gone, since the view may outlive it.
        view->callbacks().windowShortcut = [weak = QPointer<TerminalWindowController>(this)](QKeyCombination k) {
            return weak ? weak->shortcutAction(k) : std::function<void()>();
        };
    }
    applySurface(pane);
}

// isHidden tells whether the sidebar itself was hidden. isVisible would also say no while the
// whole window is hidden.
bool TerminalWindowController::sidebarHidden() const { return !sidebar_ || sidebar_->isHidden(); }

// A move of focus often comes as several signals; the flag turns them into one pass on the next
// turn, when the focus has settled. It is cleared before the work, so that a change caused by the
// pass can queue another.
void TerminalWindowController::queueFocusPass() {
    if (focusPassPending_) return;
    focusPassPending_ = true;
    QPointer<TerminalWindowController> weak(this);
    QTimer::singleShot(0, this, [weak] {
        if (!weak) return;
        weak->focusPassPending_ = false;
        weak->reportTerminalFocus();
        weak->updateSidebarSelection();
        weak->focusMaybeChanged();
    });
}

void TerminalWindowController::reportTerminalFocus() {
    const bool key = window_ && window_->isActiveWindow();
    // With the window inactive no pane counts as focused. The focus widget is the application's,
    // so one that lies in another window is dropped as well.
    QWidget* responder = key ? QApplication::focusWidget() : nullptr;
    if (responder && responder->window() != window_) responder = nullptr;
    const TerminalTheme& theme = ThemeStore::shared().theme();
    std::unordered_map<std::string, bool> seen;
    for (const auto& s : sessions_)
        for (const auto& p : s->panes) {
            PaneContainerView* card = p->container();
            bool focused = false;
            if (TerminalPaneBody* terminal = p->terminal()) {
                SuggestingTerminalView* view = terminal->view();
                focused = responder && responder == view;
                // Only a change reaches the program: a report per click
                // would wake full-screen programs for nothing.
                auto it = reportedFocus_.find(p->dragID());
                // A terminal not yet in the map is told its state even when that is unfocused;
                // after that only a flip is sent.
                if (view && (it == reportedFocus_.end() || it->second != focused)) view->reportFocus(focused);
                seen[p->dragID()] = focused;
            } else {
                // Other kinds of pane count as focused when the focus is on any widget inside
                // their card.
                focused = responder && card && card->isAncestorOf(responder);
            }
            if (card) card->setRingFocused(focused);
            p->applyFocusStyle(focused, theme);
        }
    // The map is replaced and not merged, so the entries of panes that have left the window fall
    // away.
    reportedFocus_ = std::move(seen);
}

std::shared_ptr<Session> TerminalWindowController::addSession(std::optional<std::string> initialCwd,
                                                              std::shared_ptr<TabGroup> inGroup,
                                                              std::optional<std::string> keeper) {
    if (!initialCwd)
        if (Session* active = activeSession())
            if (Pane* p = active->focusedPane()) initialCwd = p->cwd();
    auto session = std::make_shared<Session>(this, initialCwd, true, keeper);
    int insertAt = static_cast<int>(sessions_.size());
    if (inGroup) {
        // A new tab goes behind the last tab of its group. If the group has no tab in this window,
        // the new one stays ungrouped at the end of the list.
        int last = -1;
        for (std::size_t i = 0; i < sessions_.size(); ++i)
            if (sessions_[i]->group == inGroup) last = static_cast<int>(i);
        if (last >= 0) {
            session->group = inGroup;
            insertAt = last + 1;
        }
    }
    appendSession(session);
    // The tab was appended, so it is rotated back into place. With tabs A, B, C, D and a group of
    // B and C, insertAt is 3: the new tab moves from index 4 to 3, and D goes to 4. An active D
    // has its index raised from 3 to 4. Without that, selectSession would take the new tab at 3
    // for the one already shown and skip the save.
    if (insertAt != static_cast<int>(sessions_.size()) - 1) {
        std::rotate(sessions_.begin() + insertAt, sessions_.end() - 1, sessions_.end());
        if (insertAt <= activeIndex_) ++activeIndex_;
    }
    selectSession(insertAt);
    TWDebugLog::log("tabs: addSession index=" + std::to_string(insertAt) + " cwd=" + initialCwd.value_or("nil"));
    return session;
}

// An index out of range is ignored. Selecting the tab that is already shown still repeats the
// layout, focus and repair steps; only the save at the end depends on a change.
void TerminalWindowController::selectSession(int index) {
    if (index < 0 || index >= static_cast<int>(sessions_.size())) return;
    Session& s = *sessions_[static_cast<std::size_t>(index)];
    // The tab's row would stay folded away in a collapsed group, so the group is opened, and that
    // state is saved too.
    if (s.group && s.group->collapsed) {
        s.group->collapsed = false;
        if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
    }
    const bool changed = index != activeIndex_;
    activeIndex_ = index;
    TWDebugLog::log("tabs: select index=" + std::to_string(index));
    contentContainer_->setCurrentWidget(s.contentView());
    // Laid out at once, so a new tab's view gets its size (and its shell)
    // now rather than on a later turn of the event loop.
    if (window_ && window_->isVisible()) {
        // From the outside in: each layout can only share out the size that the one around it has
        // given it, down to the cards in the next loop.
        for (QWidget* w : {window_->centralWidget(), static_cast<QWidget*>(contentContainer_), s.contentView()})
            if (w && w->layout()) w->layout()->activate();
        for (const auto& p : s.panes)
            if (p->container() && p->container()->layout()) p->container()->layout()->activate();
    }
    // Stands after the layout pass, when the tab's view has its size, and before focusing.
    s.applyRestoredRatiosIfPending();
    s.focus();
    s.markSeen();
    updateWindowTitle();
    updateEqualizeVisibility();
    s.repairPaneBackingLayers("select");
    sidebarNeedsReload();
    // The snapshot keeps the shown tab (a window being built from one has
    // nothing new to save).
    if (changed && window_ && window_->isVisible())
        if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
}

// Installed on the application, this runs for every event in the program, so it sorts by type and
// target and defers the work. It ends in the base class, which lets the event go on to its
// receiver.
bool TerminalWindowController::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == window_) {
        // A resize concerns the tab on show, while activation checks the hidden ones too.
        if (type == QEvent::Resize) repairSoon("resize", false);
        if (type == QEvent::WindowActivate) repairSoon("becomeKey", true);
        if (type == QEvent::WindowActivate) markActiveTabSeen();
        if (type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) queueFocusPass();
        if (type == QEvent::Show && !shownOnce_) {
            shownOnce_ = true;
            // The stored width, once the window has its real size.
            QPointer<TerminalWindowController> weak(this);
            QTimer::singleShot(0, this, [weak] {
                if (!weak || weak->sidebar_->isHidden()) return;
                const int width = static_cast<int>(chrome::storedSidebarWidth(chrome::settingNumber("sidebarWidth")));
                const QList<int> sizes = weak->rootSplit_->sizes();
                // The total of both columns is kept and only the split moves: with a stored width
                // of 220 and sizes of 300 and 900 the result is 220 and 980.
                weak->rootSplit_->setSizes({width, std::max(1, sizes.value(0) + sizes.value(1) - width)});
            });
        }
    } else if (type == QEvent::MouseButtonRelease && rootSplit_ && watched == rootSplit_->handle(1)) {
        sidebarDragEnded();
    } else if (type == QEvent::MouseButtonPress && window_) {
        auto* w = qobject_cast<QWidget*>(watched);
        // The press has not reached its widget yet, so the check for a new focused pane waits for
        // the next turn.
        if (w && w->window() == window_) {
            QPointer<TerminalWindowController> weak(this);
            QTimer::singleShot(0, this, [weak] {
                if (weak) weak->focusMaybeChanged();
            });
        }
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

// The tab's own name comes first, then the title of its focused pane, then a fixed word for a tab
// without one. A tab of one pane usually shows the pane's name, since renaming stores it there and
// clears the tab's.
std::string TerminalWindowController::tabTitle(const Session& session) {
    if (session.customName) return panes::sanitizedTitle(*session.customName);
    if (Pane* p = session.focusedPane()) return p->displayTitle();
    return "zsh";
}

void TerminalWindowController::close(Session& session) {
    // A tab that is not in the list is ignored, so closing one twice does no harm. The iterator is
    // used again at the erase, so nothing called in between may add or remove tabs in this window.
    auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == &session; });
    if (it == sessions_.end()) return;
    if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
    const int closedIndex = static_cast<int>(it - sessions_.begin());
    // Worked out from the count and the index as they are before the erase.
    const auto outcome = panes::afterClosing(static_cast<int>(sessions_.size()), activeIndex_, closedIndex);
    std::shared_ptr<Session> keep = *it;  // alive until the canvas is gone
    // Asked while the tab still has its panes; the answer is needed at the very end, after they
    // are gone.
    const bool heldNotchPane = notchhooks::holdsShownPane(*keep);
    notchhooks::tabClosing(*this, *keep, outcome.windowCloses);
    keep->shutdownAll();
    // Taking a widget out of the stack does not delete it; the tab, kept alive here, still has its
    // view.
    contentContainer_->removeWidget(keep->contentView());
    sessions_.erase(it);
    TWDebugLog::log("tabs: close index=" + std::to_string(closedIndex) + " left=" + std::to_string(sessions_.size()));
    if (outcome.windowCloses) {
        // That was the last tab, so the window goes for good. Nothing follows the call, because a
        // receiver of the closed signal may delete this controller.
        activeIndex_ = 0;
        windowWillClose();
        return;
    }
    // A selection is given when another tab has to be shown. Otherwise the shown tab stays and
    // only its index is corrected, with no new focus or layout.
    if (outcome.select) {
        selectSession(*outcome.select);
    } else {
        activeIndex_ = outcome.activeIndex;
        sidebarNeedsReload();
    }
    notchhooks::tabClosed(heldNotchPane);
}

// The title follows at once, while the sidebar refresh is gathered up. The first change starts the
// timer and later ones join its batch without pushing it back, so a program that keeps changing
// its title cannot hold the refresh off. Each tab is listed once.
void TerminalWindowController::sessionMetadataChanged(Session& session) {
    if (activeSession() == &session) updateWindowTitle();
    if (std::none_of(metadataSessionsPending_.begin(), metadataSessionsPending_.end(),
                     [&](const QPointer<Session>& s) { return s == &session; }))
        metadataSessionsPending_.emplace_back(&session);
    if (metadataReloadPending_) return;
    metadataReloadPending_ = true;
    QPointer<TerminalWindowController> weak(this);
    QTimer::singleShot(metadataCoalesceMs, this, [weak] {
        if (!weak) return;
        weak->metadataReloadPending_ = false;
        std::vector<Session*> tabs;
        // Tabs closed during the wait have turned into null pointers and are left out.
        for (const auto& s : weak->metadataSessionsPending_)
            if (s) tabs.push_back(s.data());
        // Emptied before the refresh, so that a change reported while it runs starts a new batch.
        weak->metadataSessionsPending_.clear();
        weak->refreshSidebarMetadata(tabs);
    });
}

void TerminalWindowController::focusMaybeChanged() {
    Session* s = activeSession();
    Pane* focused = s ? s->focusedPane() : nullptr;
    // The flag is compared as well as the pointer, so that having lost a pane differs from never
    // having had one, even if the stored pointer no longer names it.
    if (hadHighlightedPane_ == (focused != nullptr) && lastHighlightedPane_ == focused) return;
    lastHighlightedPane_ = focused;
    hadHighlightedPane_ = focused != nullptr;
    updateWindowTitle();
    sidebarNeedsReload();
}

void TerminalWindowController::updateEqualizeVisibility() {
    const Session* s = activeSession();
    const std::size_t n = s ? s->panes.size() : 0;
    if (titleBar_) titleBar_->equalizeButton()->setVisible(n >= 2);
}

// The new tab joins the active tab's group and lands behind the group's last tab; from an
// ungrouped tab it goes to the end of the list.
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

// The argument picks the direction: true splits to the right, false downwards.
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
    // Up is +1 here, against Qt's downward y axis. moveFocus and swapFocusedPane share this
    // direction.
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
    // Any zoomed pane is put back first, whichever has the focus; zooming needs a focused pane.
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

// Moves a pane within its tab, to another tab or in from another window. The pane is detached, put
// into the destination, and only then is an emptied source tab closed. An edge together with a
// target gives the exact place; without both, the destination finds one.
void TerminalWindowController::movePane(Pane& pane, Session& destination, std::optional<PaneDropEdge> edge,
                                        Pane* target) {
    QPointer<Session> source = pane.session();
    // A pane that is in no tab, or that was dropped on itself, stays as it is. So does one sent to
    // its own tab with no place named.
    if (!source || target == &pane) return;
    if (source == &destination && !edge && !target) return;
    QPointer<TerminalWindowController> sourceController = source->controller ? source->controller.data() : this;
    const bool sameTab = source == &destination;
    // Done before detaching, while the pane is still counted. A lone pane leaving its tab takes
    // the tab's name along, unless it has a name of its own; otherwise the name would be lost with
    // the closed tab.
    if (!sameTab && source->panes.size() == 1 && !pane.customName() && source->customName) {
        pane.setCustomName(source->customName);
        pane.nameChanged();
    }
    // This pointer keeps the pane alive between the two tabs. From the insert on the destination
    // holds it, so the pane reference can still be used below.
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
    // This can close the source window as well, if that was its last tab. Source and controller
    // are therefore weak pointers and are tested again below.
    if (!sameTab && source->panes.empty() && sourceController) sourceController->close(*source);
    // Gives every root of the split tree the full content area first, since the splits inside
    // share out what their root has.
    auto settle = [](Session& s) {
        for (QWidget* root : s.canvas()->treeChildren()) {
            root->setGeometry(s.canvas()->contentRect());
            adjustSplitsRecursively(root);
        }
    };
    settle(destination);
    if (!sameTab && source && !source->panes.empty()) settle(*source);
    // Looked up anew, because closing the source tab may have shifted the indexes.
    for (std::size_t i = 0; i < sessions_.size(); ++i)
        if (sessions_[i].get() == &destination) selectSession(static_cast<int>(i));
    // Comes after selectSession, which focuses the tab in its own way; the moved pane is meant to
    // end up with the focus.
    if (window_) destination.focusPane(pane);
    sidebarNeedsReload();
    // The pane came from another window, whose list has to drop its row too.
    if (sourceController && sourceController != this) sourceController->sidebarNeedsReload();
    if (auto* d = WindowHost::shared()) d->saveWindowsSoon();
}

bool TerminalWindowController::windowShouldClose() {
    // The tabs and their shells live on in the hidden window; full screen
    // is left first, so the window comes back as a window.
    if (!window_) return false;
    if (window_->isFullScreen()) window_->showNormal();
    window_->hide();
    TWDebugLog::log("tabs: window hidden (close button)");
    return false;
}

void TerminalWindowController::windowWillClose() {
    if (closedForGood_) return;
    // Set before anything else, so a second call made during the steps below returns at once.
    closedForGood_ = true;
    if (auto* panel = qobject_cast<QuotaPanelView*>(quotaPanel_)) panel->removeObservers();
    notchhooks::windowClosing(*this);
    // The tabs are shut down and released while the window still exists; the hooks are told before
    // and after. Only then may the window close and delete itself.
    shutdownAll();
    sessions_.clear();
    notchhooks::windowClosed();
    if (window_) window_->closeForGood();
    TWDebugLog::log("tabs: window closed");
    // Emitted last, because a receiver may delete the controller.
    Q_EMIT closed(this);
}

// Ends what the tabs run but leaves them in the list; both callers that end the window clear
// sessions_ right after.
void TerminalWindowController::shutdownAll() {
    for (const auto& s : sessions_) s->shutdownAll();
}

// The pane must be owned by a shared pointer, or shared_from_this throws. The const is cast away
// only because the list version takes non-const panes.
bool TerminalWindowController::confirmClose(const Pane& pane, QWidget* parent) {
    // One pane asks what a tab or the application asks: its unsaved
    // documents (its own or its code flip's), then its running program.
    return confirmClose({std::const_pointer_cast<Pane>(pane.shared_from_this())}, L10n::shared().string("unit.pane"),
                        parent);
}

// --- What the tabs ask of their window (WindowOfTab.h, TabHost.h)

TabHost* TabHost::of(const Session& tab) { return tab.controller.data(); }

// A tab may be without a window for a while. It then counts as having a visible sidebar, and the
// requests below do nothing.
bool WindowOfTab::sidebarHidden(const Session& tab) { return tab.controller && tab.controller->sidebarHidden(); }

void WindowOfTab::refreshRings(Session& tab) {
    if (tab.controller) tab.controller->refreshRings();
}

void WindowOfTab::sidebarNeedsReload(Session& tab) {
    if (tab.controller) tab.controller->sidebarNeedsReload();
}

void WindowOfTab::metadataChanged(Session& tab) {
    if (tab.controller) tab.controller->sessionMetadataChanged(tab);
}

bool WindowOfTab::confirmClose(const Session& tab, const Pane& pane) {
    // Without a window the question is asked with no parent widget.
    return TerminalWindowController::confirmClose(pane, tab.controller ? tab.controller->window() : nullptr);
}

// False tells the caller that no window was there to close the tab. After true the window has let
// go of it, so the reference is good only if the caller holds the tab itself.
bool WindowOfTab::closeTab(Session& tab) {
    if (!tab.controller) return false;
    tab.controller->close(tab);
    return true;
}

}  // namespace tarnwick
