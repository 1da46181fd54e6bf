/*
 * Builds one menu bar per main window from the shared command table and sends a chosen item to
 * whichever live object has a slot named after its selector. rebuild() makes the actions and then
 * calls applyBindings(), which gives them their chords and takes clashing ones from the window.
 * updateEnabled() and trigger() both ask responder(), so an item is greyed out by the same search
 * that would run it. Actions are tied to their commands by table index, so the table must keep its
 * order while they live.
 */
#include "Tarnwick/UI/Window/MainMenu.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Keys/KeyBindings.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Update/UpdaterController.h"
#include "Tarnwick/UI/Controls/ChordKeys.h"
#include "Tarnwick/UI/Desktop/ApplicationHide.h"
#include "Tarnwick/UI/Desktop/UpdatePrompt.h"
#include "Tarnwick/UI/Desktop/WindowFront.h"
#include "Tarnwick/UI/Onboarding/OnboardingWindowController.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"

namespace tarnwick {

namespace {

constexpr std::string_view broadcastSelector = "toggleBroadcastInput:";
constexpr std::string_view updateSelector = "checkForUpdates:";

// Weak entries: a menu is a child of its window and dies with it, leaving a null that of() skips
// and all() removes.
std::vector<QPointer<MainMenu>>& liveMenus() {
    static std::vector<QPointer<MainMenu>> menus;
    return menus;
}

// A numbered tab item puts its argument into the translated text, so argument 3 is what fills the
// placeholder. Commands without a title key show the same fixed title in every language.
QString titleOf(const MenuCommand& c) {
    if (!c.titleKey.empty()) {
        if (c.selector == "selectTabByNumber:" && c.argument)
            return QString::fromStdString(L10n::shared().format(c.titleKey, {std::int64_t{*c.argument}}));
        return L10n::shared().text(c.titleKey);
    }
    return QString::fromStdString(c.fixedTitle);
}

// The slot a selector names: "newTab:" → "newTab".
QByteArray slotName(const std::string& selector) {
    std::string s = selector;
    if (!s.empty() && s.back() == ':') s.pop_back();
    return QByteArray::fromStdString(s);
}

// The index of the slot that answers a command, or -1. The signature must match exactly:
// "selectTabByNumber:" with an argument looks for selectTabByNumber(int), while "newTab:" looks
// for newTab(). An overload of the other form does not count.
int findMethod(const QObject* o, const QByteArray& name, bool withArgument) {
    const QMetaObject* mo = o->metaObject();
    const int index = mo->indexOfMethod(name + (withArgument ? "(int)" : "()"));
    if (index < 0) return -1;
    // Qt's own slots are no answers: every widget has a hide(), and "hide:"
    // would hide the focused view instead of the application.
    const QMetaObject& base = o->isWidgetType() ? QWidget::staticMetaObject : QObject::staticMetaObject;
    // Method indexes count inherited methods first, so anything below the base's methodCount() was
    // declared by the base or above it.
    if (index < base.methodCount()) return -1;
    return mo->method(index).methodType() == QMetaMethod::Signal ? -1 : index;
}

// US layout: the symbol Shift makes of a key, so a chord on "]" is found
// when the system reports "}" with Shift held.
}  // namespace

MainMenu::MainMenu(QMainWindow* window) : QObject(window), window_(window) {}

// Null without a window. The menu is parented to the window, which owns it, so callers must not
// delete it.
MainMenu* MainMenu::install(QMainWindow* window) {
    if (!window) return nullptr;
    if (auto* existing = of(window)) return existing;
    auto* menu = new MainMenu(window);
    liveMenus().emplace_back(menu);
    menu->rebuild();
    return menu;
}

// Compares with the main window itself: a child widget of that window gets null, so pass its
// window().
MainMenu* MainMenu::of(const QWidget* window) {
    for (const auto& m : liveMenus())
        if (m && m->window_ == window) return m;
    return nullptr;
}

std::vector<MainMenu*> MainMenu::all() {
    // Dead entries go first, so the result holds no nulls. It is a copy, so a loop over it is not
    // disturbed if liveMenus() changes, but its plain pointers are good only while the windows
    // live.
    std::erase_if(liveMenus(), [](const QPointer<MainMenu>& m) { return !m; });
    std::vector<MainMenu*> out;
    for (const auto& m : liveMenus()) out.push_back(m);
    return out;
}

void MainMenu::rebuildAll() {
    for (MainMenu* m : all()) m->rebuild();
}

void MainMenu::applyBindingsAll() {
    for (MainMenu* m : all()) m->applyBindings();
}

QMainWindow* MainMenu::window() const { return window_; }

QMenuBar* MainMenu::bar() const { return window_ ? window_->menuBar() : nullptr; }

QKeySequence MainMenu::sequence(const KeyChord& chord) { return chordkeys::sequence(chord); }

QList<QKeySequence> MainMenu::sequences(const KeyChord& chord) { return chordkeys::sequences(chord); }

void MainMenu::rebuild() {
    if (!window_) return;
    QMenuBar* menuBar = window_->menuBar();
    menuBar->clear();
    // Deferred deletion, because a rebuild can be started from one of these actions, whose signal
    // is then still being delivered.
    for (auto& [index, action] : actions_)
        if (action) action->deleteLater();
    actions_.clear();
    // The index holds positions in actions_, which mean nothing once that list has been emptied.
    keyIndexStale_ = true;
    windowListActions_.clear();
    const auto& table = mainMenuTable();
    for (const std::string& title : mainMenuTitles()) {
        QMenu* menu = menuBar->addMenu(QString::fromStdString(title));
        // Enabled states depend on the focus, so they are worked out when the menu opens and not
        // when it is built.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { updateEnabled(menu); });
        connect(menu, &QMenu::aboutToHide, this, [menu] {
            // Shortcuts of a disabled action never fire: enabled again while closed.
            for (QAction* a : menu->actions()) a->setEnabled(true);
        });
        if (title == "Window") windowMenu_ = menu;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const MenuCommand& c = table[i];
            // The table is walked once per title, so items keep the table's order within their
            // menu. Separators and a left-out update item get no entry in actions_, which is why
            // each entry carries its own table index.
            if (c.menu != title) continue;
            if (c.selector == updateSelector && !UpdaterController::shared().isConfigured()) continue;
            if (c.kind == MenuCommand::Kind::separator) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(titleOf(c));
            a->setCheckable(c.selector == broadcastSelector);
            a->setShortcutContext(Qt::WindowShortcut);
            a->setData(static_cast<qulonglong>(i));
            connect(a, &QAction::triggered, this, [this, i] { trigger(i); });
            // Covers shortcuts set by applyBindings() as well as by anybody else holding the
            // action.
            connect(a, &QAction::changed, this, [this] { keyIndexStale_ = true; });
            connect(a, &QObject::destroyed, this, [this] { keyIndexStale_ = true; });
            actions_.emplace_back(i, a);
        }
    }
    applyBindings();
    TWDebugLog::log("menu: built in " + std::string(languageCode(L10n::shared().language())));
}

