#pragma once
// The notch companion as the quota services see it: its "didUpdate" signal
// and our "refreshRequest", both of interface "harborlight.quota" on path "/"
// of the session bus, and whether it runs (its bridge socket,
// <data folder>/harborlight/bridge.sock or HARBORLIGHT_SOCKET, accepts a
// connection). Without a session bus one line is logged and nothing else
// happens. Main thread.

#include <string>

#include <QObject>

namespace tarnwick {

class CompanionLink : public QObject {
    Q_OBJECT
public:
    static constexpr const char* interfaceName = "harborlight.quota";

    // `logPrefix` starts the one line logged when there is no session bus.
    explicit CompanionLink(std::string logPrefix, QObject* parent = nullptr);
    // Starts listening for "didUpdate"; false without a session bus.
    bool listen();
    void postRefreshRequest();

    static std::string bridgeSocketPath();
    static bool companionRunning();

Q_SIGNALS:
    void didUpdate();

private Q_SLOTS:
    void onDidUpdate();

private:
    bool busAvailable();
    std::string logPrefix_;
    bool reportedNoBus_ = false;
};

}  // namespace tarnwick
