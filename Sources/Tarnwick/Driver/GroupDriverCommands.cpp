// The test driver's tab group commands: "groupCreate", "groupWith" and
// "groupToggle".
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Panes/TypedName.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"

namespace tarnwick {

namespace {

using nlohmann::json;
using Session = TerminalWindowController::Session;
namespace field = driverfield;

// `name` is the request field that holds the id, not the id itself. Null covers a missing field,
// an unknown id and a session that is not a Pane. The result does not own the pane: the local
// shared pointer ends with this call, so something else must keep the pane alive.
Pane* livePane(const json& request, const char* name) {
    auto id = field::string(request, name);
    if (!id) return nullptr;
    auto pane = std::dynamic_pointer_cast<Pane>(SessionPool::shared().session(*id));
    return pane.get();
}

// Both keys are present even without a group, as explicit nulls.
json groupFields(const std::shared_ptr<panes::TabGroup>& g) {
    return {{"groupId", g ? json(g->id) : json(nullptr)}, {"groupName", g ? json(g->name) : json(nullptr)}};
}

json groupCreate(const json& request) {
    Pane* pane = livePane(request, "id");
    if (!pane) return field::error("pane not found");
    Session* tab = pane->session().data();
    TerminalWindowController* c = tab ? tab->controller.data() : nullptr;
    if (!c) return field::error("no controller");
    if (tab->group) return field::error("already grouped");
    c->createGroup(*tab);
    // If typedName yields nothing, the group keeps the name createGroup left it with.
    if (auto name = field::string(request, "name"); name && tab->group)
        if (auto typed = panes::typedName(*name)) tab->group->name = *typed;
    // Comes after the rename, which writes the group's field directly, so the reload sees the
    // final name.
    c->sidebarNeedsReload();
    json reply = groupFields(tab->group);
    reply["ok"] = true;
    return reply;
}

json groupWith(const json& request) {
    Pane* source = livePane(request, "id");
    Pane* target = livePane(request, "target");
    if (!source || !target) return field::error("pane not found");
    Session* from = source->session().data();
    // Held weakly because it is read again after stackTab: should the target tab be destroyed
    // there, the reply carries null group fields instead of reading a dead tab.
    QPointer<Session> to = target->session().data();
    TerminalWindowController* c = to ? to->controller.data() : nullptr;
    if (!from || !c) return field::error("no controller");
    // Asked before stacking, since stacking changes the grouping of the tabs it is asked about;
    // the reply then reports what was decided here.
    const auto action = c->tabStackAction(*from, *to);
    if (action == TerminalWindowController::StackAction::none) return field::error("same tab");
    c->stackTab(*from, *to);
    json reply = groupFields(to ? to->group : nullptr);
    reply["ok"] = true;
    reply["action"] = action == TerminalWindowController::StackAction::merge ? "merge" : "group";
    return reply;
}

json groupToggle(const json& request) {
    Pane* pane = livePane(request, "id");
    if (!pane) return field::error("pane not found");
    Session* tab = pane->session().data();
    TerminalWindowController* c = tab ? tab->controller.data() : nullptr;
    if (!c || !tab->group) return field::error("not grouped");
    c->toggleGroupCollapsed(*tab->group);
    // Read after the toggle, so the reply gives the new state.
    return {{"ok", true}, {"collapsed", tab->group->collapsed}};
}

}  // namespace

void registerGroupCommands(TestDriver& driver) {
    driver.registerCommand("groupCreate", groupCreate);
    driver.registerCommand("groupWith", groupWith);
    driver.registerCommand("groupToggle", groupToggle);
}

}  // namespace tarnwick
