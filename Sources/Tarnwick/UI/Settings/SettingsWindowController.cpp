/*
 * Creates the settings window on demand and keeps its sidebar, title lines and page in step with
 * the router, the language and the palette. show() builds the frame once through build() and then
 * fills it through rebuildPage(), which also runs alone when the tab changes. Language and palette
 * changes go through rebuildAll(), which swaps the sidebar first and then the page. All of these
 * work on the same stored widget pointers, so build() has to come before either rebuild.
 */
#include "Tarnwick/UI/Settings/SettingsWindowController.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/SettingsModel.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/OverlayScrollStyle.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Controls/SettingsControls.h"
#include "Tarnwick/UI/Desktop/WindowFront.h"
#include "Tarnwick/UI/Settings/SettingsSidebar.h"
#include "Tarnwick/UI/Settings/SettingsTabs.h"

namespace tarnwick {

SettingsWindowController& SettingsWindowController::shared() {
    // Held through a pointer, so no destructor runs during static teardown, when the QApplication
    // may already be gone.
    static auto* controller = new SettingsWindowController(SettingsModel::shared());
    return *controller;
}

SettingsWindowController::SettingsWindowController(SettingsModel& model, QObject* parent)
    : QObject(parent), model_(model) {
    connect(&SettingsRouter::shared(), &SettingsRouter::selectedTabChanged, this, [this] {
        // Before the first show there is nothing to update, and no change is lost: show() reads
        // the router's current tab when it fills the window.
        if (window_) rebuildPage();
    });
    connect(&L10n::shared(), &L10n::languageDidChange, this, [this] {
        if (window_) rebuildAll();
    });
}

void SettingsWindowController::show() {
    ThemeStore::shared().reloadUserThemes();
    if (!window_) {
        TWDebugLog::log("settings: window created");
        window_ = new QWidget(nullptr, Qt::Window);
        window_->setObjectName(QStringLiteral("settingsWindow"));
        window_->setWindowTitle(QString());
        window_->setMinimumSize(minimumSize);
        window_->resize(windowSize);
        // Esc closes it, as a desktop's preferences windows do; a shortcut
        // being recorded claims Esc first (it cancels the recording).
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window_, window_.data(), &QWidget::close);
        escape->setContext(Qt::WindowShortcut);
        build();
        window_->installEventFilter(this);
        // Centres windowSize in the area left free by panels. With 1920 x 1040 available at the
        // origin, the top left corner lands at (580, 260).
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), windowSize);
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    // The model is read before the page is made, because new controls take their starting values
    // from it.
    model_.reload();
    rebuildPage();
    WindowFront::bring(*window_);
}

QWidget* SettingsWindowController::visibleWindow() const {
    return window_ && window_->isVisible() ? window_.data() : nullptr;
}

// Lays out the fixed frame only. The titles stay blank and `page_` null until rebuildPage() runs,
// which show() does right after.
void SettingsWindowController::build() {
    auto* root = new QHBoxLayout(window_);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    sidebar_ = new SettingsSidebar;
    root->addWidget(sidebar_);

    auto* scroll = scroll_ = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The thin bar of the application's other lists, not Fusion's with arrows.
    applyOverlayScrollerStyle(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 30, 28, 28);
    column->setSpacing(0);
    title_ = new PlainLabel;
    QFont tf = title_->font();
    tf.setPointSize(17);
    tf.setBold(true);
    title_->setFont(tf);
    title_->setAlignment(Qt::AlignHCenter);
    subtitle_ = new PlainLabel;
    QFont sf = subtitle_->font();
    sf.setPointSize(10);
    subtitle_->setFont(sf);
    subtitle_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_);
    column->addSpacing(4);
    column->addWidget(subtitle_);
    column->addSpacing(22);
    // A nested layout for the page alone, so a swap leaves the titles above and the stretch below
    // where they are.
    pageHolder_ = new QVBoxLayout;
    pageHolder_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(pageHolder_);
    // The scroll area stretches its content to the full height; this takes up the rest and keeps a
    // short page at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);
}

void SettingsWindowController::rebuildPage() {
    const SettingsTab tab = SettingsRouter::shared().selectedTab();
    title_->setText(QString::fromStdString(settingsTabTitle(tab)));
    subtitle_->setText(QString::fromStdString(settingsTabSubtitle(tab)));
    // The title's colour is the window's own; the subtitle's is a shade of it.
    QPalette sp = subtitle_->palette();
    // Derived from the title, whose palette is never altered here. The subtitle already carries
    // the shade set by the previous rebuild, so starting from it would shade a shade.
    sp.setColor(QPalette::WindowText, secondaryColor(*title_));
    subtitle_->setPalette(sp);
    if (page_) {
        pageHolder_->removeWidget(page_);
        // Deletion waits for the event loop, since the change may have been triggered by a control
        // on this very page that is still handling its signal. Hiding it keeps the old page from
        // showing beside the new one meanwhile.
        page_->deleteLater();
        page_->hide();
    }
    page_ = makeSettingsPage(tab, model_);
    page_->setObjectName(
        QString::fromLatin1(tabInfo(tab).rawValue.data(), static_cast<qsizetype>(tabInfo(tab).rawValue.size())));
    pageHolder_->addWidget(page_);
    // An empty `shownTab_` differs from every tab, so the first page starts at the top as well.
    // Rebuilding the same tab, after a language change for instance, keeps the scroll position.
    if (shownTab_ != tab) scroll_->verticalScrollBar()->setValue(0);
    shownTab_ = tab;
}

// The rebuild is queued so that widgets are not replaced while the palette event is still being
// delivered. The window is checked again when the call runs, and the event itself is always passed
// on.
bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    // The rows and labels take their colours from the palette when they are
    // made: a new application palette (a theme change) makes them again.
    if (watched == window_ && event->type() == QEvent::ApplicationPaletteChange)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (window_) rebuildAll();
            },
            Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void SettingsWindowController::rebuildAll() {
    // The sidebar is rebuilt in place: its rows and heading carry texts.
    auto* root = static_cast<QHBoxLayout*>(window_->layout());
    auto* fresh = new SettingsSidebar;
    // Replacing keeps the new column in the old one's place at the left; adding it would put it
    // after the scroll area. The selection survives because it lives in the router.
    root->replaceWidget(sidebar_, fresh);
    sidebar_->deleteLater();
    sidebar_->hide();
    sidebar_ = fresh;
    rebuildPage();
}

}  // namespace tarnwick
