#pragma once
// Renews a Claude account's OAuth token by starting the Claude CLI headless
// on a pseudo-terminal (scratch folder outside HOME, the account's
// CLAUDE_CONFIG_DIR, nothing typed) and waiting until its credential item
// changes. One run per item at a time: concurrent calls for one service join
// the running one, and a lease file shared with the notch companion
// ($XDG_DATA_HOME/harborlight/token-refresh/<service>.lock, flock) keeps other
// processes from starting a second Claude for the same item.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class ClaudeTokenRefresher {
public:
    ClaudeTokenRefresher() = delete;

    struct Outcome {
        enum class Kind { launchFailed, refreshed, timedOut };
        Kind kind = Kind::timedOut;
        // launchFailed: "no credentials", "claude not found", "scratch dir" or "forkpty".
        std::string message{};
        bool operator==(const Outcome&) const = default;
        // "refreshed", "timedOut", "launchFailed(claude not found)".
        std::string text() const;
    };

    // Main thread; `done` runs on the main thread. A call for a service that
    // is already running joins that run (its own configDir and timeout are
    // ignored). `configDir` absent: the default account, started without
    // CLAUDE_CONFIG_DIR.
    static void refresh(const std::optional<std::string>& configDir, const std::string& service, double timeoutSeconds,
                        std::function<void(Outcome)> done);

    // Where each line of the refresher goes (any thread); nowhere by default.
    static void setLogger(std::function<void(const std::string&)> logger);

    static std::string leaseDirectory();
    static std::string leasePath(const std::string& service);
    // The first folder holding an executable "claude": the absolute entries
    // of `pathVariable` (a relative one would run a program of the current
    // folder with the user's token), then the usual install folders unless
    // `installFolders` is false.
    static std::optional<std::string> claudeExecutable(const std::string& pathVariable, const std::string& home,
                                                       bool installFolders = true);
    // "NAME=value" entries the child gets, and nothing else.
    static std::vector<std::string> environment(const std::optional<std::string>& configDir);
    // A fresh folder under the temporary folder (or /tmp) that is not inside
    // `home`; nothing when none could be made.
    static std::optional<std::string> makeScratchDirectory(const std::string& home);
};

}  // namespace tarnwick
