/*
 * Runs the update as a state machine on Qt's event loop. checkForUpdates starts two requests, for
 * the feed and its signature, and fetched goes on once both have ended, verifies the feed and
 * compares versions. Only the available state lets download start; it writes to a partial file
 * that downloadFinished checks and then renames or drops. Every change of state goes through
 * setState, which emits changed, so the members a listener may read have to be set before that
 * call.
 */
#include "Tarnwick/Core/Update/UpdaterController.h"

#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Browser/BrowserDownloadNames.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"

#ifndef TARNWICK_UPDATE_FEED_URL
#define TARNWICK_UPDATE_FEED_URL ""
#endif
#ifndef TARNWICK_UPDATE_PUBLIC_KEY
#define TARNWICK_UPDATE_PUBLIC_KEY ""
#endif

namespace tarnwick {

namespace {

constexpr const char* autoCheckKey = "autoUpdate";

// The user's words for the feed and download checks' error codes.
const char* feedErrorKey(int code) {
    // The numbers are the error codes made in UpdateFeed.cpp. Codes 2 and 4, a feed too large or
    // malformed, take the default.
    switch (code) {
        case 1: return "update.reason.key";
        case 3: return "update.reason.signature";
        case 5: return "update.reason.disk";
        case 6:
        case 7: return "update.reason.mismatch";
        default: return "update.reason.feed";
    }
}

// Releases come over https; plain http only from this machine, where a test
// serves its feed.
bool allowedURL(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

std::string fromEnv(const char* name) {
    // An unset variable gives a null pointer, from which a std::string must not be built.
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

const char* UpdaterController::stateName(State state) {
    switch (state) {
        case State::idle: return "idle";
        case State::checking: return "checking";
        case State::upToDate: return "upToDate";
        case State::available: return "available";
        case State::refused: return "refused";
        case State::failed: return "failed";
        case State::downloading: return "downloading";
        case State::downloaded: return "downloaded";
    }
    return "idle";
}

UpdaterController::Config UpdaterController::buildConfig() {
    Config config{TARNWICK_UPDATE_FEED_URL, TARNWICK_UPDATE_PUBLIC_KEY, TARNWICK_PROJECT_VERSION, {}};
    // Feed and key are replaced together: a test feed is never paired with the build's key, and
    // without a test key the check below turns the updater off.
    if (TestDriver::wanted() && !fromEnv("TARNWICK_E2E_UPDATE_FEED").empty()) {
        config.feedURL = fromEnv("TARNWICK_E2E_UPDATE_FEED");
        config.publicKey = fromEnv("TARNWICK_E2E_UPDATE_KEY");
    }
    // A feed without a key could never be trusted: no updater at all.
    if (config.publicKey.empty()) config.feedURL.clear();
    return config;
}

UpdaterController& UpdaterController::shared() {
    // Allocated once and not deleted here, so its Qt children are not torn down among the static
    // objects at exit.
    static auto* controller = new UpdaterController(buildConfig());
    return *controller;
}

UpdaterController::UpdaterController(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)), network_(new QNetworkAccessManager(this)), daily_(new QTimer(this)) {
    daily_->setInterval(checkIntervalMs);
    connect(daily_, &QTimer::timeout, this, &UpdaterController::checkForUpdates);
    if (isConfigured()) {
        TWDebugLog::log("update: feed " + config_.feedURL);
        scheduleAutomaticCheck();
        // Delayed until the event loop runs, so whoever creates the controller can connect to
        // changed before the first check reports.
        if (automaticallyChecks()) QTimer::singleShot(0, this, &UpdaterController::checkForUpdates);
    }
}

UpdaterController::~UpdaterController() {
    // Aborting can run downloadFinished, which may already drop the partial file; hence the
    // separate test on the next line.
    if (downloadReply_) downloadReply_->abort();
    if (partial_) partial_->remove();
}

bool UpdaterController::isConfigured() const { return !config_.feedURL.empty() && !config_.publicKey.empty(); }

bool UpdaterController::automaticallyChecks() const { return AppSettings::readBool(autoCheckKey, false); }

void UpdaterController::setAutomaticallyChecks(bool on) {
    AppSettings::writeBool(autoCheckKey, on);
    scheduleAutomaticCheck();
}

// Starting a running timer begins its interval again, so switching the setting on means the next
// timed check is a full day away. No check is made here.
void UpdaterController::scheduleAutomaticCheck() {
    if (isConfigured() && automaticallyChecks())
        daily_->start();
    else
        daily_->stop();
}

std::optional<std::string> UpdaterController::version() const {
    // Set only after a verified, newer feed, and cleared when the next check starts; an up-to-date
    // result therefore gives no version here.
    if (!feed_) return std::nullopt;
    return feed_->version;
}

// Detail and reason are replaced on each call, so the reason of an earlier failure does not
// outlive the next state. The signal comes last, when listeners can read the new values.
void UpdaterController::setState(State state, std::string detail, const char* reasonKey) {
    state_ = state;
    detail_ = std::move(detail);
    reasonKey_ = reasonKey ? reasonKey : "";
    TWDebugLog::log(std::string("update: ") + stateName(state) + (detail_.empty() ? "" : " " + detail_));
    Q_EMIT changed();
}

QNetworkReply* UpdaterController::get(const std::string& url, qint64 limit) {
    QNetworkRequest request{QUrl(QString::fromStdString(url))};
    request.setTransferTimeout(requestTimeoutMs);
    // Redirects may not leave https for plain http elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    // Only going over the limit aborts: with a limit of 1000, 1000 bytes pass and 1001 do not.
    // Progress is reported in steps, so more may have arrived by then; verify and checkDownload
    // test the size again.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64) {
        if (received > limit) reply->abort();
    });
    return reply;
}

void UpdaterController::checkForUpdates() {
    // A check during a download would clear feed_ and path_, which downloadFinished still needs;
    // one during a check would replace the replies being waited for.
    if (!isConfigured() || state_ == State::checking || state_ == State::downloading) return;
    feed_.reset();
    path_.clear();
    if (!allowedURL(QUrl(QString::fromStdString(config_.feedURL)))) {
        setState(State::refused, "the feed address is neither https nor on this machine", "update.reason.insecure");
        return;
    }
    setState(State::checking);
    feedReply_ = get(config_.feedURL, updatefeed::maxFeedBytes);
    signatureReply_ = get(config_.feedURL + ".sig", updatefeed::maxSignatureBytes);
    connect(feedReply_, &QNetworkReply::finished, this, &UpdaterController::fetched);
    connect(signatureReply_, &QNetworkReply::finished, this, &UpdaterController::fetched);
}

void UpdaterController::fetched() {
    // Both replies call this slot. The first to finish returns here because the other is still
    // open, and the second carries on.
    if (!feedReply_ || !signatureReply_ || !feedReply_->isFinished() || !signatureReply_->isFinished()) return;
    QNetworkReply* feedReply = feedReply_;
    QNetworkReply* signatureReply = signatureReply_;
    // A reply must not be deleted inside its own signal. deleteLater waits for the event loop, so
    // the local pointers stay usable to the end of this method.
    feedReply->deleteLater();
    signatureReply->deleteLater();
    feedReply_ = nullptr;
    signatureReply_ = nullptr;
    if (feedReply->error() != QNetworkReply::NoError) {
        setState(State::failed, "the feed cannot be fetched: " + feedReply->errorString().toStdString(),
                 "update.reason.unreachable");
        return;
    }
    // Tested after the feed's own error, so an unreachable server ends as failed, not as refused.
    if (signatureReply->error() != QNetworkReply::NoError) {
        setState(State::refused, "the feed is not signed", "update.reason.unsigned");
        return;
    }
    const QByteArray feedBytes = feedReply->readAll();
    const QByteArray signature = signatureReply->readAll();
    auto feed = updatefeed::verify(std::string_view(feedBytes.constData(), feedBytes.size()),
                                   std::string_view(signature.constData(), signature.size()), config_.publicKey);
    if (!feed) {
        setState(State::refused, feed.error().detail, feedErrorKey(feed.error().code));
        return;
    }
    // An older version counts as up to date too: with 1.9 running, a feed naming 1.9 or 1.8 offers
    // nothing.
    if (updatefeed::compareVersions(feed->version, config_.currentVersion) <= 0) {
        setState(State::upToDate, feed->version);
        return;
    }
    // Stored before the state changes, since a listener may call version or download straight from
    // the signal.
    feed_ = std::move(*feed);
    setState(State::available, feed_->notes);
}

void UpdaterController::download() {
    // A refused or failed download leaves the available state, so another try needs a new check
    // first.
    if (state_ != State::available || !feed_) return;
    const QUrl url(QString::fromStdString(feed_->url));
    if (!allowedURL(url)) {
        setState(State::refused, "the download address is neither https nor on this machine", "update.reason.insecure");
        return;
    }
    QString folder = QString::fromStdString(config_.downloadFolder);
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        setState(State::failed, "no Downloads folder", "update.reason.disk");
        return;
    }
    std::string name = url.fileName().toStdString();
    // An address whose path ends in a slash has no file name; version 1.10.2 then gives
    // "tarnwick-1.10.2". The fallback contains feed text, so it goes through the same name
    // cleaning.
    if (name.empty()) name = "tarnwick-" + feed_->version;
    name = browserdownload::sanitizedName(name);
    const std::string target = browserdownload::uniquePath(folder.toStdString(), name, {}, [](const std::string& p) {
        return QFileInfo::exists(QString::fromStdString(p));
    });
    // Written under a temporary name, readable by the user alone, until
    // its digest is known.
    partial_ = std::make_unique<QFile>(QString::fromStdString(target + ".part"));
    // NewOnly makes the open fail if the ".part" file already exists, which the existence test
    // above does not look at; it tests the final names.
    if (!partial_->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        partial_.reset();
        setState(State::failed, "the download cannot be written", "update.reason.disk");
        return;
    }
    partial_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Set while the final file does not exist yet. The path names a kept file only in the
    // downloaded state; dropDownload clears it.
    path_ = target;
    setState(State::downloading, feed_->version);
    downloadReply_ = get(feed_->url, static_cast<qint64>(feed_->size));
    // Writes each piece as it arrives, so a large release is not held in memory.
    connect(downloadReply_, &QNetworkReply::readyRead, this, [this] {
        if (downloadReply_ && partial_) partial_->write(downloadReply_->readAll());
    });
    connect(downloadReply_, &QNetworkReply::finished, this, &UpdaterController::downloadFinished);
}

