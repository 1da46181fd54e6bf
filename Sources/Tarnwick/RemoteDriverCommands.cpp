// The test driver's remote placeholder command: "remotePlaceholder" {id,
// press} reports whether the pane's view is lent (and to the remote viewer),
// the placeholder's text and its "Take Back" button, and with press clicks
// that button.
#include <QLabel>
#include <QPushButton>

#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/TestDriverCommands.h"
#include "Tarnwick/UI/PaneViews.h"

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
    json reply = {{"lentOut", pane->viewLentOut},
                  {"lentToRemote", pane->viewLentToRemote},
                  {"text", label ? label->text().toStdString() : ""},
                  {"button", button ? json(button->text().toStdString()) : json(nullptr)}};
    if (field::boolean(request, "press").value_or(false)) {
        if (!button) return field::error("no Take Back button");
        button->click();
    }
    return reply;
}

}  // namespace

void registerRemoteBridgeCommands(TestDriver& driver) {
    driver.registerCommand("remotePlaceholder", remotePlaceholder);
}

}  // namespace tarnwick
