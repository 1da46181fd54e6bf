// The test driver's quota commands: "quota" (what the quota service holds
// and which providers are in outage), "quotaRefresh", "outage", and the
// sidebar's quota panel: "quotaPanel", "quotaPanelToggle" and
// "quotaPanelAction".
#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>

#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Quota/QuotaService.h"
#include "Tarnwick/Core/Quota/StatusPageService.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Quota/QuotaPanelView.h"
#include "Tarnwick/UI/Quota/QuotaTileViews.h"
#include "Tarnwick/UI/Splits/PaneViews.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Starting from an explicit array makes the reply an empty list, not null, when no provider is in
// outage.
json outageList() {
    json list = json::array();
    for (const auto& agent : StatusPageService::shared().outage()) list.push_back(agent);
    return list;
}

json quota(const json&) {
    const QuotaService& service = QuotaService::shared();
    json reply = service.heldJson();
    reply["outage"] = outageList();
    reply["refreshing"] = service.refreshing();
    return reply;
}

// The reply doesn't carry the refreshed figures. It tells whether a refresh is under way once
// refresh() has returned; "quota" gives the held data and the same flag for polling.
json quotaRefresh(const json& request) {
    const bool force = field::boolean(request, "force").value_or(false);
    QuotaService::shared().refresh(force);
    return {{"ok", true}, {"refreshing", QuotaService::shared().refreshing()}};
}

json outage(const json& request) {
    StatusPageService::shared().debugOutage(field::string(request, "agent").value_or("claude"));
    // The list is read after debugOutage(), so the reply shows the outages as the call left them.
    return {{"ok", true}, {"outage", outageList()}};
}

// The panel of the window holding pane "id", else of the first window.
QuotaPanelView* panelFor(const json& request) {
    AppDelegate* app = AppDelegate::shared();
    if (!app) return nullptr;
    TerminalWindowController* controller = nullptr;
    // The first window is used only when "id" is absent. An id that names no session, or a session
    // that isn't a pane in a window, leaves the controller null and yields no panel, so a mistyped
    // id can't act on another window.
    if (auto id = field::string(request, "id")) {
        auto pane = std::dynamic_pointer_cast<TerminalWindowController::Pane>(SessionPool::shared().session(*id));
        if (pane && pane->session()) controller = pane->session()->controller.data();
    } else if (!app->controllers().empty()) {
        controller = app->controllers().front();
    }
    // qobject_cast passes null through and also gives null for a widget of another type, so
    // callers have one null check to make.
    return controller ? qobject_cast<QuotaPanelView*>(controller->quotaPanel()) : nullptr;
}

// Starts from the model's description and adds what only the live widgets know, so a test can
// compare the two.
json panelInfo(QuotaPanelView& panel) {
    json reply = quotapanel::describe(panel.model());
    // What the chips' marks really do, not what the model asked of them.
    const auto marks = panel.findChildren<QuotaAgentMark*>();
    auto& chips = reply["chips"];
    // Chip i is paired with the i-th mark found, so the marks must be found in the order of the
    // model's chips. The loop stops at the shorter list: with three chips and two marks, the third
    // chip gets no "blinking" key.
    for (std::size_t i = 0; i < chips.size() && i < static_cast<std::size_t>(marks.size()); ++i)
        chips[i]["blinking"] = marks[static_cast<qsizetype>(i)]->blinking();
    // isHidden() asks about the panel's own flag, so a panel inside a window that isn't shown
    // still counts as visible here.
    reply["visible"] = !panel.isHidden();
    reply["height"] = panel.height();
    // Three answers are possible: null without a chevron, "down" while it is open and "up" while
    // it is closed.
    reply["chevron"] = panel.chevron() ? json(panel.chevronOpen() ? "down" : "up") : json(nullptr);
    return reply;
}

json quotaPanel(const json& request) {
    QuotaPanelView* panel = panelFor(request);
    if (!panel) return field::error("no quota panel");
    return panelInfo(*panel);
}

json quotaPanelToggle(const json& request) {
    QuotaPanelView* panel = panelFor(request);
    if (!panel) return field::error("no quota panel");
    panel->toggleTiles();
    return panelInfo(*panel);
}

// Runs a control's selector; a removal's alert is answered at once (Remove
// unless "answer" is "cancel", the box from "deleteDir"). "detached" runs
// it in a panel outside any terminal window.
json quotaPanelAction(const json& request) {
    const auto action = field::string(request, "action");
    if (!action) return field::error("action required");
    const auto account = field::string(request, "account");
    // Owns the detached panel until the function returns. It is declared outside the branch
    // because panel, a plain pointer, is still used below, as is the alert obtained from it.
    std::unique_ptr<QuotaPanelView> detached;
    QuotaPanelView* panel = nullptr;
    if (field::boolean(request, "detached").value_or(false)) {
        detached = std::make_unique<QuotaPanelView>();
        panel = detached.get();
    } else {
        panel = panelFor(request);
    }
    if (!panel) return field::error("no quota panel");
    // The account stays optional and is handed on even when absent; only a false result from
    // perform() is reported as an unknown action.
    if (!panel->perform(*action, account)) return field::error("unknown action");
    json reply{{"ok", true}};
    if (QMessageBox* alert = panel->removalAlert()) {
        // The text is copied before a button is clicked, since the click answers the alert.
        reply["alert"] = alert->text().toStdString();
        // The box has to be set before the click, so that its state is in place when the answer is
        // handled. An absent "deleteDir" clears it.
        alert->checkBox()->setChecked(field::boolean(request, "deleteDir").value_or(false));
        const bool cancel = field::string(request, "answer").value_or("remove") == "cancel";
        // Buttons are matched by object name, not by their label, so rewording a label doesn't
        // affect this, but renaming the object does.
        for (QAbstractButton* button : alert->buttons())
            if (button->objectName() == (cancel ? "cancel" : "remove")) button->click();
    }
    return reply;
}

}  // namespace

void registerQuotaCommands(TestDriver& driver) {
    driver.registerCommand("quota", quota);
    driver.registerCommand("quotaRefresh", quotaRefresh);
    driver.registerCommand("outage", outage);
    driver.registerCommand("quotaPanel", quotaPanel);
    driver.registerCommand("quotaPanelToggle", quotaPanelToggle);
    driver.registerCommand("quotaPanelAction", quotaPanelAction);
}

}  // namespace tarnwick
