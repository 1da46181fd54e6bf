// The test driver's commands for the application's links outside its
// windows: "statusItem" (the tray icon, its menu, a click), "updater" (state,
// a check, a download), "mendlet" (the quick-fix bridge's connection),
// "notch" (the notch companion bridge's connection and pictures, the notch
// panel and the presenter's window; {"stow": true} sends the key window),
// "webhookNotify", "webhookSend" and "webhookSettings" (stores the switches
// and the address, format and chat id the notifier reads at each send).
#include <algorithm>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/App/StatusItemController.h"
#include "Tarnwick/Core/Companion/MendletBridge.h"
#include "Tarnwick/Core/Notify/WebhookNotifier.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Core/Update/UpdaterController.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Companion/EmbeddedPresenter.h"
#include "Tarnwick/UI/Companion/HarborBridge.h"
#include "Tarnwick/UI/Companion/NotchViewport.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Within the driver's reply deadline.
constexpr int waitMs = 4000;

// Keeps the main thread's event loop turning until done() holds or 4000 ms have passed, because
// the results awaited here arrive through that loop. Each round handles pending events for up to
// 50 ms. Other timers and callbacks run meanwhile, so state read before the wait may be outdated
// after it.
template <typename Done>
bool waitFor(Done done) {
    QDeadlineTimer deadline(waitMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Asks once more, so a result that came in during the last round counts even if the deadline
    // has passed.
    return done();
}

// Performs the requested click first and then describes the icon, so the reply shows the click's
// effect. An unknown click word returns an error without clicking.
json statusItem(const json& request) {
    AppDelegate* app = AppDelegate::shared();
    StatusItemController* item = app ? app->statusItem() : nullptr;
    if (!item) return field::error("no status item");
    if (const auto click = field::string(request, "click")) {
        if (*click == "left")
            item->clicked(QSystemTrayIcon::Trigger);
        else if (*click == "right")
            item->clicked(QSystemTrayIcon::Context);
        else
            return field::error("click is left or right");
    }
    // The open menu when a click opened one, else a fresh one.
    QMenu* menu = item->openMenu();
    // Owns just the menu built for this reply and frees it on return. A menu opened by a click
    // belongs to the item, so it is held through the plain pointer and must not end up in here.
    std::unique_ptr<QMenu> fresh;
    if (!menu) {
        fresh.reset(item->buildMenu());
        menu = fresh.get();
    }
    json items = json::array();
    for (const auto& i : StatusItemController::items(*menu))
        items.push_back({{"title", i.title}, {"enabled", i.enabled}});
    // "menuOpen" asks the item again instead of looking at the menu listed above, which may be the
    // fresh one that was never shown.
    return {{"available", item->available()},
            {"tooltip", item->toolTip().toStdString()},
            {"menu", items},
            {"menuOpen", item->openMenu() != nullptr && item->openMenu()->isVisible()},
            {"geometry",
             {item->geometry().x(), item->geometry().y(), item->geometry().width(), item->geometry().height()}}};
}

// Without flags this only reports the state. With both "check" and "download" the check is waited
// for first, so the download starts from its result.
json updater(const json& request) {
    UpdaterController& u = UpdaterController::shared();
    using State = UpdaterController::State;
    // Reads the state on every call, which lets the waits below notice when it changes.
    const auto busy = [&u] { return u.state() == State::checking || u.state() == State::downloading; };
    if (field::boolean(request, "check").value_or(false)) {
        u.checkForUpdates();
        // The outcome of the wait is not used: after a timeout the reply goes out with the busy
        // state in it, and a test can ask again without flags.
        waitFor([&] { return !busy(); });
    }
    const bool download = field::boolean(request, "download").value_or(false);
    if (download) {
        u.download();
        waitFor([&] { return !busy(); });
    }
    json reply = {{"configured", u.isConfigured()},
                  {"state", UpdaterController::stateName(u.state())},
                  {"version", u.version() ? json(*u.version()) : json(nullptr)},
                  {"detail", u.detail()}};
    // Added whenever a download was requested, whatever came of it, so "state" has to be read
    // along with it.
    if (download) reply["path"] = u.path();
    return reply;
}

json mendlet(const json&) {
    const MendletBridge& bridge = MendletBridge::shared();
    return {{"connected", bridge.connected()}, {"retrySeconds", bridge.retrySeconds()}};
}

json webhookNotify(const json& request) {
    const auto event = WebhookNotifier::eventFromRawValue(field::string(request, "event").value_or(""));
    const auto id = field::string(request, "id");
    if (!event || !id) return field::error("event (done, failed, approval, input) and id are required");
    // Title, agent and looking may be missing: the title falls back to an empty text, looking to
    // false, and the agent is passed on as an empty optional. The reply repeats what notify
    // returned.
    const bool notified = WebhookNotifier::shared().notify(*event, *id, field::string(request, "title").value_or(""),
                                                           field::string(request, "agent"),
                                                           field::boolean(request, "looking").value_or(false));
    return {{"notified", notified}};
}

json webhookSend(const json& request) {
    const auto message = field::string(request, "message");
    if (!message) return field::error("message is required");
    // Shared between this function and the callback, since the send may finish after the wait has
    // given up and this function has returned. A reference to a local variable would dangle by
    // then.
    auto result = std::make_shared<std::optional<std::string>>();
    WebhookNotifier::shared().send(*message, [result](const std::string& r) { *result = r; });
    waitFor([&] { return result->has_value(); });
    // Null means that no result came within the wait; any text is the notifier's own result.
    return {{"result", result->has_value() ? json(**result) : json(nullptr)}};
}

// Each key is optional and a missing one keeps its stored value, so a test can change a single
// setting. The switches and the texts have separate loops because they are read and written as
// different types.
json webhookSettings(const json& request) {
    for (const char* key : {"webhookEnabled", "webhookOnDone", "webhookOnBlocked"})
        if (const auto value = field::boolean(request, key)) AppSettings::writeBool(key, *value);
    for (const char* key : {"webhookURL", "webhookFormat", "webhookChatID"})
        if (const auto value = field::string(request, key)) AppSettings::writeString(key, *value);
    return {{"ok", true}};
}

// Written as [x, y, width, height], so QRect(10, 20, 300, 200) becomes [10, 20, 300, 200].
json screenRect(const QRect& r) { return json::array({r.x(), r.y(), r.width(), r.height()}); }

// The notch panel as the companion's user sees it: the pane, the place, the
// header's texts, the pane's placeholder and where "Open in Window" is.
json viewportState() {
    // "pane" and "frame" are written as null when there is none, while "openInWindow",
    // "placeholder" and "panelVisible" are left out altogether. A reader has to handle both forms.
    const NotchViewport& viewport = NotchViewport::shared();
    json out = {{"active", viewport.active()}};
    const auto* pane = viewport.pane();
    out["pane"] = pane ? json(pane->dragID()) : json(nullptr);
    const auto frame = viewport.frame();
    out["frame"] = frame ? screenRect(*frame) : json(nullptr);
    out["title"] = viewport.titleText().toStdString();
    out["subtitle"] = viewport.subtitleText().toStdString();
    // The position is given only while the viewport is active, so a test does not click at the
    // place of a button that is out of use.
    if (const QPushButton* open = viewport.openInWindowButton(); open && viewport.active())
        out["openInWindow"] = screenRect(QRect(open->mapToGlobal(QPoint(0, 0)), open->size()));
    // The placeholder is found by its object name below the pane's container. If that name changes
    // where the widget is made, this key silently disappears from the reply.
    if (pane && pane->container())
        if (auto* placeholder = pane->container()->findChild<QWidget*>(QStringLiteral("lentPlaceholder")))
            if (auto* label = placeholder->findChild<QLabel*>()) out["placeholder"] = label->text().toStdString();
    if (const NotchViewportPanel* panel = viewport.panel()) out["panelVisible"] = panel->isVisible();
    return out;
}

// Each live pane's terminal background, 0xRRGGBB.
json paneBackgrounds() {
    // Keyed by pane id. An empty pool gives {}, and sessions that are not panes or have no
    // terminal view are skipped.
    json out = json::object();
    for (const auto& pooled : SessionPool::shared().sessions())
        if (auto* pane = dynamic_cast<TerminalWindowController::Pane*>(pooled.get());
            pane && TerminalPaneBody::viewOf(*pane))
            out[pane->dragID()] =
                HarborBridge::bgHex(engineView(TerminalPaneBody::viewOf(*pane))->nativeBackgroundColor());
    return out;
}

// The pane whose terminal has the keyboard focus, and its window's index.
json keyPane() {
    AppDelegate* app = AppDelegate::shared();
    QWidget* focus = QApplication::focusWidget();
    // Qt has no focus widget while none of the application's windows has the keyboard, which gives
    // null here.
    if (!app || !focus) return nullptr;
    // The focus may sit on the terminal view or on a widget inside it. Both tests are needed,
    // because isAncestorOf is false for the widget itself. The result is the pane's id alone.
    for (const auto& pooled : SessionPool::shared().sessions())
        if (auto* pane = dynamic_cast<TerminalWindowController::Pane*>(pooled.get());
            pane && TerminalPaneBody::viewOf(*pane) &&
            (focus == engineView(TerminalPaneBody::viewOf(*pane)) ||
             engineView(TerminalPaneBody::viewOf(*pane))->isAncestorOf(focus)))
            return pane->dragID();
    return nullptr;
}

// The two optional actions come first, so everything collected after them describes the state they
// left behind. Without an application delegate they are skipped and the bridge's values are still
// reported.
json notch(const json& request) {
    HarborBridge& bridge = HarborBridge::shared();
    AppDelegate* app = AppDelegate::shared();
    // The menu's "Send to Notch" on the key window.
    if (field::boolean(request, "stow").value_or(false) && app) app->stowToNotch();
    // A test's way into full screen: the first window.
    if (field::boolean(request, "fullScreen").value_or(false) && app && !app->controllers().empty())
        if (QWidget* window = app->controllers().front()->window()) window->showFullScreen();
    // Zero-based position of the presenter's controller in the application's list: the third one
    // gives 2. Stays null if the presenter has no controller or the list does not contain it.
    json presenterWindow = nullptr;
    if (app)
        if (TerminalWindowController* c = EmbeddedPresenter::shared().controller()) {
            // One local copy supplies both ends of the search and the subtraction, so the
            // iterators are sure to belong to the same container.
            const auto all = app->controllers();
            const auto it = std::find(all.begin(), all.end(), c);
            if (it != all.end()) presenterWindow = it - all.begin();
        }
    json windows = json::array();
    // Controllers without a window are passed over, so this list can be shorter than the
    // application's.
    if (app)
        for (TerminalWindowController* c : app->controllers())
            if (QWidget* window = c->window())
                windows.push_back({{"visible", window->isVisible()},
                                   {"fullScreen", window->isFullScreen()},
                                   {"active", c->activeIndex()},
                                   {"tabs", c->sessions().size()}});
    return {{"connected", bridge.connected()},
            {"lastDeclaredSessionCount", bridge.lastDeclaredSessionCount()},
            {"thumbs", bridge.thumbsRunning()},
            {"thumbsDir", HarborBridge::thumbsDir()},
            {"viewport", viewportState()},
            {"presenterWindow", presenterWindow},
            {"windows", windows},
            {"keyPane", keyPane()},
            {"backgrounds", paneBackgrounds()}};
}

}  // namespace

// Tests reach the functions by these strings, so renaming one here breaks the scripts that send
// it.
void registerCompanionCommands(TestDriver& driver) {
    driver.registerCommand("notch", notch);
    driver.registerCommand("statusItem", statusItem);
    driver.registerCommand("updater", updater);
    driver.registerCommand("mendlet", mendlet);
    driver.registerCommand("webhookNotify", webhookNotify);
    driver.registerCommand("webhookSend", webhookSend);
    driver.registerCommand("webhookSettings", webhookSettings);
}

}  // namespace tarnwick
