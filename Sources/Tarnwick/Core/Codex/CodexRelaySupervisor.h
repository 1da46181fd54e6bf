#pragma once
// The application side of the per-pane Codex relay: installs the relay
// program into a versioned file under the data folder, starts one relay per
// pane (or reuses the live one), stops it, and gives the state bridge the
// relay's meta file and a same-user connection to its sockets.
//
// Main thread: ensureRelay blocks it while a new relay comes up (at most
// startPolls × pollStep).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TarnwickCodexProto/CodexRelayProto.h"

namespace tarnwick {

class CodexRelaySupervisor {
public:
    using Meta = codexproto::CodexRelayProto::Meta;
    using StartTime = std::pair<std::int64_t, std::int64_t>;

    // A meta file is a few dozen bytes; anything this large is not one.
    static constexpr std::size_t maxMetaBytes = 65535;
    // The relay program is a few MiB; a larger "relay" is not ours.
    static constexpr std::size_t maxBinaryBytes = 256u * 1024 * 1024;
    static constexpr int startPolls = 40;
    static constexpr std::chrono::milliseconds pollStep{50};
    // /proc derives start times from the boot time, which moves (whole
    // seconds) when the clock is stepped: a live relay must not look dead.
    static constexpr std::int64_t startToleranceMicros = 1'000'000;

    // Empty members take the application's own.
    struct Services {
        // The relay program shipped with the application.
        std::function<std::optional<std::string>()> bundledRelay;
        // "<data>/tarnwick/codex-relay/bin"; nothing without a data folder.
        std::function<std::optional<std::string>()> binDir;
        // The application's version (the project's by default); empty counts
        // as "dev".
        std::function<std::string()> version;
        // Starts the relay detached; its pid or nothing.
        std::function<std::optional<pid_t>(const std::string& exe, const std::vector<std::string>& args)> spawn;
        std::function<void(std::chrono::milliseconds)> sleep;
        std::function<std::optional<StartTime>(std::int32_t pid)> processStart;
    };

    explicit CodexRelaySupervisor(Services services = {});

    // The instance the bridge uses; configure before its first use.
    static void configure(Services services);
    static CodexRelaySupervisor& shared();

    // The installed relay program, installed (or repaired) first when needed.
    std::optional<std::string> binaryURL();
    // The pane's relay TUI socket once a live relay serves it.
    std::optional<std::string> ensureRelay(const std::string& pane, const std::string& dir);
    std::optional<Meta> readMeta(const std::string& pane, const std::string& dir) const;
    // Stops the pane's relay, or clears a dead relay's sockets and meta.
    void kill(const std::string& pane, const std::string& dir);
    // The meta's process runs and started when the meta says (within the
    // tolerance).
    bool relayAlive(const Meta& meta) const;

    // A unix stream socket connected to `path` whose peer is this user; -1
    // otherwise (path of 104 bytes or more, no listener, another user).
    static int connectUnix(const std::string& path);

    // "tarnwick-codex-relay-<version>-<8 hex digits>" ("nohash" when the
    // program cannot be read).
    static std::string installedName(const std::string& version, const std::optional<std::string>& digestHex);
    // Lower-case hex SHA-256 of a file's bytes; nothing when unreadable.
    static std::optional<std::string> fileDigest(const std::string& path);

private:
    Services services_;
    std::optional<std::string> installedBinary_;
    std::optional<std::string> bundleDigest_;
};

}  // namespace tarnwick
