#include "RemoteTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/Keychain.h"
#include "Tarnwick/Remote/RemoteHostIdentity.h"

namespace tarnwick::test {

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

RemoteFixture::RemoteFixture() {
    folder.mkdir("data");
    Keychain::useBackend(std::make_unique<FileKeychainBackend>(folder / "data/keychain.json"), "file");
    RemoteHostIdentity::resetCacheForTesting();
    // The capture runs on whichever thread logs.
    TWDebugLog::setCaptureForTesting([this](std::string_view line) {
        std::lock_guard guard(logLock);
        log.emplace_back(line);
    });
    RemoteDeviceStore::setSharedForTesting(makeStore(folder / "data/remote-devices.json"));
}

RemoteFixture::~RemoteFixture() {
    // Let queued work of this test run before its objects go.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    TWDebugLog::setCaptureForTesting(nullptr);
    RemoteDeviceStore::setSharedForTesting(nullptr);
    RemoteHostIdentity::resetCacheForTesting();
    Keychain::useBackend(nullptr, "");
}

std::unique_ptr<RemoteDeviceStore> RemoteFixture::makeStore(const std::string& path) {
    return std::make_unique<RemoteDeviceStore>(
        path, [this] { return clock; },
        [this](const remotekit::DeviceDescriptor& d, bool reReg, std::function<void(bool)> reply) {
            asked.push_back(d.name + " (" + d.model + ") reReg=" + (reReg ? "true" : "false"));
            answer = std::move(reply);
        });
}

bool RemoteFixture::logged(const std::string& line) const {
    std::lock_guard guard(logLock);
    for (const auto& l : log)
        if (l.find(line) != std::string::npos) return true;
    return false;
}

TestDevice TestDevice::make(const std::string& id, const std::string& name, const std::string& model) {
    auto key = remotekit::P256SigningKey::generate();
    auto publicKey = key->publicKey();
    return {std::move(key).value(), {.deviceId = id, .publicKey = publicKey, .name = name, .model = model}};
}

}  // namespace tarnwick::test
