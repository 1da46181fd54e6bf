#pragma once
// The tray icon: the glyph with the tool tip "tarnwick"; a left click brings
// the terminal back (out of the notch when a pane is shown there, else its
// window, else a new one); a right click or Ctrl+click opens a short menu
// built afresh each time (show window, new window, open in notch, settings,
// check for updates when a feed is configured, quit). Without a tray: a log
// line only. Main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class QMenu;

namespace tarnwick {

class AppDelegate;

// The notch companion's side of the menu; without a companion bridge the
// notch is never connected nor showing a pane.
struct StatusItemNotch {
    std::function<bool()> connected = [] { return false; };
    std::function<bool()> viewportActive = [] { return false; };
    std::function<void()> promoteToWindow = [] {};
    std::function<void()> openTab = [] {};
};

class StatusItemController : public QObject {
    Q_OBJECT
public:
    using Notch = StatusItemNotch;
    explicit StatusItemController(AppDelegate& app, Notch notch = {}, QObject* parent = nullptr);
    ~StatusItemController() override;

    struct MenuItem {
        std::string title;
        bool enabled = true;
        bool operator==(const MenuItem&) const = default;
    };
    // A fresh menu; its items in order, separators left out.
    QMenu* buildMenu();
    static std::vector<MenuItem> items(const QMenu& menu);

    bool available() const;
    QString toolTip() const;
    // Where the tray shows the icon (empty when it does not say).
    QRect geometry() const;
    // A click as the tray reports it: Trigger with Ctrl held counts as a
    // right click.
    void clicked(QSystemTrayIcon::ActivationReason reason);
    void revealPrimary();
    // The menu last popped up, while open.
    QMenu* openMenu() const { return menu_; }

private:
    void showMenu();
    void checkForUpdates();

    AppDelegate& app_;
    Notch notch_;
    QSystemTrayIcon* tray_;
    QPointer<QMenu> menu_;
};

}  // namespace tarnwick