void MainMenu::applyBindings() {
    const auto& table = mainMenuTable();
    std::vector<KeyBindings::Item> items;
    items.reserve(actions_.size());
    // One item per entry, even for an action that is gone: items[k] must stay the partner of
    // actions_[k] for the loop that reads the applied chords back.
    for (const auto& [index, action] : actions_) {
        const MenuCommand& c = table[index];
        KeyBindings::Item item;
        item.selector = c.selector;
        item.tag = c.tag;
        item.title = action ? action->text().toStdString() : std::string();
        item.path = {c.menu};
        item.built = c.chord;
        items.push_back(std::move(item));
    }
    KeyBindings::registerAndApply(items, true);
    for (std::size_t k = 0; k < actions_.size(); ++k)
        if (QAction* a = actions_[k].second) a->setShortcuts(sequences(items[k].applied));
    // Must follow the loop above, since it asks which chords the menu's actions now listen to.
    releaseWindowShortcuts();
}

// The window's own chord actions made before the menu existed would make
// every shared chord ambiguous: the menu takes them over.
void MainMenu::releaseWindowShortcuts() {
    if (!window_) return;
    for (QAction* a : window_->actions()) {
        if (a->shortcut().isEmpty()) continue;
        const QKeyCombination k = a->shortcut()[0];
        // Only window actions whose first key the menu answers lose their shortcut; the others
        // keep working.
        if (actionForKey(k)) a->setShortcut(QKeySequence());
    }
}

