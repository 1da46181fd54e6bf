#pragma once
// What the launch and the test driver use of remote viewing. Main thread.

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

namespace tarnwick {

class TestDriver;
class ViewerTransport;

// Every authorised viewer, LAN or cloud, goes to `adopt` (the bridge's).
void setRemoteViewerCallback(std::function<void(std::shared_ptr<ViewerTransport>)> adopt);
void startRemoteLanListener();
void startRemoteCloudHost();

// "remoteStatus": the listener, the relay host ("cloud"), host key, pairing
// code, handshakes and devices, and under "viewer" what `viewerStatus`
// reports. (The approval
// question is read through the shared "dialog".)
void registerRemoteCommands(TestDriver& driver, std::function<nlohmann::json()> viewerStatus);

}  // namespace tarnwick
