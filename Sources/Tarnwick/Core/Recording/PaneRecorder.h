#pragma once
// Records a pane's output and size changes to an asciicast version 2 file.
// Output is taken on the main thread as it arrives (copied and counted only);
// encoding and writing run on the recorder's own serial queue. If the disk
// falls behind by more than `pendingLimit` bytes the recording is abandoned
// rather than buffered without bound.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace ansiloom {
class SerialQueue;
}

namespace tarnwick {

class PaneRecorder {
public:
    static constexpr std::int64_t pendingLimit = 4 * 1024 * 1024;
    static constexpr const char* bufferLimitReason = "バッファ上限(ディスクが追いつかない)";

    using Clock = std::function<std::chrono::nanoseconds()>;
    // Called on the main thread with the reason, once, when the recording is
    // abandoned. Set it right after creation.
    std::function<void(const std::string&)> onAbort;
    // How work reaches the main thread; defaults to the Qt event loop.
    using MainPoster = std::function<void(std::function<void()>)>;

    // Opens a new file "<folder>/tarnwick-<stamp>.cast" (never replacing one:
    // "-2", "-3"... when taken), 0600. Null when it cannot be created.
    static std::unique_ptr<PaneRecorder> create(const std::string& folder, int cols, int rows, Clock clock = {},
                                                MainPoster poster = {});
    // Takes over an open descriptor for `path`; the header goes first.
    PaneRecorder(int fd, std::string path, int cols, int rows, Clock clock = {}, MainPoster poster = {});
    ~PaneRecorder();  // finishes queued work, then closes the file
    PaneRecorder(const PaneRecorder&) = delete;
    PaneRecorder& operator=(const PaneRecorder&) = delete;

    const std::string& path() const { return path_; }

    // Main thread.
    void record(std::span<const std::uint8_t> bytes);
    void recordResize(int cols, int rows);
    void stop();

    // Waits until every event accepted so far is written (tests, tools).
    void flushForTesting();
    // Queues work behind the events accepted so far (tests stall the disk).
    void runOnQueueForTesting(std::function<void()> task);

private:
    double elapsed() const;
    void writeLine(const std::string& line);  // queue only
    void abandon(const std::string& reason);  // any thread

    std::string path_;
    Clock clock_;
    MainPoster poster_;
    std::chrono::nanoseconds start_;
    std::mutex lock_;
    bool aborted_ = false;        // guarded by lock_
    std::int64_t pendingBytes_ = 0;  // guarded by lock_
    int fd_ = -1;                 // queue only
    std::vector<std::uint8_t> carry_;  // queue only
    // Cleared on destruction, so an abort posted to the main thread never
    // reaches a recorder that is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<ansiloom::SerialQueue> queue_;  // last: drained first on destruction
};

}  // namespace tarnwick
