// "agentTree" (test instance only): {id} makes, once, an agent tree model
// following that terminal pane and replies its published properties;
// {id, "close": true} shuts it down.
#include <map>
#include <memory>

#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/AgentTree/AgentTreeJson.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Agent/PaneTreeSource.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// The table keeps each model alive between requests, keyed by pane id, so repeated requests for
// one pane read the same model. It is built on the first call.
std::map<std::string, std::unique_ptr<AgentTreeModel>>& models() {
    static std::map<std::string, std::unique_ptr<AgentTreeModel>> table;
    return table;
}

json agentTree(const json& request) {
    if (!AppDelegate::e2eSecondInstance()) return field::error("second instance only");
    auto id = field::string(request, "id");
    if (!id) return field::error("id required");
    auto& table = models();
    // Closing is settled before the lookup that creates, so closing an id without a model is an
    // error and never makes one.
    if (field::boolean(request, "close").value_or(false)) {
        auto it = table.find(*id);
        if (it == table.end()) return field::error("no tree for " + *id);
        // Shutdown comes first because the erase destroys the model, which the table alone owns.
        it->second->shutdown();
        table.erase(it);
        return {{"closed", true}};
    }
    auto it = table.find(*id);
    if (it == table.end()) {
        // The cast gives null for an unknown id and for a session of another kind. This check runs
        // only when a model is made; a model already in the table answers without looking up its
        // pane again.
        auto pane = std::dynamic_pointer_cast<Pane>(SessionPool::shared().session(*id));
        if (!pane || !pane->agent()) return field::error("no terminal pane " + *id);
        auto model = std::make_unique<AgentTreeModel>(pane->agent()->treeSource(), PaneTreeSource::modelServices());
        it = table.emplace(*id, std::move(model)).first;
    }
    return agentTreeJson(*it->second);
}

}  // namespace

// The tree pane commands (TreePaneDriverCommands.cpp) come with these.
void registerTreePaneCommands(TestDriver& driver);

void registerTreeCommands(TestDriver& driver) {
    driver.registerCommand("agentTree", agentTree);
    registerTreePaneCommands(driver);
}

}  // namespace tarnwick
