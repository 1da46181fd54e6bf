#pragma once
// Process start-up of the keeper: arguments, the log, the SPAWN handshake on
// descriptor 3, the child on its pseudo-terminal, the session socket and the
// meta file; then the event loop until the session ends.

#include <chrono>
#include <optional>
#include <span>
#include <string>

namespace tarnwick::keeper {

struct KeeperArguments {
    std::string session;
    std::string dir;
    // "--spawn-timeout-ms": how long descriptor 3 may stay silent. Meant for
    // tests; the application relies on the default.
    std::optional<std::chrono::milliseconds> spawnTimeout;
    // "--record-check-ms": how often an unattached session checks its socket
    // and meta file. Meant for tests, as above.
    std::optional<std::chrono::milliseconds> recordCheck;
    bool operator==(const KeeperArguments&) const = default;
};

// How long the embryo connection may take to deliver its SPAWN: a parent that
// keeps descriptor 3 open without writing must not leave a keeper behind.
inline constexpr std::chrono::milliseconds defaultSpawnTimeout{10000};

// Scans the arguments after the program name left to right: a flag takes the
// next argument (empty when it is the last), a repeated flag overrides,
// anything else is skipped.
KeeperArguments parseArguments(std::span<const char* const> args);

// Everything from the arguments to the session's end; the process status:
// 64 usage, 1 start-up failure, 0 after the session ran.
int runKeeper(const KeeperArguments& arguments);

}  // namespace tarnwick::keeper
