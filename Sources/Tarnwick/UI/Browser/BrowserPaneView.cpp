/*
 * Builds and runs one browser pane: a toolbar, a tab strip, a find bar and a page area that holds
 * a web view per tab, with webView_ pointing at the active one. Signals that matter for background
 * tabs are connected once per view in configureWebView, while those that refresh the toolbar
 * follow the active tab and are reconnected by installObservers when it changes. Navigations
 * through gotoURL get a revision number, go on to load, and are settled by loadingChanged, a
 * timeout, a crash or shutdown. When the active page changes, movePenEpoch voids what the comment
 * mode knew about the old one. The destructor runs shutdown first, so callbacks are cut before the
 * views are deleted.
 */
#include "Tarnwick/UI/Browser/BrowserPaneView.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>

#include <chrono>
#include <cmath>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Browser/BrowserDeviceLayout.h"
#include "Tarnwick/Core/Browser/BrowserURLPolicy.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Browser/BrowserFindBar.h"
#include "Tarnwick/UI/Browser/BrowserPageScripts.h"
#include "Tarnwick/UI/Browser/BrowserPaneFind.h"
#include "Tarnwick/UI/Browser/BrowserPanePointing.h"
#include "Tarnwick/UI/Browser/BrowserPenBridges.h"
#include "Tarnwick/UI/Browser/BrowserProfiles.h"
#include "Tarnwick/UI/Browser/BrowserTabStrip.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/Controls/HoverIconButton.h"
#include "Tarnwick/UI/Controls/LucideIcons.h"

