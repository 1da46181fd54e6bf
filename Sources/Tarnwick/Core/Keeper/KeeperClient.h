#pragma once
// The application's end of one connection to one keeper session. The HELLO
// handshake hands over the pseudo-terminal master; afterwards the socket is
// read on the shared keeper reader thread, frames are parsed on the main
// thread and turned into the owner's callbacks. Keystrokes never pass through
// here: the owner writes them into `masterFD` itself.
//
// Threads: readHello may run on any thread; everything else, and every
// callback, runs on the main thread, except the done callback of
// onOutputLeased, which may be called from any thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Tarnwick/Core/Keeper/KeeperFiles.h"
#include "Tarnwick/Core/Keeper/KeeperReplayPump.h"
#include "Tarnwick/Core/Keeper/ReadThrottle.h"
#include "TarnwickBase/UniqueFd.h"
#include "TarnwickKeeperProto/KeeperMessages.h"
#include "TarnwickKeeperProto/KeeperProto.h"

class QObject;

namespace tarnwick {

class KeeperSocketReader;

class KeeperClient : public ReplayPumpClient, public std::enable_shared_from_this<KeeperClient> {
    struct Private {};

public:
    static constexpr std::chrono::milliseconds helloTimeout{2000};
    // Reads are 128 KiB; one hop to the main thread carries at most 4 MiB.
    static constexpr std::size_t readChunk = 131'072;
    static constexpr std::size_t maxBatch = 4 * 1024 * 1024;
    // Output frames are coalesced into chunks of at most this many bytes.
    static constexpr std::size_t coalesceLimit = 262'144;
    // A chunk that reached the limit gets storage of one size, which the
    // byte pool keeps this many of ready: the window thread copies a burst
    // into pages already there, and the reader reads its batches into them.
    static constexpr std::size_t fullChunk = coalesceLimit + coalesceLimit / 8;
    static constexpr std::size_t fullChunksReady = 32;
    // A terminal state larger than this is not one the keeper would send.
    static constexpr std::size_t maxStateBytes = 64 * 1024 * 1024;
    static constexpr std::size_t unlimited = static_cast<std::size_t>(-1);

    struct HelloResult {
        keeperproto::Hello hello;
        base::UniqueFd master;
    };

    // Reads and checks HELLO on a connected socket, waiting at most `timeout`;
    // logs and reports a refusal. The socket stays with the caller. Any thread.
    static std::optional<HelloResult> readHello(int socket, const std::string& id, bool isNew,
                                                std::chrono::milliseconds timeout = helloTimeout);
    // A client for a socket whose HELLO was accepted. Main thread.
    static std::shared_ptr<KeeperClient> make(base::UniqueFd socket, std::string id, bool isNew, HelloResult hello);
    // readHello and make in one (blocking, main thread). On failure `socket`
    // is left open with the caller; on success it is taken.
    static std::shared_ptr<KeeperClient> handshake(base::UniqueFd& socket, const std::string& id, bool isNew,
                                                   std::chrono::milliseconds timeout = helloTimeout);

    KeeperClient(Private, base::UniqueFd socket, std::string id, bool isNew, HelloResult hello);
    ~KeeperClient() override;
    KeeperClient(const KeeperClient&) = delete;
    KeeperClient& operator=(const KeeperClient&) = delete;

    // From HELLO, fixed after the handshake.
    const std::string id;
    const bool isNew;
    const std::int32_t shellPid;
    const bool childAlive = true;
    const bool ringDropped;
    const std::optional<std::uint64_t> produced;
    const std::optional<std::uint64_t> resumeApplied;
    const std::optional<std::int64_t> terminalStateVersion;
    bool stateProtocol() const { return terminalStateVersion == 1; }

    // The pty master passed with HELLO; the owner takes it (never closed here).
    base::UniqueFd masterFD;
    // Set by the session manager for an attach; read and cleared by the owner.
    std::optional<KeeperCheckpointStore::Entry> legacyCheckpoint;

