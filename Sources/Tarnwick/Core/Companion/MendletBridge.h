#pragma once
// The quick-fix companion's bridge: a WebSocket client to the companion on
// loopback that announces the application, answers the companion's
// requests about the focused terminal ("focusState", "precedingText",
// "targetRects") and pings every 20 s. Every failure tears the connection
// down and retries after 2 s, doubling to at most 30 s; any message resets
// the wait. Before the hello, the socket listening on the companion's port
// must belong to our own user: the answers carry what the user types.
// Main thread.

#include <sys/types.h>

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json.hpp>

class QTimer;
class QWebSocket;

namespace tarnwick {

class MendletBridge : public QObject {
    Q_OBJECT
public:
    static constexpr const char* defaultURL = "ws://127.0.0.1:43219/bridge";
    static constexpr const char* applicationID = "dev.tarnwick.app";
    static constexpr double initialRetrySeconds = 2;
    static constexpr double maxRetrySeconds = 30;
    static constexpr int pingIntervalMs = 20'000;
    // A request is a few dozen bytes; a companion that sends more is not
    // one we understand.
    static constexpr qint64 maxMessageBytes = 64 * 1024;

    // What the bridge asks of the focused terminal view (the window layer
    // answers). Main thread.
    class Source {
    public:
        virtual ~Source() = default;
        // A terminal view has the keyboard focus in the active window.
        virtual bool focused() = 0;
        // {"composing": true}, {"text", "revision", "confidence"} or
        // nothing (no assisted terminal, nothing known).
        virtual std::optional<nlohmann::json> precedingText() = 0;
        // {"composing": true} or {"text", "rects", "coordSpace", "exact",
        // "composing": false} for the last `utf16Count` units before
        // `trailing` ones; nothing without a target.
        virtual std::optional<nlohmann::json> targetPayload(long long utf16Count, long long trailing) = 0;
    };

    static MendletBridge& shared();
    explicit MendletBridge(QUrl url = QUrl(QString::fromLatin1(defaultURL)), QObject* parent = nullptr);
    ~MendletBridge() override;

    void setSource(Source* source) { source_ = source; }
    // Opens the connection unless one exists.
    void connectToCompanion();

    // Connected and announced.
    bool connected() const { return announced_; }
    double retrySeconds() const { return retrySeconds_; }

    // The reply to one request, or nothing (malformed or unknown).
    std::optional<nlohmann::json> handle(const nlohmann::json& request);

    // Tests: whether the listener on a port is our user's, and how a retry
    // is scheduled (delay in ms).
    using OwnerCheck = std::function<bool(quint16 port)>;
    void setOwnerCheck(OwnerCheck check) { ownerCheck_ = std::move(check); }
    using Scheduler = std::function<void(int delayMs, std::function<void()> call)>;
    void setScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }

Q_SIGNALS:
    void stateChanged();

private:
    void opened();
    void received(const QString& text);
    void teardownAndRetry();
    void send(const nlohmann::json& message);

    QUrl url_;
    Source* source_ = nullptr;
    QPointer<QWebSocket> socket_;
    QTimer* pingTimer_;
    double retrySeconds_ = initialRetrySeconds;
    bool announced_ = false;
    bool retryPending_ = false;
    bool refusalLogged_ = false;
    bool pongPending_ = false;
    OwnerCheck ownerCheck_;
    Scheduler scheduler_;
};

}  // namespace tarnwick