QAction* MainMenu::action(std::string_view selector, int tag) const {
    const auto& table = mainMenuTable();
    for (const auto& [index, action] : actions_)
        if (table[index].selector == selector && table[index].tag == tag) return action;
    return nullptr;
}

// Looks the key up in up to three forms: as reported, without the keypad flag, and as the
// unshifted key with Shift. A reported "}" is thus also tried as Shift with "]".
QAction* MainMenu::actionForKey(QKeyCombination key) const {
    std::vector<QKeyCombination> forms{key};
    const Qt::KeyboardModifiers mods = key.keyboardModifiers() & ~Qt::KeypadModifier;
    forms.emplace_back(mods, key.key());
    const int k = static_cast<int>(key.key());
    if (k > 0 && k < 0x80)
        if (char base = chordkeys::unshifted(QChar(k)))
            forms.emplace_back(mods | Qt::ShiftModifier, chordkeys::qtKeyFor(std::string(1, base)));
    if (keyIndexStale_) rebuildKeyIndex();
    // The list's size stands for "not found". If the forms match entries 12 and 7, entry 7 wins,
    // so the earlier menu item takes precedence whichever form matched.
    std::size_t first = actions_.size();
    for (const auto& f : forms)
        if (const auto it = keyIndex_.find(f.toCombined()); it != keyIndex_.end()) first = std::min(first, it->second);
    return first < actions_.size() ? actions_[first].second.data() : nullptr;
}

void MainMenu::rebuildKeyIndex() const {
    keyIndex_.clear();
    for (std::size_t k = 0; k < actions_.size(); ++k) {
        const QAction* action = actions_[k].second;
        if (!action) continue;
        // Only the first key of a sequence counts. emplace() leaves an existing entry alone, so of
        // two actions with one chord the earlier keeps it.
        for (const QKeySequence& seq : action->shortcuts())
            if (!seq.isEmpty()) keyIndex_.emplace(seq[0].toCombined(), k);
    }
    keyIndexStale_ = false;
}

// The chain runs from the most specific object to the most general, and the first match wins: a
// focused pane can answer a selector before its window or the application does.
QObject* MainMenu::responder(const std::string& selector, bool withArgument) const {
    const QByteArray name = slotName(selector);
    std::vector<QObject*> chain;
    // Focus in another window is ignored, so this bar does not act on a widget outside its own
    // window.
    if (QWidget* focus = QApplication::focusWidget(); focus && window_ && focus->window() == window_)
        for (QWidget* w = focus; w; w = w->parentWidget()) chain.push_back(w);
    if (window_) chain.push_back(window_);
    if (AppDelegate* d = AppDelegate::shared()) {
        for (TerminalWindowController* c : d->controllers())
            if (c->window() == window_) chain.push_back(c);
        chain.push_back(d);
    }
    chain.push_back(const_cast<MainMenu*>(this));
    for (QObject* o : chain)
        if (findMethod(o, name, withArgument) >= 0) return o;
    return nullptr;
}

// The receiver is chosen at the click and the call is queued. A focus change in between does not
// redirect the command, and a receiver destroyed by then drops it silently.
void MainMenu::trigger(std::size_t index) {
    const MenuCommand& c = mainMenuTable()[index];
    QObject* target = responder(c.selector, c.argument.has_value());
    if (!target) {
        QApplication::beep();
        return;
    }
    TWDebugLog::log("menu: " + commandID(c.selector, c.tag) + " → " + target->metaObject()->className());
    const QMetaMethod method =
        target->metaObject()->method(findMethod(target, slotName(c.selector), c.argument.has_value()));
    QPointer<QObject> weak(target);
    const std::optional<int> argument = c.argument;
    // Later, on a clean stack: the action may close the pane that has focus.
    QMetaObject::invokeMethod(
        qApp,
        [weak, method, argument] {
            if (!weak) return;
            if (argument)
                method.invoke(weak.data(), Qt::DirectConnection, Q_ARG(int, *argument));
            else
                method.invoke(weak.data(), Qt::DirectConnection);
        },
        Qt::QueuedConnection);
}

