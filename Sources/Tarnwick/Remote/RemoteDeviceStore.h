#pragma once
// The paired phones ("remote-devices.json" in the data folder, newest
// registration first), the approval of new registrations, and the throttle
// of viewers that keep failing to authenticate or register. Counts and
// blocks live in memory only: a restart clears them. Main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TarnwickRemoteKit/DeviceIdentity.h"

namespace tarnwick {

class RemoteDeviceStore {
public:
    enum class ApprovalOutcome { approved, denied };
    // Shows the question and answers once, now or later, on the main thread.
    using ApprovalPrompt = std::function<void(const remotekit::DeviceDescriptor& device, bool isReRegistration,
                                              std::function<void(bool allowed)> answer)>;
    // Seconds since 2001-01-01 UTC.
    using Clock = std::function<double()>;

    static constexpr const char* fileName = "remote-devices.json";
    // A store file holds a handful of records; anything this big is not ours.
    static constexpr std::size_t maxFileBytes = 4 * 1024 * 1024;
    // lastSeenAt reaches the file at most this often per device.
    static constexpr double seenWriteInterval = 30;

    static RemoteDeviceStore& shared();
    // Tests: replace the process's store.
    static void setSharedForTesting(std::unique_ptr<RemoteDeviceStore> store);

    // Loads `path` at once. Without a prompt the application's modal alert
    // asks; without a clock the system time counts.
    explicit RemoteDeviceStore(std::string path, Clock clock = {}, ApprovalPrompt prompt = {});

    const std::vector<remotekit::RegisteredDevice>& devices() const { return devices_; }
    const std::string& path() const { return path_; }

    // ("register" is a C++ keyword.) Does not check the key: callers check
    // hasWellFormedKey first.
    remotekit::RegisteredDevice registerDevice(const remotekit::DeviceDescriptor& descriptor);
    const remotekit::RegisteredDevice* device(const std::string& deviceId) const;
    void revoke(const std::string& deviceId);
    void forget(const std::string& deviceId);
    void revokeAll();
    void noteSeen(const std::string& deviceId);

    // A second request while an alert is up is denied at once.
    void requestApproval(const remotekit::DeviceDescriptor& descriptor, bool isReRegistration,
                         std::function<void(ApprovalOutcome)> done);
    bool isShowingApproval() const { return isShowingApproval_; }

    bool attemptsExceeded(const std::string& deviceId) const;
    void noteFailedAttempt(const std::string& deviceId);
    void noteFailedRegistration();

    // Read and reset by the handshake.
    int registrationFailures = 0;
    std::optional<double> registrationBlockedUntil;

    double now() const;

private:
    struct AttemptState {
        int failures = 0;
        std::optional<double> blockedUntil;
    };

    void load();
    void persist();
    void sortDevices();
    remotekit::RegisteredDevice* find(const std::string& deviceId);

    std::vector<remotekit::RegisteredDevice> devices_;
    std::string path_;
    std::map<std::string, double> lastPersistedSeenAt_;
    bool isShowingApproval_ = false;
    std::map<std::string, AttemptState> attemptState_;
    Clock clock_;
    ApprovalPrompt prompt_;
};

// The modal alert: warning icon, Allow without the Return key, Deny on Escape.
void showApprovalAlert(const remotekit::DeviceDescriptor& device, bool isReRegistration,
                       std::function<void(bool allowed)> answer);

}  // namespace tarnwick