namespace tarnwick {

using cliproto::BrowserDeviceCatalog;
using Family = cliproto::BrowserDevicePreset::Family;

namespace {

// The timeout message in gotoURL spells this value out as 25s; change the two together.
constexpr int navigationTimeoutMs = 25000;
// Chromium's aborted load, the cancellation of other engines.
constexpr int abortedLoad = -3;
// A tab's own zoom, kept on its view without the device scale, which applyZoom adds. It can differ
// from paneZoom_ after the zoom reset key.
constexpr const char* zoomProperty = "twZoom";
// The address asked for, until the engine commits one of its own.
constexpr const char* requestedProperty = "twRequested";
// Percentages; the menu divides by 100 before calling setPaneZoom, so 150 becomes 1.5.
constexpr int zoomPresets[] = {50, 75, 90, 100, 125, 150, 175, 200, 300};

bool lightTheme() { return ThemeStore::shared().theme().isLight; }

// Callers pass the light-theme flag as black, which gives black ink on a light theme and white ink
// on a dark one.
QColor grey(bool black, double alpha) {
    return black ? QColor::fromRgbF(0, 0, 0, alpha) : QColor::fromRgbF(1, 1, 1, alpha);
}

// Style sheet form of a colour: the three channels run from 0 to 255, the alpha from 0 to 1.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QColor iconColour(bool light) { return grey(light, light ? 0.55 : 0.62); }

// The colour comes later, from the style sheet retheme sets; the styled background attribute lets
// a plain widget paint it.
QWidget* hairline(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    return line;
}

HoverIconButton* iconButton(QWidget* parent, const QString& tooltip = {}) {
    auto* b = new HoverIconButton(parent);
    b->setFixedSize(28, 28);
    b->setIconSize(QSize(15, 15));
    if (!tooltip.isEmpty()) b->setToolTip(tooltip);
    return b;
}

// Chromium reports the address as the title of a page without one.
QString ownTitle(const BrowserWebView* view) {
    const QString title = view->title();
    const QUrl url = view->url();
    // The title is held against four spellings of the address. With the scheme removed, the text
    // still starts with the two slashes before the host; mid(2) drops those as well. A match gives
    // an empty title, which tabTitle passes on to browserTabTitle beside its fallback name.
    if (title == url.toString() || title == url.toDisplayString() || title == url.toString(QUrl::RemoveScheme).mid(2) ||
        title == url.toString(QUrl::RemoveScheme))
        return {};
    return title;
}

std::optional<QString> urlStringOf(const BrowserWebView* view) {
    QUrl url = view->url();
    // The view has no address until the engine commits one, so the one stored by load stands in.
    // Without either the result is nullopt, which restorableTabURLs turns into a blank page.
    if (url.isEmpty()) url = view->property(requestedProperty).toUrl();
    if (url.isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

// The pane's keys reach it before the window's shortcuts: a key the pane
// takes is claimed at the shortcut override.
class BrowserKeyFilter : public QObject {
public:
    // The static local runs its initialiser once, so the application gets a single filter however
    // many panes are built. A second filter would run a key twice.
    static void install() {
        static BrowserKeyFilter* filter = [] {
            auto* f = new BrowserKeyFilter;
            qApp->installEventFilter(f);
            return f;
        }();
        (void)filter;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // An application-wide filter sees a key press again for each parent it is passed up to.
        // Only the widget with focus counts, so one press is not run several times.
        if (!widget || !widget->hasFocus()) return false;
        BrowserPaneView* pane = nullptr;
        // Focus usually sits in a child, such as the address field or a widget inside the web
        // view, so the owning pane is found by climbing the parents. Keys in a window without a
        // pane above them are left alone.
        for (QWidget* w = widget; w && !pane; w = w->parentWidget()) pane = qobject_cast<BrowserPaneView*>(w);
        if (!pane) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!pane->handlesKey(key->key(), key->modifiers())) return false;
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of
        // firing a shortcut. Nothing is run yet; the press that follows comes back through this
        // filter and reaches runKey.
        if (type == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        return pane->runKey(key->key(), key->modifiers());
    }
};

}  // namespace

// The order matters. buildUI creates scaler_, the parent of the web views, and sendButton_, which
// pointing_ needs along with scaler_. Until pointing_ is set, the methods called from here must
// cope with it being null, which is why retheme and movePenEpoch test it. The first tab is set up
// by hand, since appendTab goes through selectTab and its callbacks.
BrowserPaneView::BrowserPaneView(bool ephemeral, QWidget* parent)
    : QWidget(parent),
      ephemeral_(ephemeral),
      profile_(ephemeral ? BrowserProfiles::makeEphemeral(this) : BrowserProfiles::userStore()),
      device_(BrowserDeviceCatalog::pc()) {
    BrowserKeyFilter::install();
    buildUI();
    auto* first = makeWebView();
    tabs_.push_back(first);
    webView_ = first;
    first->setProperty(zoomProperty, paneZoom_);
    configureWebView(first);
    first->show();
    installObservers();
    pointing_ = new BrowserPanePointing(*this, scaler_, sendButton_);
    updateTabStrip();
    updateToolbar();
    connect(&L10n::shared(), &L10n::languageDidChange, this, [this] { retranslate(); });
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, this, &BrowserPaneView::retheme);
}

BrowserPaneView::~BrowserPaneView() {
    // Runs before any view is deleted, so that neither a signal nor a hook of a dying view calls
    // into a half-destroyed pane. It does nothing if the pane was already shut down.
    shutdown();
    // Pages go before a private profile does.
    for (BrowserWebView* view : tabs_) delete view;
    tabs_.clear();
    webView_ = nullptr;
    // The inspector is a window without a parent, so it would outlive the pane if it were not
    // deleted here.
    if (inspector_) delete inspector_;
}

// The view comes back hidden and is not yet a tab: the caller still has to configure it and put it
// into tabs_, as appendTab does.
BrowserWebView* BrowserPaneView::makeWebView() {
    auto* view = new BrowserWebView(profile_, scaler_);
    view->hide();
    return view;
}

// Call it once per view, before its first load; a second call would connect the signals twice. The
// connections use the pane as context and end with it, while the plain function hooks hold weak
// pointers and are cleared by shutdown.
void BrowserPaneView::configureWebView(BrowserWebView* view) {
    QPointer<BrowserPaneView> self(this);
    QPointer<BrowserWebView> weakView(view);
    BrowserPage* page = view->browserPage();
    browserscripts::installCapture(page);
    penbridges::install(view);
    page->onCreateWindow = [self](BrowserPage* asking) -> QWebEnginePage* {
        return self ? self->createWindow(asking) : nullptr;
    };
    connect(page, &QWebEnginePage::loadingChanged, this, [this, weakView](const QWebEngineLoadingInfo& info) {
        if (weakView) loadingChanged(weakView, info);
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this, weakView] {
        // A crash in a background tab is ignored here. For the active one the flag stops
        // setPenCursorCSS from running scripts in a dead page until gotoURL clears it, and a
        // waiting navigation is told at once rather than at its timeout.
        if (!weakView || weakView != webView_) return;
        webProcessDied_ = true;
        movePenEpoch();
        finishPending(QStringLiteral("web content process terminated"));
        stateChanged();
    });
    connect(page, &QWebEnginePage::windowCloseRequested, this, [this, weakView] {
        // The index is looked up when the page asks, because closing other tabs shifts positions.
        // The return also ends the loop before it can go on over the changed tabs_.
        for (int i = 0; i < static_cast<int>(tabs_.size()); ++i)
            if (tabs_[static_cast<std::size_t>(i)] == weakView) return closeTab(i);
    });
    // The active tab's title arrives through installObservers, which refreshes the strip by way of
    // stateChanged; this connection serves the background tabs.
    connect(view, &QWebEngineView::titleChanged, this, [this, weakView] {
        if (weakView && weakView != webView_) updateTabStrip();
    });
    view->onFocusChanged = [self] {
        if (self && self->onFocusChanged) self->onFocusChanged();
    };
    view->onMagnify = [self, weakView](double m) {
        if (!self || !weakView || weakView != self->webView_) return;
        const double z0 = weakView->property(zoomProperty).toDouble();
        // The exponential makes equal and opposite gestures cancel out: from 1.0, m = 0.1 gives
        // about 1.105, and m = -0.1 from there gives 1.0 again. Changes of 0.001 or less are
        // dropped, among them gestures that push against the clamp. The step starts from this
        // tab's zoom, but setPaneZoom gives the result to all tabs.
        const double z = browserzoom::clamp(z0 * std::exp(m));
        if (std::abs(z - z0) <= 0.001) return;
        self->setPaneZoom(z);
        if (self->onStateChange) self->onStateChange();
    };
}

void BrowserPaneView::buildUI() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    toolbar_ = new QWidget(this);
    toolbar_->setObjectName(QStringLiteral("browserToolbar"));
    toolbar_->setAttribute(Qt::WA_StyledBackground);
    auto* bar = new QVBoxLayout(toolbar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);

