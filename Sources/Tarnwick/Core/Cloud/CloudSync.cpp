/*
 * Exchanges one encoded settings blob with the service by GET and PUT and lets version numbers
 * decide which side wins. A local change restarts a timer; when it fires, a fresh snapshot is
 * compared with the last synced blob and pushed if it differs. A pull applies the service's blob,
 * pushes the local one or finds nothing to do. A finished push or apply stores version and blob in
 * the settings, where the next decision reads them. Requests share one counter, raised before
 * sending and lowered after the reply's follow-up has begun.
 */
#include "Tarnwick/Core/Cloud/CloudSync.h"

#include <QJsonObject>

#include "Tarnwick/Core/Cloud/CloudAccount.h"
#include "Tarnwick/Core/Cloud/CloudRequest.h"
#include "Tarnwick/Core/Cloud/SyncPayload.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {

namespace {

constexpr const char* enabledKey = "cloudSyncEnabled";
constexpr const char* lastBlobKey = "cloudSyncLastBlob";
constexpr const char* baseVersionKey = "cloudSyncBaseVersion";

// A missing or unreadable number counts as 0, so a first pull sees a positive service version as
// newer and applies it.
long long baseVersion() {
    auto text = AppSettings::readString(baseVersionKey);
    if (!text) return 0;
    bool ok = false;
    const long long v = QString::fromStdString(*text).toLongLong(&ok);
    return ok ? v : 0;
}

void storeSynced(long long version, const std::string& blob) {
    AppSettings::writeString(baseVersionKey, std::to_string(version));
    AppSettings::writeString(lastBlobKey, blob);
}

// An integer "version" of a reply, if it holds one.
std::optional<long long> versionOf(const QJsonObject& object) {
    const QJsonValue v = object.value(QLatin1String("version"));
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles: 7 survives the round trip through an integer, 7.5 comes back
    // as 7 and is refused.
    if (d != static_cast<double>(static_cast<long long>(d))) return std::nullopt;
    return static_cast<long long>(d);
}

}  // namespace

CloudSync& CloudSync::shared() {
    static auto* sync = new CloudSync(CloudAccount::shared());
    return *sync;
}

CloudSync::CloudSync(CloudAccount& account, std::chrono::milliseconds delay) : account_(account) {
    enabled_ = AppSettings::readBool(enabledKey, true);
    pushTimer_.setSingleShot(true);
    pushTimer_.setInterval(delay);
    connect(&pushTimer_, &QTimer::timeout, this, [this] { pushIfChanged(); });
}

std::string CloudSync::statusName(Status status) {
    switch (status) {
        case Status::idle: return "idle";
        case Status::syncing: return "syncing";
        case Status::error: return "error";
    }
    return "idle";
}

void CloudSync::setStatus(Status status) {
    status_ = status;
    Q_EMIT statusChanged(status_);
}

void CloudSync::ended() {
    // A reply handler that starts another request raises the count before this lowers it: 1, 2,
    // then 1, so the signal waits for the follow-up.
    if (--pending_ == 0) Q_EMIT settled();
}

void CloudSync::start() {
    auto onState = [this](const CloudAccount::State& state) {
        if (state.signedIn) pull(false);
    };
    connect(&account_, &CloudAccount::stateChanged, this, onState);
    onState(account_.state());
}

void CloudSync::setEnabled(bool on) {
    enabled_ = on;
    AppSettings::writeBool(enabledKey, on);
    Q_EMIT enabledChanged(on);
    if (on) pull(false);
}

void CloudSync::settingsChanged() {
    // Changes reported while a remote blob is being applied come from the service and must not
    // schedule a push of its own data.
    if (!enabled_ || !CloudAccount::token() || applyingRemote_) return;
    // Starting a running timer restarts its interval, so a burst of changes ends in one push.
    pushTimer_.start();
}

void CloudSync::pushIfChanged() {
    if (!enabled_ || !CloudAccount::token()) return;
    const std::string blob = snapshotBlob();
    if (AppSettings::readString(lastBlobKey) == blob) return;
    push(blob, true);
}

void CloudSync::push(const std::string& blob, bool mayResolveConflict) {
    const auto token = CloudAccount::token();
    if (!token) return;
    setStatus(Status::syncing);
    const QJsonObject body{{QStringLiteral("blob"), QString::fromStdString(blob)},
                           {QStringLiteral("baseVersion"), static_cast<qint64>(baseVersion())},
                           {QStringLiteral("deviceId"), QString::fromStdString(cloudDeviceID())}};
    ++pending_;
    CloudRequest::send("PUT", QStringLiteral("sync/tarnwick"), token, body,
                       [this, blob, mayResolveConflict](CloudReply reply) {
                           if (reply.ok()) {
                               // The blob that was sent is stored, not a new snapshot, so a change
                               // made during the request still differs and can be pushed later.
                               // Without a usable version in the reply the old one stays.
                               storeSynced(versionOf(reply.object).value_or(baseVersion()), blob);
                               setStatus(Status::idle);
                           } else if (reply.status == 409 && mayResolveConflict) {
                               // Forced, so the service's blob is applied even if the stored
                               // version looks current.
                               pullNow(true, false);
                           } else {
                               setStatus(Status::error);
                           }
                           ended();
                       });
}

void CloudSync::pull(bool force) {
    // Counted from now, so a caller waiting for quiet also waits for it.
    ++pending_;
    QMetaObject::invokeMethod(
        this,
        [this, force] {
            pullNow(force, true);
            ended();
        },
        Qt::QueuedConnection);
}

void CloudSync::pullNow(bool force, bool mayResolveConflict) {
    const auto token = CloudAccount::token();
    if (!enabled_ || !token) return;
    setStatus(Status::syncing);
    ++pending_;
    CloudRequest::send("GET", QStringLiteral("sync/tarnwick"), token, std::nullopt,
                       [this, force, mayResolveConflict](CloudReply reply) {
                           if (reply.ok()) {
                               const long long remoteVersion = versionOf(reply.object).value_or(0);
                               const QJsonValue blobValue = reply.object.value(QLatin1String("blob"));
                               // Nothing usable is stored on the service yet, so this machine's
                               // settings become the first blob.
                               if (remoteVersion == 0 || !blobValue.isString()) {
                                   push(snapshotBlob(), mayResolveConflict);
                               } else if (!force && baseVersion() >= remoteVersion) {
                                   // With 7 stored here and 7 on the service there is nothing to
                                   // fetch, and the local settings are pushed only if they differ
                                   // from both known snapshots; with 8 on the service the last
                                   // branch applies its blob.
                                   const std::string local = snapshotBlob();
                                   if (AppSettings::readString(lastBlobKey) == local || appliedSnapshot_ == local)
                                       setStatus(Status::idle);
                                   else
                                       push(local, mayResolveConflict);
                               } else {
                                   applyRemote(blobValue.toString().toStdString(), remoteVersion);
                               }
                           } else if (reply.status == 401) {
                               setStatus(Status::idle);
                           } else {
                               setStatus(Status::error);
                           }
                           ended();
                       });
}

void CloudSync::applyRemote(const std::string& blob, long long version) {
    if (auto payload = SyncPayload::decode(blob)) {
        applyingRemote_ = true;
        payload->apply();
        if (appliedHook_) appliedHook_();
        applyingRemote_ = false;
        appliedSnapshot_ = snapshotBlob();
    }
    storeSynced(version, blob);
    setStatus(Status::idle);
}

std::string CloudSync::snapshotBlob() { return SyncPayload::snapshot().encode(); }

}  // namespace tarnwick
