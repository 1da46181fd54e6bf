// The test driver's commands for answering a waiting agent: "chips" (with
// the count of chips taken) and, in the second test instance only,
// "stubReplySuggest".
#include <QPushButton>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Cloud/SuggestionTelemetry.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"
#include "Tarnwick/UI/Terminal/Features/AgentReply/AgentReplyController.h"
#include "Tarnwick/UI/Terminal/Features/AgentReply/ApprovalChipsView.h"
#include "Tarnwick/UI/Terminal/ViewFeatureOf.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

json chips(const json& request) {
    Pane* pane = paneFor(request);
    if (!pane) return field::error("pane not found");
    AgentReplyController& reply = featureOf<AgentReplyController>(*TerminalPaneBody::viewOf(*pane));
    json labels = json::array();
    if (ApprovalChipsView* view = reply.chipsView())
        for (const QPushButton* chip : view->chips()) labels.push_back(chip->text().toStdString());
    const auto& counts = SuggestionTelemetry::shared().counts();
    const auto accepted = counts.find("accepted.approvalChip");
    return {{"shown", reply.chipsVisible()},
            {"labels", labels},
            {"accepted", accepted == counts.end() ? 0 : accepted->second}};
}

// What the stand-in reply service answers from now on: a text, or null for
// a decline. The cloud client is never asked meanwhile.
json stubReplySuggest(const json& request) {
    if (!AppDelegate::e2eSecondInstance()) return field::error("second instance only");
    if (!request.contains("text")) return field::error("text required");
    std::optional<std::string> text;
    if (request["text"].is_string())
        text = request["text"].get<std::string>();
    else if (!request["text"].is_null())
        return field::error("bad field text");
    AgentReplyController::defaultService() =
        [text](const std::string&, AgentKind, std::function<void(std::optional<std::string>)> done) { done(text); };
    return {{"ok", true}};
}

}  // namespace

void registerAgentReplyCommands(TestDriver& driver) {
    driver.registerCommand("chips", chips);
    driver.registerCommand("stubReplySuggest", stubReplySuggest);
}

}  // namespace tarnwick
