#pragma once
// The host's WebSocket connection to the signaling relay: opened with the
// pairing secret as bearer credential, kept alive with pings, ended by a
// read watchdog, reporting exactly one close reason. Everything runs on the
// owner's thread; events arrive in order through the event loop, so a
// handler may call close() or send() without re-entering the client.

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TarnwickBase/Result.h"
#include "TarnwickRemoteKit/Clock.h"
#include "TarnwickRemoteKit/SignalMessage.h"

class QWebSocket;

namespace tarnwick::remotekit::net {

class SignalingClient : public QObject {
    Q_OBJECT
public:
    static constexpr double pingInterval = 30;
    static constexpr double readTimeout = 90;
    static constexpr double watchdogInterval = 5;
    static constexpr double openTimeout = 60;
    // SDP and candidates are a few kilobytes; more is not a relay we speak to.
    static constexpr qint64 maxIncomingMessageBytes = 1 << 20;
    // Error code of send() without a connection (as a cancelled URL task).
    static constexpr int cancelledError = -999;

    struct Event {
        enum class Kind { message, closed, connected };
        Kind kind = Kind::connected;
        std::optional<SignalMessage> message;
        std::string reason;  // of closed
    };

    // `clock` outlives the client; without one the client keeps its own.
    SignalingClient(QUrl url, std::string bearerSecret, Clock* clock = nullptr, QObject* parent = nullptr);
    // Ends the connection without a closed event.
    ~SignalingClient() override;

    const QUrl& url() const { return url_; }

    // Each line logged; called on the owner's thread.
    std::function<void(const std::string&)> onLog;
    // `connected` at most once, then one `message` per parsed frame, then
    // exactly one `closed`; nothing after it.
    std::function<void(const Event&)> onEvent;

    // Starts the connection once; later calls do nothing.
    void start();
    // One text frame. Fails without an open connection.
    base::Result<void> send(const SignalMessage& message);
    // Ends the connection with "closed by caller".
    void close();

    bool isFinished() const { return finished_; }
    // The clock's time of the last sign of life (open, frame, pong).
    double lastActivity() const { return lastActivity_; }

private:
    void handleOpen();
    void handleText(const QByteArray& utf8);
    void handleError(int code, const QString& description);
    void handleDisconnected();
    void checkWatchdog();
    void finish(const std::string& reason);
    void teardown();
    void log(const std::string& line);
    void yield(Event event);
    void deliver();
    void markActivity();
    std::string statusDetail() const;

    QUrl url_;
    std::string bearerSecret_;
    std::unique_ptr<Clock> ownClock_;
    Clock* clock_;
    QWebSocket* socket_ = nullptr;
    std::unique_ptr<Clock::Timer> openTimer_, pingTimer_, watchdogTimer_;
    double lastActivity_ = 0;
    bool started_ = false;
    bool opened_ = false;
    bool finished_ = false;
    bool streamEnded_ = false;
    bool deliveryScheduled_ = false;
    std::deque<Event> pending_;
    QString lastError_;
};

}  // namespace tarnwick::remotekit::net
