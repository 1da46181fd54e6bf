// The test driver's view of a pane's plain-words bar: "aiInvoke" {id,
// action?: "open" | "submit" (with "text") | "close" | "cycle"} does the
// action as the bar's own controls would, then reports the bar: open, busy,
// field, hint, answer, backend, its frame in the view and the view's size.
#include <QLabel>
#include <QLineEdit>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeBar.h"
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeFeature.h"
#include "Tarnwick/UI/Terminal/Features/AIInvoke/AIInvokeFlow.h"
#include "Tarnwick/UI/Terminal/ViewFeatureOf.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

json aiInvoke(const json& request) {
    TerminalWindowController::Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    SuggestingTerminalView* terminal = TerminalPaneBody::viewOf(*pane);
    auto* view = engineView(terminal);
    AIInvokeFlow* flow = featureOf<AIInvokeFeature>(*terminal).flow(true);
    const std::string action = request.value("action", "");
    if (action == "open") {
        flow->open();
    } else if (action == "close") {
        flow->close();
    } else if (action == "cycle") {
        flow->cycleBackend();
    } else if (action == "submit") {
        if (!flow->bar()) return field::error("bar not open");
        flow->bar()->field()->setText(QString::fromStdString(request.value("text", "")));
        if (flow->bar()->onSubmit) flow->bar()->onSubmit(flow->bar()->field()->text());
    } else if (!action.empty()) {
        return field::error("unknown action " + action);
    }
    const AIInvokeBar* bar = flow->bar();
    json out = {{"open", flow->isOpen()}, {"view", {view->width(), view->height()}}};
    if (bar) {
        const QRect r = bar->geometry();
        out["busy"] = bar->isBusy();
        out["field"] = bar->field()->text().toStdString();
        out["hint"] = bar->hint()->text().toStdString();
        out["answer"] = bar->answer()->text().toStdString();
        out["backend"] = bar->spriteBackend() ? json(*bar->spriteBackend()) : json(nullptr);
        out["frame"] = {r.x(), r.y(), r.width(), r.height()};
    }
    return out;
}

}  // namespace

void registerAIInvokeCommands(TestDriver& driver) { driver.registerCommand("aiInvoke", aiInvoke); }

}  // namespace tarnwick
