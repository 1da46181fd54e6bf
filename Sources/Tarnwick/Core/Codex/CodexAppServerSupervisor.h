#pragma once
// One Codex app-server per Codex home, kept ready on a private socket in the
// home's runtime folder: an answering server of the same home is adopted,
// else the user's codex is started detached ("app-server --listen
// unix://…/a.sock"), with a back-off after failed starts. Servers outlive the
// application; the next instance adopts them.
//
// Also the Codex program services: finding the real codex on the login
// shell's path, asking its help and version (bounded runs), and starting
// programs detached.
//
// Main thread: ensureRunning blocks it while a server starts (up to the
// timeout, 8 s from every caller).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Codex/Client/CodexHome.h"
#include "Tarnwick/Core/Codex/CodexLaunchPorts.h"

namespace tarnwick {

// The app-server meta file "server.json": written after a start, read back
// for the adopt log only.
struct CodexServerMeta {
    std::int32_t pid = 0;
    std::int64_t startSec = 0;
    std::int64_t startUsec = 0;
    std::string codexPath{};
    std::optional<std::string> codexVersion{};
    double spawnedAt = 0;  // seconds since 2001-01-01 UTC
    std::string lane{};
    std::optional<std::string> homeKey{};
    bool operator==(const CodexServerMeta&) const = default;

    static constexpr std::size_t maxFileBytes = 65535;
    std::optional<std::string> encoded() const;
    static std::optional<CodexServerMeta> decode(std::string_view text);
};

class CodexAppServerSupervisor {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Empty members take the application's own: the login shell's PATH, the
    // "codexAppServer" setting, the environment's default home, the reaper's
    // queue.
    struct Services {
        std::shared_ptr<const CodexLaunchPath> path;
        std::shared_ptr<const CodexAppServerSetting> setting;
        std::shared_ptr<const CodexAccountDirs> accounts;
        // The lane folder; nothing when there is no cache folder.
        std::function<std::optional<std::string>()> laneDir = [] { return CodexLanes::laneDir(); };
        std::string lane = CodexLanes::laneName(CodexLanes::e2eSecondInstance());
        Clock now = [] { return std::chrono::steady_clock::now(); };
        std::function<void(std::chrono::milliseconds)> sleep;
        // Asks the orphan reaper for a pass now, off this thread.
        std::function<void(const std::string& keepingInstance)> reapNow;
    };

    // A failed capability check is retried no sooner than this.
    static constexpr std::chrono::seconds probeRetry{60};
    static constexpr std::chrono::seconds maxBackoff{60};
    static constexpr std::chrono::milliseconds readinessStep{150};
    static constexpr double probeTimeout = 3.0;
    static constexpr double defaultTimeout = 8.0;

    CodexAppServerSupervisor(CodexHome home, Services services);

    // The services every registered supervisor gets; set once at start-up
    // (tools and the application), before the first forHome.
    static void configure(Services services);
    static CodexAppServerSupervisor& shared();
    static CodexAppServerSupervisor& forHome(const CodexHome& home);

    // The socket of a ready app-server of this home, or nothing (off,
    // unsupported program, backing off, or any failure: the caller then runs
    // Codex without it).
    std::optional<std::string> ensureRunning(double timeout = defaultTimeout);

    const CodexHome& home() const { return home_; }
    const std::optional<std::string>& socketPath() const { return socketPath_; }
    std::uint64_t generation() const { return generation_; }
    bool adopted() const { return adopted_; }
    pid_t spawnedPid() const { return spawnedPid_; }
    int consecutiveFailures() const { return consecutiveFailures_; }
    // 8 lower-case hex digits, one per process: the instance the orphan
    // reaper keeps.
    static const std::string& instanceID();

    // Same folder after expanding a leading tilde, removing "." and ".."
    // and resolving symbolic links.
    static bool sameDir(std::string_view a, std::string_view b);

    // The Codex program services.
    struct HelpProbe {
        bool found = false;
        std::string detail{};
    };
    // The first executable "codex" on the path, skipping the shim folder and
    // relative entries (they would run whatever lies in the current folder).
    static std::optional<std::string> codexExecutable(const CodexLaunchPath& path);
    // Help and version runs end after this long: a hung program must not
    // hold the main thread.
    static constexpr int runLimitMs = 5000;
    static HelpProbe helpContains(const CodexLaunchPath& path, const std::vector<std::string>& args,
                                  std::string_view needle, int limitMs = runLimitMs);
    static std::optional<std::string> codexVersion(const CodexLaunchPath& path, const std::string& exe);
    // Starts `exe` in a session of its own, /dev/null on 0-2, no other
    // descriptors, default signal handling; its pid or nothing.
    static std::optional<pid_t> spawnDetached(const CodexLaunchPath& path, const std::string& exe,
                                              const std::vector<std::string>& args,
                                              const std::optional<std::vector<std::string>>& env);
    // Whether a process runs. Our own exited children are reaped first, so a
    // dead server is not mistaken for a live zombie.
    static bool processExists(pid_t pid);
    // The initialize result of the server on `socket`, or nothing when none
    // answers.
    static std::optional<nlohmann::json> initializeResult(std::string_view socket);
    // The "codexHome" of that answer ("" when it has none).
    static std::optional<std::string> probeCodexHome(std::string_view socket);
    // The validity rule of runtime folders: a real directory (no link) owned
    // by this user.
    static bool validRuntimeDir(const std::string& path);

private:
    bool codexSupportsAppServer();
    std::optional<std::string> adopt(const std::string& runtimeDir, const std::string& socket,
                                     const std::string& exe, const std::string& answeredHome);
    std::optional<std::string> spawn(const std::string& runtimeDir, const std::string& socket,
                                     const std::string& exe, double timeout);
    void abortFailedSpawn(pid_t pid, const std::string& socket);
    void removeStaleSocket(const std::string& path);
    void writeMeta(const std::string& runtimeDir, pid_t pid, const std::string& exe);
    std::string homeFolder() const;

    CodexHome home_;
    Services services_;
    std::optional<std::string> socketPath_{};
    std::uint64_t generation_ = 0;
    bool adopted_ = false;
    pid_t spawnedPid_ = 0;
    bool starting_ = false;
    int consecutiveFailures_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastStartAt_{};
    bool probed_ = false;
    std::optional<std::chrono::steady_clock::time_point> probeFailedAt_{};
};

}  // namespace tarnwick