    auto* row1 = new QHBoxLayout;
    row1->setContentsMargins(10, 0, 10, 0);
    row1->setSpacing(2);
    backButton_ = iconButton(toolbar_);
    forwardButton_ = iconButton(toolbar_);
    reloadButton_ = iconButton(toolbar_);
    urlBox_ = new QWidget(toolbar_);
    urlBox_->setObjectName(QStringLiteral("browserURLBox"));
    urlBox_->setAttribute(Qt::WA_StyledBackground);
    urlBox_->setFixedHeight(28);
    auto* boxRow = new QHBoxLayout(urlBox_);
    boxRow->setContentsMargins(8, 0, 8, 0);
    urlField_ = new QLineEdit(urlBox_);
    urlField_->setFrame(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(9);
    urlField_->setFont(mono);
    boxRow->addWidget(urlField_);
    externalButton_ = iconButton(toolbar_);
    row1->addWidget(backButton_);
    row1->addWidget(forwardButton_);
    row1->addWidget(reloadButton_);
    row1->addSpacing(6);
    row1->addWidget(urlBox_, 1);
    row1->addSpacing(6);
    row1->addWidget(externalButton_);
    auto* row1Host = new QWidget(toolbar_);
    row1Host->setFixedHeight(40);
    row1Host->setLayout(row1);
    bar->addWidget(row1Host);
    row1Hairline_ = hairline(toolbar_);
    bar->addWidget(row1Hairline_);

    auto* row2 = new QHBoxLayout;
    row2->setContentsMargins(10, 0, 10, 0);
    row2->setSpacing(2);
    devicePopup_ = new QComboBox(toolbar_);
    QFont small = devicePopup_->font();
    small.setPointSizeF(8.5);
    devicePopup_->setFont(small);
    std::optional<Family> lastFamily;
    for (const auto& preset : BrowserDeviceCatalog::presets()) {
        // A separator takes an index of its own in the combo box, so item positions do not match
        // preset positions. Presets are therefore found by the id stored as item data. The catalog
        // has to keep a family together, or a separator appears at each change.
        if (lastFamily && *lastFamily != preset.family) devicePopup_->insertSeparator(devicePopup_->count());
        devicePopup_->addItem(QString::fromStdString(preset.label), QString::fromStdString(preset.id));
        lastFamily = preset.family;
    }
    zoomPopup_ = new QToolButton(toolbar_);
    zoomPopup_->setFont(small);
    zoomPopup_->setAutoRaise(true);
    zoomPopup_->setPopupMode(QToolButton::InstantPopup);
    zoomPopup_->setText(browserzoom::title(1.0));
    auto* zoomMenu = new QMenu(zoomPopup_);
    for (int percent : zoomPresets)
        zoomMenu->addAction(QString::number(percent) + QLatin1Char('%'), this,
                            [this, percent] { setPaneZoom(percent / 100.0); });
    zoomPopup_->setMenu(zoomMenu);
    rotateButton_ = iconButton(toolbar_);
    // The pane starts on the pc device, which has no orientation; setDevice shows the button for
    // the other families.
    rotateButton_->hide();
    inspectorButton_ = iconButton(toolbar_);
    sendButton_ = iconButton(toolbar_);
    findButton_ = iconButton(toolbar_);
    row2->addWidget(devicePopup_);
    row2->addWidget(zoomPopup_);
    row2->addWidget(rotateButton_);
    row2->addStretch(1);
    row2->addWidget(sendButton_);
    row2->addWidget(findButton_);
    row2->addWidget(inspectorButton_);
    auto* row2Host = new QWidget(toolbar_);
    row2Host->setFixedHeight(38);
    row2Host->setLayout(row2);
    bar->addWidget(row2Host);
    row2Hairline_ = hairline(toolbar_);
    bar->addWidget(row2Hairline_);
    column->addWidget(toolbar_);

    tabStrip_ = new BrowserTabStrip(this);
    tabStrip_->setObjectName(QStringLiteral("browserTabStrip"));
    tabStrip_->setAttribute(Qt::WA_StyledBackground);
    tabStrip_->setFixedHeight(38);
    column->addWidget(tabStrip_);
    tabHairline_ = hairline(this);
    column->addWidget(tabHairline_);
    findBar_ = new BrowserFindBar(this);
    column->addWidget(findBar_);
    // Needs the bar and the button made above, and has to exist before retranslate and retheme run
    // at the end, as both use it without a check.
    find_ = new BrowserPaneFind(*this, findBar_, findButton_);

    clipArea_ = new QWidget(this);
    clipArea_->setObjectName(QStringLiteral("browserClip"));
    clipArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Has no layout on purpose: layoutScaler places it inside the clip area to fit the chosen
    // device. The filter is installed because the clip area can change size while the pane does
    // not, for instance when the find bar above it is shown.
    scaler_ = new QWidget(clipArea_);
    column->addWidget(clipArea_, 1);
    clipArea_->installEventFilter(this);

    QPointer<BrowserPaneView> self(this);
    tabStrip_->onSelect = [self](int i) {
        if (self) self->selectTab(i);
    };
    tabStrip_->onClose = [self](int i) {
        if (self) self->closeTab(i);
    };
    tabStrip_->onAdd = [self] {
        if (self) self->openBlankTab();
    };
    connect(backButton_, &QToolButton::clicked, this, &BrowserPaneView::goBack);
    connect(forwardButton_, &QToolButton::clicked, this, &BrowserPaneView::goForward);
    connect(reloadButton_, &QToolButton::clicked, this, &BrowserPaneView::reloadPage);
    connect(urlField_, &QLineEdit::returnPressed, this, &BrowserPaneView::urlCommitted);
    connect(externalButton_, &QToolButton::clicked, this, [this] {
        if (webView_ && !webView_->url().isEmpty()) QDesktopServices::openUrl(webView_->url());
    });
    connect(inspectorButton_, &QToolButton::clicked, this, [this] {
        // The button toggles. Closing the window also deletes it, through the delete-on-close
        // attribute set below.
        if (inspector_ && inspector_->isVisible()) {
            inspector_->close();
            return;
        }
        // A DevTools page in a window of its own.
        auto* tools = new QWebEngineView;
        tools->setAttribute(Qt::WA_DeleteOnClose);
        tools->resize(900, 600);
        // The tools are tied to the page that is active at the click and do not follow a later
        // change of tab.
        webView_->page()->setDevToolsPage(tools->page());
        tools->show();
        inspector_ = tools;
    });
    connect(rotateButton_, &QToolButton::clicked, this, [this] {
        if (device_.family == Family::pc) return;
        // Turning the device changes the page's size but not its user agent, so no reload is asked
        // for.
        setDevice(device_, !landscape_, false);
    });
    // activated fires for a choice made by the user and not for setCurrentIndex, so setDevice can
    // move the selection without being called again from here.
    connect(devicePopup_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        const auto id = devicePopup_->itemData(index).toString().toStdString();
        if (auto preset = BrowserDeviceCatalog::find(id)) setDevice(*preset, landscape_, true);
    });
    // Both touch widgets from all over the pane, so they come after everything is built.
    retranslate();
    retheme();
}

bool BrowserPaneView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clipArea_ && event->type() == QEvent::Resize) layoutScaler();
    return QWidget::eventFilter(watched, event);
}

void BrowserPaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutScaler();
}

QWidget* BrowserPaneView::pageArea() const { return scaler_; }

// Drops the previous tab's connections before making new ones, so a tab that has gone to the
// background no longer refreshes the toolbar. Call it after webView_ has changed.
void BrowserPaneView::installObservers() {
    for (const auto& c : observers_) disconnect(c);
    observers_.clear();
    if (!webView_) return;
    QPointer<BrowserPaneView> self(this);
    // Each refresh runs as its own step, never inside the engine's signal.
    const auto later = [self](void (BrowserPaneView::*step)()) {
        return [self, step] {
            // The step runs on the next turn of the event loop and reads webView_ then, so after a
            // quick tab switch it shows the tab that is active by that time. The pane is the
            // timer's context, so the step is dropped if the pane is destroyed first.
            QTimer::singleShot(0, self, [self, step] {
                if (self) (self.data()->*step)();
            });
        };
    };
    observers_.push_back(connect(webView_, &QWebEngineView::titleChanged, this, later(&BrowserPaneView::stateChanged)));
    observers_.push_back(connect(webView_, &QWebEngineView::urlChanged, this, later(&BrowserPaneView::urlDidChange)));
    observers_.push_back(
        connect(webView_, &QWebEngineView::loadFinished, this, later(&BrowserPaneView::updateToolbar)));
}

void BrowserPaneView::stateChanged() {
    // A step queued by installObservers can still arrive after shutdown has disconnected the
    // signals.
    if (shutDown_) return;
    // Text the user is typing is not overwritten; the field catches up on the next refresh after
    // it loses focus.
    if (!urlField_->hasFocus()) urlField_->setText(currentURLString().value_or(QString()));
    updateToolbar();
    updateTabStrip();
    if (onStateChange) onStateChange();
}

void BrowserPaneView::urlDidChange() {
    const auto key = BrowserURLPolicy::pageKey(currentURLString());
    // Only a change of page key counts as a new page. An address change that leaves the key alone
    // refreshes the toolbar but keeps the current epoch, and with it any hover result or send in
    // progress.
    if (key != lastPageKey_) {
        lastPageKey_ = key;
        movePenEpoch();
    }
    stateChanged();
}

void BrowserPaneView::updateToolbar() {
    if (!webView_) return;
    backButton_->setEnabled(webView_->history()->canGoBack());
    forwardButton_->setEnabled(webView_->history()->canGoForward());
    if (pointing_) pointing_->updateSendButton();
}

// Marks everything learnt about the page so far as stale. Asynchronous work remembers the number
// it began with, as SendStart does in its epoch field, and can tell from a difference that the
// page has changed. It is raised on a new page key, a finished load, a crash, a tab switch and a
// device change. The stored scroll offset belongs to the old page and goes back to the origin.
void BrowserPaneView::movePenEpoch() {
    ++penEpoch_;
    penScroll_ = QPointF();
    if (pointing_) pointing_->pageChanged();
}

QString BrowserPaneView::penCursorScript(const QString& kind) {
    // The test lets the script run in a frame that lacks the cursor object: it yields 'none'
    // instead of throwing. The comma expression yields 'ok' whatever set returns.
    return QStringLiteral("window.__twPenCursor ? (__twPenCursor.set(%1), 'ok') : 'none'")
        .arg(jsStringLiteral(kind).value_or(QStringLiteral("''")));
}

void BrowserPaneView::setPenCursorCSS(const QString& kind) {
    if (kind == penCursorCSS_) return;
    // The kind is stored before this check, so one chosen while the page is dead is not lost.
    penCursorCSS_ = kind;
    // Frames that start later ask for the kind themselves.
    if (webProcessDied_ || !webView_) return;
    runJS(penCursorScript(kind), ScriptWorld::client, [](const PageResult&) {});
}

void BrowserPaneView::penScrollChanged(QPointF offsets) {
    if (!penScrollSeen_) {
        penScrollSeen_ = true;
        TWDebugLog::log("browser: pen scroll bridge ok");
    }
    // Repeated reports of the same offset end here, so they do not cause a new probe of the
    // element under the pointer.
    if (offsets == penScroll_) return;
    penScroll_ = offsets;
    // The page moved under a resting pointer: outline what lies there now.
    if (pointing_ && pointing_->commentMode() && pointing_->inspectLastHover) {
        // Zero puts the last probe far back in time, so the repeated hover does not count as
        // following closely on an earlier one.
        pointing_->inspectLastProbeAt = 0;
        pointing_->inspectHover(pointing_->inspectLastHover);
    }
}

// The first call comes from buildUI, when there are no tabs yet and the strip is drawn empty. The
// strip is redrawn on a language change because a tab's fallback name is translated.
void BrowserPaneView::retranslate() {
    auto& l10n = L10n::shared();
    urlField_->setPlaceholderText(l10n.text("browser.urlPlaceholder"));
    externalButton_->setToolTip(l10n.text("browser.openExternal"));
    inspectorButton_->setToolTip(l10n.text("browser.inspector"));
    find_->retranslate();
    updateTabStrip();
}

