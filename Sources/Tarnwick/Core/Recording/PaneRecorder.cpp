/*
 * Takes pane events on the calling thread and leaves decoding of output and all file writes to a
 * serial queue. The constructor queues the header, so it precedes every event. `aborted_` and
 * `pendingBytes_` are shared between threads under `lock_`, while `fd_` and `carry_` belong to the
 * queued jobs until the destructor has drained them. Once `aborted_` is set new events are
 * refused, but jobs already queued still run. A stop, a full backlog or a write error sets it, and
 * the last two also report through `onAbort`.
 */
#include "Tarnwick/Core/Recording/PaneRecorder.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <future>

#include "Ansiloom/Host/SerialQueue.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/PaneFormats/CastFormat.h"

namespace tarnwick {

namespace {
std::chrono::nanoseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// Queued even when called on the main thread, so the work never runs inside the caller. Without a
// QCoreApplication it is dropped.
void postToQtMain(std::function<void()> work) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}
}  // namespace

std::unique_ptr<PaneRecorder> PaneRecorder::create(const std::string& folder, int cols, int rows, Clock clock,
                                                   MainPoster poster) {
    UniqueFile file = createUniqueFile(folder, "tarnwick-" + recordingStamp(), ".cast");
    if (file.fd < 0) return nullptr;
    return std::make_unique<PaneRecorder>(file.fd, file.path, cols, rows, std::move(clock), std::move(poster));
}

// `start_` calls `clock_`, so `clock_` must stay declared before it: members initialise in
// declaration order.
PaneRecorder::PaneRecorder(int fd, std::string path, int cols, int rows, Clock clock, MainPoster poster)
    : path_(std::move(path)), clock_(clock ? std::move(clock) : Clock(steadyNow)),
      poster_(poster ? std::move(poster) : MainPoster(postToQtMain)), start_(clock_()), fd_(fd),
      queue_(std::make_unique<ansiloom::SerialQueue>("tarnwick.recorder")) {
    const std::string header = castHeaderLine(cols, rows, static_cast<std::int64_t>(std::time(nullptr)));
    queue_->async([this, header] { writeLine(header); });
}

PaneRecorder::~PaneRecorder() {
    *alive_ = false;
    queue_.reset();  // runs what was accepted
    if (fd_ >= 0) ::close(fd_);
}

double PaneRecorder::elapsed() const {
    return static_cast<double>((clock_() - start_).count()) / 1e9;
}

void PaneRecorder::record(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    const auto size = static_cast<std::int64_t>(bytes.size());
    {
        std::unique_lock guard(lock_);
        if (aborted_) return;
        pendingBytes_ += size;
        // Landing exactly on the limit is accepted. With 4,194,000 bytes waiting, 500 more make
        // 4,194,500, above 4,194,304, so the chunk is refused and the recording ends.
        if (pendingBytes_ > pendingLimit) {
            pendingBytes_ -= size;
            aborted_ = true;
            // `abandon` calls a poster that may run its work at once, and `lock_` is not
            // recursive.
            guard.unlock();
            abandon(bufferLimitReason);
            return;
        }
    }
    // Timed before queueing, so a slow disk does not shift the event.
    const double t = elapsed();
    queue_->async([this, t, size, chunk = std::vector<std::uint8_t>(bytes.begin(), bytes.end())]() mutable {
        carry_.insert(carry_.end(), chunk.begin(), chunk.end());
        const std::size_t cut = utf8SafeCut(carry_);
        // The bytes after `cut` wait for the next chunk: if one ends in C3 and the next starts
        // with A9, the two are decoded together as "é".
        std::vector<std::uint8_t> rest(carry_.begin() + static_cast<std::ptrdiff_t>(cut), carry_.end());
        if (cut > 0) writeLine(castEventLine(t, "o", decodeUtf8Replacing({carry_.data(), cut})));
        carry_ = std::move(rest);
        // Taken only after the write, because `writeLine` locks `lock_` itself when it fails.
        std::lock_guard guard(lock_);
        pendingBytes_ -= size;
    });
}

void PaneRecorder::recordResize(int cols, int rows) {
    {
        std::lock_guard guard(lock_);
        if (aborted_) return;
    }
    const double t = elapsed();
    const std::string line = castEventLine(t, "r", std::to_string(cols) + "x" + std::to_string(rows));
    queue_->async([this, line] { writeLine(line); });
}

void PaneRecorder::stop() {
    {
        std::lock_guard guard(lock_);
        aborted_ = true;
    }
    queue_->async([this] {
        if (!carry_.empty()) {
            writeLine(castEventLine(elapsed(), "o", decodeUtf8Replacing(carry_)));
            carry_.clear();
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    });
}

void PaneRecorder::flushForTesting() {
    queue_->sync([] {});
}

void PaneRecorder::runOnQueueForTesting(std::function<void()> task) {
    queue_->async(std::move(task));
}

void PaneRecorder::writeLine(const std::string& body) {
    if (fd_ < 0) return;
    const std::string line = body + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so it is reported as EIO instead of being retried
        // forever.
        const int error = n < 0 ? errno : EIO;
        ::close(fd_);
        fd_ = -1;
        bool first;
        {
            std::lock_guard guard(lock_);
            // False after a stop or an earlier abort, which keeps `onAbort` from being called for
            // those.
            first = !aborted_;
            aborted_ = true;
        }
        if (first) abandon(std::string("書き込み失敗: ") + std::strerror(error));
        return;
    }
}

void PaneRecorder::abandon(const std::string& reason) {
    TWDebugLog::log("recorder: 打切り — " + reason);
    poster_([this, alive = alive_, reason] {
        if (*alive && onAbort) onAbort(reason);
    });
}

}  // namespace tarnwick
