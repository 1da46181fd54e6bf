#pragma once
// A window's menu bar, built from the key table in the current language,
// with the user's key bindings. An item's action goes to the first object
// that has a slot named like its selector ("newTab:" → newTab(), or
// newTab(int) for items that carry a number): the focused widget and its
// parents, the window, the window's controller, the application delegate,
// then the menu itself (about, hide, quit, minimise). Items nobody answers
// are shown disabled. Rebuilt on a language switch; main thread.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QKeyCombination>
#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include "Tarnwick/Core/Keys/KeyTable.h"

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

namespace tarnwick {

class MainMenu : public QObject {
    Q_OBJECT
public:
    // Builds the bar of `window` (once; later calls answer the same menu).
    static MainMenu* install(QMainWindow* window);
    static MainMenu* of(const QWidget* window);
    static std::vector<MainMenu*> all();
    static void rebuildAll();
    static void applyBindingsAll();

    QMenuBar* bar() const;
    QMainWindow* window() const;
    // The action of a command, or null.
    QAction* action(std::string_view selector, int tag = 0) const;
    // The enabled action a key would trigger, Shift's symbols included.
    QAction* actionForKey(QKeyCombination key) const;
    // The receiver of a selector now, or null.
    QObject* responder(const std::string& selector, bool withArgument) const;

    void rebuild();
    void applyBindings();

    static QKeySequence sequence(const KeyChord& chord);
    // The sequences an action listens to: the chord and, for a symbol that
    // needs Shift, the forms the keyboard may report it in.
    static QList<QKeySequence> sequences(const KeyChord& chord);

public Q_SLOTS:
    void orderFrontStandardAboutPanel();
    void hide();
    void terminate();
    void performMiniaturize();
    // The guide item: the first-run guide again, from its first page.
    void showOnboardingGuide();
    // "Check for Updates…": the updater checks now and shows what it found.
    void checkForUpdates();
    // A browser pane beside the focused pane (BrowserPaneContent.cpp).
    void openBrowserPaneAction();

private:
    explicit MainMenu(QMainWindow* window);
    void trigger(std::size_t index);
    void updateEnabled(QMenu* menu);
    void fillWindowList(QMenu* menu);
    // The checked state of "Broadcast Input to This Tab".
    bool activeTabBroadcasts() const;
    void releaseWindowShortcuts();
    void rebuildKeyIndex() const;

    QPointer<QMainWindow> window_;
    // Parallel to the table's items: the action built for each command.
    std::vector<std::pair<std::size_t, QPointer<QAction>>> actions_;
    // Every key press asks for its action: a shortcut's first key to the
    // first of actions_ listening to it, made again after any action changes.
    mutable std::unordered_map<int, std::size_t> keyIndex_;
    mutable bool keyIndexStale_ = true;
    QPointer<QMenu> windowMenu_;
    std::vector<QPointer<QAction>> windowListActions_;
};

}  // namespace tarnwick