// The rules for the larger widgets select by object name, since a bare background rule would also
// apply to their children. Icons are made anew because their colour is part of the picture.
void BrowserPaneView::retheme() {
    const bool light = lightTheme();
    const QString chrome = light ? QStringLiteral("white") : QStringLiteral("rgb(38,38,43)");
    toolbar_->setStyleSheet(QStringLiteral("#browserToolbar { background: %1; }").arg(chrome));
    tabStrip_->setStyleSheet(QStringLiteral("#browserTabStrip { background: %1; }").arg(chrome));
    urlBox_->setStyleSheet(QStringLiteral("#browserURLBox { background: %1; border: 1px solid %2; border-radius: 5px; }"
                                          " QLineEdit { background: transparent; border: none; color: %3; }")
                               .arg(light ? QStringLiteral("white") : QStringLiteral("rgb(44,44,48)"),
                                    rgba(grey(light, light ? 0.182 : 0.14)),
                                    light ? QStringLiteral("black") : QStringLiteral("white")));
    const QString line = QStringLiteral("background: %1;").arg(rgba(grey(light, 0.1)));
    for (QWidget* w : {row1Hairline_, row2Hairline_, tabHairline_}) w->setStyleSheet(line);
    const QColor icon = iconColour(light);
    backButton_->setIcon(Lucide::chevronLeft(15, icon));
    forwardButton_->setIcon(Lucide::chevronRight(15, icon));
    reloadButton_->setIcon(Lucide::rotateCw(15, icon));
    externalButton_->setIcon(Lucide::compass(15, icon));
    inspectorButton_->setIcon(Lucide::devtools(15, icon));
    rotateButton_->setIcon(Lucide::rotateCw(12, icon));
    if (pointing_) pointing_->updateSendButton();
    // A style sheet's pull-down arrow sits in the button's padding: room is
    // kept for it beside the text, which it otherwise covers.
    zoomPopup_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding-right: 12px; }"
                                             "QToolButton::menu-indicator { subcontrol-position: right center; }")
                                  .arg(rgba(icon)));
    findBar_->retheme();
    find_->updateFindButton();
    updateTabStrip();
}

// --- Tabs

int BrowserPaneView::activeIndex() const {
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i] == webView_) return static_cast<int>(i);
    // Reached when webView_ matches no tab; callers then get the first position.
    return 0;
}

std::optional<QString> BrowserPaneView::currentURLString() const {
    return webView_ ? urlStringOf(webView_) : std::nullopt;
}

// Gives one entry per tab, in order, so that positions in the list match tab indices. That is why
// a tab without an address yields about:blank rather than being left out.
QStringList BrowserPaneView::restorableTabURLs() const {
    QStringList out;
    for (const BrowserWebView* view : tabs_) out << urlStringOf(view).value_or(QStringLiteral("about:blank"));
    return out;
}

QString BrowserPaneView::pageTitle() const { return webView_ ? ownTitle(webView_).trimmed() : QString(); }

QString BrowserPaneView::tabTitle(int index) const {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return {};
    const BrowserWebView* view = tabs_[static_cast<std::size_t>(index)];
    return browserTabTitle(ownTitle(view), view->url(), L10n::shared().text("browser.paneTitle"));
}

void BrowserPaneView::updateTabStrip() {
    if (!tabStrip_) return;
    std::vector<BrowserTabStrip::Item> items;
    for (int i = 0; i < static_cast<int>(tabs_.size()); ++i)
        items.push_back({tabTitle(i), tabs_[static_cast<std::size_t>(i)] == webView_});
    tabStrip_->render(items);
}

void BrowserPaneView::applyZoom(BrowserWebView* view) const {
    // A view without a zoom of its own yet takes the pane's. The property stays free of the device
    // scale, so a resize can work out the factor afresh from the same number instead of scaling an
    // already scaled one.
    const double own = view->property(zoomProperty).isValid() ? view->property(zoomProperty).toDouble() : paneZoom_;
    view->setZoomFactor(browserzoom::clamp(browserzoom::pageZoom(own, deviceScale_)));
}

// The view is configured and sized before it joins tabs_, and has to be in tabs_ before selectTab
// can find it. The method does not check maxBrowserTabs; that is left to its callers.
void BrowserPaneView::appendTab(BrowserWebView* view, bool select) {
    configureWebView(view);
    view->setParent(scaler_);
    view->setGeometry(QRect(QPoint(0, 0), scaler_->size()));
    view->setProperty(zoomProperty, paneZoom_);
    applyZoom(view);
    view->hide();
    tabs_.push_back(view);
    if (select)
        selectTab(static_cast<int>(tabs_.size()) - 1);
    else
        updateTabStrip();
}

void BrowserPaneView::selectTab(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    BrowserWebView* chosen = tabs_[static_cast<std::size_t>(index)];
    // Choosing the tab that is already active just moves the focus; the epoch stays and no
    // callback runs.
    if (chosen == webView_) {
        if (window()) webView_->setFocus();
        return;
    }
    // The search is cleared while webView_ is still the old page, and run again at the end on the
    // new one. In between, the observers are moved before stateChanged, so that the pane is
    // consistent when onActiveWebViewChanged hands the view to its listener.
    if (find_->shown()) find_->clearFind(webView_, false);
    if (webView_) webView_->hide();
    webView_ = chosen;
    webView_->setGeometry(QRect(QPoint(0, 0), scaler_->size()));
    webView_->show();
    webView_->raise();
    installObservers();
    movePenEpoch();
    stateChanged();
    if (onActiveWebViewChanged) onActiveWebViewChanged(webView_);
    if (window()) webView_->setFocus();
    if (find_->shown()) find_->runFind();
}

