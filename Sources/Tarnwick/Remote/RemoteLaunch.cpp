/*
 * Ties remote viewing to the app's launch and to the test driver: one adopt callback serves both
 * the LAN listener and the cloud host, each of which has its own start. The callback belongs
 * before the starts, because the listener drops an authorised viewer when none is set. The
 * driver's status command reads the live state of these shared objects on each request.
 */
#include "Tarnwick/Remote/RemoteLaunch.h"

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Remote/HostDisplayName.h"
#include "Tarnwick/Remote/RemoteCloudHost.h"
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

// Holds the source outside remoteStatus, which is a plain function and can capture nothing; a
// later registration replaces it.
std::function<json()>& viewerStatusSource() {
    static std::function<json()> source;
    return source;
}

json remoteStatus(const json&) {
    RemoteLanListener& lan = RemoteLanListener::shared();
    // Reading the secret makes and stores one if there is none, so a status request can create the
    // pairing code it reports.
    remotekit::PairingPayload payload{.s = RemoteSecret::current(), .n = hostDisplayName()};
    json devices = json::array();
    for (const auto& d : RemoteDeviceStore::shared().devices()) devices.push_back(json::parse(d.toJson().dump()));
    return {
        {"lan",
         {{"listening", lan.listening()}, {"port", lan.port()}, {"sid", lan.sid()}, {"advertised", lan.advertised()}}},
        {"cloud", RemoteCloudHost::shared().status()},
        {"hostKey", remotekit::PairingPayload::encodeKey(RemoteHostIdentity::publicKeyX963())},
        {"compactCode", payload.compactCode()},
        {"pendingHandshakes", lan.pendingHandshakeCount()},
        {"devices", devices},
        {"viewer", viewerStatusSource() ? viewerStatusSource()() : json::object()}};
}

}  // namespace

void setRemoteViewerCallback(std::function<void(std::shared_ptr<ViewerTransport>)> adopt) {
    // Copies adopt, which must happen before the cloud host takes the original by move.
    RemoteLanListener::shared().onViewerAuthorized = [adopt](std::shared_ptr<RemoteViewerChannel> channel) {
        adopt(std::move(channel));
    };
    RemoteCloudHost::shared().onViewerAuthorized = std::move(adopt);
}

void startRemoteLanListener() { RemoteLanListener::shared().start(); }

void startRemoteCloudHost() { RemoteCloudHost::shared().start(); }

void registerRemoteCommands(TestDriver& driver, std::function<json()> viewerStatus) {
    viewerStatusSource() = std::move(viewerStatus);
    driver.registerCommand("remoteStatus", remoteStatus);
}

}  // namespace tarnwick