    // Callbacks: set before startStreaming(); dropped when the client closes.
    std::function<bool(const std::vector<std::uint8_t>&)> onTerminalState;
    std::function<void(const keeperproto::Size&)> onResize;
    std::function<void(std::span<const std::uint8_t>)> onOutput;
    // The bytes are handed over: they go on to the parser without another copy.
    std::function<void(std::vector<std::uint8_t>, std::function<void()> done)> onOutputLeased;
    std::function<void()> onReplayEnd;
    std::function<void(std::optional<std::int32_t>)> onExited;

    // How long a RESIZE may go unanswered with no other frame either before
    // the stream counts as half dead.
    std::chrono::milliseconds resizeWatchdogDelay{8000};

    void startStreaming();
    void sendResize(const keeperproto::Size& size);
    void detach();
    void close(bool detach);

    // ReplayPumpClient
    bool drainFrames(std::size_t budget) override;
    bool isClosed() const override { return closed_; }

    // Bytes arriving from the reader (main thread); public for the reader's
    // posted batches. After the replay they are handed over in passes within
    // the output time every terminal shares (`ansiloom::OutputDrainBudget`);
    // the end of the stream is reported after its last complete frame.
    void consume(std::vector<std::uint8_t> bytes);
    void finishReading(std::vector<std::uint8_t> lastBatch);
    // The same for the batches one hop from the reader carries, in order.
    void consume(std::vector<std::vector<std::uint8_t>> batches);
    void finishReading(std::vector<std::vector<std::uint8_t>> lastBatches);

    bool closed() const { return closed_; }
    bool replayDone() const { return replayDone_; }
    bool receivedTerminalState() const { return receivedTerminalState_; }
    int socketFD() const { return socketFD_; }
    std::size_t bufferedBytes() const { return inBuf_.size() - inStart_ + queuedBytes_; }
    int resizedFramesSeen() const { return resizedFramesSeen_; }
    std::int64_t replayBytes() const { return replayBytes_; }
    const ReadThrottle& throttle() const { return *throttle_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Walk;
    void finishEOF();
    void closeSocket();
    void drainLive();
    void queueLiveDrain(std::chrono::nanoseconds after);
    // Adds a reader batch to the bytes not yet parsed.
    void take(std::vector<std::uint8_t> bytes);
    // Moves on to the next queued batch (keeping any frame left unfinished); false when none.
    bool nextBatch();
    void deliverOutput(Walk& walk, std::span<const std::uint8_t> first, std::size_t frameStart);
    void armResizeWatchdog();
    bool writeControl(keeperproto::FrameType type);

    base::UniqueFd socket_;  // until the reader takes it
    int socketFD_ = -1;
    std::shared_ptr<ReadThrottle> throttle_;
    KeeperSocketReader* reader_ = nullptr;  // lives on the reader thread
    std::unique_ptr<QObject> context_;      // main-thread timers die with the client
    std::vector<std::uint8_t> inBuf_;
    // deliverOutput's list of the frames it joins, kept so that a chunk costs
    // the window thread no allocation for it.
    std::vector<std::span<const std::uint8_t>> joined_;
    std::size_t inStart_ = 0;  // bytes at the front already parsed
    std::deque<std::vector<std::uint8_t>> queued_;  // reader batches after inBuf_
    std::size_t queuedBytes_ = 0;
    std::vector<std::uint8_t> stateData_;
    bool receivedTerminalState_ = false;
    bool sawExited_ = false;
    bool closed_ = false;
    bool replayDone_ = false;
    bool eofPending_ = false;
    bool liveDrainQueued_ = false;
    // While set, the frame walk stops at the first frame boundary past it.
    std::optional<Clock::time_point> liveDeadline_;
    std::int64_t replayBytes_ = 0;
    std::int64_t replayFrames_ = 0;
    std::optional<Clock::time_point> streamStartAt_;
    int resizedFramesSeen_ = 0;
    Clock::time_point lastFrameAt_ = Clock::time_point::min();
    int resizeWatchdogToken_ = 0;
};

// The case name of a frame type, for log lines.
const char* frameTypeName(keeperproto::FrameType type);

}  // namespace tarnwick
