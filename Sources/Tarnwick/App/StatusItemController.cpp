/*
 * Runs the tray icon and its menu. A plain click brings the application forward, while a context
 * click or Ctrl+click opens the menu. The menu is built afresh for each popup, so its texts and
 * enabled entries reflect the moment it opens. Its entries act through the delegate, the notch
 * callbacks or the update prompt.
 */
#include "Tarnwick/App/StatusItemController.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QScreen>

#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Update/UpdaterController.h"
#include "Tarnwick/UI/Desktop/MenuBarIcon.h"
#include "Tarnwick/UI/Desktop/UpdatePrompt.h"
#include "Tarnwick/UI/Desktop/WindowFront.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

namespace {
QString text(const char* key) { return L10n::shared().text(key); }
}  // namespace

StatusItemController::StatusItemController(AppDelegate& app, Notch notch, QObject* parent)
    : QObject(parent), app_(app), notch_(std::move(notch)), tray_(new QSystemTrayIcon(this)) {
    // Tinted like the panel's text, as a template image would be.
    tray_->setIcon(MenuBarIcon::icon(QApplication::palette().color(QPalette::WindowText)));
    tray_->setToolTip(QStringLiteral("tarnwick"));
    connect(tray_, &QSystemTrayIcon::activated, this, &StatusItemController::clicked);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) TWDebugLog::log("status: no system tray; the icon waits for one");
    tray_->show();
}

StatusItemController::~StatusItemController() {
    // The menu has no parent, so destroying this object would not take an open one along.
    if (menu_) menu_->deleteLater();
}

// Both checks are needed: show() is called even without a system tray, so isVisible() alone does
// not prove there is an icon.
bool StatusItemController::available() const { return QSystemTrayIcon::isSystemTrayAvailable() && tray_->isVisible(); }

QString StatusItemController::toolTip() const { return tray_->toolTip(); }

QRect StatusItemController::geometry() const { return tray_->geometry(); }

QMenu* StatusItemController::buildMenu() {
    auto* menu = new QMenu;
    // Closing frees the menu; a caller that never shows it has to delete it itself.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(text("status.revealWindow"), this, &StatusItemController::revealPrimary);
    menu->addAction(text("menu.newWindow"), QKeySequence(QStringLiteral("Ctrl+Shift+N")), &app_,
                    [this] { app_.newWindow(); });
    QAction* notch = menu->addAction(text("status.openInNotch"), this, [this] { notch_.openTab(); });
    // Read once, so an open menu does not follow a later change of the connection.
    notch->setEnabled(notch_.connected());
    menu->addSeparator();
    menu->addAction(text("menu.settings"), QKeySequence(QStringLiteral("Ctrl+Shift+,")), &app_,
                    [this] { app_.openSettings(); });
    if (UpdaterController::shared().isConfigured())
        menu->addAction(text("menu.check_updates"), this, &StatusItemController::checkForUpdates);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quit tarnwick"), QKeySequence(QStringLiteral("Ctrl+Shift+Q")), &app_,
                    [this] { app_.requestQuit(); });
    return menu;
}

// Positions depend on the updater: of six entries index 4 is the update check, of five it is Quit.
std::vector<StatusItemController::MenuItem> StatusItemController::items(const QMenu& menu) {
    std::vector<MenuItem> out;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator()) out.push_back({action->text().toStdString(), action->isEnabled()});
    return out;
}

// Double and middle clicks match neither branch and do nothing.
void StatusItemController::clicked(QSystemTrayIcon::ActivationReason reason) {
    const bool control = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    if (reason == QSystemTrayIcon::Context || (reason == QSystemTrayIcon::Trigger && control))
        showMenu();
    else if (reason == QSystemTrayIcon::Trigger)
        revealPrimary();
}

void StatusItemController::showMenu() {
    if (menu_) menu_->close();
    menu_ = buildMenu();
    // Just under the icon when the tray tells where it is, else at the
    // pointer.
    const QRect icon = tray_->geometry();
    // An icon at (1000, 0) of 24 by 24 has its bottom left at (1000, 23), so the menu opens at
    // (1000, 27).
    menu_->popup(icon.isValid() ? icon.bottomLeft() + QPoint(0, 4) : QCursor::pos());
}

// An active notch viewport goes first and ends the call; otherwise the window opened earliest is
// raised, or a new one made.
void StatusItemController::revealPrimary() {
    if (notch_.viewportActive()) {
        notch_.promoteToWindow();
        return;
    }
    const auto controllers = app_.controllers();
    if (controllers.empty()) {
        app_.newWindow();
        return;
    }
    QWidget* window = controllers.front()->window();
    if (!window) return;
    // The origin counts as not yet placed. On an available area of 1920 by 1040 at (0, 0), an 800
    // by 600 window moves to (959 - 399, 519 - 299) = (560, 220).
    if (window->pos() == QPoint(0, 0))
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    WindowFront::bring(*window);
}

void StatusItemController::checkForUpdates() { UpdatePrompt::checkNow(); }

}  // namespace tarnwick
