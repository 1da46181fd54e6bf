#pragma once
// The application's side of session keeping, once per process: whether it is
// in use, the installed keeper executable, starting a keeper per new session,
// attaching to running ones, reaping the keepers it started, and finding
// sessions no pane claims (launch recovery) or that were detached (palette).
// Main thread; the blocking parts (HELLO waits, short kill attaches) run on a
// worker pool and report back on the main thread.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Tarnwick/Core/Keeper/ChildReaper.h"
#include "Tarnwick/Core/Keeper/KeeperClient.h"
#include "Tarnwick/Core/Keeper/KeeperFiles.h"

class QObject;
class QThreadPool;

namespace tarnwick {

class KeeperManager {
public:
    static KeeperManager& shared();
    KeeperManager();
    ~KeeperManager();

    // Socket addresses hold at most this many path bytes.
    static constexpr std::size_t socketPathLimit = 104;
    static constexpr std::chrono::milliseconds killAttachWait{1000};

    // Recomputed on every read.
    static bool enabled();
    // The sessions folder (exposed so markers and tests name the same place).
    static std::string sessionsDir();

    // Installs the executable under its build's name when needed.
    std::optional<std::string> binaryURL();
    void cleanupOldBinaries();
    // The build name of the installed executable: project version and commit.
    static std::string buildName();

    struct WindowSize {
        std::uint16_t rows = 0, cols = 0, xpixel = 0, ypixel = 0;
    };
    // Starts a keeper for a new session. The HELLO wait runs off the main
    // thread; `completion` gets the client, or nothing when the caller should
    // run a local shell.
    void createSession(const std::string& exe, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env, const std::string& cwd, WindowSize size,
                       std::function<void(std::shared_ptr<KeeperClient>)> completion);
    // Reattaches with connect, ATTACH and the HELLO wait off the main thread.
    // `listening` tells that the keeper still accepts connections.
    void attachSessionAsync(const std::string& id, std::chrono::milliseconds helloWait,
                            std::function<void(std::shared_ptr<KeeperClient>, bool listening)> completion);
    // The HELLO wait of restore and recovery attaches: what is left of one
    // deadline shared by all of them, so hung keepers cannot add up.
    static std::chrono::milliseconds restoreHelloWait();

    struct Unclaimed {
        std::string id;
        std::optional<std::string> cwd;
    };
    struct Detached {
        std::string id;
        std::optional<KeeperDetached::Info> info;
    };
    std::vector<Unclaimed> unclaimedSessions();
    std::vector<Detached> detachedSessions();

    // Ends a session that has no connection: KILL through a short attach,
    // else SIGTERM to the keeper named by its meta file once /proc shows it is
    // our keeper executable running as us. Runs in the background.
    void killSession(const std::string& id);

    bool adopted(const std::string& id) const { return adopted_.count(id) > 0; }
    std::size_t reaperCount() const { return reaper_.watching(); }
    // Test seam: where the executable is installed from.
    std::optional<std::string> resourceOverride;

    // The SCROLLBACK sent with SPAWN: the setting bounded by the engine's limit.
    static std::int64_t spawnScrollback();

private:
    enum class Probe { alive, stale, unknown };
    Probe probeAlive(const std::string& id) const;
    void removeStale(const std::string& id);
    void noteAttachFailure(const std::string& id, int connectErrno);
    std::optional<std::string> bundledKeeper() const;

    std::optional<std::string> installedBinary_;
    ChildReaper reaper_;
    std::set<std::string> adopted_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QThreadPool> pool_;
};

}  // namespace tarnwick
