/*
 * Keeps the list of registered remote devices in memory and in a JSON file, and limits repeated
 * failures. The constructor loads the file; registering, revoking and forgetting change the list
 * and then write it whole through persist(), while noteSeen() writes less often. Approval prompts
 * run one at a time. The failure counts and block times are not written to the file. Write errors
 * are logged and the list in memory stays in force.
 */
#include "Tarnwick/Remote/RemoteDeviceStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

using remotekit::DeviceDescriptor;
using remotekit::RegisteredDevice;

// Subtracted from Unix time, so stored times count seconds from the start of 2001.
constexpr double epoch2001 = 978307200;
constexpr double maxBlockSeconds = 1800;

double systemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - epoch2001;
}

std::unique_ptr<RemoteDeviceStore>& sharedSlot() {
    static std::unique_ptr<RemoteDeviceStore> store;
    return store;
}

const char* boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

// Built on first use. A folder that cannot be made is logged and the store is still created,
// working from memory.
RemoteDeviceStore& RemoteDeviceStore::shared() {
    auto& slot = sharedSlot();
    if (!slot) {
        const std::string folder = appFolderPath(AppFolder::data);
        if (auto made = ensureAppFolder(AppFolder::data); !made)
            TWDebugLog::log("remote-devices: failed to create app support dir " + folder + ": " + made.error().detail);
        slot = std::make_unique<RemoteDeviceStore>(folder + "/" + fileName);
    }
    return *slot;
}

// Destroys the previous store, so references obtained from shared() before this end here. With
// null, the next shared() builds the regular one.
void RemoteDeviceStore::setSharedForTesting(std::unique_ptr<RemoteDeviceStore> store) {
    sharedSlot() = std::move(store);
}

// An empty clock means system time and an empty prompt the built-in alert.
RemoteDeviceStore::RemoteDeviceStore(std::string path, Clock clock, ApprovalPrompt prompt)
    : path_(std::move(path)), clock_(std::move(clock)), prompt_(std::move(prompt)) {
    if (!prompt_) prompt_ = showApprovalAlert;
    load();
}

double RemoteDeviceStore::now() const { return clock_ ? clock_() : systemNow(); }

void RemoteDeviceStore::load() {
    devices_.clear();
    // The store's own file: a link planted in its place is not followed.
    const auto text = base::readWholeFile(path_, maxFileBytes, base::FinalLink::refuse);
    if (!text) {
        // A missing file is the normal first start and is not logged.
        if (base::isMissingFileError(text.error())) return;
        TWDebugLog::log("remote-devices: failed to read " + text.error().detail +
                        "; starting with empty list (file left untouched)");
        return;
    }
    // Parsing without exceptions: bad JSON gives a discarded value, for which is_array() is false,
    // so it shares the failure path with wrong types.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    std::vector<RegisteredDevice> loaded;
    bool ok = json.is_array();
    if (ok) {
        // All or nothing: a single record that does not decode rejects the whole list. Records
        // gather in `loaded`, so devices_ is not left half filled.
        for (const auto& element : json) {
            auto record = RegisteredDevice::fromJson(element);
            if (!record) {
                ok = false;
                break;
            }
            loaded.push_back(std::move(record).value());
        }
    }
    if (!ok) {
        TWDebugLog::log("remote-devices: failed to decode " + path_ +
                        " (corrupt?); starting with empty list (file left untouched)");
        return;
    }
    devices_ = std::move(loaded);
    sortDevices();
}

void RemoteDeviceStore::persist() {
    std::string text;
    // dump() throws on text that is not valid UTF-8. The write is then skipped and the file keeps
    // its earlier contents.
    try {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& d : devices_) array.push_back(d.toJson());
        text = array.dump();
    } catch (const nlohmann::json::exception&) {
        TWDebugLog::log("remote-devices: encode failed, not persisting (count=" + std::to_string(devices_.size()) +
                        ")");
        return;
    }
    if (auto written = base::writeFileAtomically(path_, text); !written)
        TWDebugLog::log("remote-devices: write failed at " + path_ + ": " + written.error().detail);
}

void RemoteDeviceStore::sortDevices() {
    // Newest registration first; the stable sort keeps the existing order for equal times.
    std::stable_sort(devices_.begin(), devices_.end(), [](const RegisteredDevice& a, const RegisteredDevice& b) {
        return a.registeredAt > b.registeredAt;
    });
}

RegisteredDevice* RemoteDeviceStore::find(const std::string& deviceId) {
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.deviceId() == deviceId; });
    return it == devices_.end() ? nullptr : &*it;
}

// Points into the vector, so it is valid just until the list is next changed or sorted.
const RegisteredDevice* RemoteDeviceStore::device(const std::string& deviceId) const {
    return const_cast<RemoteDeviceStore*>(this)->find(deviceId);
}

RegisteredDevice RemoteDeviceStore::registerDevice(const DeviceDescriptor& descriptor) {
    const std::string id = descriptor.deviceId;
    // A known id keeps its registeredAt and lastSeenAt. The descriptor is replaced and a
    // revocation lifted, so approval has to be settled before this call.
    if (RegisteredDevice* existing = find(id)) {
        const bool wasRevoked = existing->revoked;
        existing->descriptor = descriptor;
        existing->revoked = false;
        // Copied before sorting, which can move another record into the place `existing` points
        // to.
        RegisteredDevice result = *existing;
        sortDevices();
        persist();
        TWDebugLog::log("remote-devices: re-registered deviceId=" + id + " wasRevoked=" + boolText(wasRevoked));
        return result;
    }
    RegisteredDevice record{.descriptor = descriptor, .registeredAt = now(), .lastSeenAt = {}, .revoked = false};
    devices_.push_back(record);
    sortDevices();
    persist();
    TWDebugLog::log("remote-devices: registered new deviceId=" + id);
    return record;
}