void MainMenu::updateEnabled(QMenu* menu) {
    const auto& table = mainMenuTable();
    for (const auto& [index, action] : actions_) {
        // Each opening menu updates only its own items; the rest wait until their menu opens.
        if (!action || !menu->actions().contains(action.data())) continue;
        const MenuCommand& c = table[index];
        action->setEnabled(responder(c.selector, c.argument.has_value()) != nullptr);
        if (c.selector == broadcastSelector) action->setChecked(activeTabBroadcasts());
    }
    if (menu == windowMenu_) fillWindowList(menu);
}

// False when this window has no controller or no active tab.
bool MainMenu::activeTabBroadcasts() const {
    if (AppDelegate* d = AppDelegate::shared())
        for (TerminalWindowController* c : d->controllers())
            if (c->window() == window_ && c->activeSession()) return c->activeSession()->broadcastEnabled;
    return false;
}

void MainMenu::fillWindowList(QMenu* menu) {
    for (auto& a : windowListActions_)
        if (a) {
            // Removed at once as well as deleted later, since until the deletion the old entries
            // would show beside the new ones.
            menu->removeAction(a);
            a->deleteLater();
        }
    windowListActions_.clear();
    AppDelegate* d = AppDelegate::shared();
    if (!d) return;
    // Kept in the same list as the window entries, so the next opening removes the separator with
    // them.
    windowListActions_.emplace_back(menu->addSeparator());
    for (TerminalWindowController* c : d->controllers()) {
        QMainWindow* w = c->window();
        if (!w) continue;
        QAction* a = menu->addAction(w->windowTitle());
        a->setCheckable(true);
        a->setChecked(w == window_);
        // The window may close while its entry is still in the menu, so choosing it then does
        // nothing.
        QPointer<QMainWindow> target(w);
        connect(a, &QAction::triggered, this, [target] {
            if (target) WindowFront::bring(*target);
        });
        windowListActions_.emplace_back(a);
    }
}

void MainMenu::orderFrontStandardAboutPanel() {
    // rich text: the application's own name and tagline only.
    QMessageBox::about(window_, QStringLiteral("About tarnwick"),
                       QStringLiteral("tarnwick\n%1").arg(L10n::shared().text("about.tagline")));
}

void MainMenu::showOnboardingGuide() { OnboardingWindowController::shared().show(false); }

void MainMenu::checkForUpdates() { UpdatePrompt::checkNow(); }

void MainMenu::hide() { ApplicationHide::hideAll(); }

// The delegate decides how to quit when there is one; a direct quit is only the fallback.
void MainMenu::terminate() {
    if (AppDelegate* d = AppDelegate::shared())
        d->requestQuit();
    else
        QApplication::quit();
}

void MainMenu::performMiniaturize() {
    if (window_) window_->showMinimized();
}

// Needs the built-in browser switched on and a focused pane in this window to open beside; lacking
// either, it returns without a beep.
void MainMenu::openBrowserPaneAction() {
    if (!AppSettings::builtinBrowser()) return;
    auto* delegate = WindowHost::shared();
    if (!delegate) return;
    TabHost* window = nullptr;
    for (TabHost* c : delegate->tabHosts())
        if (c->window() == this->window()) window = c;
    Session* session = window ? window->activeSession() : nullptr;
    Pane* from = session ? session->focusedPane() : nullptr;
    if (!from) return;
    Pane* opened = WebPanes::get().openBrowserPane(*window, *from, std::nullopt, std::nullopt, false, false);
    if (!opened) return;
    QPointer<Pane> weak(opened);
    // One turn of the event loop later the new pane may already be closed, hence the weak pointer.
    QTimer::singleShot(0, this, [weak] {
        if (!weak) return;
        WebPanes::get().focusBrowserURLField(*weak);
    });
}

}  // namespace tarnwick