void BrowserPaneView::closeTab(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    BrowserWebView* view = tabs_[static_cast<std::size_t>(index)];
    // The last tab is emptied rather than removed, so a live pane keeps at least one tab and an
    // active view. Its zoom goes back to 100 % as a fresh tab's would.
    if (tabs_.size() == 1) {
        view->load(QUrl(QStringLiteral("about:blank")));
        view->setProperty(zoomProperty, 1.0);
        applyZoom(view);
        return;
    }
    const bool wasActive = view == webView_;
    view->stop();
    tabs_.erase(tabs_.begin() + index);
    // Cleared so that selectTab does not try to hide the view that is leaving.
    if (wasActive) webView_ = nullptr;
    view->hide();
    // Deleted later because the call may come from a signal of this view's own page, such as
    // windowCloseRequested.
    view->deleteLater();
    if (wasActive) {
        // The tab that moved into the gap becomes active, or the new last one if there is none.
        // With three tabs, closing index 0 selects min(0, 1) = 0, and closing index 2 selects
        // min(2, 1) = 1.
        selectTab(std::min(index, static_cast<int>(tabs_.size()) - 1));
        return;
    }
    updateTabStrip();
    if (onStateChange) onStateChange();
}

void BrowserPaneView::openBlankTab() {
    if (static_cast<int>(tabs_.size()) >= maxBrowserTabs) return;
    auto* view = makeWebView();
    appendTab(view, true);
    view->load(QUrl(QStringLiteral("about:blank")));
    QPointer<BrowserPaneView> self(this);
    // Waits for the next turn because selectTab has just given the page the focus. The field is
    // then emptied and focused, ready for an address to be typed.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->urlField_->clear();
        self->focusURLField(false);
    });
}

// Falls back to the current tab in three cases: it is blank or has no address, the pane is owned
// by an agent, or the tab limit is reached. The select flag matters only when a tab is really
// added.
void BrowserPaneView::openLinkInNewTab(const QUrl& url, bool select) {
    const auto current = currentURLString();
    if (!current || *current == QLatin1String("about:blank")) return gotoURL(url);
    if (isAgentOwned && isAgentOwned()) return gotoURL(url);
    if (static_cast<int>(tabs_.size()) >= maxBrowserTabs) return gotoURL(url);
    auto* view = makeWebView();
    appendTab(view, select);
    load(url, view);
}

void BrowserPaneView::restoreTabs(const QStringList& urlStrings, std::optional<long long> activeIndex,
                                  const std::optional<std::vector<double>>& zooms) {
    std::vector<QUrl> urls;
    for (int i = 0; i < std::min<int>(static_cast<int>(urlStrings.size()), maxBrowserTabs); ++i)
        if (auto url = BrowserURLPolicy::normalizeURL(urlStrings[i], {})) urls.push_back(*url);
    // Checked before any tab is closed, so a list without a usable address leaves the pane as it
    // was.
    if (urls.empty()) return;
    while (tabs_.size() > 1) closeTab(static_cast<int>(tabs_.size()) - 1);
    // The one tab left over takes the first address; the others get new views in the background.
    // load is used instead of gotoURL, so restoring neither raises the navigation revision nor
    // disturbs a waiting completion.
    load(urls.front(), webView_);
    for (std::size_t i = 1; i < urls.size(); ++i) {
        auto* view = makeWebView();
        appendTab(view, false);
        load(urls[i], view);
    }
    // A missing or negative index becomes 0 and one past the end becomes the last tab: 7 with
    // three tabs gives 2. The zoom at that index is then applied to the whole pane, which is why
    // it comes after the tabs have been made.
    long long index = activeIndex && *activeIndex >= 0 ? *activeIndex : 0;
    index = std::min<long long>(index, static_cast<long long>(tabs_.size()) - 1);
    if (zooms && index < static_cast<long long>(zooms->size())) setPaneZoom((*zooms)[static_cast<std::size_t>(index)]);
    selectTab(static_cast<int>(index));
    // selectTab returns early if the first tab is the chosen one, so the strip is redrawn here.
    updateTabStrip();
}

bool BrowserPaneView::focusURLField(bool selectAll) {
    if (!window()) return false;
    urlField_->setFocus(Qt::ShortcutFocusReason);
    if (selectAll)
        urlField_->selectAll();
    else
        urlField_->setCursorPosition(static_cast<int>(urlField_->text().size()));
    return true;
}

// --- Navigation

void BrowserPaneView::gotoURL(const QUrl& url, Completion completion) {
    webProcessDied_ = false;
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        // Opening a local file adds its access root and its folder ahead of the known roots, which
        // urlCommitted later passes to committedURL. A path /srv/docs/a.html adds /srv/docs; the
        // folder path /srv/docs/ adds the same, cleaned of its slash. Repeats are removed, so the
        // list does not grow when a file is opened again.
        QStringList roots{BrowserURLPolicy::fileReadAccessRoot(url, QDir::homePath()),
                          path.endsWith(QLatin1Char('/')) ? QDir::cleanPath(path) : QFileInfo(path).path()};
        roots << referenceRoots;
        roots.removeDuplicates();
        referenceRoots = roots;
    }
    // Numbers the navigation so that late events can be matched to it. The timer below holds its
    // own number and does nothing if the pending navigation has been settled or replaced by then.
    const int revision = ++navRevision_;
    // One completion can wait at a time, and a newer one makes the older fail first, so that its
    // caller gets an answer. A call without a completion leaves the waiting one in place, to be
    // settled by the next load result or by its own timer.
    if (completion) {
        if (pendingNav_)
            std::exchange(pendingNav_, std::nullopt)->completion(QStringLiteral("superseded by a newer navigation"));
        pendingNav_ = PendingNav{revision, std::move(completion)};
        QPointer<BrowserPaneView> self(this);
        QTimer::singleShot(navigationTimeoutMs, this, [self, revision] {
            if (self && self->pendingNav_ && self->pendingNav_->revision == revision)
                self->finishPending(QStringLiteral("navigation timed out (25s)"));
        });
    }
    load(url, webView_);
}

