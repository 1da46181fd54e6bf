#pragma once
// One running application per user session. The first instance holds
// instance.lock (a QLockFile: a dead holder's lock is taken over) and listens
// on instance.sock in the runtime folder; a later one sends it "reopen" with
// its URLs, so the first shows its windows (or opens one), and then quits.
//
// The socket is 0600 in a 0700 folder, peers of another uid are closed
// unanswered, and a peer gets one line of at most maxMessageBytes within
// peerDeadline. Main thread (a Qt event loop).

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

class QLocalServer;
class QLockFile;

namespace tarnwick {

struct InstanceMessage {
    std::vector<std::string> urls;
    bool operator==(const InstanceMessage&) const = default;

    // {"v":1,"cmd":"reopen","urls":[...]} and a line feed.
    std::string encode() const;
    // Nothing for anything but a reopen object; non-string URLs are dropped.
    static std::optional<InstanceMessage> decode(std::string_view line);
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // A reopen line with URLs is small; the bound stops a peer from growing
    // our buffer.
    static constexpr std::size_t maxMessageBytes = 64 * 1024;
    // A peer that connects and does not finish its line is let go after this.
    static constexpr std::chrono::milliseconds peerDeadline{1000};

    enum class Claim {
        primary,     // we hold the lock and listen
        duplicate,   // another instance holds the lock
        unavailable  // no usable runtime folder or lock: run without the rule
    };

    explicit SingleInstance(std::string folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // From a duplicate: hands the message to the primary; true when it
    // answered within `deadline`.
    bool sendToPrimary(const InstanceMessage& message, std::chrono::milliseconds deadline) const;

    std::string socketPath() const { return folder_ + "/instance.sock"; }
    std::string lockPath() const { return folder_ + "/instance.lock"; }

Q_SIGNALS:
    void reopenRequested(const InstanceMessage& message);

private:
    void acceptPending();

    std::string folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace tarnwick
