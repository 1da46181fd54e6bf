// The test driver's saved-window commands: "saveState" exports every
// window's saved tabs; "restoreTabs" (test instance only) builds windows
// from such an export once it passes the launch's strict check.
#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Panes/SavedLayoutJSON.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Core/Windows/SavedWindowsStore.h"
#include "Tarnwick/Driver/TestDriverCommands.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

json saveState(const json&) {
    panes::SavedWindows windows;
    if (AppDelegate* d = AppDelegate::shared())
        for (TerminalWindowController* c : d->controllers()) windows.push_back(c->savedTabs());
    try {
        return panes::toJSON(windows);
    } catch (const json::exception&) {
        return field::error("encode failed");
    }
}

json restoreTabs(const json& request) {
    AppDelegate* d = AppDelegate::shared();
    if (!d || !AppDelegate::e2eSecondInstance()) return field::error("restoreTabs is e2e-only");
    const json* tabs = field::array(request, "tabs");
    if (!tabs) return field::error("bad tabs payload");
    auto windows = panes::windowsFromJSON(*tabs);
    if (!windows) return field::error("bad tabs payload");
    // What a launch would refuse is refused here too, so an export that
    // restores here restores at the next launch.
    if (!SavedWindowsStore::strictValidWindows(tabs->dump())) return field::error("tabs fail the launch check");
    return {{"built", d->buildWindows(*windows, true)}};
}

}  // namespace

void registerSaveCommands(TestDriver& driver) {
    driver.registerCommand("saveState", saveState);
    driver.registerCommand("restoreTabs", restoreTabs);
}

}  // namespace tarnwick
