#pragma once
// The website data of browser panes: one persistent profile shared by every
// user pane and kept across launches, a fresh private one for each agent
// pane. Downloads of user panes land in the Downloads folder under unique
// names; agent panes never save files. Main thread.

#include <set>
#include <string>

class QObject;
class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace tarnwick {

class BrowserProfiles {
public:
    BrowserProfiles() = delete;

    // The store's fixed name; its data lives under the application's folder.
    static constexpr const char* persistentStoreID = "5F1C6B2A-9A7E-4D2B-8E3F-2A44B0C9D101";

    static QWebEngineProfile* userStore();
    // Private, discarded with `owner`.
    static QWebEngineProfile* makeEphemeral(QObject* owner);

    // Paths handed to running downloads and not yet finished or failed.
    static std::set<std::string>& reservedDownloadPaths();
    // The destination chosen for a download named `suggested` in `folder`
    // (made when missing), reserved until the download ends.
    static std::string reserveDownloadPath(const std::string& folder, const std::string& suggested);

private:
    static void downloadRequested(QWebEngineDownloadRequest* download);
};

}  // namespace tarnwick