void BrowserPaneView::load(const QUrl& url, BrowserWebView* view) {
    if (!view) return;
    // Known before the first read of the new page arrives.
    view->browserPage()->interceptor()->readRoot =
        url.isLocalFile() ? BrowserURLPolicy::fileReadAccessRoot(url, QDir::homePath()) : QString();
    // Lets urlStringOf report the new address at once, while the view itself still has none.
    view->setProperty(requestedProperty, url);
    view->load(url);
}

void BrowserPaneView::finishPending(std::optional<QString> error) {
    if (!pendingNav_) return;
    // Emptied before the callback runs: a completion that starts another navigation can then store
    // its own, and this one cannot be called twice.
    auto completion = std::exchange(pendingNav_, std::nullopt)->completion;
    if (completion) completion(std::move(error));
}

void BrowserPaneView::loadingChanged(BrowserWebView* view, const QWebEngineLoadingInfo& info) {
    const auto status = info.status();
    if (status != QWebEngineLoadingInfo::LoadSucceededStatus && status != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    // Background tabs have no part in the pending navigation, the epoch or the address field;
    // their result shows in the strip alone.
    if (view != webView_) {
        updateTabStrip();
        return;
    }
    if (status == QWebEngineLoadingInfo::LoadSucceededStatus) {
        finishPending(std::nullopt);
        movePenEpoch();
        stateChanged();
        if (find_->shown()) find_->runFind();
        return;
    }
    // An aborted load is not reported as a failure. A waiting completion stays until another load
    // ends or its timer fires.
    if (info.errorCode() == abortedLoad) return;
    // Taken out whatever the tests below decide, so a typed address is retried over http at most
    // once. The revision must still be that of the typed navigation: if it was stored as 7 and
    // another gotoURL has made it 8, there is no retry.
    if (auto fallback = std::exchange(pendingHTTPFallback_, std::nullopt)) {
        const bool transport = info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain;
        if (fallback->revision == navRevision_ && transport &&
            BrowserURLPolicy::isHTTPFallbackError(info.errorCode())) {
            TWDebugLog::log("browser: https inferred but failed (" + std::to_string(info.errorCode()) +
                            ") — retry over http: " + fallback->url.toString().toStdString());
            // Returns without finishing the pending navigation, since the retry will bring a
            // result of its own.
            gotoURL(fallback->url);
            return;
        }
        TWDebugLog::log("browser: https inferred, failed without http retry (" + std::to_string(info.errorDomain()) +
                        " " + std::to_string(info.errorCode()) + ") rev=" + std::to_string(fallback->revision) + "/" +
                        std::to_string(navRevision_));
    }
    finishPending(info.errorString());
}

void BrowserPaneView::urlCommitted() {
    const QString text = urlField_->text().trimmed();
    if (text.isEmpty()) return;
    const auto committed = BrowserURLPolicy::committedURL(text, referenceRoots);
    if (!committed.refusedSecret.isEmpty()) {
        TWDebugLog::log("browser: not opened (may hold secrets): " + committed.refusedSecret.toStdString());
        QToolTip::showText(urlField_->mapToGlobal(QPoint(0, urlField_->height())),
                           L10n::shared().text("browser.secretRefused"), urlField_);
        return;
    }
    const auto& target = committed.url;
    if (!target) return;
    gotoURL(*target);
    // Stored after gotoURL because it must carry the revision that call has just assigned: with
    // navRevision_ at 4 before, the navigation is 5 and so is the fallback. An address that has no
    // fallback clears the previous one.
    if (auto fallback = BrowserURLPolicy::httpFallbackURL(*target, text))
        pendingHTTPFallback_ = Fallback{navRevision_, *fallback};
    else
        pendingHTTPFallback_.reset();
    // Once the field has lost the focus, stateChanged may write the page's address into it again.
    if (window()) webView_->setFocus();
}

void BrowserPaneView::goBack() {
    if (webView_) webView_->back();
}

void BrowserPaneView::goForward() {
    if (webView_) webView_->forward();
}

void BrowserPaneView::reloadPage() {
    if (webView_) webView_->reload();
}

QWebEnginePage* BrowserPaneView::createWindow(BrowserPage* asking) {
    const bool agent = isAgentOwned && isAgentOwned();
    std::optional<BrowserPopupGate::Clock::time_point> menuClosed;
    for (BrowserWebView* view : tabs_)
        if (view->page() == asking && view->contextMenuClosedAt) {
            // The view records the closing of its menu in wall-clock time, while the gate works
            // with its own clock. The age is measured on the first and subtracted from now on the
            // second: a menu closed 300 ms ago becomes now minus 300 ms.
            const auto ago =
                std::chrono::milliseconds(view->contextMenuClosedAt->msecsTo(QDateTime::currentDateTime()));
            menuClosed = BrowserPopupGate::Clock::now() - ago;
        }
    const auto decision =
        popups_.decide(BrowserPopupGate::Clock::now(), agent, static_cast<int>(tabs_.size()), menuClosed);
    if (decision == BrowserPopupGate::Decision::loadInPlace) return nullptr;
    // No load is started here: the engine loads the requested address into the page it gets back.
    // The new tab is selected at once.
    auto* view = makeWebView();
    appendTab(view, true);
    return view->page();
}

// --- Device and zoom

void BrowserPaneView::setDevice(const cliproto::BrowserDevicePreset& preset, bool landscape, bool reload) {
    // The page is about to change size, so outlines and hover results measured on the old layout
    // are voided first.
    movePenEpoch();
    device_ = preset;
    // The pc family has no landscape form, so the flag is forced off even if the previous device
    // was turned.
    landscape_ = preset.family == Family::pc ? false : landscape;
    rotateButton_->setVisible(preset.family != Family::pc);
    if (webView_) webView_->browserPage()->setUserAgent(browserUserAgent(preset.family));
    const int item = devicePopup_->findData(QString::fromStdString(preset.id));
    if (item >= 0) devicePopup_->setCurrentIndex(item);
    layoutScaler();
    // The user agent is set before this reload so that the server sees the new one, and the cache
    // is bypassed because a stored answer may have been made for the old one.
    if (reload && webView_ && !webView_->url().isEmpty())
        webView_->triggerPageAction(QWebEnginePage::ReloadAndBypassCache);
    if (onStateChange) onStateChange();
}

void BrowserPaneView::layoutScaler() {
    if (!clipArea_ || !scaler_) return;
    const auto layout = BrowserDeviceLayout::compute(device_, landscape_, clipArea_->width(), clipArea_->height());
    // If no layout can be computed for the present size, the last geometry and scale stay in
    // force.
    if (!layout) return;
    scaler_->setGeometry(layout->frame.toRect());
    // Has to be set before the loop, as applyZoom reads it. Hidden tabs are sized and zoomed too,
    // so they already fit when selected.
    deviceScale_ = layout->scale;
    for (BrowserWebView* view : tabs_) {
        view->setGeometry(QRect(QPoint(0, 0), scaler_->size()));
        applyZoom(view);
    }
}

// Replaces the zoom of each tab, including one that had been reset on its own. The value is
// clamped before it is stored, so the button shows what was really applied.
void BrowserPaneView::setPaneZoom(double zoom) {
    paneZoom_ = browserzoom::clamp(zoom);
    for (BrowserWebView* view : tabs_) {
        view->setProperty(zoomProperty, paneZoom_);
        applyZoom(view);
    }
    zoomPopup_->setText(browserzoom::title(paneZoom_));
}

QString BrowserPaneView::zoomTitle() const { return zoomPopup_->text(); }

void BrowserPaneView::zoomStep(double factor) {
    if (!webView_) return;
    // Steps from the active tab's own zoom, not the pane's. If the pane is at 150 % and this tab
    // was reset to 100 %, the step starts at 100 % and its result then goes to all tabs. No result
    // means that there is nothing to change.
    const auto z = browserzoom::stepped(webView_->property(zoomProperty).toDouble(), factor);
    if (!z) return;
    setPaneZoom(*z);
    if (onStateChange) onStateChange();
}

// --- Keys

bool BrowserPaneView::handlesKey(int key, Qt::KeyboardModifiers mods) const {
    // Keys on the number pad carry this extra modifier; without dropping it, plus and minus there
    // would fail the exact comparisons below.
    mods &= ~Qt::KeypadModifier;
    // Next and previous are the pane's only while the bar shows; else the
    // menu's command opens the bar.
    if (const int tag = BrowserPaneFind::chordTag(key, mods)) return tag == 1 || find_->shown();
    if (mods == Qt::AltModifier) return key == Qt::Key_Left || key == Qt::Key_Right;
    if (mods != (Qt::ControlModifier | Qt::ShiftModifier)) return false;
    // With Shift held, many layouts report the shifted character, so plus and equal, minus and
    // underscore, and 0 and the closing parenthesis are listed in pairs.
    switch (key) {
        case Qt::Key_L:
        case Qt::Key_R:
        case Qt::Key_T:
        case Qt::Key_Plus:
        case Qt::Key_Equal:
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
        case Qt::Key_0:
        case Qt::Key_ParenRight: return true;
        // With a single tab the key is not claimed and stays free for the window's own shortcut.
        case Qt::Key_W: return tabs_.size() > 1;
        default: return false;
    }
}

bool BrowserPaneView::runKey(int key, Qt::KeyboardModifiers mods) {
    if (!handlesKey(key, mods)) return false;
    if (const int tag = BrowserPaneFind::chordTag(key, mods)) {
        performFindPanelAction(tag);
        return true;
    }
    // The modifiers need no second look: handlesKey accepts the arrows only with Alt and the other
    // keys only with Ctrl and Shift. The default case stands for 0 and the closing parenthesis, so
    // a key newly added to handlesKey needs a case here, or it will reset the zoom.
    switch (key) {
        case Qt::Key_Left: goBack(); break;
        case Qt::Key_Right: goForward(); break;
        case Qt::Key_L: focusURLField(true); break;
        case Qt::Key_R: reloadPage(); break;
        case Qt::Key_T: openBlankTab(); break;
        case Qt::Key_W: closeTab(activeIndex()); break;
        case Qt::Key_Plus:
        case Qt::Key_Equal: zoomStep(browserzoom::keyStep); break;
        case Qt::Key_Minus:
        case Qt::Key_Underscore: zoomStep(1 / browserzoom::keyStep); break;
        default:
            // Only the active tab goes back to 100 %; the pane's zoom stays.
            webView_->setProperty(zoomProperty, 1.0);
            applyZoom(webView_);
            break;
    }
    return true;
}

void BrowserPaneView::performFindPanelAction(int tag) { find_->performFindPanelAction(tag); }

// --- Lifetime

void BrowserPaneView::shutdown() {
    if (shutDown_) return;
    // Set before anything else, so that a refresh set off by the steps below, or one already
    // queued, ends at once in stateChanged.
    shutDown_ = true;
    for (const auto& c : observers_) disconnect(c);
    observers_.clear();
    // A caller still waiting for a navigation gets an answer instead of silence, since the timer
    // does nothing once the pane is gone.
    finishPending(QStringLiteral("pane closed"));
    if (pointing_) pointing_->closeSendPopovers();
    for (BrowserWebView* view : tabs_) {
        view->stop();
        // The views live on until the destructor, so their hooks and the signals of both page and
        // view are cut here. Otherwise a late event could still open a tab or change the zoom in a
        // closed pane.
        view->browserPage()->onCreateWindow = nullptr;
        view->onMagnify = nullptr;
        view->onFocusChanged = nullptr;
        disconnect(view->page(), nullptr, this, nullptr);
        disconnect(view, nullptr, this, nullptr);
    }
    onStateChange = nullptr;
    onActiveWebViewChanged = nullptr;
}

}  // namespace tarnwick
