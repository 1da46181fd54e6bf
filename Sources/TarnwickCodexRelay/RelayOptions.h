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

struct RelayOptions {
    std::string pane;
    std::string dir;
    // "--record-check-ms N", meant for tests: below the minimum it is
    // raised to it; a value that is not a whole number keeps the default.
    std::chrono::milliseconds recordCheck = defaultRecordCheck;
};

inline constexpr int maxPaneCharacters = 32;
inline constexpr std::string_view usageLine = "usage: tarnwick-codex-relay --pane <id> --dir <lane dir>\n";

// Nothing when the pane or the folder is missing or empty, or the pane id is
// not 1 to 32 letters, numbers or "-" (Unicode categories, counted in
// grapheme clusters).
std::optional<RelayOptions> parseRelayOptions(const std::vector<std::string>& args);
bool isValidPaneId(std::string_view pane);

}  // namespace tarnwick::codexrelay