void RemoteDeviceStore::revoke(const std::string& deviceId) {
    RegisteredDevice* d = find(deviceId);
    if (!d) {
        TWDebugLog::log("remote-devices: revoke requested for unknown deviceId=" + deviceId);
        return;
    }
    // The record stays in the list marked as revoked, unlike with forget(). The order depends on
    // registeredAt alone, so no sort is needed.
    d->revoked = true;
    persist();
    TWDebugLog::log("remote-devices: revoked deviceId=" + deviceId);
}

void RemoteDeviceStore::forget(const std::string& deviceId) {
    const auto removed = std::erase_if(devices_, [&](const auto& d) { return d.deviceId() == deviceId; });
    if (removed == 0) {
        TWDebugLog::log("remote-devices: forget requested for unknown deviceId=" + deviceId);
        return;
    }
    // The per-device state goes too, so a device registered again under this id starts without old
    // failures or a write delay.
    lastPersistedSeenAt_.erase(deviceId);
    attemptState_.erase(deviceId);
    persist();
    TWDebugLog::log("remote-devices: forgot deviceId=" + deviceId);
}

void RemoteDeviceStore::revokeAll() {
    if (devices_.empty()) return;
    for (auto& d : devices_) d.revoked = true;
    persist();
    TWDebugLog::log("remote-devices: revoked all devices (count=" + std::to_string(devices_.size()) + ")");
}

void RemoteDeviceStore::noteSeen(const std::string& deviceId) {
    RegisteredDevice* d = find(deviceId);
    if (!d) return;
    const double t = now();
    // The time in memory is updated on every sighting and a success clears the failure count. The
    // file is written at most once per seenWriteInterval for a device, but a write for another
    // reason includes the newer time.
    d->lastSeenAt = t;
    attemptState_.erase(deviceId);
    if (auto it = lastPersistedSeenAt_.find(deviceId);
        it != lastPersistedSeenAt_.end() && t - it->second < seenWriteInterval)
        return;
    lastPersistedSeenAt_[deviceId] = t;
    persist();
}

void RemoteDeviceStore::requestApproval(const DeviceDescriptor& descriptor, bool isReRegistration,
                                        std::function<void(ApprovalOutcome)> done) {
    const std::string id = descriptor.deviceId;
    // A second request is denied at once, not queued, so a burst of requests cannot stack up
    // prompts.
    if (isShowingApproval_) {
        TWDebugLog::log("remote-devices: approval already in progress, auto-denying deviceId=" + id);
        done(ApprovalOutcome::denied);
        return;
    }
    isShowingApproval_ = true;
    // The callback holds `this`, so the store must outlive an open prompt. The prompt has to
    // answer even when dismissed, or later requests would all be denied.
    prompt_(descriptor, isReRegistration, [this, id, isReRegistration, done = std::move(done)](bool allowed) {
        TWDebugLog::log(std::string("remote-devices: approval ") + (allowed ? "approved" : "denied") +
                        " deviceId=" + id + " reReg=" + boolText(isReRegistration));
        // Cleared before `done` runs, so that `done` may itself request another approval.
        isShowingApproval_ = false;
        done(allowed ? ApprovalOutcome::approved : ApprovalOutcome::denied);
    });
}

// A block ends by time alone, but the failure count remains, so the next failure blocks for
// longer.
bool RemoteDeviceStore::attemptsExceeded(const std::string& deviceId) const {
    auto it = attemptState_.find(deviceId);
    return it != attemptState_.end() && it->second.blockedUntil && now() < *it->second.blockedUntil;
}

void RemoteDeviceStore::noteFailedAttempt(const std::string& deviceId) {
    AttemptState& state = attemptState_[deviceId];
    const int n = ++state.failures;
    // The first two failures are free. The third blocks for 30 seconds, the fourth for 60, and the
    // eighth for 960; the ninth would give 1920 and is cut to 1800.
    if (n >= 3) {
        const double block = std::min(30 * std::pow(2.0, n - 3), maxBlockSeconds);
        state.blockedUntil = now() + block;
        TWDebugLog::log("remote-devices: backoff deviceId=" + deviceId + " failures=" + std::to_string(n) +
                        " blockedForSeconds=" + std::to_string(static_cast<long long>(block)));
    } else {
        TWDebugLog::log("remote-devices: failed attempt deviceId=" + deviceId + " failures=" + std::to_string(n));
    }
}

void RemoteDeviceStore::noteFailedRegistration() {
    const int n = ++registrationFailures;
    // One count for all registrations, not per device. The fifth failure blocks for 60 seconds and
    // the sixth for 120, up to the same limit, reached at the tenth.
    if (n >= 5) {
        const double block = std::min(60 * std::pow(2.0, n - 5), maxBlockSeconds);
        registrationBlockedUntil = now() + block;
        TWDebugLog::log("remote-devices: registration throttled failures=" + std::to_string(n) +
                        " blockedForSeconds=" + std::to_string(static_cast<long long>(block)));
    } else {
        TWDebugLog::log("remote-devices: failed registration attempt (total=" + std::to_string(n) + ")");
    }
}

}  // namespace tarnwick
