#pragma once
// What a pane's Codex account switch asks before it stops codex: where the
// thread's rollout is (the source app-server's answer, else a search of the
// sessions folder), whether the target app-server runs the thread, and
// whether one Ctrl-C may go now. Blocking calls run off the main thread;
// the app-server is reached through a seam so tests give the answers.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "Tarnwick/Core/Codex/Client/CodexAppServerRPC.h"

namespace tarnwick {

class CodexSwitchChecks {
public:
    CodexSwitchChecks() = delete;

    struct RolloutResolution {
        enum class Kind { found, invalid, unreadable, absent };
        Kind kind = Kind::absent;
        std::string text{};  // the path when found, else the reason
        bool operator==(const RolloutResolution&) const = default;
    };

    using ThreadReader = std::function<base::Result<std::optional<CodexAppServerRPC::ThreadInfo>>(
        const std::string& socket, const std::string& threadId)>;

    // Blocking. An unset reader asks the app-server.
    static RolloutResolution resolveRollout(const std::string& sourceServer, const std::string& sourceHome,
                                            const std::string& threadId, const ThreadReader& read = {});
    // Nothing when the target app-server does not hold the thread open,
    // else the reason. Blocking.
    static std::optional<std::string> targetInUse(const std::string& targetServer, const std::string& threadId,
                                                  const ThreadReader& read = {});

    // What the Ctrl-C gate reads of the pane, in the order it asks.
    struct GateFacts {
        bool injectionHold = false;
        bool replaying = false;
        bool ptyGone = false;
        pid_t foregroundGroup = 0;  // of the terminal
        pid_t shellPid = 0;
        pid_t pinnedPid = 0;
        std::optional<pid_t> pinnedGroup{};  // the pinned codex's process group
        bool secretInput = false;
        bool approval = false;
        double sinceUserKey = 1e9;  // seconds
        bool imeComposing = false;
        std::optional<bool> composerEmpty{};
    };
    static constexpr double typingWindow = 2.0;
    // The first reason not to send Ctrl-C, or nothing; `stillValid` runs last.
    static std::optional<std::string> interruptGate(const GateFacts& facts, const std::function<bool()>& stillValid);
};

}  // namespace tarnwick
