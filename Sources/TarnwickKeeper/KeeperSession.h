#pragma once
// One kept session once started: the pseudo-terminal master and the child,
// the output ring, the listening socket and the one attached client. All of
// it runs on the event loop's thread.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "TarnwickBase/FileIdentity.h"
#include "TarnwickBase/UniqueFd.h"
#include "TarnwickKeeper/EventLoop.h"
#include "TarnwickKeeper/KeeperTerminalState.h"
#include "TarnwickKeeper/OutputRing.h"
#include "TarnwickKeeperProto/KeeperMessages.h"
#include "TarnwickKeeperProto/KeeperProto.h"

namespace tarnwick::keeper {

struct SessionPaths {
    std::string sockPath;
    std::string metaPath;
    std::string logPath;
};

// Limits of the client data path.
struct FlowLimits {
    // A client whose queue would grow beyond this is dropped: bounds the
    // keeper's memory when a client stops reading while output keeps coming.
    std::size_t clientOutMax = 0x1000000;
    // Above this queue length the master is no longer read, so the child is
    // held back by the pseudo-terminal's own buffer.
    std::size_t masterHighWater = 0x600000;
    // A writer that blocks with less than this queued reads the master again.
    std::size_t masterLowWater = 0x100000;
    // Largest checkpoint container sent to a client; the same bound every
    // checkpoint reader applies.
    std::size_t checkpointMax = 0x4000000;
};

class KeeperSession {
public:
    struct Resources {
        tarnwick::base::UniqueFd master;    // non-blocking pty master
        pid_t childPid = 0;
        tarnwick::base::UniqueFd pidfd;     // refers to the child until the keeper exits
        tarnwick::base::UniqueFd listener;  // the session socket, listening
        tarnwick::base::UniqueFd embryo;    // the first client (descriptor 3)
        tarnwick::base::UniqueFd sigterm;   // signalfd for SIGTERM
    };

    // How often a session nobody is attached to checks that its socket and
    // meta file are still there: without them no application can reach it.
    static constexpr std::chrono::milliseconds defaultRecordCheck{10000};

    KeeperSession(EventLoop& loop, keeperproto::Spawn spawn, SessionPaths paths, Resources resources,
                  FlowLimits limits = {}, std::chrono::milliseconds recordCheck = defaultRecordCheck);
    ~KeeperSession();
    KeeperSession(const KeeperSession&) = delete;
    KeeperSession& operator=(const KeeperSession&) = delete;

    // Registers the event sources and queues serving the embryo connection.
    bool start();

private:
    struct Client;
    struct PendingAttach;

    bool watchReadable(std::optional<EventLoop::WatchId>& slot, int fd, void (KeeperSession::*handler)());

    // Attach and replay.
    void onAccept();
    void onPendingAttachReadable(std::uint64_t id);
    void refusePendingAttach(std::uint64_t id);
    void startServing(tarnwick::base::UniqueFd fd, std::optional<std::uint64_t> resumeFrom,
                      std::optional<std::int64_t> stateVersion);
    void deliverCheckpointIfReady();
    // Drops a client still waiting for its checkpoint once the wait is over.
    void checkpointWaitExpired(const std::weak_ptr<Client>& weak);

    // Client I/O and back-pressure.
    void onMasterReadable();
    void forward(std::span<const std::uint8_t> bytes);
    void enqueue(const keeperproto::Bytes& frame);
    void pumpClientWrites();
    void armWrites(Client& c, bool armed);
    void retryClientWrites(const std::weak_ptr<Client>& weak);
    void onClientEvent(const std::weak_ptr<Client>& weak, std::uint32_t events);
    void onClientReadable();
    void processClientFrames();
    void dropClient(const std::string& reason);
    void suspendMasterReads();
    void resumeMasterReads();

    // Ordered resizes and the headless terminal's replies.
    bool stateSession() const { return spawn_.terminalStateVersion == 1; }
    // False when the request is refused (the client is then dropped).
    bool takeResize(const std::shared_ptr<Client>& from, std::span<const std::uint8_t> payload);
    void scheduleResize();
    void applyOrderedResize();
    void queueTerminalReply(std::span<const std::uint8_t> bytes);
    void flushTerminalReplies();

    // Child exit and shutdown.
    void onChildExit();
    void exitWhenDrained(EventLoop::Clock::time_point deadline);
    void cleanupAndExit(int status);
    void onSigterm();
    void killOnRequest();
    // Ends the session once its socket or meta file is gone while no client
    // is attached (the folder deleted, say): it could never be attached again.
    void checkRecord();
    // SIGHUP now, SIGKILL after a grace period if the child is still there;
    // `escalation`, when given, is logged before the SIGKILL.
    void hangUpChild(const char* request, const char* announce, const char* escalation);
    // Signals the child through its pidfd; false once the child has been
    // collected, whose id may already name an unrelated process.
    bool signalChild(int signal);

    EventLoop& loop_;
    keeperproto::Spawn spawn_;
    SessionPaths paths_;
    Resources res_;
    FlowLimits limits_;
    OutputRing ring_;
    KeeperTerminalState terminalState_;

    std::shared_ptr<Client> client_;
    // Accepted connections still sending their ATTACH, read without blocking the loop.
    std::map<std::uint64_t, PendingAttach> pendingAttaches_;
    std::uint64_t nextPendingAttach_ = 1;
    bool childExited_ = false;
    bool masterClosed_ = false;
    bool masterReadsEnded_ = false;  // end of file or error on the master: no more reads
    bool masterReadsSuspended_ = false;
    std::optional<EventLoop::WatchId> masterWatch_;
    std::optional<EventLoop::WatchId> pidfdWatch_;
    std::optional<EventLoop::WatchId> listenWatch_;
    std::optional<EventLoop::WatchId> sigtermWatch_;

    // The headless terminal still mirrors the session: no client was served
    // bytes since it began, so none resized the pseudo-terminal behind its back.
    bool terminalAuthorityValid_ = true;
    std::chrono::milliseconds recordCheck_;
    // The socket file this keeper bound.
    std::optional<tarnwick::base::FileIdentity> socketFile_;
    // A client waited for a checkpoint in vain and the terminal still cannot
    // be captured: later attaches get byte replay until it can.
    bool checkpointStalled_ = false;
    struct PendingResize {
        std::weak_ptr<Client> client;
        keeperproto::Size size;
    };
    std::optional<PendingResize> pendingResize_;
    bool resizeScheduled_ = false;
    keeperproto::Bytes pendingReplies_;
    bool replyScheduled_ = false;
};

// The exit code reported for a wait status: 128 + signal, else the status.
std::int32_t exitCodeFromWaitStatus(int status);

// The case name of a frame type ("hello", "spawn", ...).
const char* frameTypeName(keeperproto::FrameType type);

}  // namespace tarnwick::keeper
