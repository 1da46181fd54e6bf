#pragma once
// Shared pieces of the remote tests: a private secret store and device
// store, a captured debug log, a viewer's key, and an event-loop pump.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Support/TempFolder.h"
#include "Tarnwick/Remote/RemoteDeviceStore.h"
#include "TarnwickRemoteKit/Crypto.h"
#include "TarnwickRemoteKit/DeviceIdentity.h"

namespace tarnwick::test {

// Runs the event loop until `done` or the time is up; returns `done()`.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Everything a handshake touches, private to one test: the secret store
// file, the device store (clock moved by hand, approvals answered by the
// test) and the debug log lines.
class RemoteFixture {
public:
    RemoteFixture();
    ~RemoteFixture();

    TempFolder folder;
    double clock = 1000;
    std::vector<std::string> log;  // under logLock: workers log too
    mutable std::mutex logLock;
    // The pending approval's answer; empty when none is asked.
    std::function<void(bool)> answer;
    std::vector<std::string> asked;  // "<name> (<model>) reReg=<bool>"

    RemoteDeviceStore& store() { return RemoteDeviceStore::shared(); }
    bool logged(const std::string& line) const;
    // A store on the fixture's clock and prompt, reading `path`.
    std::unique_ptr<RemoteDeviceStore> makeStore(const std::string& path);
};

// A viewer's device: its key and descriptor.
struct TestDevice {
    remotekit::P256SigningKey key;
    remotekit::DeviceDescriptor descriptor;
    static TestDevice make(const std::string& id, const std::string& name = "Pixel",
                           const std::string& model = "Pixel 8");
};

}  // namespace tarnwick::test
