// The test driver's broadcast commands: "broadcast" toggles the input
// broadcast of a pane's tab; "broadcastState" reports the tab's flags and each
// pane's state and chip text; "settingBool" stores one of the switches the
// notices, the paste question, auto-copy and the built-in panes read.
#include <set>

#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneHeaderChips.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// These words are part of the reply that tests compare against, so changing one changes the
// driver's protocol.
const char* stateName(Pane::BroadcastState state) {
    switch (state) {
        case Pane::BroadcastState::off: return "off";
        case Pane::BroadcastState::on: return "on";
        case Pane::BroadcastState::paused: return "paused";
    }
    // Reached only by a value outside the enumerators above. With no default case, a compiler can
    // warn when a new state is left out.
    return "off";
}

// The request names a pane, but the flag belongs to its session and so affects the whole tab. This
// flips the flag rather than setting it: two calls cancel out, and the reply gives the value after
// the flip.
json broadcast(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    pane->session()->toggleBroadcast();
    return {{"enabled", pane->session()->broadcastEnabled}};
}

json broadcastState(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    json panes = json::array();
    for (const auto& p : pane->session()->panes) {
        // Stays null for a pane without a broadcast chip, so a test can tell a missing chip from
        // one with empty text.
        json chip = nullptr;
        if (HeaderChipView* badge = p->chips().broadcastChip()) chip = {{"text", badge->text().toStdString()}};
        panes.push_back({{"id", p->dragID()}, {"state", stateName(p->broadcastState())}, {"chip", chip}});
    }
    return {
        {"enabled", pane->session()->broadcastEnabled}, {"paused", pane->session()->broadcastPaused}, {"panes", panes}};
}

json settingBool(const json& request) {
    const auto key = field::string(request, "key");
    const auto value = field::boolean(request, "value");
    // Tests whether the value is present, not whether it is true, so a request that stores false
    // passes.
    if (!key || !value) return field::error("need key/value");
    // Restricts what a test can write: "confirmPaste" is stored, while a key outside this set
    // returns "unknown key" before anything is written.
    static const std::set<std::string> known = {"agentNotifications", "notifyCompletion", "confirmPaste",
                                                "autoCopy",           "builtinBrowser",   "builtinMarkdown"};
    if (!known.contains(*key)) return field::error("unknown key");
    AppSettings::writeBool(key->c_str(), *value);
    return {{"ok", true}};
}

}  // namespace

void registerBroadcastCommands(TestDriver& driver) {
    driver.registerCommand("broadcast", broadcast);
    driver.registerCommand("broadcastState", broadcastState);
    driver.registerCommand("settingBool", settingBool);
}

}  // namespace tarnwick
