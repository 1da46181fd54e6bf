#pragma once
// A child program on a pseudo-terminal, or the adopted master of one that
// another process opened. Output reaches the delegate in batches with read
// back-pressure; input is written in order; the exit is reported with the
// raw wait status.

#include "Ansiloom/Host/MainQueue.h"
#include "Ansiloom/Host/OutputBacklog.h"
#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Host/SerialQueue.h"

#include <sys/ioctl.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace ansiloom {

class LocalProcess;

// Receives a LocalProcess's output and exit on its delivery queue (the main
// thread when it was created without a queue); getWindowSize is asked on the
// thread that calls startProcess. No lock of the process is held.
class LocalProcessDelegate {
public:
    virtual ~LocalProcessDelegate() = default;
    // The child exited. `exitCode` is the wait status exactly as waitpid
    // stored it (exit 1 gives 256: decode with WIFEXITED and friends), 0 when
    // waitpid found nothing.
    virtual void processTerminated(LocalProcess& source, std::optional<std::int32_t> exitCode) = 0;
    // Output without acknowledgement (delivery queues other than the main one).
    virtual void dataReceived(std::span<const std::uint8_t> slice) = 0;
    // Output to acknowledge: call `onConsumed` once, from any thread, when the
    // bytes are consumed. Reading pauses while 4 MiB are unacknowledged. The
    // default hands the slice to dataReceived(slice) and acknowledges at once.
    virtual void dataReceived(std::span<const std::uint8_t> slice, std::function<void()> onConsumed) {
        dataReceived(slice);
        onConsumed();
    }
    // The same with the bytes handed over; by default they are lent as a slice.
    virtual void receiveOutput(std::vector<std::uint8_t> bytes, std::function<void()> onConsumed) {
        dataReceived(std::span<const std::uint8_t>(bytes), std::move(onConsumed));
    }
    // Size of a new pseudo-terminal.
    virtual winsize getWindowSize() = 0;
};

class NullLocalProcessDelegate : public LocalProcessDelegate {
public:
    using LocalProcessDelegate::dataReceived;
    void processTerminated(LocalProcess&, std::optional<std::int32_t>) override {}
    void dataReceived(std::span<const std::uint8_t>) override {}
    winsize getWindowSize() override { return winsize{}; }
};

