#pragma once
// Finds the Codex app-servers that earlier application instances left
// behind (listening on "a.sock" in an instance folder of the lanes root,
// with nothing but Codex launchers above them), stops them, and removes
// abandoned instance folders. The decisions are here, over a process table
// the caller supplies; the system access goes through `System`.
//
// A reap runs on one thread (the reaper's queue); nothing here is shared.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

struct CodexOrphanReaper {
    CodexOrphanReaper() = delete;

    // Real process trees are a few levels deep.
    static constexpr int maxAncestorSteps = 63;
    static constexpr std::chrono::milliseconds termGrace{2000};
    static constexpr std::chrono::milliseconds pollStep{100};
    static constexpr std::chrono::milliseconds killSettle{200};
    // An instance folder younger than this may belong to an instance that is
    // still starting up.
    static constexpr std::chrono::seconds staleAge{600};

    struct Proc {
        pid_t ppid = 0;
        std::int64_t startSec = 0;
        std::int64_t startUsec = 0;
        // Ticks since boot: what identity is compared on (the wall-clock
        // start moves when the clock is stepped).
        std::uint64_t startTicks = 0;
        bool operator==(const Proc&) const = default;
    };
    using Table = std::unordered_map<pid_t, Proc>;

    // What a reap needs of the system. The default (over /proc, signalling
    // through pidfds) is the application's; tests inject fakes.
    class System {
    public:
        virtual ~System() = default;
        // This user's processes; empty on failure.
        virtual Table processTable() = 0;
        virtual std::optional<std::vector<std::string>> argv(pid_t pid) = 0;
        virtual std::optional<std::string> exePath(pid_t pid) = 0;
        // The process still runs and started at `proc`'s start.
        virtual bool sameProcess(pid_t pid, const Proc& proc) = 0;
        // Signals the process only while it is still `proc`; true when delivered.
        virtual bool signal(pid_t pid, const Proc& proc, int signo) = 0;
        // Some process of any user has this pid.
        virtual bool exists(pid_t pid) = 0;
        virtual void sleepFor(std::chrono::milliseconds duration) = 0;
        virtual void log(std::string_view message) = 0;
        // Seconds since 1970 of the entry's modification, not following links;
        // nothing when it is not a directory (or a link, or unreadable).
        virtual std::vector<std::string> listDirectory(const std::string& path) = 0;
        virtual std::optional<std::int64_t> directoryModified(const std::string& path) = 0;
        virtual std::int64_t nowSeconds() = 0;
        // Removes a folder and its content; the error text on failure.
        virtual std::optional<std::string> removeTree(const std::string& path) = 0;
    };

    struct Outcome {
        std::set<pid_t> orphans{};
        int termSent = 0;
        int killSent = 0;
        int survivors = 0;
        std::vector<std::string> removedDirs{};
    };

    static bool isInstanceName(std::string_view name);
    static std::optional<std::string> instanceName(std::string_view socket, std::string_view rootPath);
    // The socket of "app-server --listen unix://ROOT/I/a.sock" in argv.
    static std::optional<std::string> listenSocketPath(const std::vector<std::string>& argv,
                                                       std::string_view rootPath);
    // A Codex launcher or the program itself: "codex", "node", or anything
    // installed under "/@openai/codex/".
    static bool isCodexExecutable(std::string_view exe);
    // The user's service manager ("systemd --user"): orphans are reparented
    // to it as to pid 1.
    static bool isServiceManager(std::string_view exe, const std::vector<std::string>& argv);

    static std::set<pid_t> orphans(const Table& table, const std::set<pid_t>& candidates, System& system);
    static Outcome reap(std::string_view keepingInstance, const std::optional<std::string>& rootDir, System& system);
    static std::vector<std::string> sweepDirs(const std::string& root, std::string_view keeping,
                                              const std::set<std::string>& referenced, System& system);
};

}  // namespace tarnwick
