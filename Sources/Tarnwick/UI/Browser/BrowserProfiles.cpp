/*
 * Creates the web engine profiles of browser panes and decides what happens to their downloads.
 * The user profile is made once and shared, and its downloads pass through downloadRequested,
 * which reserves a unique path, hands it to the request and accepts it. An ephemeral profile
 * cancels each download instead. The set of reserved paths links the two ends of a download: a
 * path enters before the transfer starts and leaves when it finishes, whatever the outcome.
 */
#include "Tarnwick/UI/Browser/BrowserProfiles.h"

#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Browser/BrowserDownloadNames.h"
#include "Tarnwick/UI/Browser/WebEngineRendering.h"

namespace tarnwick {

namespace {

// The web engine's views draw in the process's shared OpenGL context, unless they draw in software.
QWebEngineProfile* makeProfile(std::optional<QString> storageName, QObject* owner) {
    webengine::prepareProfile();
    // A profile built with a storage name keeps its data on disk; one built without a name is off
    // the record and holds it in memory.
    return storageName ? new QWebEngineProfile(*storageName, owner) : new QWebEngineProfile(owner);
}

void prepare(QWebEngineProfile* profile) {
    profile->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    profile->settings()->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, true);
}

}  // namespace

QWebEngineProfile* BrowserProfiles::userStore() {
    // Made on the first call with no owner, so it lives until the process ends.
    static QWebEngineProfile* store = [] {
        auto* p = makeProfile(QString::fromLatin1(persistentStoreID), nullptr);
        // Session cookies too: a site stays signed in across launches.
        p->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
        prepare(p);
        QObject::connect(p, &QWebEngineProfile::downloadRequested, p, &BrowserProfiles::downloadRequested);
        return p;
    }();
    return store;
}

QWebEngineProfile* BrowserProfiles::makeEphemeral(QObject* owner) {
    auto* p = makeProfile(std::nullopt, owner);
    prepare(p);
    QObject::connect(p, &QWebEngineProfile::downloadRequested, p, [](QWebEngineDownloadRequest* d) {
        TWDebugLog::log("browser: download refused in an agent pane");
        d->cancel();
    });
    return p;
}

std::set<std::string>& BrowserProfiles::reservedDownloadPaths() {
    static std::set<std::string> reserved;
    return reserved;
}

std::string BrowserProfiles::reserveDownloadPath(const std::string& folder, const std::string& suggested) {
    QDir().mkpath(QString::fromStdString(folder));
    const std::string name = browserdownload::sanitizedName(suggested);
    // Both the reserved set and the disk are checked, because a download just accepted may have no
    // file yet. Two quick downloads of the same name thus get different paths.
    const std::string path =
        browserdownload::uniquePath(folder, name, reservedDownloadPaths(), [](const std::string& p) {
            // exists() follows links and is false for a dangling one, so links are tested
            // separately and their names count as taken.
            return QFileInfo(QString::fromStdString(p)).exists() || QFileInfo(QString::fromStdString(p)).isSymLink();
        });
    reservedDownloadPaths().insert(path);
    TWDebugLog::log("browser: download → " + QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    return path;
}

void BrowserProfiles::downloadRequested(QWebEngineDownloadRequest* download) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/Downloads");
    const std::string path = reserveDownloadPath(folder.toStdString(), download->suggestedFileName().toStdString());
    const QFileInfo target(QString::fromStdString(path));
    // Directory and name must be set before accept(), as Qt ignores changes to them afterwards.
    download->setDownloadDirectory(target.path());
    download->setDownloadFileName(target.fileName());
    QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download, [download, path] {
        // Released on success and failure alike; otherwise the name would stay taken for the rest
        // of the run.
        reservedDownloadPaths().erase(path);
        if (download->state() == QWebEngineDownloadRequest::DownloadCompleted)
            // No desktop listener takes a finished-download notice here.
            TWDebugLog::log("browser: download finished");
        else
            TWDebugLog::log("browser: download failed — " + download->interruptReasonString().toStdString());
    });
    download->accept();
}

}  // namespace tarnwick
