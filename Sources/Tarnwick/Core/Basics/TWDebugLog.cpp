#include "Tarnwick/Core/Basics/TWDebugLog.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

#include "Ansiloom/Host/HandOffList.h"
#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Basics/LogFile.h"
#include "TarnwickBase/DebugEnvironment.h"

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;

struct LogState {
    std::mutex lock;  // the tick times and the capture
    std::optional<Clock::time_point> processStart;
    std::optional<Clock::time_point> lastTick;
    TWDebugLog::Capture capture;
    // Read without the lock by every line: only tests capture.
    std::atomic<bool> capturing{false};

    std::optional<LogFile> file;  // the writer thread's alone

    // Resolved once on a caller's thread, so the writer thread never reads
    // the environment (main() repairs it while the first lines are queued).
    std::once_flag pathsOnce;
    std::string folder;

    std::mutex quickLookLock;
    std::optional<LogFile> quickLookFile;
};

LogState& state() {
    static LogState s;
    return s;
}

// Lines go to a thread of their own without the logging thread waiting for
// any other: parsers at the lowest priority log too, and a lock one of them
// was preempted holding kept the window thread's next line waiting for it.
// Never destroyed: lines logged while statics are torn down at exit must not
// reach a dead writer. flush() at quit writes what is pending.
class LogWriter {
public:
    LogWriter() {
        std::thread thread([this] {
            for (;;) {
                wake_.acquire();
                lines_.runAll();
            }
        });
        pthread_setname_np(thread.native_handle(), "tarnwick.debug-log");
        thread.detach();
    }
    void post(ansiloom::InlineCall call) {
        if (lines_.push(std::move(call))) wake_.release();
    }

private:
    ansiloom::HandOffList lines_;
    std::counting_semaphore<> wake_{0};
};

LogWriter& writer() {
    static auto* writer = new LogWriter;
    return *writer;
}

const std::string& logFolder() {
    LogState& s = state();
    std::call_once(s.pathsOnce, [&] { s.folder = appFolderPath(AppFolder::state); });
    return s.folder;
}

// The log folder is made private before each open, so a folder planted by
// someone else is refused rather than written into.
bool logFolderReady() { return ensurePrivateFolder(logFolder()).hasValue(); }

void writeToDebugLog(const std::string& line) {
    LogState& s = state();
    if (!s.file) s.file.emplace(TWDebugLog::logPath(), TWDebugLog::maxLogBytes, LogFile::Overflow::rotate);
    // Only before an open: checking the folder takes a descriptor, and out of
    // descriptors every line (the failures most of all) would be dropped.
    if (s.file->needsOpen() && !logFolderReady()) return;
    s.file->append(line);
}

}  // namespace

std::string TWDebugLog::logPath() { return logFolder() + "/debug.log"; }

std::string TWDebugLog::quickLookPath() { return logFolder() + "/quicklook.log"; }

namespace {
// The "debugLog" setting lives in the Qt settings store; the application
// installs its reader before the first line, so this file stays Qt-free.
std::atomic<bool (*)()> settingSource{nullptr};
}  // namespace

void TWDebugLog::setSettingSource(bool (*source)()) { settingSource.store(source); }

bool TWDebugLog::enabled() {
    static const bool on = [] {
        if (base::debugEnvironment()) return true;
        const auto source = settingSource.load();
        return source ? source() : false;
    }();
    return on;
}

void TWDebugLog::log(std::string_view message) {
    LogState& s = state();
    if (s.capturing.load(std::memory_order_acquire)) {
        std::lock_guard guard(s.lock);
        if (s.capture) {
            s.capture(message);
            return;
        }
    }
    if (!enabled()) return;
    logFolder();
    writer().post([line = makeLogLine(message)] { writeToDebugLog(line); });
}

void TWDebugLog::tick(std::string_view label) {
    LogState& s = state();
    const auto now = Clock::now();
    double elapsed = -1, delta = -1;
    {
        std::lock_guard guard(s.lock);
        if (!enabled() && !s.capture) return;
        using Ms = std::chrono::duration<double, std::milli>;
        if (s.processStart) elapsed = Ms(now - *s.processStart).count();
        if (s.lastTick) delta = Ms(now - *s.lastTick).count();
        s.lastTick = now;
    }
    char text[64];
    std::snprintf(text, sizeof text, " +%.0fms (\xce\x94%.0fms)", elapsed, delta);
    log("startup: " + std::string(label) + text);
}

void TWDebugLog::markProcessStart() {
    LogState& s = state();
    {
        std::lock_guard guard(s.lock);
        s.processStart = s.lastTick = Clock::now();
    }
    log("startup: process start");
}

void TWDebugLog::quickLook(std::string_view message) {
    const std::string line = makeLogLine(message);
    LogState& s = state();
    std::lock_guard guard(s.quickLookLock);
    if (!s.quickLookFile) s.quickLookFile.emplace(quickLookPath(), maxQuickLookBytes, LogFile::Overflow::empty);
    if (s.quickLookFile->needsOpen() && !logFolderReady()) return;
    s.quickLookFile->append(line);
}

void TWDebugLog::flush() {
    if (!enabled()) return;
    std::promise<void> written;
    std::future<void> done = written.get_future();
    writer().post([&written] { written.set_value(); });
    done.wait();
}

void TWDebugLog::setCaptureForTesting(Capture capture) {
    LogState& s = state();
    std::lock_guard guard(s.lock);
    s.capture = std::move(capture);
    s.capturing.store(static_cast<bool>(s.capture), std::memory_order_release);
}

}  // namespace tarnwick
