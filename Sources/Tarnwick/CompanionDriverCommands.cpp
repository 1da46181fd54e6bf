// The test driver's commands for the application's links outside its
// windows: "statusItem" (the tray icon, its menu, a click), "updater" (state,
// a check, a download), "mendlet" (the quick-fix bridge's connection),
// "notch" (the notch companion bridge's connection and pictures),
// "webhookNotify" and "webhookSend".
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>

#include "Tarnwick/AppDelegate.h"
#include "Tarnwick/Core/Companion/MendletBridge.h"
#include "Tarnwick/Core/Notifications/WebhookNotifier.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Core/Update/UpdaterController.h"
#include "Tarnwick/HarborBridge.h"
#include "Tarnwick/TestDriverCommands.h"
#include "Tarnwick/UI/StatusItemController.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Within the driver's reply deadline.
constexpr int waitMs = 4000;

// Runs the event loop from inside a command handler until the condition holds or the time is up.
// Other events are handled meanwhile, so state read before the call may have changed after it.
template <typename Done>
bool waitFor(Done done) {
    QDeadlineTimer deadline(waitMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Asked once more after the loop, so that work finished in the last slice counts as done even
    // though the deadline has passed.
    return done();
}

// The click is carried out first and the state read afterwards, so one request can click and see
// the outcome. An unknown click value is refused before anything is read; without "click" the
// command only reports.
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
    // Owns the menu only when it was built here; an open menu belongs to the controller and must
    // not be deleted. Declared at function level so that the menu outlives the listing of its
    // items.
    std::unique_ptr<QMenu> fresh;
    if (!menu) {
        fresh.reset(item->buildMenu());
        menu = fresh.get();
    }
    json items = json::array();
    for (const auto& i : StatusItemController::items(*menu))
        items.push_back({{"title", i.title}, {"enabled", i.enabled}});
    // "menuOpen" asks the controller again instead of testing the local pointer, which may be a
    // fresh menu built just for the listing. "geometry" is the array x, y, width, height.
    return {{"available", item->available()},
            {"tooltip", item->toolTip().toStdString()},
            {"menu", items},
            {"menuOpen", item->openMenu() != nullptr && item->openMenu()->isVisible()},
            {"geometry",
             {item->geometry().x(), item->geometry().y(), item->geometry().width(), item->geometry().height()}}};
}

// A request may hold both "check" and "download"; the check goes first, so the download can work
// from what it found. With neither, the present state is reported at once.
json updater(const json& request) {
    UpdaterController& u = UpdaterController::shared();
    using State = UpdaterController::State;
    const auto busy = [&u] { return u.state() == State::checking || u.state() == State::downloading; };
    if (field::boolean(request, "check").value_or(false)) {
        u.checkForUpdates();
        // The result is not looked at: when the time runs out the updater is still busy, and the
        // reply's "state" says so.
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
    // Present only when this request asked for a download, so a plain state query has no "path"
    // key at all.
    if (download) reply["path"] = u.path();
    return reply;
}

// Reads no request fields and waits for nothing: a snapshot of the bridge at this moment.
json mendlet(const json&) {
    const MendletBridge& bridge = MendletBridge::shared();
    return {{"connected", bridge.connected()}, {"retrySeconds", bridge.retrySeconds()}};
}

// A missing event is turned into an empty string and goes through the same lookup as a misspelt
// one. Title and looking have defaults, while the agent stays optional and is passed on as absent.
// The reply is what notify returned; nothing here waits for a delivery.
json webhookNotify(const json& request) {
    const auto event = WebhookNotifier::eventFromRawValue(field::string(request, "event").value_or(""));
    const auto id = field::string(request, "id");
    if (!event || !id) return field::error("event (done, failed, approval, input) and id are required");
    const bool notified = WebhookNotifier::shared().notify(*event, *id, field::string(request, "title").value_or(""),
                                                           field::string(request, "agent"),
                                                           field::boolean(request, "looking").value_or(false));
    return {{"notified", notified}};
}

json webhookSend(const json& request) {
    const auto message = field::string(request, "message");
    if (!message) return field::error("message is required");
    // Held jointly with the callback, which may run after the wait has given up and this frame is
    // gone. The optional inside tells "no answer yet" from an answer that is an empty text.
    auto result = std::make_shared<std::optional<std::string>>();
    WebhookNotifier::shared().send(*message, [result](const std::string& r) { *result = r; });
    waitFor([&] { return result->has_value(); });
    // Null means that no answer came within the wait; otherwise the text is the one the notifier
    // handed to the callback.
    return {{"result", result->has_value() ? json(**result) : json(nullptr)}};
}

// Like the quick-fix bridge's command, a plain reading of the bridge that neither connects nor
// starts anything itself.
json notch(const json&) {
    const HarborBridge& bridge = HarborBridge::shared();
    return {{"connected", bridge.connected()},
            {"lastDeclaredSessionCount", bridge.lastDeclaredSessionCount()},
            {"thumbs", bridge.thumbsRunning()},
            {"thumbsDir", HarborBridge::thumbsDir()}};
}

}  // namespace

// The strings are the command names a request uses, so renaming one breaks the scripts that send
// it; the handler functions can be renamed freely.
void registerCompanionCommands(TestDriver& driver) {
    driver.registerCommand("notch", notch);
    driver.registerCommand("statusItem", statusItem);
    driver.registerCommand("updater", updater);
    driver.registerCommand("mendlet", mendlet);
    driver.registerCommand("webhookNotify", webhookNotify);
    driver.registerCommand("webhookSend", webhookSend);
}

}  // namespace tarnwick
