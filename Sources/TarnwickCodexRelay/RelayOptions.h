#pragma once
// The relay's command line: "--pane ID --dir LANE", later flags replacing
// earlier ones, a trailing flag leaving its value absent.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::codexrelay {

// How often a relay with no connection checks that its lane files are still
// there; never more often than the minimum.
inline constexpr std::chrono::milliseconds defaultRecordCheck{10000};
inline constexpr std::chrono::milliseconds minRecordCheck{10};

// How long a terminal UI connection may stall before the relay lets it go.
// Each UI is served on its own, so these bound what a stalled one holds (a
// thread, an app-server connection), not what others wait.
struct ConnectionBounds {
    // A UI sends its upgrade request as soon as it connects.
    std::chrono::milliseconds handshake{5000};
    // Once the app-server has answered the upgrade a UI speaks at once (its
    // "initialize"); counted from the request or the app-server's last bytes,
    // whichever is later, so a slow app-server is not held against the UI.
    std::chrono::milliseconds firstMessage{10000};
    // A UI writes each frame whole; one left unfinished this long is stuck.
    // Between frames there is no bound: a UI waiting for its user is quiet
    // for hours, and the relay passes traffic on without pinging it.
    std::chrono::milliseconds frame{30000};
    bool operator==(const ConnectionBounds&) const = default;
};
inline constexpr std::chrono::milliseconds minBound{10};

struct RelayOptions {
    std::string pane;
    std::string dir;
    // "--record-check-ms N", meant for tests: below the minimum it is
    // raised to it; a value that is not a whole number keeps the default.
    std::chrono::milliseconds recordCheck = defaultRecordCheck;
    // "--bounds-ms N", meant for tests: every bound above becomes N ms
    // (at least the minimum); a value that is not a whole number keeps them.
    ConnectionBounds bounds;
};

inline constexpr int maxPaneCharacters = 32;
inline constexpr std::string_view usageLine = "usage: tarnwick-codex-relay --pane <id> --dir <lane dir>\n";

// Nothing when the pane or the folder is missing or empty, or the pane id is
// not 1 to 32 letters, numbers or "-" (Unicode categories, counted in
// grapheme clusters).
std::optional<RelayOptions> parseRelayOptions(const std::vector<std::string>& args);
bool isValidPaneId(std::string_view pane);

}  // namespace tarnwick::codexrelay
