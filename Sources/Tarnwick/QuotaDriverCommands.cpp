// The test driver's quota commands: "quota" (what the quota service holds
// and which providers are in outage), "quotaRefresh" and "outage".
#include "Tarnwick/Core/Quota/QuotaService.h"
#include "Tarnwick/Core/Quota/StatusPageService.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/TestDriverCommands.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Starts from an explicit array, because a default json value would be null and an empty outage
// list would then not read as a list.
json outageList() {
    json list = json::array();
    for (const auto& agent : StatusPageService::shared().outage()) list.push_back(agent);
    return list;
}

// Reports what is held without starting a refresh. The two keys are set after the held data and
// would replace entries of the same name.
json quota(const json&) {
    const QuotaService& service = QuotaService::shared();
    json reply = service.heldJson();
    reply["outage"] = outageList();
    reply["refreshing"] = service.refreshing();
    return reply;
}

// Replies as soon as the refresh call returns; "refreshing" tells whether one is still running at
// that moment.
json quotaRefresh(const json& request) {
    const bool force = field::boolean(request, "force").value_or(false);
    QuotaService::shared().refresh(force);
    return {{"ok", true}, {"refreshing", QuotaService::shared().refreshing()}};
}

// Without "agent" it acts on "claude". The list is read after the call, so the reply reflects its
// effect.
json outage(const json& request) {
    StatusPageService::shared().debugOutage(field::string(request, "agent").value_or("claude"));
    return {{"ok", true}, {"outage", outageList()}};
}

}  // namespace

void registerQuotaCommands(TestDriver& driver) {
    driver.registerCommand("quota", quota);
    driver.registerCommand("quotaRefresh", quotaRefresh);
    driver.registerCommand("outage", outage);
}

}  // namespace tarnwick
