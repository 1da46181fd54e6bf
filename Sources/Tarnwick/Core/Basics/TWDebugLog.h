#pragma once
// The application's one diagnostic log, $XDG_STATE_HOME/tarnwick/debug.log.
// Off unless TARNWICK_DEBUG is exactly "1" or the setting "debugLog" is on
// (decided once per process); when off, log() and tick() cost one check of a
// flag. Lines are made on the caller's thread and written in order on a
// serial queue; the file stays under maxLogBytes by moving it to
// "debug.log.1". The Quick Look log (quicklook.log beside it) is always on and
// written on the caller's thread.
//
// Any thread may call every member. Lines are "<seconds since 1970> <message>".

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

class TWDebugLog {
public:
    TWDebugLog() = delete;

    // With the log on, it would otherwise grow for as long as the user keeps
    // the setting; past this it is moved aside and one old file is kept.
    static constexpr std::uint64_t maxLogBytes = 16 * 1024 * 1024;
    // The Quick Look log is emptied once it is larger than this.
    static constexpr std::uint64_t maxQuickLookBytes = 512 * 1024;

    static bool enabled();
    // Where the "debugLog" setting is read from when TARNWICK_DEBUG is not
    // "1"; install before the first log call (without one it reads false).
    static void setSettingSource(bool (*source)());
    static void log(std::string_view message);
    static void tick(std::string_view label);
    static void markProcessStart();
    static void quickLook(std::string_view message);
    // Waits until every line handed over so far is written (at quit).
    static void flush();

    static std::string logPath();
    static std::string quickLookPath();

    // Tests capture lines here instead of the file; pass nullptr to restore.
    // The capture sees every line, whether or not the log is enabled.
    using Capture = std::function<void(std::string_view line)>;
    static void setCaptureForTesting(Capture capture);
};

}  // namespace tarnwick