class LocalProcess : public std::enable_shared_from_this<LocalProcess> {
    struct Private {};

public:
    // Length asked of every read of the master.
    static constexpr std::size_t readSize = 131072;
    // Longest a drain pass keeps the main queue before yielding to it.
    static constexpr std::chrono::nanoseconds pendingTimeSlice = std::chrono::milliseconds(4);
    // Less than a full batch is handed over at most once a frame.
    static constexpr std::chrono::nanoseconds drainGap = std::chrono::microseconds(16'667);

    struct Spawn {
        std::string executable{};  // run as given, no PATH search
        std::vector<std::string> args{};
        // NAME=value strings; none gives the terminal defaults with
        // TERM=xterm-256color and true colour.
        std::optional<std::vector<std::string>> environment{};
        std::optional<std::string> execName{};  // the child's argv[0]; else `executable`
        std::optional<std::string> currentDirectory{};
    };

    // The delegate is held weakly. With no `dispatchQueue`, output is batched
    // onto MainQueue::shared() with back-pressure; with one, each read is
    // handed over synchronously on it, unbatched and unacknowledged.
    static std::shared_ptr<LocalProcess> create(std::weak_ptr<LocalProcessDelegate> delegate,
                                                std::shared_ptr<SerialQueue> dispatchQueue = nullptr);
    LocalProcess(Private, std::weak_ptr<LocalProcessDelegate> delegate, std::shared_ptr<SerialQueue> dispatchQueue);
    // Stops reading and closes the master; the child is not signalled.
    ~LocalProcess();
    LocalProcess(const LocalProcess&) = delete;
    LocalProcess& operator=(const LocalProcess&) = delete;

    // Owner's thread. Ignored (with an error) while running; a failed spawn
    // leaves the object idle and reports nothing to the delegate.
    Result<void> startProcess(const Spawn& spawn);
    // Owner's thread. Takes the master of a pseudo-terminal that another
    // process serves: only writes go to it; output and exit arrive by other
    // means. Refused (the descriptor stays with the caller) while running,
    // for an invalid descriptor or a process id of 0 or below.
    bool startAdopted(UniqueFd&& master, pid_t shellPid);
    // Releases an adopted master: writes already queued write nothing and the
    // descriptor closes behind them. The child is not signalled.
    void detach();
    // Writes to the master in call order and never waits: what a non-blocking
    // master does not take at once, and all of a blocking one, goes through the
    // writer queue. Dropped unless running.
    void send(std::span<const std::uint8_t> data);
    // Ends a spawned child with SIGTERM (through its pidfd, so a recycled
    // process id is never hit) and reports no exit; the child is still
    // collected once it ends, so it leaves no zombie. Detaches an adopted master.
    void terminate();
    // While set, every non-empty read is also written to <directory>/log-<n>.
    void setHostLogging(std::optional<std::string> directory);
    void setDebugIO(bool on) { debugIO_.store(on); }

    // Readable from any thread.
    int childfd() const { return childfd_.load(); }
    pid_t shellPid() const { return shellPid_.load(); }
    bool running() const { return running_.load(); }
    bool isAdopted() const { return isAdopted_.load(); }
    // Bytes whose write to a spawned child completed.
    std::int64_t total() const { return total_.load(); }

private:
    struct Channel;
    struct Reader;
    enum class ReadOutcome { data, again, endOfFile };

    static void readLoop(std::weak_ptr<LocalProcess> weakSelf, std::shared_ptr<Reader> reader);
    static ReadOutcome readOnce(const std::weak_ptr<LocalProcess>& weakSelf, Reader& reader,
                                std::vector<std::uint8_t>& buffer);
    bool mayRead() const;
    bool childProcessRead(std::vector<std::uint8_t> data, std::int64_t generation);
    void markEndOfFile(std::int64_t generation);
    void drainReceivedData();
    void noteConsumed(std::int64_t count);
    void processTerminated(std::int64_t generation);
    void postToDeliveryQueue(Task task);
    void writeDump(std::span<const std::uint8_t> data);
    void stopReader();

    std::weak_ptr<LocalProcessDelegate> delegate_;
    std::shared_ptr<SerialQueue> dispatchQueue_;
    std::shared_ptr<MainQueue> mainQueue_;
    const bool usesMainQueue_;
    // Made by the first write the master does not take at once: most
    // processes never need one, and an idle one is a thread.
    SerialQueue& writer();
    std::mutex writerLock_;
    std::unique_ptr<SerialQueue> writeQueue_;

    std::atomic<int> childfd_{-1};
    std::atomic<pid_t> shellPid_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> isAdopted_{false};
    std::atomic<bool> debugIO_{false};
    std::atomic<std::int64_t> total_{0};
    std::atomic<std::int64_t> sendCount_{0};

    // Owner's thread only.
    std::shared_ptr<Channel> channel_;
    std::thread readerThread_;

    // Guards the backlog, pendingScheduled_, ioGeneration_ and reader_.
    mutable std::mutex pendingLock_;
    OutputBacklog backlog_;
    bool pendingScheduled_ = false;
    std::chrono::steady_clock::time_point lastDrain_{};  // main thread only
    std::int64_t ioGeneration_ = 0;
    std::shared_ptr<Reader> reader_;

    std::mutex dumpLock_;  // guards loggingDir_ and logFileCounter_
    std::optional<std::string> loggingDir_;
    std::int64_t logFileCounter_ = 0;
};

}  // namespace ansiloom
