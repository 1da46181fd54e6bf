// The test driver's Codex commands: "codex" (the state bridge's view of a
// pane), "codexQuestionAnswer" and "codexQuestionResult" (an answer typed
// into a pane's Codex question screen, second instance only).
#include <map>

#include <QPointer>

#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Codex/CodexQuestionAnswer.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"
#include "Tarnwick/Core/Codex/PaneCodexLink.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Agent/PaneCodexAnswer.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Null for an unknown id, for a session that is not a pane and for a pane without a terminal view,
// so a non-null result can have its view dereferenced.
std::shared_ptr<Pane> livePane(const std::string& id) {
    auto pane = std::dynamic_pointer_cast<Pane>(SessionPool::shared().session(id));
    return pane && TerminalPaneBody::viewOf(*pane) ? pane : nullptr;
}

// Outcomes by request id, for the life of the process.
std::map<std::string, json>& results() {
    // Created on first use and never cleared. A second outcome for the same request id replaces
    // the first.
    static std::map<std::string, json> stored;
    return stored;
}

json codexView(const json& request) {
    const auto id = field::string(request, "id");
    if (!id || !livePane(*id)) return field::error("pane not found");
    return PaneCodexLink::paneView(CodexStateBridge::shared(), *id);
}

json codexQuestionAnswer(const json& request) {
    const char* refusal = "second instance and valid request required";
    const auto id = field::string(request, "id");
    // Outside the second instance the pane stays null, so that case joins the unknown pane and the
    // missing request in one refusal text.
    const auto pane = id && AppDelegate::e2eSecondInstance() ? livePane(*id) : nullptr;
    const auto it = request.find("request");
    if (!pane || it == request.end()) return field::error(refusal);
    const auto answer = CodexQuestionAnswer::fromJson(*it);
    if (!answer) return field::error(refusal);

    auto* target = new ViewCodexAnswerPane(*TerminalPaneBody::viewOf(*pane), TerminalPaneBody::viewOf(*pane));
    // Becomes null if the target is destroyed before the outcome arrives, which keeps the
    // completion callback from touching a deleted object.
    QPointer<ViewCodexAnswerPane> owned(target);
    // Weak, so that an answer still under way does not keep a closed pane alive.
    std::weak_ptr<Pane> weak = pane;
    const std::string paneID = *id, requestId = answer->requestId;
    // The first callback tells whether the pane is still the right one: the object must exist and
    // its id must still lead to that same object, so a different pane under the same id does not
    // count. The second stores the outcome and disposes of the target. Both capture by value
    // because they can run after this function has returned.
    AgentInjector::answerCodexQuestion(
        *answer, target,
        [weak, paneID] {
            auto self = weak.lock();
            return self && livePane(paneID) == self;
        },
        [owned, requestId](bool accepted, std::optional<std::string> message) {
            results()[requestId] = {{"accepted", accepted}, {"error", message.value_or("")}};
            // deleteLater leaves the destruction to the event loop, so the target is not destroyed
            // while this callback is still running.
            if (owned) owned->deleteLater();
        });
    // Says only that the answer was started. The outcome is fetched with codexQuestionResult under
    // this id.
    return {{"started", requestId}};
}

json codexQuestionResult(const json& request) {
    const auto requestId = field::string(request, "requestId");
    if (!AppDelegate::e2eSecondInstance() || !requestId) return field::error("second instance only");
    const auto it = results().find(*requestId);
    // An id that was never started also reads as pending, since the map knows only finished
    // answers.
    return it == results().end() ? json{{"pending", true}} : it->second;
}

}  // namespace

void registerCodexCommands(TestDriver& driver) {
    driver.registerCommand("codex", codexView);
    driver.registerCommand("codexQuestionAnswer", codexQuestionAnswer);
    driver.registerCommand("codexQuestionResult", codexQuestionResult);
}

}  // namespace tarnwick
