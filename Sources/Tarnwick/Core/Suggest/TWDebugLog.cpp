/*
 * Appends timestamped lines to a per-user file, or hands them to a capture function when one is
 * set. log() is the way out for tick() and markProcessStart() too: both update the shared times
 * under the lock, release it, then call log(), which takes the same non-recursive lock again. The
 * descriptor, the times and the capture sit in one state object guarded by that lock.
 */
#include "Tarnwick/Core/Suggest/TWDebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace tarnwick {

namespace {

using Clock = std::chrono::system_clock;

struct LogState {
    std::mutex lock;
    int fd = -1;
    std::optional<Clock::time_point> processStart;
    std::optional<Clock::time_point> lastTick;
    TWDebugLog::Capture capture;
};

LogState& state() {
    static LogState s;
    return s;
}

std::string logPath() {
    std::string folder;
    // A relative XDG_STATE_HOME is ignored and HOME is used; with neither usable the path is empty
    // and writeLine drops the line.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/')
        folder = std::string(xdg) + "/tarnwick";
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::string(home) + "/.local/state/tarnwick";
    else
        return {};
    return folder + "/debug.log";
}

std::string makeLine(std::string_view message) {
    const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.6f ", now);
    std::string line(stamp);
    line.append(message);
    line.push_back('\n');
    return line;
}

// Caller holds the lock.
void writeLine(LogState& s, const std::string& line) {
    if (s.fd >= 0) {
        // A link count of 0 means the open file was deleted; closing it here lets the next step
        // create a new one, or lines would go to a file nobody can open.
        struct stat st {};
        if (fstat(s.fd, &st) != 0 || st.st_nlink == 0) {
            ::close(s.fd);
            s.fd = -1;
        }
    }
    if (s.fd < 0) {
        const std::string path = logPath();
        if (path.empty()) return;
        // A failed open leaves fd at -1, so the next line tries again.
        s.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (s.fd < 0) return;
    }
    if (::write(s.fd, line.data(), line.size()) < 0) {
        ::close(s.fd);
        s.fd = -1;
    }
}

}  // namespace

bool TWDebugLog::enabled() {
    static const bool on = [] {
        const char* v = std::getenv("TARNWICK_DEBUG");
        return v && std::string_view(v) == "1";
    }();
    return on;
}

void TWDebugLog::log(std::string_view message) {
    LogState& s = state();
    std::lock_guard guard(s.lock);
    if (s.capture) {
        // Runs under the lock, so a capture must not call log() or tick(). It gets the bare
        // message, without stamp or line feed.
        s.capture(message);
        return;
    }
    if (!enabled()) return;
    writeLine(s, makeLine(message));
}

void TWDebugLog::tick(std::string_view label) {
    LogState& s = state();
    const auto now = Clock::now();
    double elapsed = -1, delta = -1;
    {
        std::lock_guard guard(s.lock);
        if (!enabled() && !s.capture) return;
        using Ms = std::chrono::duration<double, std::milli>;
        // With the start marked at 0 ms, ticks at 120 and 200 ms show +120 (120), then +200 (80).
        // A time never set shows as -1.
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

void TWDebugLog::setCaptureForTesting(Capture capture) {
    LogState& s = state();
    std::lock_guard guard(s.lock);
    s.capture = std::move(capture);
}

}  // namespace tarnwick
