#pragma once
// The Claude CLI's credential items in the user's secret store: the secret is
// read by one run of `secret-tool lookup service S` (TARNWICK_SECRET_TOOL
// replaces the program), an item's modification date from the Secret Service
// attributes (no unlock, no secret), else from the mtime of the
// ".credentials.json" of the folder the service belongs to.

#include <optional>
#include <string>

#include "Tarnwick/Core/Quota/QuotaRecords.h"

namespace tarnwick {

class ClaudeCredentialItems {
public:
    ClaudeCredentialItems() = delete;

    static constexpr int readTimeoutMs = 3000;
    // After a time-out the program is given this long to end.
    static constexpr int terminateGraceMs = 1000;

    struct Read {
        enum class Outcome { data, launchFailed, timedOut, exitStatus };
        Outcome outcome = Outcome::launchFailed;
        int exitStatus = 0;
        std::string data;   // trailing spaces, tabs, CR and LF removed
        std::string error;  // launchFailed
    };

    // Blocking, up to about 4 s; any thread.
    static Read read(const std::string& service);
    // Main thread (it looks up the registered extra accounts).
    static std::optional<QuotaDate> modifiedAt(const std::string& service);
    // The same with the folder already looked up (any thread).
    static std::optional<QuotaDate> modifiedAt(const std::string& service, const std::optional<std::string>& folder);
    // The configuration folder of a service name, or nothing when no
    // registered account uses it.
    static std::optional<std::string> folderFor(const std::string& service);
};

}  // namespace tarnwick
