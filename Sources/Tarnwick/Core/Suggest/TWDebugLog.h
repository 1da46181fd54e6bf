#pragma once
// The application's one diagnostic log. Off unless TARNWICK_DEBUG is "1"
// (the launch work adds the "debugLog" setting); when off, log() and tick()
// cost one check of a flag decided once per process.
//
// Any thread may call every member. Lines are "<seconds since 1970> <message>".

#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

class TWDebugLog {
public:
    TWDebugLog() = delete;

    static bool enabled();
    static void log(std::string_view message);
    static void tick(std::string_view label);
    static void markProcessStart();

    // Tests capture lines here instead of the file; pass nullptr to restore.
    // The capture sees every line, whether or not the log is enabled.
    using Capture = std::function<void(std::string_view line)>;
    static void setCaptureForTesting(Capture capture);
};

}  // namespace tarnwick
