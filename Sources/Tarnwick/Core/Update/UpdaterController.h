#pragma once
// The software updater: configured only when the build names an update feed
// and its Ed25519 public key (or a test instance names them). A check
// fetches the feed and its ".sig", trusts the feed only when the signature
// verifies, and reports a newer version with its notes; a download goes to
// the Downloads folder, is kept only when its size and SHA-256 match the
// feed, and is left for the user to install with the system's package
// tools: nothing downloaded is run, unpacked or made executable. With
// "autoUpdate" on, a check runs at launch and daily. Main thread.

#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

#include "Tarnwick/Core/Update/UpdateFeed.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QFile;

namespace tarnwick {

class UpdaterController : public QObject {
    Q_OBJECT
public:
    enum class State { idle, checking, upToDate, available, refused, failed, downloading, downloaded };
    static const char* stateName(State state);

    struct Config {
        std::string feedURL;    // empty: not configured
        std::string publicKey;  // base64 of the raw Ed25519 key
        std::string currentVersion;
        std::string downloadFolder;  // empty: the user's Downloads folder
    };
    // The build's feed and key; TARNWICK_E2E_UPDATE_FEED and
    // TARNWICK_E2E_UPDATE_KEY in a test instance (TARNWICK_DEBUG=1).
    static Config buildConfig();

    static constexpr int checkIntervalMs = 24 * 60 * 60 * 1000;
    static constexpr int requestTimeoutMs = 30'000;

    static UpdaterController& shared();
    explicit UpdaterController(Config config, QObject* parent = nullptr);
    ~UpdaterController() override;

    bool isConfigured() const;
    void checkForUpdates();
    // After a check that found a newer version.
    void download();

    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);

    State state() const { return state_; }
    // The newer version found, if any.
    std::optional<std::string> version() const;
    // The notes of a newer version, else the reason of the last refusal or
    // failure; empty otherwise.
    const std::string& detail() const { return detail_; }
    // The string-table key of the reason for a refusal or failure, shown to
    // the user instead of `detail` (which stays English for the log).
    const std::string& reasonKey() const { return reasonKey_; }
    // The kept download.
    const std::string& path() const { return path_; }

Q_SIGNALS:
    void changed();

private:
    void setState(State state, std::string detail = {}, const char* reasonKey = nullptr);
    void fetched();
    void downloadFinished();
    // Removes the partial file.
    void dropDownload(State state, const std::string& reason, const char* reasonKey);
    void scheduleAutomaticCheck();
    QNetworkReply* get(const std::string& url, qint64 limit);

    Config config_;
    QNetworkAccessManager* network_;
    QTimer* daily_;
    State state_ = State::idle;
    std::string detail_;
    std::string reasonKey_;
    std::string path_;
    std::optional<UpdateFeed> feed_;
    QPointer<QNetworkReply> feedReply_;
    QPointer<QNetworkReply> signatureReply_;
    QPointer<QNetworkReply> downloadReply_;
    std::unique_ptr<QFile> partial_;
};

}  // namespace tarnwick
