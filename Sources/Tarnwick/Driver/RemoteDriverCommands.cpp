// The test driver's remote commands: "remotePlaceholder" {id, press}
// reports whether the pane's view is lent (and to the remote viewer), the
// placeholder's text and its "Take Back" button, and with press clicks that
// button; "remoteCard" opens the settings window's Remote tab and reports the
// remote devices card's state and its buttons in screen points.
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "Tarnwick/Core/Settings/SettingsTab.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalLending.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Settings/RemoteDevicesCard.h"
#include "Tarnwick/UI/Settings/SettingsWindowController.h"
#include "Tarnwick/UI/Splits/PaneViews.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

json remotePlaceholder(const json& request) {
    TerminalWindowController::Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    QWidget* placeholder =
        pane->container() ? pane->container()->findChild<QWidget*>(QStringLiteral("lentPlaceholder")) : nullptr;
    auto* label = placeholder ? placeholder->findChild<QLabel*>() : nullptr;
    auto* button = placeholder ? placeholder->findChild<QPushButton*>(QStringLiteral("reclaimFromIPhone")) : nullptr;
    const TerminalLending& lending = pane->terminal()->lending();
    json reply = {{"lentOut", lending.lentOut()},
                  {"lentToRemote", lending.lentToRemote()},
                  {"text", label ? label->text().toStdString() : ""},
                  {"button", button ? json(button->text().toStdString()) : json(nullptr)}};
    if (field::boolean(request, "press").value_or(false)) {
        if (!button) return field::error("no Take Back button");
        button->click();
    }
    return reply;
}

json remoteCard(const json& request) {
    SettingsWindowController& controller = SettingsWindowController::shared();
    // Each show rebuilds the page (the card it replaced may linger hidden), so
    // a check polling this command only opens the tab when it isn't showing,
    // or when it asks to see the card come on screen again ("reopen").
    if (!controller.visibleWindow() || SettingsRouter::shared().selectedTab() != SettingsTab::remote ||
        field::boolean(request, "reopen").value_or(false)) {
        SettingsRouter::shared().setSelectedTab(SettingsTab::remote);
        controller.show();
    }
    QWidget* window = controller.visibleWindow();
    RemoteDevicesCard* card = nullptr;
    if (window)
        for (auto* c : window->findChildren<RemoteDevicesCard*>())
            if (c->isVisible()) card = c;
    if (!card) return field::error("no remote devices card");
    json devices = json::array();
    for (const auto& d : card->devices())
        devices.push_back({{"deviceId", d.deviceId()}, {"name", d.descriptor.name}, {"revoked", d.revoked}});
    json buttons = json::array();
    for (auto* b : card->findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        const QPoint origin = b->mapToGlobal(QPoint(0, 0));
        const bool isSwitch = b->objectName() == QStringLiteral("switch");
        buttons.push_back({{"text", isSwitch ? std::string("switch") : b->text().toStdString()},
                           {"rect", {origin.x(), origin.y(), b->width(), b->height()}}});
    }
    const auto* code = card->findChild<QTextEdit*>(QStringLiteral("compactCode"));
    return {{"enabled", card->remoteEnabled()},
            {"showPairing", card->showPairing()},
            {"copied", card->copied()},
            {"compactCode", code ? json(code->toPlainText().toStdString()) : json(nullptr)},
            {"qrCode", card->qrCode().has_value()},
            {"sectionsInteractive", card->sections()->isEnabled()},
            {"devices", devices},
            {"emergency", card->emergencyShown()},
            {"buttons", buttons}};
}

}  // namespace

void registerRemoteBridgeCommands(TestDriver& driver) {
    driver.registerCommand("remotePlaceholder", remotePlaceholder);
    driver.registerCommand("remoteCard", remoteCard);
}

}  // namespace tarnwick
