#pragma once
// What the launch and the test driver use of remote viewing. Main thread.

namespace tarnwick {

class TestDriver;

// Authorised LAN viewers are logged and closed until the bridge adopts them.
void setRemoteViewerCallback();
void startRemoteLanListener();

// "remoteStatus": the listener, host key, pairing code, handshakes and
// devices. (The approval question is read through the shared "dialog".)
void registerRemoteCommands(TestDriver& driver);

}  // namespace tarnwick
