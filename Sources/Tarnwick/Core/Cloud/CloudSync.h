#pragma once
// Keeps the synced settings the same on every machine of the account. The
// blob lives on the service under an optimistic version: a pull applies a
// newer one, local changes are pushed 2 s after the last one, and a push the
// service refuses as stale (409) is settled by taking the service's blob.
// Sync keys live in the settings file: "cloudSyncEnabled",
// "cloudSyncLastBlob", "cloudSyncBaseVersion". Main thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

namespace tarnwick {

class CloudAccount;

class CloudSync : public QObject {
    Q_OBJECT
public:
    enum class Status { idle, syncing, error };

    static constexpr std::chrono::milliseconds pushDelay{2000};

    static CloudSync& shared();
    explicit CloudSync(CloudAccount& account, std::chrono::milliseconds delay = pushDelay);

    // At launch: a pull at once for a signed-in account and after every
    // later sign-in.
    void start();
    bool enabled() const { return enabled_; }
    // Stored; turning it on (also when on) pulls.
    void setEnabled(bool on);
    Status status() const { return status_; }
    // After every settings change the settings window writes.
    void settingsChanged();
    // A pull, forced or not.
    void pull(bool force);

    // After a remote blob was written into the settings: re-apply the
    // appearance and reload the settings window.
    void setAppliedHook(std::function<void()> hook) { appliedHook_ = std::move(hook); }

    int pendingRequests() const { return pending_; }
    static std::string statusName(Status status);

Q_SIGNALS:
    void statusChanged(tarnwick::CloudSync::Status status);
    void enabledChanged(bool enabled);
    // The last running request ended and nothing follows from it.
    void settled();

private:
    void pushIfChanged();
    // `mayResolveConflict`: whether a 409 may still be settled by a forced
    // pull; that pull's own push may not, so a service that refuses every
    // push while reporting nothing stored ends in error instead of looping.
    void push(const std::string& blob, bool mayResolveConflict);
    void pullNow(bool force, bool mayResolveConflict);
    void applyRemote(const std::string& blob, long long version);
    static std::string snapshotBlob();
    void setStatus(Status status);
    void ended();

    CloudAccount& account_;
    bool enabled_ = true;
    Status status_ = Status::idle;
    bool applyingRemote_ = false;
    QTimer pushTimer_;
    std::function<void()> appliedHook_;
    // The settings as they read right after the last apply: the appearance
    // step may normalise what it wrote (a font size clamped), which a pull
    // must not take for a local change to push. A real change still pushes.
    std::optional<std::string> appliedSnapshot_;
    int pending_ = 0;
};

}  // namespace tarnwick
