#pragma once
// One running application per user session and per data folder. The first
// instance holds instance.lock (a QLockFile: a dead holder's lock is taken
// over) in the data folder and in the runtime folder, and listens on
// instance.sock in the runtime folder; a later one sends it "reopen" with its
// URLs, so the first shows its windows (or opens one), and then quits. A
// later one in another session (another runtime folder) on the same data
// folder finds no one to hand over to, and quits all the same.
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

    // `folder`: the runtime folder; `dataFolder`: the folder of the saved
    // windows' kept sessions and everything else an instance owns (none: no
    // rule for it).
    SingleInstance(std::string folder, std::string dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // After a duplicate claim: who holds the data folder ("pid 4242 on
    // host"), or nothing when another instance of this session was found.
    const std::optional<std::string>& dataFolderHolder() const { return dataFolderHolder_; }
    // From a duplicate: hands the message to the primary; true when it
    // answered within `deadline`.
    bool sendToPrimary(const InstanceMessage& message, std::chrono::milliseconds deadline) const;

    std::string socketPath() const { return folder_ + "/instance.sock"; }
    std::string lockPath() const { return folder_ + "/instance.lock"; }
    std::string dataLockPath() const { return dataFolder_ + "/instance.lock"; }

Q_SIGNALS:
    void reopenRequested(const InstanceMessage& message);

private:
    void acceptPending();
    // False when another instance holds the data folder.
    bool claimDataFolder();

    std::string folder_;
    std::string dataFolder_;
    std::unique_ptr<QLockFile> dataLock_;
    std::optional<std::string> dataFolderHolder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace tarnwick
