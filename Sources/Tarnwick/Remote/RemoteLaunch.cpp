#include "Tarnwick/Remote/RemoteLaunch.h"

#include "Tarnwick/Core/Suggest/TWDebugLog.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Remote/HostDisplayName.h"
#include "Tarnwick/Remote/RemoteDeviceStore.h"
#include "Tarnwick/Remote/RemoteHostIdentity.h"
#include "Tarnwick/Remote/RemoteLanListener.h"
#include "Tarnwick/Remote/RemoteSecret.h"
#include "Tarnwick/Remote/RemoteViewerChannel.h"
#include "TarnwickRemoteKit/Pairing.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

json remoteStatus(const json&) {
    RemoteLanListener& lan = RemoteLanListener::shared();
    remotekit::PairingPayload payload{.s = RemoteSecret::current(), .n = hostDisplayName()};
    json devices = json::array();
    for (const auto& d : RemoteDeviceStore::shared().devices()) devices.push_back(json::parse(d.toJson().dump()));
    return {
        {"lan",
         {{"listening", lan.listening()}, {"port", lan.port()}, {"sid", lan.sid()}, {"advertised", lan.advertised()}}},
        {"hostKey", remotekit::PairingPayload::encodeKey(RemoteHostIdentity::publicKeyX963())},
        {"compactCode", payload.compactCode()},
        {"pendingHandshakes", lan.pendingHandshakeCount()},
        {"devices", devices}};
}

}  // namespace

void setRemoteViewerCallback() {
    RemoteLanListener::shared().onViewerAuthorized = [](std::shared_ptr<RemoteViewerChannel> channel) {
        TWDebugLog::log("remote: no bridge to adopt the viewer yet; closing it");
        channel->close();
    };
}

void startRemoteLanListener() { RemoteLanListener::shared().start(); }

void registerRemoteCommands(TestDriver& driver) { driver.registerCommand("remoteStatus", remoteStatus); }

}  // namespace tarnwick
