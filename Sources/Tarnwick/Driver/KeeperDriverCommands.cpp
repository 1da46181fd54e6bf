// The test driver's keeper and lending commands: "keeperReconnect",
// "closePane", "lend" and "return".
#include <QPointer>
#include <QWidget>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Keeper/KeeperManager.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalKeeperSession.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Where "lend" shows a view: one window for the life of the process.
QWidget* lendPanel() {
    static QPointer<QWidget> panel;
    if (!panel) {
        panel = new QWidget(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus);
        panel->setAttribute(Qt::WA_ShowWithoutActivating);
        panel->setGeometry(40, 40, 400, 160);
    }
    return panel;
}

json keeperReconnect(const json& request) {
    Pane* pane = AppDelegate::e2eSecondInstance() ? paneFor(request) : nullptr;
    auto client = pane ? pane->terminal()->keeper().client() : nullptr;
    if (!client) return field::error("E2E keeper pane required");
    auto exited = client->onExited;
    client->detach();
    // The pane hears a stream that broke without an exit and recovers itself.
    if (exited) exited(std::nullopt);
    return {{"ok", true}};
}

json closePane(const json& request) {
    const char* refusal = "closePane requires an isolated keeper E2E pane";
    if (!AppDelegate::e2eSecondInstance() || !KeeperManager::enabled()) return field::error(refusal);
    Pane* pane = paneFor(request);
    if (!pane || !pane->session()) return field::error(refusal);
    pane->session()->requestClose(*pane, false);
    return {{"ok", true}};
}

json lend(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    auto* view = engineView(pane->terminal()->lendView("pane.shownInNotch"));
    QWidget* panel = lendPanel();
    view->setParent(panel);
    view->setGeometry(10, 8, 380, 140);
    view->show();
    panel->show();
    // As a click into the lent view would: keys typed in the panel reach it.
    view->setFocus();
    return {{"ok", true}, {"lentFrame", rectString(view->geometry())}};
}

json giveBack(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    pane->terminal()->returnView();
    lendPanel()->hide();
    return {{"ok", true}, {"viewFrame", rectString(engineView(TerminalPaneBody::viewOf(*pane))->geometry())}};
}

}  // namespace

void registerKeeperCommands(TestDriver& driver) {
    driver.registerCommand("keeperReconnect", keeperReconnect);
    driver.registerCommand("closePane", closePane);
    driver.registerCommand("lend", lend);
    driver.registerCommand("return", giveBack);
}

}  // namespace tarnwick