// Removes the file before its object goes, since the object holds the name, and clears the path
// before listeners are told.
void UpdaterController::dropDownload(State state, const std::string& reason, const char* reasonKey) {
    if (partial_) partial_->remove();
    partial_.reset();
    path_.clear();
    setState(state, reason, reasonKey);
}

void UpdaterController::downloadFinished() {
    QNetworkReply* reply = downloadReply_;
    if (!reply || !partial_) return;
    reply->deleteLater();
    downloadReply_ = nullptr;
    // Takes what arrived after the last readyRead. Closing then flushes the buffer, without which
    // the size and digest below could be read from an incomplete file.
    partial_->write(reply->readAll());
    partial_->close();
    if (reply->error() != QNetworkReply::NoError) {
        // An answer longer than the feed's size was cut off: a size mismatch.
        const bool tooLong = reply->error() == QNetworkReply::OperationCanceledError;
        if (tooLong)
            dropDownload(State::refused, "the download is larger than the feed says", "update.reason.mismatch");
        else
            dropDownload(State::failed, "the download failed: " + reply->errorString().toStdString(),
                         "update.reason.unreachable");
        return;
    }
    // Reads the file back from disk, so a write that fell short shows up as a size mismatch.
    const auto checked = updatefeed::checkDownload(partial_->fileName().toStdString(), feed_->size, feed_->sha256);
    if (!checked) {
        dropDownload(State::refused, checked.error().detail, feedErrorKey(checked.error().code));
        return;
    }
    const QString finalPath = QString::fromStdString(path_);
    // QFile's rename does not overwrite: if a file has taken the final name meanwhile, it fails
    // and the partial file is dropped.
    if (!partial_->rename(finalPath)) {
        dropDownload(State::failed, "the download cannot be kept", "update.reason.disk");
        return;
    }
    // Never executable: the user installs it with the package tools.
    QFile::setPermissions(
        finalPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The QFile now carries the final name, so keeping it would make the destructor remove the
    // finished download. Resetting frees the object and leaves the file.
    partial_.reset();
    setState(State::downloaded, path_);
}

}  // namespace tarnwick
